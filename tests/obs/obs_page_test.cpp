// The OBS page server on an ephemeral loopback port: Host check, routes, the
// state document, the long poll, the stream, cross-origin headers and the
// connection limit.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <thread>

#include "app/obs_page/obs_page_server.h"
#include "core/base/ui_assets.h"
#include "core/frames/frame_wait.h"
#include "core/live/live_state.h"
#include "tests/capture/wait.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A failed connect is recorded as a non-fatal failure and gives back an empty Socket, so the
// caller runs on. The 10 s receive timeout turns a silent server into a failed recv instead of a
// test that hangs.
Socket connect_to(uint16_t port) {
    Result<Socket> s = connect_tcp("127.0.0.1", port);
    EXPECT_TRUE(s) << s.error();
    if (!s) return Socket();
    set_receive_timeout(*s, 10s);
    return std::move(*s);
}

// One recv, so an answer may arrive in several pieces. An empty string stands for an orderly
// close, a timeout and an error alike; callers treat it as the end.
std::string read_some(const Socket& s) {
    char buf[65536];
    ssize_t n = ::recv(s.fd(), buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Relies on the server closing the connection after its answer. If the connection stayed open,
// this would return what it had only after the receive timeout of connect_to.
std::string read_to_end(const Socket& s) {
    std::string out;
    for (std::string part = read_some(s); !part.empty(); part = read_some(s)) out += part;
    return out;
}

// An HTTP answer split for comparison. Without a blank line in the text only raw is filled, so a
// connection closed unanswered shows up as an empty status and not as a crash.
struct Reply {
    std::string raw, status, head, body;
    std::map<std::string, std::string> headers;  // names lower-cased

    explicit Reply(std::string text) : raw(std::move(text)) {
        size_t end = raw.find("\r\n\r\n");
        if (end == std::string::npos) return;
        // The blank line's four bytes stay in head, so tests can compare head with the complete
        // expected header text.
        head = raw.substr(0, end + 4);
        body = raw.substr(end + 4);
        size_t line_end = raw.find("\r\n");
        // Skips the nine characters of "HTTP/1.1 ", so "HTTP/1.1 200 OK" leaves "200 OK".
        status = raw.substr(9, line_end - 9);
        // The last header line ends exactly at end, where the blank line's search matched; at then
        // becomes end + 2 and the loop stops before the body. If a name occurs twice, the later
        // value replaces the earlier one.
        for (size_t at = line_end + 2; at < end;) {
            size_t next = raw.find("\r\n", at);
            std::string line = raw.substr(at, next - at);
            size_t colon = line.find(": ");
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            headers[name] = line.substr(colon + 2);
            at = next + 2;
        }
    }
    // Ask this for absence and not headers[name], because the map's operator[] inserts an empty
    // entry for a name it doesn't hold.
    bool has(const std::string& name) const { return headers.count(name) != 0; }
};

// Runs a real server over a hub and config that the test also holds, so a test changes the hub
// directly and checks the effect over HTTP. Members are destroyed in reverse order: server has to
// stay below clock, since it is given a raw pointer to it.
struct PageServer : ::testing::Test {
    std::shared_ptr<Guarded<Config>> config = std::make_shared<Guarded<Config>>();
    std::shared_ptr<FrameHub> hub = std::make_shared<FrameHub>(make_live_state());
    FakeClock clock;
    std::unique_ptr<ObsPageServer> server;
    uint16_t port = 0;

    // The clock must outlive the server. With waits_on_hub, waiting goes through the hub's own
    // wake-up; without it the wait function stays unset and the server's waits run on the given
    // clock. Tests that restart call server.reset() first, so that the old server is gone before
    // the new one starts.
    void start(Clock* c, bool waits_on_hub = false) {
        ObsPageDeps deps;
        if (waits_on_hub)
            deps.wait_for_page_picture = [h = hub](uint64_t seq, std::chrono::milliseconds limit) {
                (void)wait_for_page_picture_after(*h, seq, limit);
            };
        deps.config = config;
        deps.hub = hub;
        deps.page_origins = [] { return std::vector<std::string>{"quorin://app", "http://127.0.0.1:5555"}; };
        deps.clock = c;
        deps.limits.receive_timeout = 20s;  // idle connections stay for the connection-limit test
        deps.limits.total_time = 30s;
        // Port 0 lets the system pick a free port, which is read back below. Every Host header and
        // connection in the tests depends on that number, so it has to be refreshed at each start.
        server = std::move(ObsPageServer::start(std::move(deps), 0).value());
        port = server->port();
    }
    void SetUp() override { start(&clock); }

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    // Each line in headers must bring its own \r\n, because the blank line that ends the request
    // is appended right behind it.
    Reply get(const std::string& target, const std::string& headers = "") {
        return request("GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + headers + "\r\n");
    }
    // Sends the text exactly as given, so a test can leave out Host or use another method. Each
    // request gets a connection of its own, read until the server closes it.
    Reply request(const std::string& text) {
        Socket s = connect_to(port);
        EXPECT_TRUE(write_all(s, text));
        return Reply(read_to_end(s));
    }
    // Fills the slot with a number the test chooses, where publish_jpeg_frame takes the hub's next
    // one. This allows pairs such as JPEG 10 beside YUY2 12, or a tie.
    void set_jpeg(uint64_t seq, std::string bytes) {
        set_slot(hub->jpeg, Numbered<JpegFrame>{seq, std::make_shared<JpegFrame>(JpegFrame{std::move(bytes)})});
    }
    void set_yuy2(uint64_t seq, Yuy2Frame f) {
        set_slot(hub->yuy2, Numbered<Yuy2Frame>{seq, std::make_shared<Yuy2Frame>(std::move(f))});
    }
};

TEST_F(PageServer, HostCheckComesFirst) {
    const std::string p = std::to_string(port);
    // The header's name may be in any case and spaces around the value are dropped, but the value
    // itself must match exactly: LOCALHOST, a missing port and the neighbouring port are all
    // refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Host: 127.0.0.1:" + p + "\r\n", "200 OK"},
        {"Host: localhost:" + p + "\r\n", "200 OK"},
        {"Host: [::1]:" + p + "\r\n", "200 OK"},
        {"host:   localhost:" + p + "  \r\n", "200 OK"},
        {"Host: LOCALHOST:" + p + "\r\n", "403 Forbidden"},
        {"Host: 127.0.0.1\r\n", "403 Forbidden"},
        {"Host: 127.0.0.1:" + std::to_string(port + 1) + "\r\n", "403 Forbidden"},
        {"Host: evil.example:" + p + "\r\n", "403 Forbidden"},
        {"", "403 Forbidden"},
    };
    for (const auto& [header, status] : cases) {
        // /nothing-here would be a 404 if routing came first; expecting 403 for it proves that the
        // Host check runs before the path is looked at.
        for (const char* path : {"/state", "/nothing-here", "/preview"}) {
            Reply r = request(std::string("GET ") + path + " HTTP/1.1\r\n" + header + "\r\n");
            // An accepted Host is tried on /state only, as the other two paths have no picture or
            // file to answer 200 with.
            if (status == "200 OK" && std::string(path) != "/state") continue;
            EXPECT_EQ(r.status, status) << header << path;
            if (status == "403 Forbidden") {
                EXPECT_EQ(r.body, "not allowed");
                EXPECT_EQ(r.headers["content-type"], "text/plain");
            }
        }
    }
}

TEST_F(PageServer, PagesAndFiles) {
    const std::string obs_html = ui_asset_text("obs.html").value();
    const std::string bridge = ui_asset_text("bridge.js").value();
    struct Case {
        std::string target, status, body, type;
    };
    // The query is cut off before the lookup, and extra leading slashes don't matter. Two dots are
    // refused even inside a plain name such as /a..b, and the percent-encoded form finds nothing
    // either.
    const std::vector<Case> cases = {
        {"/", "200 OK", obs_html, "text/html; charset=utf-8"},
        {"/obs", "200 OK", obs_html, "text/html; charset=utf-8"},
        {"/obs?x=1", "200 OK", obs_html, "text/html; charset=utf-8"},
        {"//obs.html", "200 OK", obs_html, "text/html; charset=utf-8"},
        {"/bridge.js", "200 OK", bridge, "application/javascript; charset=utf-8"},
        {"/../x", "404 Not Found", "not found", "text/plain"},
        {"/a..b", "404 Not Found", "not found", "text/plain"},
        {"/%2e%2e/obs.html", "404 Not Found", "not found", "text/plain"},
        {"/no-such-file.js", "404 Not Found", "not found", "text/plain"},
        {"/obs/", "404 Not Found", "not found", "text/plain"},
    };
    for (const Case& c : cases) {
        Reply r = get(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
        EXPECT_EQ(r.headers["content-type"], c.type) << c.target;
        EXPECT_EQ(r.headers["content-length"], std::to_string(c.body.size()));
        EXPECT_EQ(r.headers["connection"], "close");
        EXPECT_FALSE(r.has("access-control-allow-origin"));
    }
    // The method is never looked at.
    EXPECT_EQ(request("POST /obs HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 3\r\n\r\nabc").body, obs_html);
}

TEST_F(PageServer, StateDocument) {
    Reply r = get("/state", "Origin: quorin://app\r\n");
    EXPECT_EQ(r.status, "200 OK");
    EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
    EXPECT_EQ(r.headers["cache-control"], "no-store");
    EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
    // The request named an origin from the allowed list, so the missing header shows that this
    // route withholds it, not that the origin was unknown.
    EXPECT_FALSE(r.has("access-control-allow-origin"));
    Json doc = Json::parse(r.body);
    for (const char* key : {"areas", "build", "lang", "overlays", "screen", "shown", "style"})
        EXPECT_TRUE(doc.contains(key)) << key;
    EXPECT_EQ(doc["frame"], nullptr);
    EXPECT_EQ(doc["status"], "");
    // Both sides are parsed JSON, so key order and spacing don't count. With no preview picture
    // raw is null, not an empty list.
    EXPECT_EQ(doc["preview"], Json::parse(R"({"clients":0,"jpeg_seq":0,"paused":false,"raw":null})"));

    set_capture_status(*hub, "Capturing OBS source \"Game\" (1920×1080, 21 ms per frame)");
    // Four bytes for each pixel: 4 × 2 × 4 = 32. The third number of "frame" below is 1 because
    // this is the first frame published on this hub.
    publish_frame(*hub, 4, 2, std::vector<uint8_t>(4 * 2 * 4, 9));
    publish_preview_picture(*hub, PreviewPicture{std::vector<uint8_t>(3 * 2 * 4, 1), 3, 2});
    publish_jpeg_frame(*hub, "jpeg");
    hub->previews_paused = true;
    hub->mjpeg_clients = 2;
    doc = Json::parse(get("/state").body);
    EXPECT_EQ(doc["status"], "Capturing OBS source \"Game\" (1920×1080, 21 ms per frame)");
    EXPECT_EQ(doc["frame"], Json::parse("[4,2,1]"));
    EXPECT_EQ(doc["preview"], Json::parse(R"({"clients":2,"jpeg_seq":1,"paused":true,"raw":[3,2]})"));
    // Nothing changes the hub between the two calls, so the body served and the document built
    // directly must agree byte for byte.
    EXPECT_EQ(get("/state").body, obs_page_state_json(*config, *hub));
}

TEST_F(PageServer, ALongPollWaitingOnTheHubAnswersWithThePictureThatComes) {
    server.reset();
    start(&system_clock(), true);
    const uint64_t seen = publish_jpeg_frame(*hub, "old");
    // Reply has no default constructor, hence the optional. The thread fills it and the test reads
    // it only after the join, so it needs no lock.
    std::optional<Reply> reply;
    std::thread page([&] { reply = get("/preview?after=" + std::to_string(seen)); });
    // The order of this publish and the request doesn't matter. If the picture is there first, the
    // poll answers at once because its number differs from seen; otherwise the poll is woken by
    // it.
    const uint64_t next = publish_jpeg_frame(*hub, "new");
    page.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, "200 OK");
    EXPECT_EQ(reply->headers["x-seq"], std::to_string(next));
    EXPECT_EQ(reply->body, "new");

    // Nothing new: the answer waits out the second, on the system clock.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(get("/preview?after=" + std::to_string(next)).status, "204 No Content");
    EXPECT_GE(std::chrono::steady_clock::now() - before, 1s);
}

TEST_F(PageServer, LongPollChoosesTheNewestPicture) {
    Yuy2Frame y;
    y.width = 4;
    y.height = 2;
    // YUY2 takes two bytes for each pixel, so 4 × 2 × 2 = 16, the Content-Length expected further
    // down.
    y.data = std::vector<uint8_t>(4 * 2 * 2, 0x80);
    y.bt709 = true;
    struct Case {
        uint64_t jpeg_seq, yuy2_seq;  // 0: none
        std::string query;
        std::string status;
        uint64_t x_seq;
    };
    // A picture is sent when its number differs from after, not only when it is larger: after=7
    // still gets picture 5, as a page may hold a number from an earlier run. Text that isn't a
    // plain number counts as no number, and when after appears twice the first one decides.
    const std::vector<Case> cases = {
        {0, 0, "", "204 No Content", 0},
        {5, 0, "after=5", "204 No Content", 0},
        {5, 0, "after=7", "200 OK", 5},
        {5, 0, "", "200 OK", 5},
        {5, 0, "after=abc", "200 OK", 5},
        {5, 0, "after=-3", "200 OK", 5},
        {5, 0, "x=1&after=5", "204 No Content", 0},
        {5, 0, "after=&after=5", "200 OK", 5},
        {10, 12, "after=0", "200 OK", 12},
        {10, 12, "after=12", "204 No Content", 0},  // the JPEG is not offered
        {10, 12, "after=10", "200 OK", 12},
        {12, 12, "after=0", "200 OK", 12},           // a tie goes to the JPEG
        {0, 3, "after=3", "204 No Content", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.jpeg_seq) + "/" + std::to_string(c.yuy2_seq) + " " + c.query);
        // Both slots are emptied first, or a picture of the previous case would be offered in this
        // one.
        set_slot(hub->jpeg, {});
        set_slot(hub->yuy2, {});
        if (c.jpeg_seq) set_jpeg(c.jpeg_seq, "JPEG" + std::to_string(c.jpeg_seq));
        if (c.yuy2_seq) set_yuy2(c.yuy2_seq, y);
        hub->last_preview_request_ms = 0;
        for (const char* route : {"/preview", "/preview.jpg"}) {
            // The server's wait moves the fake clock itself, so the second asserted for a 204
            // passes without costing the test a real second.
            const int64_t before = clock.now_ms();
            Reply r = get(std::string(route) + (c.query.empty() ? "" : "?" + c.query));
            EXPECT_EQ(r.status, c.status);
            EXPECT_NE(hub->last_preview_request_ms.load(), 0u) << "a page is looking";
            if (c.status == "204 No Content") {
                EXPECT_EQ(r.raw, "HTTP/1.1 204 No Content\r\nCache-Control: no-store\r\nContent-Length: 0\r\n"
                                 "Connection: close\r\n\r\n");
                EXPECT_GE(clock.now_ms() - before, 1000) << "after a second of waiting";
                continue;
            }
            EXPECT_EQ(r.headers["x-seq"], std::to_string(c.x_seq));
            EXPECT_EQ(r.headers["cache-control"], "no-store");
            EXPECT_EQ(r.headers["connection"], "close");
            // Says which format must have come. For 10/12 the expected number 12 isn't the JPEG's,
            // so YUY2 is checked; for 12/12 it is, so the JPEG is. The 204 cases, where both could
            // be 0, have already left the loop.
            if (c.x_seq == c.jpeg_seq) {
                EXPECT_EQ(r.head, "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                      std::to_string(r.body.size()) + "\r\nX-Seq: " + std::to_string(c.x_seq) +
                                      "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
                EXPECT_EQ(r.body, "JPEG" + std::to_string(c.jpeg_seq));
            } else {
                // The number is written out as 12 because the cases that send YUY2 all use it.
                // X-Matrix 709 follows from the bt709 flag set above.
                EXPECT_EQ(r.head, "HTTP/1.1 200 OK\r\nContent-Type: application/x-yuy2\r\nContent-Length: 16\r\n"
                                  "X-Seq: 12\r\nX-Width: 4\r\nX-Height: 2\r\nX-Matrix: 709\r\nX-Range: limited\r\n"
                                  "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
                EXPECT_EQ(r.body, std::string(16, '\x80'));
            }
        }
    }
}

TEST_F(PageServer, CrossOriginOnlyOnThePictureRoutes) {
    set_jpeg(3, "J");
    // The exact text and its place are checked: after Cache-Control in both kinds of answer, so a
    // 204 carries it as well as a picture does. The page's script needs the expose list to read
    // the X- headers.
    const std::string block =
        "Access-Control-Allow-Origin: quorin://app\r\nVary: Origin\r\n"
        "Access-Control-Expose-Headers: X-Seq, X-Width, X-Height, X-Matrix, X-Range\r\n";
    Reply ok = get("/preview?after=0", "Origin: quorin://app\r\n");
    EXPECT_NE(ok.head.find("Cache-Control: no-store\r\n" + block + "Connection: close\r\n"), std::string::npos) << ok.head;
    Reply none = get("/preview?after=3", "Origin: quorin://app\r\n");
    EXPECT_EQ(none.raw, "HTTP/1.1 204 No Content\r\nCache-Control: no-store\r\n" + block +
                            "Content-Length: 0\r\nConnection: close\r\n\r\n");
    Reply bridge = get("/preview.jpg", "Origin: http://127.0.0.1:5555\r\n");
    EXPECT_EQ(bridge.headers["access-control-allow-origin"], "http://127.0.0.1:5555");
    // The last entry begins with an allowed origin, so a comparison by prefix would fail here;
    // origins have to match whole.
    for (const char* other : {"http://evil.example", "null", "quorin://app.evil"})
        EXPECT_FALSE(get("/preview", std::string("Origin: ") + other + "\r\n").has("access-control-allow-origin"));
    EXPECT_FALSE(get("/obs", "Origin: quorin://app\r\n").has("access-control-allow-origin"));
}

// Time moves only as far as the test allows: a thread that sleeps past the
// limit waits there, so the test can look at what happened up to that instant.
class GatedClock final : public Clock {
public:
    // Takes the lock itself, and so does ms() through it. Neither may be called with m_ held,
    // since std::mutex can't be locked twice by one thread.
    TimePoint now() const override {
        std::lock_guard lock(m_);
        return TimePoint(ns_);
    }
    int64_t unix_ms() const override { return 1'700'000'000'000; }
    // A step is taken whole or not at all: the sleeper stays until ns_ + d fits under the limit,
    // and only then moves the time. The notify tells wait_held that a sleeper has arrived.
    void sleep_for(Duration d) override {
        std::unique_lock lock(m_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return ns_ + d <= limit_; });
        --waiting_;
        ns_ += d;
    }
    int64_t ms() const { return std::chrono::duration_cast<milliseconds>(now().time_since_epoch()).count(); }
    void allow_until_ms(int64_t ms) {
        std::lock_guard lock(m_);
        limit_ = std::chrono::milliseconds(ms);
        cv_.notify_all();
    }
    // A sleeper is waiting at the limit (its next step would pass it).
    bool wait_held() {
        std::unique_lock lock(m_);
        // A waiting thread alone proves nothing, as it may not yet have noticed a raised limit.
        // The second condition asks that no 4 ms step fits any more; with time 1000 ms and limit
        // 1000 ms, 1004 is past it, so the sleeper is parked.
        return cv_.wait_for(lock, 5s, [&] { return waiting_ > 0 && ns_ + 4ms > limit_; });
    }

private:
    using milliseconds = std::chrono::milliseconds;
    mutable std::mutex m_;
    std::condition_variable cv_;
    // Time and limit start equal, so the first sleep of any length above zero blocks until the
    // test raises the limit.
    Duration ns_{std::chrono::seconds(1000)};
    Duration limit_{std::chrono::seconds(1000)};
    int waiting_ = 0;
};

TEST_F(PageServer, StreamSendsNewAndRepeatedPictures) {
    GatedClock gate;
    server.reset();
    start(&gate);
    Socket s = connect_to(port);
    ASSERT_TRUE(write_all(s, "GET /preview.mjpg HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
    std::string buf;  // what came and was not looked at yet
    // Returns exactly n bytes and keeps any surplus in buf for the next call. The result is
    // shorter only if the connection ended or the receive timed out.
    auto take = [&](size_t n) {
        while (buf.size() < n) {
            std::string more = read_some(s);
            if (more.empty()) break;
            buf += more;
        }
        std::string out = buf.substr(0, n);
        buf.erase(0, std::min(n, buf.size()));
        return out;
    };
    // Looks without waiting, so it means something only after wait_held, when the server's thread
    // is parked and has sent what it was going to send. A closed connection gives 0 rather than -1
    // and fails too, so true also means that the stream is still open.
    auto nothing_more = [&] {
        char probe;
        return buf.empty() && ::recv(s.fd(), &probe, 1, MSG_DONTWAIT) == -1;
    };
    auto part = [](const std::string& jpeg) {
        return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" +
               jpeg + "\r\n";
    };
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                             "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(take(head.size()), head);
    // Counted once the head is out (the server's thread may not be there yet).
    EXPECT_TRUE(eventually([&] { return hub->mjpeg_clients.load() == 1u; }));

    // No picture for 5 s: only the head.
    const int64_t t0 = gate.ms();
    gate.allow_until_ms(t0 + 5000);
    ASSERT_TRUE(gate.wait_held());
    EXPECT_TRUE(nothing_more());

    set_jpeg(1, "first");
    gate.allow_until_ms(gate.ms() + 100);
    EXPECT_EQ(take(part("first").size()), part("first"));
    ASSERT_TRUE(gate.wait_held());

    // A new picture goes at the next check; the same one again only after a second.
    set_jpeg(2, "second");
    // The server is parked at gate.ms() and its next 4 ms step finds the picture, so that is the
    // sending time. The limit of sent_at + 996 stops one step short of a full second; sent_at +
    // 1008 lets the repeat at 1000 through and two steps more.
    const int64_t sent_at = gate.ms() + 4;
    gate.allow_until_ms(sent_at + 996);
    EXPECT_EQ(take(part("second").size()), part("second"));
    ASSERT_TRUE(gate.wait_held());
    EXPECT_TRUE(nothing_more()) << "repeated before a second had passed";
    gate.allow_until_ms(sent_at + 1008);
    EXPECT_EQ(take(part("second").size()), part("second"));
    ASSERT_TRUE(gate.wait_held());
    EXPECT_TRUE(nothing_more());

    // YUY2 pictures never go on the stream, and the stream is no page request.
    set_yuy2(3, Yuy2Frame{std::vector<uint8_t>(8, 1), 2, 2});
    // The repeat went out at sent_at + 1000 and the server is parked at + 1008. Another 500 ms
    // ends before the next repeat at + 2000, so bytes arriving now could only come from the YUY2
    // picture.
    gate.allow_until_ms(gate.ms() + 500);
    ASSERT_TRUE(gate.wait_held());
    EXPECT_TRUE(nothing_more());
    EXPECT_EQ(hub->last_preview_request_ms.load(), 0u);

    s.close();
    // In nanoseconds this is half of INT64_MAX, so the limit converts without overflow and the
    // sleeper can run freely until it notices the closed socket.
    gate.allow_until_ms(INT64_MAX / 2'000'000);
    EXPECT_TRUE(eventually([&] { return hub->mjpeg_clients.load() == 0; }));
    // The server uses gate, a local of this test, so it has to be stopped before gate goes out of
    // scope; the fixture would destroy it too late.
    server.reset();
}

TEST_F(PageServer, AStreamSleepingOnTheHubSendsEachPictureThatComes) {
    server.reset();
    start(&system_clock(), true);
    Socket s = connect_to(port);
    ASSERT_TRUE(write_all(s, "GET /preview.mjpg HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
    std::string got;
    // Searches all that has come since the start and drops nothing, so each text waited for must
    // be different. It gives up with false when the stream ends or stays silent until the receive
    // timeout.
    auto until_has = [&](const std::string& want) {
        while (got.find(want) == std::string::npos) {
            std::string more = read_some(s);
            if (more.empty()) return false;
            got += more;
        }
        return true;
    };
    ASSERT_TRUE(until_has("boundary=frame\r\n"));
    ASSERT_TRUE(eventually([&] { return hub->mjpeg_clients.load() == 1u; }));
    EXPECT_EQ(hub->preview_counter.load(), 1u) << "the opening stream woke the preview makers";
    for (const char* picture : {"first", "second"}) {
        // The next picture is published only after the last one has arrived. The hub's slot holds
        // one picture, so publishing both at once could replace the first before it was sent.
        publish_jpeg_frame(*hub, picture);
        EXPECT_TRUE(until_has(std::string("\r\n\r\n") + picture + "\r\n")) << picture;
    }
    s.close();
    EXPECT_TRUE(eventually([&] { return hub->mjpeg_clients.load() == 0 && server->open_streams() == 0; }))
        << "a viewer that left is noticed without a picture to send";
}

TEST_F(PageServer, AViewerLeavingAPicturelessStreamFreesItsSlot) {
    Socket s = connect_to(port);
    ASSERT_TRUE(write_all(s, "GET /preview.mjpg HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return hub->mjpeg_clients.load() == 1; }));
    s.close();
    EXPECT_TRUE(eventually([&] { return hub->mjpeg_clients.load() == 0 && server->live_connections() == 0; }));
}

TEST_F(PageServer, SixtyFourConnectionsAtOnce) {
    std::vector<Socket> idle;
    for (size_t i = 0; i < kMaxObsPageConnections; ++i) idle.push_back(connect_to(port));
    // A connect succeeds before the server has accepted it, so the test waits for the count.
    // Otherwise the extra connection could still find room.
    ASSERT_TRUE(eventually([&] { return server->live_connections() == kMaxObsPageConnections; }));
    Socket extra = connect_to(port);
    ASSERT_TRUE(write_all(extra, "GET /state HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
    EXPECT_EQ(read_to_end(extra), "") << "closed without an answer";
    idle.pop_back();  // one of the 64 ends
    ASSERT_TRUE(eventually([&] { return server->live_connections() == kMaxObsPageConnections - 1; }));
    EXPECT_EQ(get("/state").status, "200 OK");
}

// 64 viewers of the stream and a peer sending its headers slowly hold no slot
// an ordinary request needs: /state answers at once, the streams past their
// budget are refused, and the slow peer is dropped at the header deadline.
TEST_F(PageServer, OpenStreamsAndASlowHeaderLeaveStateAnswered) {
    server.reset();
    FakeClock header_clock;
    ObsPageDeps deps;
    deps.config = config;
    deps.hub = hub;
    deps.clock = &system_clock();
    deps.limits = obs_page_read_limits();
    // Only the reading of requests runs on the fake clock; the streams stay on the system clock.
    // Moving header_clock therefore passes the header deadline and disturbs nothing else.
    deps.limits.clock = &header_clock;
    server = std::move(ObsPageServer::start(std::move(deps), 0).value());
    port = server->port();
    set_jpeg(1, "picture");

    std::vector<Socket> viewers;
    for (int i = 0; i < 64; ++i) {
        viewers.push_back(connect_to(port));
        ASSERT_TRUE(write_all(viewers.back(), "GET /preview.mjpg HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
    }
    size_t streaming = 0, refused = 0;
    for (Socket& v : viewers) {
        // The first bytes tell the outcome: a stream opens with its 200 head even before a
        // picture, a refused one with 503. Reading from all 64 also makes sure that each has been
        // decided before the counts are compared.
        const std::string first = read_some(v);
        if (first.starts_with("HTTP/1.1 200 OK")) ++streaming;
        if (first.starts_with("HTTP/1.1 503 Service Unavailable")) ++refused;
    }
    EXPECT_EQ(streaming, kMaxObsPageStreams);
    EXPECT_EQ(refused, 64 - kMaxObsPageStreams);
    EXPECT_EQ(server->open_streams(), kMaxObsPageStreams);

    Socket slow = connect_to(port);
    ASSERT_TRUE(write_all(slow, "GET /state HTTP/1.1\r\nHo"));
    EXPECT_EQ(get("/state").status, "200 OK");

    // Past the deadline the next byte ends it, unanswered.
    header_clock.advance(obs_page_read_limits().total_time + 1ms);
    ASSERT_TRUE(write_all(slow, "s"));
    EXPECT_EQ(read_to_end(slow), "");
    EXPECT_EQ(get("/state").status, "200 OK");

    viewers.clear();
    EXPECT_TRUE(eventually([&] { return server->live_connections() == 0 && server->open_streams() == 0; }));
}

// Long polls and streams hold their workers for as long as they last; neither
// keeps a quick request from its answer while the request budget has room,
// and the budget's edge holds with long polls in it.
TEST_F(PageServer, LongPollsAndStreamsLeaveQuickRequestsAnswered) {
    server.reset();
    start(&clock, true);  // the polls wait on the hub until the fake clock moves
    std::vector<Socket> viewers, polls;
    for (size_t i = 0; i < kMaxObsPageStreams; ++i) {
        viewers.push_back(connect_to(port));
        ASSERT_TRUE(write_all(viewers.back(), "GET /preview.mjpg HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
        ASSERT_TRUE(read_some(viewers.back()).starts_with("HTTP/1.1 200 OK"));
    }
    auto poll = [&] {
        polls.push_back(connect_to(port));
        ASSERT_TRUE(write_all(polls.back(), "GET /preview?after=0 HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
    };
    // Opens one poll fewer than the limit, leaving a single slot for the quick requests. The count
    // below adds the streams because live_connections covers both kinds.
    for (size_t i = 0; i + 1 < kMaxObsPageConnections; ++i) poll();
    ASSERT_TRUE(eventually([&] { return server->live_connections() == kMaxObsPageConnections - 1 + kMaxObsPageStreams; }));
    EXPECT_EQ(get("/state").status, "200 OK") << "the last request slot has a worker";
    EXPECT_EQ(get("/obs").status, "200 OK");

    poll();  // the budget is full of long polls now
    ASSERT_TRUE(eventually([&] { return server->live_connections() == kMaxObsPageConnections + kMaxObsPageStreams; }));
    EXPECT_EQ(get("/state").raw, "") << "one request more is closed unanswered";

    // The polls' second is over; moved again until each has answered, since a
    // poll counted as soon as it was taken may have started its second later.
    for (Socket& p : polls) {
        ASSERT_TRUE(eventually([&] {
            clock.advance(1001ms);
            pollfd ready{p.fd(), POLLIN, 0};
            // The leading :: picks the system call, as the lambda above is also named poll. With a
            // timeout of 0 it only looks, and eventually moves the clock again if nothing has
            // come.
            return ::poll(&ready, 1, 0) > 0;
        }));
        EXPECT_EQ(Reply(read_to_end(p)).status, "204 No Content");
    }
    EXPECT_EQ(get("/state").status, "200 OK");
    viewers.clear();
    EXPECT_TRUE(eventually([&] { return server->live_connections() == 0; }));
}

TEST_F(PageServer, NoRequestNoAnswer) {
    Socket s = connect_to(port);
    ::shutdown(s.fd(), SHUT_WR);
    // Only the sending side was shut, so the server sees the end of input while anything it wrote
    // would still be read here.
    EXPECT_EQ(read_to_end(s), "");
    EXPECT_TRUE(eventually([&] { return server->live_connections() == 0; }));
}

TEST_F(PageServer, ANewPictureEndsAWaitingPoll) {
    server.reset();
    start(&system_clock());
    publish_jpeg_frame(*hub, "old");
    hub->last_preview_request_ms = 0;
    Socket s = connect_to(port);
    ASSERT_TRUE(write_all(s, "GET /preview?after=1 HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
    // The time stamp, set to 0 above, shows that the server has taken up the poll before the new
    // picture is published. "old" has number 1, so after=1 leaves it nothing to send until then.
    ASSERT_TRUE(eventually([&] { return hub->last_preview_request_ms.load() != 0; }));
    publish_jpeg_frame(*hub, "new");
    Reply r(read_to_end(s));
    EXPECT_EQ(r.status, "200 OK");
    EXPECT_EQ(r.body, "new");
    EXPECT_EQ(r.headers["x-seq"], "2") << "the hub's own counter numbers it";
}

TEST(ObsPageServerStart, APortInUseIsReported) {
    // This socket must live until the end of the test, since it is what keeps the port occupied.
    Socket taken = std::move(listen_tcp("127.0.0.1", 0).value());
    ObsPageDeps deps;
    deps.config = std::make_shared<Guarded<Config>>();
    deps.hub = std::make_shared<FrameHub>(make_live_state());
    Result<std::unique_ptr<ObsPageServer>> s = ObsPageServer::start(deps, local_port(taken));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Address already in use");
}

}  // namespace
}  // namespace quorin
