// The engine's start over real threads: a job travels translator → publisher →
// pages; resets from the engine reach the publisher; the threads end once the
// engine is gone; a refused thread fails the start.
#include <gtest/gtest.h>

#include <thread>

#include "core/engine/engine.h"
#include "tests/engine/engine_fixture.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;

// Starts the engine's threads as joinable threads, so that a test can wait for
// them to end after dropping the engine.
class JoinedThreads {
public:
    ~JoinedThreads() { join(); }
    EngineSeams::Spawn spawn() {
        return [this](const char* name, std::function<void()> body) {
            names.emplace_back(name);
            threads_.emplace_back(std::move(body));
            return true;
        };
    }
    void join() {
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }
    std::vector<std::string> names;

private:
    std::vector<std::thread> threads_;
};

class EngineThreads : public ::testing::Test {
protected:
    EngineSeams seams() {
        EngineSeams s;
        s.spawn = threads.spawn();
        s.make_services = [](const EngineHandles&) -> std::unique_ptr<LineServices> {
            return std::make_unique<test::ScriptedServices>();
        };
        return s;
    }
    // A job as the engine step sends it: numbered and recorded as its area's newest.
    static TranslationJob job(uint64_t& counter, Guarded<LatestJobMap>& latest, std::string area, std::string en) {
        TranslationJob j;
        j.area = std::move(area);
        j.en = std::move(en);
        j.seen_at = system_clock().now();
        stamp_job(counter, latest, j);
        return j;
    }
    uint64_t counter = 0;

    test::EngineWorld world;
    JoinedThreads threads;  // after `world`: joined before the world they use goes
};

TEST_F(EngineThreads, AJobReachesThePagesThroughTranslatorAndPublisher) {
    Result<Engine> engine = Engine::create(world.handles, seams());
    ASSERT_TRUE(engine) << engine.error();
    EXPECT_EQ(threads.names, (std::vector<std::string>{"publisher", "translator"}));

    engine->jobs.send(job(counter, *engine->latest_jobs, "subtitles", "Hello"));
    ASSERT_TRUE(world.events.wait_for("translation", milliseconds(200)));
    const test::RecordedEvent e = world.events.named("translation").front();
    EXPECT_EQ(e.payload["area"], "subtitles");
    EXPECT_EQ(e.payload["segments"], Json::array({Json::array({"fa(Hello)", nullptr})}));
    EXPECT_TRUE(world.handles.live->shown.copy().contains("subtitles"));

    // A reset of all areas from the engine clears it again.
    world.events.clear();
    engine->results.send(ReadingResult{ReadingResult::ResetAll{counter}});
    ASSERT_TRUE(world.events.wait_for("translation", milliseconds(2000)));
    EXPECT_EQ(world.events.named("translation").front().payload["en"], "");
    EXPECT_TRUE(world.handles.live->shown.copy().empty());

    // Without the engine both threads run out of senders and end.
    engine = make_error("dropped");
    threads.join();
}

TEST_F(EngineThreads, AnErrorGoesStraightFromTheTranslatorToThePages) {
    EngineSeams s = seams();
    s.make_services = [](const EngineHandles&) -> std::unique_ptr<LineServices> {
        auto services = std::make_unique<test::ScriptedServices>();
        services->answer("Boom", Result<test::Segs>(make_error("network error")));
        return services;
    };
    Result<Engine> engine = Engine::create(world.handles, std::move(s));
    ASSERT_TRUE(engine);
    engine->jobs.send(job(counter, *engine->latest_jobs, "hints", "Boom"));
    ASSERT_TRUE(world.events.wait_for("translation", milliseconds(2000)));
    EXPECT_EQ(world.events.named("translation").front().payload["error"], "network error");
    EXPECT_TRUE(world.handles.live->shown.copy().empty()) << "the publisher never saw it";
    engine = make_error("dropped");
    threads.join();
}

TEST_F(EngineThreads, ARefusedThreadFailsTheStart) {
    for (const char* refused : {"publisher", "translator"}) {
        SCOPED_TRACE(refused);
        JoinedThreads started;
        EngineSeams s = seams();
        auto spawn = started.spawn();
        s.spawn = [&, spawn](const char* name, std::function<void()> body) {
            return std::string_view(name) != refused && spawn(name, std::move(body));
        };
        Result<Engine> engine = Engine::create(world.handles, std::move(s));
        ASSERT_FALSE(engine);
        EXPECT_EQ(engine.error(), "failed to spawn thread");
        started.join();  // a thread that did start ends: nothing can reach it
    }
}

TEST_F(EngineThreads, TheStepMadeOverTheEngineReachesItsThreads) {
    // No "text-sizes.json" in the data folder: the step starts with an empty store.
    Result<std::unique_ptr<EngineStep>> step = start_engine_step(world.handles, seams());
    ASSERT_TRUE(step) << step.error();
    EXPECT_EQ(threads.names.size(), 2u);
    EXPECT_TRUE((*step)->text_sizes().locked.empty());
    EXPECT_EQ((*step)->text_sizes().path, world.handles.paths.data_dir / "text-sizes.json");

    const StepLinks& links = (*step)->links();
    links.jobs.send(job((*step)->job_counter(), *links.latest_jobs, "hints", "Left"));
    ASSERT_TRUE(world.events.wait_for("translation", milliseconds(2000)));
    EXPECT_EQ(world.events.named("translation").front().payload["en"], "Left");
    EXPECT_EQ((*step)->job_counter(), 1u) << "the step's counter numbered the job";

    step = make_error("dropped");  // the step held the last senders
    threads.join();
}

}  // namespace
}  // namespace quorin
