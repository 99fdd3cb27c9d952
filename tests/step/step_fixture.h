#pragma once
// What the engine step tests share: the links of a step (settings, live state,
// memory, channels) with a fake clock, an event recorder and helpers to fill
// the memory and drain the channels.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/config/config.h"
#include "core/engine/line_stabiliser.h"
#include "core/engine/messages.h"
#include "core/live/live_state.h"
#include "core/memory/lookup.h"
#include "core/memory/memory.h"
#include "core/base/unicode.h"
#include "tests/support/temp_dir.h"

namespace quorin::test {

struct Event {
    std::string name;
    Json payload;
};

struct StepLinksFixture {
    TempDir tmp;
    FakeClock clock;
    Config settings = default_config();
    LiveHandle live = make_live_state();
    std::shared_ptr<Guarded<TranslationMemory>> memory =
        std::make_shared<Guarded<TranslationMemory>>(load_memory(tmp.path() / "db", "fa"));
    std::vector<Event> events;
    EmitEvent emit = [this](std::string_view name, const EventPayload& payload) {
        events.push_back({std::string(name), payload.json()});
    };
    std::pair<JobSender, JobReceiver> job_channel = make_job_channel();
    std::pair<ResultSender, ResultReceiver> result_channel = make_result_channel();
    LatestJobs latest = make_latest_jobs();
    HighlightMemory highlights;

    StepLinksFixture() {
        settings.target_lang = "fa";
        settings.timing_custom = true;
        settings.interval_ms = 16;
        settings.stable_ms = 80;
        settings.clear_after_ms = 100;
    }

    void remember(const std::string& en, const std::string& translation, const std::string& source = "libre") {
        memory->with([&](TranslationMemory& m) { memory_store(m, en, {Segment{translation, std::nullopt}}, source); });
    }
    std::vector<TranslationJob> jobs() { return job_channel.second->drain(); }
    std::vector<ReadingResult> results() { return result_channel.second->drain(); }
    std::vector<Event> take_events() { return std::exchange(events, {}); }
    void advance_ms(int64_t ms) { clock.advance_ms(ms); }
};

inline const ReadingResult::AreaReset* as_reset(const ReadingResult& r) {
    return std::get_if<ReadingResult::AreaReset>(&r.kind);
}

}  // namespace quorin::test

#include "core/engine/engine_step.h"
#include "core/frames/conversions.h"
#include "tests/support/scripted_recognizer.h"

namespace quorin::test {

// Words of a line of text as the recogniser reports them: one row, 24 px high.
inline std::vector<EngineWord> words_of(std::string_view text, double y = 20, uint32_t line = 0) {
    std::vector<EngineWord> out;
    double x = 10;
    for (auto w : split_whitespace(text)) {
        const double width = 14.0 * char_count(w);
        out.push_back(engine_word(std::string(w), x, y, width, 24, line));
        x += width + 12;
    }
    return out;
}

// The same words moved so that their middle lies at `centre`.
inline std::vector<EngineWord> centred(std::vector<EngineWord> words, double centre) {
    if (words.empty()) return words;
    double left = words.front().x, right = words.front().x + words.front().w;
    for (const auto& w : words) left = std::min(left, w.x), right = std::max(right, w.x + w.w);
    const double shift = centre - (left + right) / 2;
    for (auto& w : words) w.x += shift;
    return words;
}

// An engine step over a black 1280 x 720 frame, the recogniser answering by the
// size of the crop it is handed.
struct EngineStepFixture : StepLinksFixture {
    Frame frame;
    ScriptedRecognizer ocr;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<EngineWord>> by_size;
    std::vector<double> timings;
    StepSeams seams;
    std::unique_ptr<EngineStep> step;

    EngineStepFixture() {
        set_frame(1280, 720);
        ocr.otherwise([this](const ScriptedRecognizer::Call& c) -> ScriptedRecognizer::Answer {
            auto it = by_size.find({c.width, c.height});
            return it == by_size.end() ? std::vector<EngineWord>{} : it->second;
        });
        seams.clock = &clock;
        seams.highlights = &highlights;
        seams.record_read_timing = [this](double ms) { timings.push_back(ms); };
    }

    void set_frame(uint32_t w, uint32_t h) {
        frame.width = w;
        frame.height = h;
        frame.pixels.assign(static_cast<size_t>(w) * h * 4, 0);
        for (size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
    }
    StepLinks links() {
        return StepLinks{std::make_shared<Guarded<Config>>(settings), live, memory, emit, job_channel.first,
                         result_channel.first, latest, tmp.path()};
    }
    // The step over the settings as they stand; settings changed later reach it through `config`.
    EngineStep& start() {
        config = std::make_shared<Guarded<Config>>(settings);
        StepLinks l = links();
        l.config = config;
        step = std::make_unique<EngineStep>(std::move(l), seams);
        return *step;
    }
    void change(const std::function<void(Config&)>& f) { config->with(f); }
    // The scripted answers stand for what the picture shows, so by default every
    // step gets a picture of its own: alpha, which no preparation reads, carries
    // the step's number, and no area's last read is taken over.
    bool new_picture_each_tick = true;
    // As a capture hands frames over: a new object at every step, its rows
    // printed by the capture's conversion; else the fixture's frame itself.
    bool printed_frames = false;
    uint8_t picture_number = 255;
    Clock::Duration tick() {
        if (new_picture_each_tick) {
            ++picture_number;
            for (size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = picture_number;
        }
        if (printed_frames) return step->tick_shared(printed_copy(frame), &ocr);
        return step->tick(&frame, &ocr);
    }
    static std::shared_ptr<const Frame> printed_copy(const Frame& f) {
        return std::make_shared<const Frame>(frame_of(
            frame_pixels_from_rows(f.pixels.data(), size_t{f.width} * 4, f.width, f.height, RowForm::rgba), f.seq));
    }
    Clock::Duration tick_without_frame() { return step->tick(nullptr, &ocr); }

    static Area area(std::string id, double x, double y, double w, double h) {
        Area a;
        a.id = std::move(id);
        a.x = x, a.y = y, a.w = w, a.h = h;
        return a;
    }

    std::shared_ptr<Guarded<Config>> config;
};

}  // namespace quorin::test
