#include "core/engine/messages.h"

#include <algorithm>
#include <cmath>

namespace quorin {

namespace {

constexpr std::string_view kIconStyle = "icon:";
constexpr std::string_view kGamepadSign = "\U0001F3AE";

template <class J>
J segment_as(const Segment& s) {
    J out = J::array();
    out.push_back(s.text);
    if (s.style)
        out.push_back(*s.style);
    else
        out.push_back(nullptr);
    return out;
}

template <class J>
J segments_as(const std::vector<Segment>& segments) {
    J out = J::array();
    for (const Segment& s : segments) out.push_back(segment_as<J>(s));
    return out;
}

OrderedJson number_or_null(double v) { return std::isfinite(v) ? OrderedJson(v) : OrderedJson(nullptr); }

OrderedJson box_json(const FrameBox& b) {
    OrderedJson out = OrderedJson::array();
    for (double v : b) out.push_back(number_or_null(v));
    return out;
}

bool is_icon_style(const std::optional<std::string>& style) {
    return style && style->starts_with(kIconStyle);
}

}  // namespace

std::pair<JobSender, JobReceiver> make_job_channel() { return make_channel<TranslationJob>(); }
std::pair<ResultSender, ResultReceiver> make_result_channel() { return make_channel<ReadingResult>(); }

LatestJobs make_latest_jobs() { return std::make_shared<Guarded<LatestJobMap>>(); }

uint64_t stamp_job(uint64_t& job_counter, Guarded<LatestJobMap>& latest_jobs, TranslationJob& job) {
    job.job = ++job_counter;
    if (job.area != kMenuArea) latest_jobs.with([&](LatestJobMap& m) { m[job.area] = job.job; });
    return job.job;
}

bool job_is_latest(const Guarded<LatestJobMap>& latest_jobs, const TranslationJob& job) {
    if (job.area == kMenuArea) return true;
    return latest_jobs.with([&](const LatestJobMap& m) {
        auto it = m.find(job.area);
        return it != m.end() && it->second == job.job;
    });
}

Json segment_json(const Segment& s) { return segment_as<Json>(s); }
Json segments_json(const std::vector<Segment>& segments) { return segments_as<Json>(segments); }

OrderedJson overlay_message_json(const TranslationMessage& m) {
    OrderedJson out = OrderedJson::object();
    out["area"] = m.area;
    out["en"] = m.en;
    out["en_segments"] = segments_as<OrderedJson>(m.en_segments);
    out["segments"] = segments_as<OrderedJson>(m.segments);
    out["stats"] = m.stats;
    out["error"] = m.error ? OrderedJson(*m.error) : OrderedJson(nullptr);
    out["line_h"] = number_or_null(m.line_h);
    out["text_box"] = m.text_box ? box_json(*m.text_box) : OrderedJson(nullptr);
    if (m.game_box) out["game_box"] = box_json(*m.game_box);
    out["cached"] = m.cached;
    out["at"] = m.at;
    if (!m.slots.empty()) out["slots"] = m.slots;
    if (m.slot_run != 0) out["slot_run"] = m.slot_run;
    return out;
}

std::string join_segments_text(const std::vector<Segment>& segments) {
    std::string out;
    for (const Segment& s : segments) out += is_icon_style(s.style) ? kGamepadSign : std::string_view(s.text);
    return out;
}

void remove_live_line(std::deque<Json>& lines, std::string_view area, uint64_t at) {
    std::erase_if(lines, [&](const Json& line) {
        if (!line.is_object()) return false;
        auto a = line.find("area");
        auto t = line.find("at");
        if (a == line.end() || t == line.end() || !a->is_string() || !t->is_number_integer()) return false;
        if (a->get_ref<const std::string&>() != area) return false;
        if (t->is_number_unsigned()) return t->get<uint64_t>() == at;
        int64_t v = t->get<int64_t>();
        return v >= 0 && static_cast<uint64_t>(v) == at;
    });
}

}  // namespace quorin
