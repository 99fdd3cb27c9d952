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
    TranslationJob job(Engine& e, std::string area, std::string en) {
        TranslationJob j;
        j.area = std::move(area);
        j.en = std::move(en);
        j.seen_at = system_clock().now();
        stamp_job(e.job_counter, *e.latest_jobs, j);
        return j;
    }

    test::EngineWorld world;
    JoinedThreads threads;  // after `world`: joined before the world they use goes
};

TEST_F(EngineThreads, AJobReachesThePagesThroughTranslatorAndPublisher) {
    Result<Engine> engine = Engine::create(world.handles, seams());
    ASSERT_TRUE(engine) << engine.error();
    EXPECT_EQ(threads.names, (std::vector<std::string>{"publisher", "translator"}));

    engine->jobs.send(job(*engine, "subtitles", "Hello"));
    ASSERT_TRUE(world.events.wait_for("translation", milliseconds(200)));
    const test::RecordedEvent e = world.events.named("translation").front();
    EXPECT_EQ(e.payload["area"], "subtitles");
    EXPECT_EQ(e.payload["segments"], Json::array({Json::array({"fa(Hello)", nullptr})}));
    EXPECT_TRUE(world.handles.live->shown.copy().contains("subtitles"));

    // A reset of all areas from the engine clears it again.
    world.events.clear();
    engine->results.send(ReadingResult{ReadingResult::ResetAll{engine->job_counter}});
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
    engine->jobs.send(job(*engine, "hints", "Boom"));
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

TEST_F(EngineThreads, BothPeriodicChecksFallDueInTheFirstStep) {
    FakeClock clock;
    EngineSeams s = seams();
    s.clock = &clock;
    Result<Engine> engine = Engine::create(world.handles, std::move(s));
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->last_reread, clock.now() - std::chrono::seconds(10));
    EXPECT_EQ(engine->last_menu_read, clock.now() - std::chrono::seconds(10));
    EXPECT_EQ(engine->retry_sweep_at, clock.now());
    EXPECT_EQ(engine->script_load_at, clock.now());
    EXPECT_EQ(engine->job_counter, 0u);
    EXPECT_TRUE(engine->last_lang.empty());
    EXPECT_TRUE(engine->latest_jobs->copy().empty());
    engine = make_error("dropped");
    threads.join();
}

}  // namespace
}  // namespace quorin
