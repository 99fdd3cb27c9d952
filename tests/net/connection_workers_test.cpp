// The page servers' connection workers and the budget unit a connection holds,
// over socket pairs: the budget's edge, the slot a finished answer frees while
// its worker is still busy, a throwing request, and workers kept for the next
// connection.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/net/page_server.h"
#include "tests/capture/wait.h"
#include "tests/net/socket_pair.h"
#include "tests/support/gate.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::eventually;

using Pair = test::SocketPair;
using test::Gate;


// The reply also closes the socket, so a client's receive_all() reaches the end of the stream and
// returns instead of waiting for more.
void answer(Socket& s) { send_http_reply(s, "200 OK", "text/plain", "ok"); }

// hold_count() takes over a unit that is already counted and does not raise the count itself: each
// case starts at 1, and ending the socket must bring it to 0.
TEST(SocketCount, TheUnitGoesBackOnceWhicheverWayTheSocketEnds) {
    const std::vector<std::pair<const char*, std::function<void(Socket&, std::atomic<size_t>&)>>> ends = {
        {"closed", [](Socket& s, auto&) { s.close(); }},
        {"dropped, then closed", [](Socket& s, auto&) { s.drop_count(); s.drop_count(); s.close(); }},
        {"destroyed", [](Socket& s, auto&) { Socket gone(std::move(s)); }},
        {"descriptor given up", [](Socket& s, auto&) { ::close(s.release()); }},
        {"moved over", [](Socket& s, auto&) { s = Socket(); }},
        {"held for another count", [](Socket& s, auto&) {
             // Starts at 1 for the unit the socket takes over. Switching counts has to give back
             // the first unit, which the checks below see as 0, and close() then lowers only this
             // one.
             std::atomic<size_t> other{1};
             s.hold_count(other);
             s.close();
             EXPECT_EQ(other.load(), 0u);
         }},
    };
    for (const auto& [how, end] : ends) {
        SCOPED_TRACE(how);
        std::atomic<size_t> count{1};
        {
            Pair p;
            p.server.hold_count(count);
            end(p.server, count);
            EXPECT_EQ(count.load(), 0u);
        }
        // Checked again after the pair is destroyed. The count is unsigned, so a second lowering
        // would wrap from 0 to a huge value and show up here.
        EXPECT_EQ(count.load(), 0u) << "never lowered twice";
    }
}

TEST(SocketCount, AMovedSocketTakesItsUnitAlong) {
    std::atomic<size_t> count{1};
    Pair p;
    p.server.hold_count(count);
    Socket moved(std::move(p.server));
    // Closing the source after the move must leave the count alone, since the unit now belongs to
    // the new owner.
    p.server.close();
    EXPECT_EQ(count.load(), 1u) << "the emptied socket holds nothing";
    Socket assigned;
    assigned = std::move(moved);
    EXPECT_EQ(count.load(), 1u);
    assigned.close();
    EXPECT_EQ(count.load(), 0u);
}

// Eight workers against a budget of 3, so the refusal of the fourth connection can come only from
// the budget and not from a lack of workers.
TEST(ConnectionWorkers, TheBudgetsEdge) {
    ConnectionWorkers workers(8, "test");
    std::atomic<size_t> live{0};
    Gate gate;
    std::vector<Pair> held(3);
    for (Pair& p : held)
        EXPECT_TRUE(workers.admit(live, 3, std::move(p.server), [&](Socket s) {
            // Keeps each request unanswered, and so its unit held, until the gate opens; otherwise
            // live could fall below 3 before the fourth connection is tried.
            gate.pass();
            answer(s);
        }));
    EXPECT_EQ(live.load(), 3u);

    Pair extra;
    EXPECT_FALSE(workers.admit(live, 3, std::move(extra.server), [](Socket s) { answer(s); }));
    EXPECT_EQ(extra.receive_all(), "") << "closed unanswered";
    EXPECT_EQ(live.load(), 3u);

    gate.open();
    for (Pair& p : held) EXPECT_TRUE(p.receive_all().starts_with("HTTP/1.1 200 OK"));
    // A client can have its whole answer before the worker is idle again, so both are waited for.
    // Without three idle workers the next admit() could start a fourth, as up to 8 are allowed.
    ASSERT_TRUE(eventually([&] { return live.load() == 0 && workers.idle() == 3; }));
    Pair next;
    EXPECT_TRUE(workers.admit(live, 3, std::move(next.server), [](Socket s) { answer(s); }));
    EXPECT_TRUE(next.receive_all().starts_with("HTTP/1.1 200 OK"));
    EXPECT_EQ(workers.started(), 3u) << "an idle worker took it";
}

