#pragma once
// What the engine's thread tests share: services that answer from a script,
// a recorder of the events the pages would get, and handles over a fresh
// live state, settings and translation memory.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/engine/engine_handles.h"
#include "core/engine/messages.h"
#include "core/translate/line.h"
#include "core/memory/lookup.h"
#include "tests/support/temp_dir.h"

namespace quorin::test {

using Segs = std::vector<Segment>;
inline const std::optional<std::string> kNoStyle;

inline Segs plain(std::string text) { return {Segment{std::move(text), kNoStyle}}; }

// Segments written compactly: plain text as itself, styled as [style|text].
inline std::string shown(const Segs& segments) {
    std::string out;
    for (const Segment& s : segments) out += s.style ? "[" + *s.style + "|" + s.text + "]" : s.text;
    return out;
}

// The service answers "<text>" as "fa(<text>)" unless told otherwise; every call is noted.
class ScriptedServices : public LineServices {
public:
    struct Call {
        std::string text;
        std::vector<std::string> icons;
    };

    std::map<std::string, Result<Segs>, std::less<>> answers;
    std::vector<Call> calls;
    void answer(std::string text, Result<Segs> r) { answers.insert_or_assign(std::move(text), std::move(r)); }
    ServiceFigures counted;
    FakeClock* clock = nullptr;               // moved on by `work` per service call
    Clock::Duration work = std::chrono::milliseconds(0);

    Result<Segs> translate_line_by_service(const Config&, std::string_view text, const std::vector<ColourRun>&,
                                           const std::vector<std::string>& icons, const StatusCallback&) override {
        std::lock_guard lock(m_);
        calls.push_back({std::string(text), icons});
        if (clock) clock->advance(work);
        ++counted.lines_sent;
        auto it = answers.find(text);
        if (it != answers.end()) return it->second;
        return plain("fa(" + std::string(text) + ")");
    }
    Segs translate_pieces(const Config&, Segs segments, const std::vector<ColourRun>&,
                          const StatusCallback&) override {
        return segments;
    }
    Segs tone_down_words(std::string_view, Segs segments) override { return segments; }
    bool keeps_line_tokens(std::string_view, std::string_view) override { return true; }
    std::optional<Segs> phrasebook_apply(std::string_view, std::string_view, std::string_view,
                                         const std::vector<std::string>&) override {
        return std::nullopt;
    }
    void record_offline_seen(std::string_view) override {}
    ServiceFigures figures() const override {
        std::lock_guard lock(m_);
        return counted;
    }
    std::vector<std::string> asked() const {
        std::lock_guard lock(m_);
        std::vector<std::string> out;
        for (const Call& c : calls) out.push_back(c.text);
        return out;
    }

private:
    mutable std::mutex m_;
};

struct RecordedEvent {
    std::string name;
    std::string text;  // the payload exactly as the page gets it
    Json payload;
};

// Collects events from any thread.
class EventRecorder {
public:
    EmitEvent emit() {
        return [this](std::string_view name, const EventPayload& payload) {
            {
                std::lock_guard lock(m_);
                events_.push_back({std::string(name), payload.text(), payload.json()});
            }
            cv_.notify_all();
        };
    }
    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(m_);
        return events_;
    }
    std::vector<RecordedEvent> named(std::string_view name) const {
        std::vector<RecordedEvent> out;
        for (RecordedEvent& e : events())
            if (e.name == name) out.push_back(std::move(e));
        return out;
    }
    void clear() {
        std::lock_guard lock(m_);
        events_.clear();
    }
    // Waits until an event of that name has come, at most `limit`.
    bool wait_for(std::string_view name, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [&] {
            for (const RecordedEvent& e : events_)
                if (e.name == name) return true;
            return false;
        });
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<RecordedEvent> events_;
};

// Fresh engine handles: settings for Persian over DeepL, an empty Persian
// memory in a temporary folder, a fresh live state whose menu dictionary is
// Persian, and the recorder as the event sink.
struct EngineWorld {
    EngineWorld() {
        Config c = default_config();
        c.target_lang = "fa";
        c.engine = "deepl";
        c.profile_opts.more.clear();
        handles.paths = DataPaths{tmp.path() / "data", tmp.path() / "db", tmp.path() / "data" / "config.json"};
        handles.config = std::make_shared<Guarded<Config>>(std::move(c));
        handles.live = make_live_state();
        handles.live->menu_dictionary.with([](MenuDictionary& d) { d.language = "fa"; });
        handles.memory = std::make_shared<Guarded<TranslationMemory>>(load_memory(tmp.path() / "db", "fa"));
        handles.emit = events.emit();
    }
    void settings(const std::function<void(Config&)>& change) { handles.config->with(change); }
    void remember(std::string_view en, std::string ar, std::string_view source) {
        handles.memory->with([&](TranslationMemory& m) { memory_store(m, en, plain(std::move(ar)), source); });
    }

    TempDir tmp;
    EventRecorder events;
    EngineHandles handles;
};

}  // namespace quorin::test
