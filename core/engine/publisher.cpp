#include "core/engine/publisher.h"

#include <algorithm>
#include <utility>

#include "core/base/unicode.h"

namespace quorin {

namespace {

// The cover's job stamp when it has one that the shown job has reached.
bool cover_done_by(const Json& cover, uint64_t job) {
    if (!cover.is_object()) return false;
    auto seq = cover.find("seq");
    if (seq == cover.end() || !seq->is_number_integer()) return false;
    if (!seq->is_number_unsigned() && seq->get<int64_t>() < 0) return false;
    // Unsigned on purpose: a cover stamped 0 is waiting for its line and never qualifies.
    return seq->get<uint64_t>() - 1 < job;
}

}  // namespace

std::vector<std::string> segment_lines(const std::vector<Segment>& segments) {
    std::vector<std::string> lines(1);
    for (const Segment& s : segments) {
        if (!s.style && s.text == "\n") lines.emplace_back();
        else lines.back() += s.text;
    }
    return lines;
}

TranslationMessage blank_message(std::string area) {
    TranslationMessage m;
    m.area = std::move(area);
    return m;
}

Publisher::Publisher(EmitEvent emit, LiveHandle live) : emit_(std::move(emit)), live_(std::move(live)) {}

const SlotList* Publisher::slot_list(std::string_view area) const {
    auto it = slot_lists_.find(area);
    return it == slot_lists_.end() ? nullptr : &it->second;
}

void Publisher::take(ReadingResult::Line line) {
    if (line.job <= reset_all_job_) return;  // handed out before the newest reset of all areas
    const std::string area = line.message.area;
    newest_lines_[area] = NewestLine{line.job, line.seen_at};
    if (line.stack_up) stack_areas_.insert(area);
    pending_lines_[area] = PendingLine{line.job, std::move(line.message), line.follow};
}

void Publisher::take(const ReadingResult::AreaReset& reset) {
    reset_times_[{reset.area, reset.job}] = reset.at;
    // The shown line is older than the reset's job: the reset concerns it too.
    if (auto it = shown_lines_.find(reset.area); it != shown_lines_.end() && it->second.job < reset.job)
        reset_times_.try_emplace({reset.area, it->second.job}, reset.at);
}

void Publisher::take(const ReadingResult::ResetAll& reset, std::vector<Action>& clears) {
    pending_lines_.clear();
    std::vector<std::string> covered = live_->covers.with([](const AreaMap<Json>& covers) {
        std::vector<std::string> ids;
        for (const auto& [id, cover] : covers) ids.push_back(id);
        return ids;
    });
    for (const std::string& id : covered) set_cover(emit_, *live_, id, std::nullopt);
    reset_all_job_ = std::max(reset_all_job_, reset.job);
    newest_lines_.clear();
    for (auto& [area, shown] : shown_lines_) clears.push_back(Action{false, area, 0});
    shown_lines_.clear();
}

void Publisher::decide(const std::string& area, Clock::TimePoint now, std::vector<Action>& actions) {
    auto shown = shown_lines_.find(area);
    auto newest = newest_lines_.find(area);
    if (shown != shown_lines_.end() && !(stack_areas_.contains(area) && newest != newest_lines_.end())) {
        std::optional<Clock::TimePoint> reset;
        if (auto r = reset_times_.find({area, shown->second.job}); r != reset_times_.end()) reset = r->second;
        else if (newest != newest_lines_.end() && newest->second.job > shown->second.job)
            reset = newest->second.seen_at;
        if (!reset || now < std::max(shown->second.shown_at, *reset)) return;  // the area keeps its line
    }
    if (newest != newest_lines_.end()) {
        const NewestLine line = newest->second;
        newest_lines_.erase(newest);
        stack_areas_.erase(area);
        shown_lines_[area] = ShownLine{line.job, now, line.seen_at};
        actions.push_back(Action{true, area, line.job});
    } else if (shown != shown_lines_.end()) {
        shown_lines_.erase(shown);
        actions.push_back(Action{false, area, 0});
    }
}

void Publisher::cycle(std::vector<ReadingResult> batch, Clock::TimePoint now) {
    std::vector<Action> reset_clears;
    for (ReadingResult& r : batch) {
        if (auto* line = std::get_if<ReadingResult::Line>(&r.kind)) take(std::move(*line));
        else if (auto* reset = std::get_if<ReadingResult::AreaReset>(&r.kind)) take(*reset);
        else take(std::get<ReadingResult::ResetAll>(r.kind), reset_clears);
    }

    std::vector<std::string> areas;
    areas.reserve(shown_lines_.size() + newest_lines_.size());
    for (const auto& [area, line] : shown_lines_) areas.push_back(area);
    for (const auto& [area, line] : newest_lines_) areas.push_back(area);
    std::vector<Action> actions;
    for (const std::string& area : areas) decide(area, now, actions);

    std::erase_if(reset_times_, [&](const auto& entry) { return entry.second + kResetTimeKept <= now; });

    for (const Action& a : reset_clears) clear(a.area);
    for (const Action& a : actions) {
        if (a.show) show(a.area, a.job, now);
        else clear(a.area);
    }
}

void Publisher::show(const std::string& area, uint64_t job, Clock::TimePoint now) {
    auto pending = pending_lines_.find(area);
    if (pending == pending_lines_.end() || pending->second.job != job) return;
    PendingLine line = std::move(pending->second);
    pending_lines_.erase(pending);
    TranslationMessage& m = line.message;

    if (line.follow) {
        SlotList& slots = slot_lists_[area];
        std::vector<std::string> en_lines = segment_lines(m.en_segments);
        const size_t translated_lines = segment_lines(m.segments).size();
        if (en_lines.size() < 2 || en_lines.size() != translated_lines) en_lines = {m.en};
        SlotMatch match = match_lines(slots, en_lines, now);
        m.slots = std::move(match.slots);
        m.slot_run = match.run;
    } else {
        slot_lists_.erase(area);
    }

    const bool uncover = live_->covers.with([&](const AreaMap<Json>& covers) {
        auto it = covers.find(area);
        return it != covers.end() && cover_done_by(it->second, job);
    });
    if (uncover) set_cover(emit_, *live_, area, std::nullopt);

    Json texts = Json::object();
    texts["en"] = m.en;
    texts["ar"] = trim(join_segments_text(m.segments));
    live_->area_texts.with([&](AreaMap<Json>& t) { t[area] = std::move(texts); });
    OrderedJson payload = overlay_message_json(m);
    Json stored(payload);
    live_->shown.with([&](AreaMap<Json>& s) { s[area] = std::move(stored); });
    push_live_line(*live_, area, m.en, m.en_segments, m.segments, m.at);
    emit_("translation", payload);
}

void Publisher::clear(const std::string& area) {
    if (auto it = slot_lists_.find(area); it != slot_lists_.end()) it->second.slots.clear();
    live_->area_texts.with([&](AreaMap<Json>& t) {
        if (auto it = t.find(area); it != t.end()) t.erase(it);
    });
    live_->shown.with([&](AreaMap<Json>& s) {
        if (auto it = s.find(area); it != s.end()) s.erase(it);
    });
    emit_("translation", overlay_message_json(blank_message(area)));
}

Clock::Duration Publisher::wait_before_cycle(Clock::TimePoint now) const {
    if (!shown_lines_.empty() || !newest_lines_.empty()) return kPublisherWait;
    Clock::Duration wait = kResetTimeKept;
    for (const auto& [key, at] : reset_times_) wait = std::min<Clock::Duration>(wait, at + kResetTimeKept - now);
    return std::max<Clock::Duration>(wait, Clock::Duration::zero());
}

void run_publisher(ResultReceiver& results, Publisher& publisher, Clock& clock) {
    for (;;) {
        std::vector<ReadingResult> batch;
        if (std::optional<ReadingResult> first = results->recv_for(publisher.wait_before_cycle(clock.now()))) {
            batch.push_back(std::move(*first));
            for (ReadingResult& r : results->drain()) batch.push_back(std::move(r));
        } else if (results->disconnected()) {
            return;  // every sender is gone
        }
        publisher.cycle(std::move(batch), clock.now());
    }
}

}  // namespace quorin
