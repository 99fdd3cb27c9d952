#pragma once
// The state the engine thread owns for the life of the process, and its start:
// the two channels between the engine's three threads and the translator and
// publisher threads themselves.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/engine/engine_handles.h"
#include "core/engine/engine_step.h"
#include "core/translate/line.h"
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

// Owned by the engine thread alone, which makes it once its text recogniser is
// ready; only `latest_jobs` is shared (with the translator thread). The engine
// step carries its own state (job counter, target language, timers) and works
// through copies of the channel ends and the map (engine_step_links). Once
// every copy of the senders is gone both threads end.
struct Engine {
    JobSender jobs;        // to the translator thread
    ResultSender results;  // area resets and resets of all areas, to the publisher thread
    EngineHandles handles;
    LatestJobs latest_jobs;  // shared with the translator thread

    // Opens the channels and starts the publisher, then the translator thread.
    // "failed to spawn thread" when the system refuses one of them (a thread
    // already started ends, as nothing can reach it).
    static Result<Engine> create(EngineHandles handles, EngineSeams seams = {});
};

// What the engine step works with: the engine's handles, channel ends and map.
StepLinks engine_step_links(const Engine& engine);

// The engine thread's step maker: starts the engine's threads and builds the
// step over them.
Result<std::unique_ptr<EngineStep>> start_engine_step(EngineHandles handles, EngineSeams seams = {},
                                                      StepSeams step_seams = {});

// The model folder of the offline translation models.
std::filesystem::path offline_model_folder(const DataPaths& paths);

}  // namespace quorin
