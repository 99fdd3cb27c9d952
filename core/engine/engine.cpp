/*
 * Starts the translator and publisher threads and connects them to the engine step through two
 * channels. Jobs go from the step to the translator, whose results go on to the publisher; the
 * step also holds a result sender of its own. Engine::create makes the channels and threads,
 * engine_step_links hands out the ends, and start_engine_step does both and returns the finished
 * step.
 */
#include "core/engine/engine.h"

#include <utility>

#include "core/base/thread_pool.h"
#include "core/engine/page_stage.h"
#include "core/engine/phone_stage.h"
#include "core/engine/publisher.h"
#include "core/engine/translator_services.h"
#include "core/velkor_seen/offline_seen.h"

namespace quorin {

// Only puts the path together; whether the folder exists is not checked here.
std::filesystem::path offline_model_folder(const DataPaths& paths) {
    return paths.data_dir / "models" / "opus-mt-en-ar";
}

Result<Engine> Engine::create(EngineHandles handles, EngineSeams seams) {
    // The threads keep this raw pointer, so a clock given through the seams has to outlive both of
    // them.
    Clock* clock = seams.clock ? seams.clock : &system_clock();
    auto spawn = std::move(seams.spawn);
    if (!spawn) spawn = [](const char* name, std::function<void()> body) { return spawn_worker(name, std::move(body)); };
    auto make_services = std::move(seams.make_services);
    if (!make_services)
        make_services = [velkor = seams.velkor](const EngineHandles& h) {
            TranslatorDeps deps;
            deps.velkor = velkor;
            return make_translator_services(offline_model_folder(h.paths), std::move(deps),
                                            [](std::string_view en) { record_offline_seen(en); });
        };

    LatestJobs latest_jobs = make_latest_jobs();
    auto [job_sender, job_receiver] = make_job_channel();
    auto [result_sender, result_receiver] = make_result_channel();

    // Receivers move into the threads: shared so that the thread bodies stay copyable.
    auto results_in = std::make_shared<ResultReceiver>(std::move(result_receiver));
    const bool publisher = spawn("publisher", [emit = handles.emit, live = handles.live, results_in, clock] {
        Publisher p(emit, live);
        run_publisher(*results_in, p, *clock);
    });
    if (!publisher) return make_error("failed to spawn thread");

    auto jobs_in = std::make_shared<JobReceiver>(std::move(job_receiver));
    // result_sender is copied, not moved, because the Engine returned below needs its own end.
    const bool translator =
        spawn("translator", [jobs_in, results = result_sender, handles, latest_jobs, clock,
                             make_services = std::move(make_services), timing = seams.record_timing] {
            // Declared before t, which works on it, and so destroyed after it. It is made inside
            // the thread body, so success of create means that both threads were started, not that
            // the services are ready.
            std::unique_ptr<LineServices> services = make_services(handles);
            Translator t(results, handles, latest_jobs, *services, *clock, timing);
            run_translator(*jobs_in, t);
        });
    if (!translator) return make_error("failed to spawn thread");

    return Engine{.jobs = std::move(job_sender),
                  .results = std::move(result_sender),
                  .handles = std::move(handles),
                  .latest_jobs = std::move(latest_jobs)};
}

StepLinks engine_step_links(const Engine& engine) {
    const EngineHandles& h = engine.handles;
    return StepLinks{h.config, h.live, h.memory, h.emit, engine.jobs, engine.results, engine.latest_jobs,
                     h.paths.data_dir};
}

Result<std::unique_ptr<EngineStep>> start_engine_step(EngineHandles handles, EngineSeams seams,
                                                      StepSeams step_seams) {
    // Has to run before `seams` is moved from below.
    if (!step_seams.clock) step_seams.clock = seams.clock;
    if (!step_seams.game_page_stage) step_seams.game_page_stage = make_game_page_stage();
    if (!step_seams.phone_and_chat_stage) step_seams.phone_and_chat_stage = make_phone_and_chat_stage();
    Result<Engine> engine = Engine::create(std::move(handles), std::move(seams));
    if (!engine) return make_error(engine.error());
    // The local Engine ends with this return; the step lives on through the copies in its links,
    // and its senders keep the two threads running.
    return std::make_unique<EngineStep>(engine_step_links(*engine), std::move(step_seams));
}

}  // namespace quorin
