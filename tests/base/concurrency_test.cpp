/*
 * Exercises message passing, worker threads, clocks and diagnostic output, with real threads where
 * timing matters. Channel values travel from Sender handles to a receiver, and closing the last
 * open sender ends its waits. Pool and worker tasks throw on purpose to show that the exception
 * stays off the test thread. The diagnostic sink and switches are shared by the whole process, so
 * the tests that install a sink remove it before reading the collected lines, and the switch tests
 * reset the switches before they end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "core/base/channel.h"
#include "core/base/clock.h"
#include "core/base/diag.h"
#include "core/base/thread_pool.h"

namespace quorin {
namespace {

TEST(Channel, ManyProducersEveryValueOnceInPerProducerOrder) {
    // Values are pairs of producer number and sequence number. Producers may interleave freely,
    // but each one's own numbers must arrive as 0, 1, 2 and so on.
    auto [tx, rx] = make_channel<std::pair<int, int>>();
    constexpr int kProducers = 4, kEach = 5000;
    std::vector<std::thread> producers;
    // Each thread holds its own copy of the sender, while the original stays open in the test, so
    // the channel cannot disconnect during the receive loop.
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p, tx = tx] {
            for (int i = 0; i < kEach; ++i) tx.send({p, i});
        });
    std::vector<int> next(kProducers, 0);
    int got = 0;
    while (got < kProducers * kEach) {
        // The timeout turns a lost value into a failed assertion instead of an endless wait.
        auto v = rx->recv_for(std::chrono::seconds(5));
        ASSERT_TRUE(v);
        ASSERT_EQ(v->second, next[v->first]);
        ++next[v->first];
        ++got;
    }
    for (auto& t : producers) t.join();
    // All 20000 expected values have been taken and the producers have ended, so anything still
    // queued would be a duplicate.
    EXPECT_FALSE(rx->try_recv());
}

TEST(Channel, SendAfterReceiverIsGoneNeitherBlocksNorThrows) {
    auto pair = make_channel<int>();
    Sender<int> tx = pair.first;
    { Receiver<int> rx = std::move(pair.second); }
    EXPECT_FALSE(tx.send(1));
}

TEST(Channel, TheLastSenderGoingEndsTheWaitsAfterWhatIsQueued) {
    auto [tx, rx] = make_channel<int>();
    // The optional lets the worker close its handle at a chosen point with reset(), before the
    // closure itself is destroyed.
    std::optional<Sender<int>> copy(tx);
    tx.send(1);
    { Sender<int> gone = std::move(tx); }
    EXPECT_FALSE(rx->disconnected()) << "a copy is still open";
    std::thread last([copy = std::move(copy)]() mutable {
        copy->send(2);
        copy.reset();
    });
    EXPECT_EQ(rx->recv(), 1);
    EXPECT_EQ(rx->recv(), 2);
    EXPECT_EQ(rx->recv(), std::nullopt) << "woken by the last sender leaving, not blocked for ever";
    // A disconnected, empty channel must answer at once; waiting out the timeout would hold the
    // test for an hour.
    EXPECT_EQ(rx->recv_for(std::chrono::hours(1)), std::nullopt);
    EXPECT_TRUE(rx->disconnected());
    last.join();

    Channel<int> plain;  // reached without Sender handles: never disconnected
    EXPECT_FALSE(plain.disconnected());
}

TEST(Channel, DrainAndTimedReceive) {
    Channel<int> c;
    EXPECT_EQ(c.recv_for(std::chrono::milliseconds(1)), std::nullopt);
    c.send(1);
    c.send(2);
    EXPECT_EQ(c.drain(), (std::vector<int>{1, 2}));
    EXPECT_EQ(c.size(), 0u);
}

TEST(ThreadPool, RunsEveryTaskAndSurvivesThrowingTasks) {
    std::vector<std::string> lines;
    std::mutex m;
    // The sink can be called from several pool threads at once, so the mutex guards the vector.
    set_diag_sink([&](const std::string& l) { std::lock_guard g(m); lines.push_back(l); });
    std::atomic<int> done{0};
    {
        // The pool's scope closes before the sink is removed and the counts are read, so its
        // destructor has to run what is still queued.
        ThreadPool pool(3, "test-pool");
        for (int i = 0; i < 1000; ++i)
            pool.post([&, i] {
                // True for 0, 100, ..., 900: ten tasks throw and the other 990 reach the
                // increment.
                if (i % 100 == 0) throw std::runtime_error("boom");
                ++done;
            });
    }
    set_diag_sink(nullptr);
    EXPECT_EQ(done.load(), 990);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "[test-pool] task failed: boom");
}

TEST(SpawnWorker, ExceptionsStayInTheWorker) {
    std::promise<void> p;
    auto f = p.get_future();
    spawn_worker("thrower", [&] {
        // The promise is fulfilled before the throw, so the wait below proves that the worker ran,
        // and the test going on proves that the exception did not end the process.
        p.set_value();
        throw std::runtime_error("ignored");
    });
    EXPECT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    std::promise<void> big;
    spawn_worker("big-stack", [&] {
        // This 4 MiB array needs the 8 MiB stack requested in the last argument. Writing through
        // volatile to both ends makes the accesses real.
        volatile char buf[4 << 20];
        buf[0] = 1;
        buf[sizeof buf - 1] = buf[0];
        big.set_value();
    }, 8 << 20);
    EXPECT_EQ(big.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(FakeClock, MovesOnlyWhenAsked) {
    FakeClock c(5000, 1'700'000'000'000);
    EXPECT_EQ(c.now_ms(), 5000);
    c.advance_ms(250);
    EXPECT_EQ(c.now_ms(), 5250);
    EXPECT_EQ(c.unix_ms(), 1'700'000'000'250);
    // Sleeping on the fake clock moves it by the requested time: 5250 + 30 = 5280.
    c.sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(c.now_ms(), 5280);
    c.set_unix_ms(42'000);
    EXPECT_EQ(c.unix_secs(), 42);
    EXPECT_GT(system_clock().unix_ms(), 1'700'000'000'000);
}

TEST(Diag, LinesHaveTagsAndSwitches) {
    std::vector<std::string> lines;
    set_diag_sink([&](const std::string& l) { lines.push_back(l); });
    set_diag_enabled(DiagSwitch::Debug, false);
    debug_line("ocr", "hidden");
    set_diag_enabled(DiagSwitch::Debug, true);
    debug_line("ocr", "shown");
    diag(DiagSwitch::IconDebug, "icon", "x");
    diag_line("config", "always");
    set_diag_sink(nullptr);
    reset_diag_switches();
    std::vector<std::string> want = {"[ocr] shown", "[config] always"};
    // The test never sets IconDebug, so the expected list follows the switch's current state. The
    // insertion point matches the order in which the lines were emitted.
    if (diag_enabled(DiagSwitch::IconDebug)) want.insert(want.begin() + 1, "[icon] x");
    EXPECT_EQ(lines, want);
}

TEST(Diag, AnEmptyValueCountsAsSet) {
    struct Case {
        const char* value;  // nullptr: unset
        bool on;
    } cases[] = {{nullptr, false}, {"", true}, {"1", true}, {"0", true}, {"\xff", false}};
    for (const auto& c : cases) {
        if (c.value) ::setenv("QUORIN_APP_DEBUG", c.value, 1);
        else ::unsetenv("QUORIN_APP_DEBUG");
        // The switches must be reset after each change of the environment, or a state settled
        // earlier could hide the new value.
        reset_diag_switches();
        EXPECT_EQ(diag_enabled(DiagSwitch::Debug), c.on) << (c.value ? c.value : "unset");
    }
    ::unsetenv("QUORIN_APP_DEBUG");
    reset_diag_switches();
}

}  // namespace
}  // namespace quorin
