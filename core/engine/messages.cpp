/*
 * Creates the engine's channels and the shared map of newest jobs, and builds the payload for a
 * finished translation. stamp_job overwrites the area's entry on the sending side, so
 * job_is_latest later finds an older job's number no longer there and that job can be skipped.
 */
#include "core/engine/messages.h"

#include <algorithm>
#include <cmath>

namespace quorin {

namespace {

// JSON has no form for NaN or infinity, so both become null.
OrderedJson number_or_null(double v) { return std::isfinite(v) ? OrderedJson(v) : OrderedJson(nullptr); }

OrderedJson box_json(const FrameBox& b) {
    OrderedJson out = OrderedJson::array();
    for (double v : b) out.push_back(number_or_null(v));
    return out;
}

}  // namespace

std::pair<JobSender, JobReceiver> make_job_channel() { return make_channel<TranslationJob>(); }
std::pair<ResultSender, ResultReceiver> make_result_channel() { return make_channel<ReadingResult>(); }

LatestJobs make_latest_jobs() { return std::make_shared<Guarded<LatestJobMap>>(); }

uint64_t stamp_job(uint64_t& job_counter, Guarded<LatestJobMap>& latest_jobs, TranslationJob& job) {
    job.job = ++job_counter;
    // The caller sends the job only after this; otherwise the translator could compare it with the
    // previous number and drop it.
    if (job.area != kMenuArea) latest_jobs.with([&](LatestJobMap& m) { m[job.area] = job.job; });
    return job.job;
}

bool job_is_latest(const Guarded<LatestJobMap>& latest_jobs, const TranslationJob& job) {
    if (job.area == kMenuArea) return true;
    return latest_jobs.with([&](const LatestJobMap& m) {
        auto it = m.find(job.area);
        // After jobs 4 and 5 of one area the map holds 5, so 4 fails. An area without an entry
        // fails too.
        return it != m.end() && it->second == job.job;
    });
}

OrderedJson overlay_message_json(const TranslationMessage& m) {
    OrderedJson out = OrderedJson::object();
    out["area"] = m.area;
    out["en"] = m.en;
    out["en_segments"] = ordered_segments_json(m.en_segments);
    out["segments"] = ordered_segments_json(m.segments);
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

}  // namespace quorin
