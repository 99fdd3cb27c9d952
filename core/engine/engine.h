#pragma once
// The state the engine thread owns for the life of the process, and its start:
// the two channels between the engine's three threads and the translator and
// publisher threads themselves.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/engine/engine_handles.h"
#include "core/engine/line_chain.h"
#include "core/engine/messages.h"
#include "core/engine/translator.h"

namespace quorin {

// What a test (or a tool) may hand the engine in place of the real parts;
// every member has a default.
struct EngineSeams {
    // Starts a thread for the life of the process; false when refused. Empty: spawn_worker.
    using Spawn = std::function<bool(const char* name, std::function<void()> body)>;
    Spawn spawn;
    // The translator's services, made on the translator thread. Empty: a fresh
    // translator state over "models/opus-mt-en-ar" in the data folder.
    std::function<std::unique_ptr<LineServices>(const EngineHandles&)> make_services;
    Clock* clock = nullptr;  // null: the system clock
    TimingSink record_timing;
};

// The engine step's periodic checks run at most this often; the engine starts
// with them this far in the past, so both fall due in the first step.
inline constexpr std::chrono::seconds kEngineCheckLead{10};

// Owned by the engine thread alone, which makes it once its text recogniser is
// ready and then runs the engine step on it for every frame; only
// `latest_jobs` is shared (with the translator thread). Dropping it lets both
// threads run out of senders and end.
struct Engine {
    JobSender jobs;         // to the translator thread
    ResultSender results;   // area resets and resets of all areas, to the publisher thread
    std::string last_lang;  // target language of the previous step
    Clock::TimePoint last_reread{};     // now - 10 s at start
    Clock::TimePoint last_menu_read{};  // now - 10 s at start
    Clock::TimePoint retry_sweep_at{};  // now at start
    Clock::TimePoint script_load_at{};  // now at start
    std::set<std::string, std::less<>> queued_menu_texts;  // "__menu" texts already queued once
    uint64_t job_counter = 0;                               // last job number handed out
    EngineHandles handles;
    LatestJobs latest_jobs;  // shared with the translator thread

    // Opens the channels and starts the publisher, then the translator thread.
    // "failed to spawn thread" when the system refuses one of them (a thread
    // already started keeps running).
    static Result<Engine> create(EngineHandles handles, EngineSeams seams = {});
};

// The model folder of the offline translation models.
std::filesystem::path offline_model_folder(const DataPaths& paths);

}  // namespace quorin