// A client that has its whole answer and connects again at once is not
// refused because the worker that answered has not finished yet.
TEST(ConnectionWorkers, AnAnswerOnItsWayFreesTheSlotBeforeItsWorkerIsDone) {
    ConnectionWorkers workers(1, "test");
    std::atomic<size_t> live{0};
    Gate finishing;
    Pair first;
    ASSERT_TRUE(workers.admit(live, 1, std::move(first.server), [&](Socket s) {
        answer(s);
        finishing.pass();  // the worker is still busy after the answer
    }));
    EXPECT_TRUE(first.receive_all().starts_with("HTTP/1.1 200 OK"));
    // Read without waiting: the unit must be back by the time the client sees the end of the
    // stream, or a client reconnecting at once could meet a full budget.
    EXPECT_EQ(live.load(), 0u);

    Pair again;
    ASSERT_TRUE(workers.admit(live, 1, std::move(again.server), [](Socket s) { answer(s); }))
        << "admitted; it waits for the one worker";
    // The only worker is still held at the gate, so the second connection is admitted but queued.
    // Its answer can come only after finishing.open().
    EXPECT_EQ(workers.started(), 1u);
    finishing.open();
    EXPECT_TRUE(again.receive_all().starts_with("HTTP/1.1 200 OK"));
}

// The socket is handed to the request by value, so unwinding destroys it, which closes the
// connection and returns the unit. The exception must stop inside the worker: leaving a thread's
// function would end the whole process.
TEST(ConnectionWorkers, AThrowingRequestFreesItsSlotAndKeepsItsWorker) {
    ConnectionWorkers workers(4, "test");
    std::atomic<size_t> live{0};
    Pair failing;
    ASSERT_TRUE(workers.admit(live, 1, std::move(failing.server), [](Socket) { throw std::runtime_error("broken"); }));
    EXPECT_EQ(failing.receive_all(), "");
    ASSERT_TRUE(eventually([&] { return live.load() == 0 && workers.idle() == 1; }));
    Pair next;
    ASSERT_TRUE(workers.admit(live, 1, std::move(next.server), [](Socket s) { answer(s); }));
    EXPECT_TRUE(next.receive_all().starts_with("HTTP/1.1 200 OK"));
    EXPECT_EQ(workers.started(), 1u);
}

TEST(ConnectionWorkers, OneWorkerServesConnectionsOneAfterAnother) {
    ConnectionWorkers workers(64, "test");
    std::atomic<size_t> live{0};
    for (int i = 0; i < 100; ++i) {
        Pair p;
        ASSERT_TRUE(workers.admit(live, 64, std::move(p.server), [](Socket s) { answer(s); }));
        ASSERT_TRUE(p.receive_all().starts_with("HTTP/1.1 200 OK"));
        // Without this wait the next round could find the worker still finishing and start a
        // second one, since 64 are allowed.
        ASSERT_TRUE(eventually([&] { return workers.idle() == 1; }));
    }
    EXPECT_EQ(workers.started(), 1u) << "no thread per connection";
}

// Two budgets on one set of workers (requests and streams): past the workers'
// number an admitted connection waits for one instead of being refused.
TEST(ConnectionWorkers, PastTheWorkersNumberAConnectionWaitsItsTurn) {
    ConnectionWorkers workers(2, "test");
    std::atomic<size_t> live{0};
    Gate gate;
    std::vector<Pair> busy(2);
    for (Pair& p : busy)
        ASSERT_TRUE(workers.admit(live, 8, std::move(p.server), [&](Socket s) {
            gate.pass();
            answer(s);
        }));
    Pair waiting;
    ASSERT_TRUE(workers.admit(live, 8, std::move(waiting.server), [](Socket s) { answer(s); }));
    EXPECT_EQ(workers.started(), 2u);
    // The waiting connection counts too: 2 being served and 1 queued make 3 of the budget of 8.
    EXPECT_EQ(live.load(), 3u);
    gate.open();
    EXPECT_TRUE(waiting.receive_all().starts_with("HTTP/1.1 200 OK"));
    for (Pair& p : busy) EXPECT_TRUE(p.receive_all().starts_with("HTTP/1.1 200 OK"));
}

TEST(ConnectionWorkers, WorkersOutliveTheirSetUntilTheirConnectionEnds) {
    // The count, the gate and the pair are declared outside the inner block because the request
    // still uses them after the worker set is gone.
    std::atomic<size_t> live{0};
    Gate gate;
    Pair p;
    {
        // Destroyed while its request is blocked at the gate. A destructor that joined its workers
        // would hang here, because the gate opens only after this block.
        ConnectionWorkers workers(1, "test");
        ASSERT_TRUE(workers.admit(live, 1, std::move(p.server), [&](Socket s) {
            gate.pass();
            answer(s);
        }));
    }
    gate.open();
    EXPECT_TRUE(p.receive_all().starts_with("HTTP/1.1 200 OK"));
    EXPECT_TRUE(eventually([&] { return live.load() == 0; }));
}

}  // namespace
}  // namespace quorin
