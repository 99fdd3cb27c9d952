// The OBS WebSocket client against the fake OBS server on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "app/obs/obs_client.h"
#include "core/base/base64.h"
#include "core/frames/frame_hub.h"
#include "tests/obs/fake_obs_server.h"
#include "tests/support/deep_json.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::FakeObsAnswer;
using test::FakeObsRequest;
using test::FakeObsServer;
using test::closed_port;

// Drives the OBS client over real loopback sockets and checks both what it returns and what the
// fake server recorded. A typical test starts its own server, scripts answers by request type,
// connects, sends requests on that connection and then reads the server's lists. A script that
// returns nullopt leaves the request to the canned answer, so scripted and ordinary requests can
// share one connection. The connection carries a request counter that supplies the request ids, so
// the order of calls shows up in the ids. Timing checks measure real elapsed time on the steady
// clock.
long ms_since(std::chrono::steady_clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
}

// A listener whose accept queue is full: connects to it go unanswered.
class StalledListener {
public:
    // Fills the accept queue and accepts nothing. With a backlog of 0, Linux still queues one
    // finished connection, so the first filler takes that place and later connects get no answer
    // from the kernel.
    StalledListener() {
        listener_ = std::move(listen_tcp("127.0.0.1", 0, 0).value());
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(local_port(listener_));
        fillers_[0] = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(fillers_[0], reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Non-blocking, because this connect may find the queue full already; a blocking one would
        // then hang the constructor.
        fillers_[1] = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fillers_[1], reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~StalledListener() {
        for (int fd : fillers_) ::close(fd);
    }
    uint16_t port() const { return local_port(listener_); }

private:
    Socket listener_;
    // Plain descriptors with no owner object, so the destructor has to close them.
    int fillers_[2] = {-1, -1};
};

// Without a password the server's Hello has no authentication part, so a password given to the
// client must change nothing in the Identify it sends.
TEST(ObsClient, ConnectsWithoutAuthenticationWhateverThePassword) {
    FakeObsServer obs;
    for (const char* password : {"", "unused"}) {
        Result<ObsConnection> c = connect_obs(obs.port(), password);
        ASSERT_TRUE(c) << c.error();
        // The handshake uses up no request id, so the first real request will be number 1.
        EXPECT_EQ(c->request_counter(), 0u);
    }
    // Both connections must have sent this Identify and nothing else. The loop would also pass on
    // an empty list; the identified count of 2 after it rules that out.
    for (const Json& m : obs.messages()) {
        EXPECT_EQ(m, Json::parse(R"({"op":1,"d":{"rpcVersion":1,"eventSubscriptions":0}})")) << m.dump();
    }
    EXPECT_EQ(obs.identified(), 2u);
}

// The password holds accented letters and Persian digits, so both sides must hash the same UTF-8
// bytes to agree.
TEST(ObsClient, Authentication) {
    FakeObsServer obs("Sésame ۱۲۳");
    Result<ObsConnection> good = connect_obs(obs.port(), "Sésame ۱۲۳");
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(obs.identified(), 1u);

    Result<ObsConnection> wrong = connect_obs(obs.port(), "sesame");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "OBS refused the password (check Tools → WebSocket Server Settings)");

    // Taken after the wrong attempt, which did send an Identify. From here the count may not grow:
    // with an empty password the client has to give up on reading Hello, before it sends anything.
    const size_t sent_before = obs.messages().size();
    Result<ObsConnection> none = connect_obs(obs.port(), "");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "OBS asks for a password: enter the one from OBS → Tools → WebSocket Server Settings");
    EXPECT_EQ(obs.messages().size(), sent_before) << "no Identify without a password";
    EXPECT_EQ(obs.identified(), 1u);
}

// Covers two ways of not being there: a closed port, where the system refuses at once, and a
// stalled listener, where nothing comes back and the client's own time limit has to end the wait.
TEST(ObsClient, ConnectFailuresWithinThreeSeconds) {
    const uint16_t port = closed_port();
    auto start = std::chrono::steady_clock::now();
    Result<ObsConnection> refused = connect_obs(port, "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "OBS isn't answering on port " + std::to_string(port) +
                                   " — in OBS, turn on Tools → WebSocket Server Settings → Enable WebSocket "
                                   "server: Connection refused");
    EXPECT_LT(ms_since(start), 3000);

    StalledListener stalled;
    start = std::chrono::steady_clock::now();
    Result<ObsConnection> silent = connect_obs(stalled.port(), "");
    ASSERT_FALSE(silent);
    // Just the start of the text is compared, since the reason that follows differs from the
    // refused case.
    EXPECT_TRUE(silent.error().starts_with("OBS isn't answering on port " + std::to_string(stalled.port())))
        << silent.error();
    EXPECT_LT(ms_since(start), 3000);
}

TEST(ObsClient, NotAWebSocketServer) {
    // A plain HTTP answer to the upgrade request.
    Socket listener = std::move(listen_tcp("127.0.0.1", 0).value());
    // The server side needs its own thread because connect_obs blocks until the upgrade request is
    // answered.
    std::thread server([&] {
        Result<Socket> c = accept_connection(listener);
        if (!c) return;
        // The request is read before answering: closing a socket that still holds unread data can
        // reset the connection and lose the 404 on its way.
        char buf[2048];
        (void)::recv(c->fd(), buf, sizeof buf, 0);
        (void)write_all(*c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    Result<ObsConnection> c = connect_obs(local_port(listener), "");
    // Joined before the first assertion. A failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole process.
    server.join();
    ASSERT_FALSE(c);
    EXPECT_TRUE(c.error().starts_with("OBS WebSocket handshake failed: ")) << c.error();
}

TEST(ObsClient, RequestsSkipOtherIdsAndOps) {
    FakeObsServer obs;
    // This event arrives between Hello and the reply to Identify, so the handshake must also pass
    // over messages with another op.
    obs.set_after_hello({R"({"op":5,"d":{"eventType":"StudioModeStateChanged"}})"});
    obs.set_handler([](const FakeObsRequest& r) -> std::optional<FakeObsAnswer> {
        if (r.type != "GetVersion") return std::nullopt;
        FakeObsAnswer a = FakeObsAnswer::success({{"obsVersion", "30.2.0"}});
        // Everything here must be skipped: an answer for another id, an event, an id that is the
        // number 1 and not the text "1", an object without op, and an array. In the first round
        // the real id is "1", so a loose comparison would take the third message as the answer and
        // return null in place of the version.
        a.before = {R"({"op":7,"d":{"requestId":"999","requestStatus":{"result":true},"responseData":{"wrong":1}}})",
                    R"({"op":5,"d":{"eventType":"InputCreated"}})",
                    R"({"op":7,"d":{"requestId":1,"requestStatus":{"result":true}}})",
                    R"({"d":{}})", R"([1,2])"};
        // Control and binary frames can also stand between a request and its answer; neither may
        // end the wait.
        a.ping_first = true;
        a.binary_first = true;
        return a;
    });
    Result<ObsConnection> c = connect_obs(obs.port(), "");
    ASSERT_TRUE(c) << c.error();
    for (int i = 1; i <= 3; ++i) {
        Result<Json> r = obs_request(*c, "GetVersion", Json::object());
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, Json({{"obsVersion", "30.2.0"}}));
        // Each request moves the counter by one, skipped messages don't, and the new value is sent
        // as text, giving ids "1" to "3".
        EXPECT_EQ(c->request_counter(), static_cast<uint64_t>(i));
    }
    std::vector<FakeObsRequest> sent = obs.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].id, "1");
    EXPECT_EQ(sent[2].id, "3");
    EXPECT_EQ(sent[0].data, Json::object());
}

// A request that OBS refuses is an error of that request alone. All four requests below go over
// the same connection, and the last one must still succeed.
TEST(ObsClient, RefusedRequestsLeaveTheConnectionUsable) {
    FakeObsServer obs;
    obs.set_handler([](const FakeObsRequest& r) -> std::optional<FakeObsAnswer> {
        if (r.type == "Refused") return FakeObsAnswer::failure("Your request type is not valid.");
        if (r.type == "Bare") return FakeObsAnswer::failure(std::nullopt);
        // A null Json leaves responseData out of the answer. That still counts as success, with
        // null as the result.
        if (r.type == "NoData") return FakeObsAnswer::success(Json());
        return std::nullopt;
    });
    Result<ObsConnection> c = connect_obs(obs.port(), "");
    ASSERT_TRUE(c);
    Result<Json> r = obs_request(*c, "Refused", Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "OBS: Your request type is not valid.");
    r = obs_request(*c, "Bare", Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "OBS: request failed");
    r = obs_request(*c, "NoData", Json::object());
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_TRUE(list_obs_inputs(*c)) << "still usable";
}

// OBS's messages are outside input: one nested up to the limit is read (and
// skipped, as another op), a deeper one fails the request with its text, and a
// new connection works as before.
TEST(ObsClient, MessagesNestedPastTheLimitFailTheRequest) {
    FakeObsServer obs;
    obs.set_handler([](const FakeObsRequest& r) -> std::optional<FakeObsAnswer> {
        FakeObsAnswer a = FakeObsAnswer::success({{"obsVersion", "30.2.0"}});
        // The envelope and "d" are two of the levels.
        const int depth = r.type == "AtLimit" ? kJsonDepthLimit - 2 : r.type == "PastLimit" ? kJsonDepthLimit - 1 : 30000;
        // With the limit of 127 that the error text names, AtLimit puts 125 levels inside the two
        // outer ones, 127 in all, and is read. PastLimit puts 126 there, which makes 128 and
        // fails.
        a.before = {R"({"op":5,"d":{"eventData":)" + test::nested_json(depth) + "}}"};
        return a;
    });
    for (const char* type : {"AtLimit", "PastLimit", "Deep"}) {
        SCOPED_TRACE(type);
        // A fresh connection for each case, so a message that failed one request can't affect the
        // next.
        Result<ObsConnection> c = connect_obs(obs.port(), "");
        ASSERT_TRUE(c) << c.error();
        Result<Json> r = obs_request(*c, type, Json::object());
        // Wrapped in a string_view to compare the text; == on two char pointers would compare
        // addresses.
        if (std::string_view(type) == "AtLimit") {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, Json({{"obsVersion", "30.2.0"}}));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "nesting deeper than 127 levels");
        }
    }
}

TEST(ObsClient, TransportFailures) {
    FakeObsServer obs;
    obs.set_handler([](const FakeObsRequest& r) -> std::optional<FakeObsAnswer> {
        FakeObsAnswer a;
        if (r.type == "Close") a.close = true;
        else if (r.type == "NotJson") a.before = {"{not json"};
        else if (r.type == "Silent") a.silent = true;
        else return std::nullopt;
        return a;
    });
    {
        Result<ObsConnection> c = connect_obs(obs.port(), "");
        ASSERT_TRUE(c);
        Result<Json> r = obs_request(*c, "Close", Json::object());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "OBS closed the connection");
    }
    {
        Result<ObsConnection> c = connect_obs(obs.port(), "");
        ASSERT_TRUE(c);
        Result<Json> r = obs_request(*c, "NotJson", Json::object());
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("parse error"), std::string::npos) << r.error();
    }
    {
        Result<ObsConnection> c = connect_obs(obs.port(), "");
        ASSERT_TRUE(c);
        auto start = std::chrono::steady_clock::now();
        Result<Json> r = obs_request(*c, "Silent", Json::object());
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("timeout"), std::string::npos) << r.error();
        // The lower bound shows that the client really waited for an answer, the upper one that
        // the wait ends. This block therefore takes at least 4.5 seconds of real time.
        EXPECT_GE(ms_since(start), 4500);
        EXPECT_LT(ms_since(start), 8000);
    }
    {
        Result<ObsConnection> c = connect_obs(obs.port(), "");
        ASSERT_TRUE(c);
        // The cut comes after a finished handshake, so the client first notices it during the
        // request. It may show up while writing or while reading, so no particular error text is
        // expected.
        obs.drop_connections();
        Result<Json> r = obs_request(*c, "GetInputList", Json::object());
        EXPECT_FALSE(r);
    }
}

// Sends 3 MiB, 3145728 bytes, in both directions. A single WebSocket frame of that size needs the
// 64-bit length form, and the socket will deliver it in many pieces.
TEST(ObsClient, ThreeMegabyteMessage) {
    FakeObsServer obs;
    const std::string filler(3 * 1024 * 1024, 'q');
    obs.set_handler([&](const FakeObsRequest& r) -> std::optional<FakeObsAnswer> {
        if (r.type != "Big") return std::nullopt;
        FakeObsAnswer a = FakeObsAnswer::success({{"blob", filler}});
        // A second message of the same size under a foreign id: the client must read it completely
        // and drop it before it reaches the real answer.
        a.before = {dump_compact(Json{{"op", 7}, {"d", {{"requestId", "x"}, {"filler", filler}}}})};
        return a;
    });
    Result<ObsConnection> c = connect_obs(obs.port(), "");
    ASSERT_TRUE(c);
    Result<Json> r = obs_request(*c, "Big", {{"echo", filler}});
    ASSERT_TRUE(r) << r.error();
    // Compares lengths, so a failure prints two numbers and not megabytes of text.
    EXPECT_EQ(r->at("blob").get_ref<const std::string&>().size(), filler.size());
    EXPECT_EQ(obs.requests().at(0).data.at("echo").get_ref<const std::string&>().size(), filler.size());
}

TEST(ObsClient, Screenshots) {
    FakeObsServer obs;
    obs.set_screenshot("Game", test::test_jpeg(64, 48));
    // Decodes well, but 8 × 8 is below the 16 pixels a side that a full picture needs, so it is
    // reported as a source without a picture.
    obs.set_screenshot("Hidden", test::test_jpeg(8, 8));
    obs.set_handler([](const FakeObsRequest& r) -> std::optional<FakeObsAnswer> {
        const std::string name = r.data.value("sourceName", "");
        if (name == "NoImage") return FakeObsAnswer::success({{"imageFormat", "jpg"}});
        if (name == "BadBase64") return FakeObsAnswer::success({{"imageData", "data:image/jpeg;base64,@@@@"}});
        if (name == "NotJpeg") return FakeObsAnswer::success({{"imageData", base64_encode("plain text")}});
        return std::nullopt;
    });
    Result<ObsConnection> c = connect_obs(obs.port(), "");
    ASSERT_TRUE(c);

    set_largest_width(3840);
    Result<std::string> jpeg = obs_source_screenshot(*c, "Game");
    // The width is a setting outside the connection, so it is set back before the first assertion;
    // a failing one would otherwise leave 3840 for later tests.
    set_largest_width(1920);
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(*jpeg, test::test_jpeg(64, 48));
    EXPECT_EQ(obs.requests().back().data,
              Json({{"sourceName", "Game"}, {"imageFormat", "jpg"}, {"imageWidth", 3840}, {"imageCompressionQuality", 80}}));

    // The full picture is asked for without imageWidth and at quality 95, then decoded to RGBA: 64
    // × 48 × 4 = 12288 bytes. The preview above is handed on as the JPEG bytes that OBS sent.
    Result<ObsPicture> full = obs_source_screenshot_full(*c, "Game");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->width, 64u);
    EXPECT_EQ(full->height, 48u);
    EXPECT_EQ(full->rgba.size(), 64u * 48 * 4);
    EXPECT_EQ(obs.requests().back().data,
              Json({{"sourceName", "Game"}, {"imageFormat", "jpg"}, {"imageCompressionQuality", 95}}));

    struct Case {
        std::string source, error;
    };
    // Each row stops at a different step: the size check, OBS's own refusal, the missing imageData
    // member, and the base64 decoding.
    for (const Case& k : std::vector<Case>{
             {"Hidden", "OBS source \"Hidden\" has no picture (is it showing in a scene?)"},
             {"Missing", "OBS: No source was found by the name of `Missing`."},
             {"NoImage", "no image from OBS"},
             {"BadBase64", "invalid base64 in the picture data"},
         }) {
        Result<ObsPicture> r = obs_source_screenshot_full(*c, k.source);
        ASSERT_FALSE(r) << k.source;
        EXPECT_EQ(r.error(), k.error);
    }
    // Valid base64 that isn't a JPEG gets as far as the picture decoder, whose wording isn't fixed
    // here.
    Result<ObsPicture> r = obs_source_screenshot_full(*c, "NotJpeg");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
}

TEST(ObsClient, ProbeListsInputsAndCanvas) {
    FakeObsServer obs("pw");
    obs.set_inputs({{{"inputName", "Mic"}, {"inputKind", "pulse_input_capture"}},
                    {{"inputName", "Title"}, {"inputKind", "text_ft2_source"}},
                    {{"inputName", "Card"}, {"inputKind", "dshow_input"}}});
    Result<ObsProbe> p = probe_obs_canvas(obs.port(), "pw");
    ASSERT_TRUE(p) << p.error();
    // Card was sent last but moves ahead of Title, because capture devices come first.
    EXPECT_EQ(p->inputs, (std::vector<ObsInput>{{"Mic", "pulse_input_capture"}, {"Card", "dshow_input"},
                                                 {"Title", "text_ft2_source"}}));
    // The canvas is the base size; the output size in the same answer, 1280 × 720, is not used.
    EXPECT_EQ(p->canvas, (ObsCanvas{1920, 1080}));

    // The canvas is optional: if the video request fails, or as further down gives its width as
    // text, the probe still succeeds with its inputs and an empty canvas.
    obs.set_video_settings(nullptr);
    p = probe_obs_canvas(obs.port(), "pw");
    ASSERT_TRUE(p) << p.error();
    EXPECT_FALSE(p->canvas);

    obs.set_video_settings({{"baseWidth", "1920"}, {"baseHeight", 1080}});
    p = probe_obs_canvas(obs.port(), "pw");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->canvas);

    // The input list is required, so its failure becomes the failure of the whole probe.
    obs.set_handler([](const FakeObsRequest& r) -> std::optional<FakeObsAnswer> {
        if (r.type == "GetInputList") return FakeObsAnswer::failure("busy");
        return std::nullopt;
    });
    p = probe_obs_canvas(obs.port(), "pw");
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), "OBS: busy");
    p = probe_obs_canvas(obs.port(), "wrong");
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), "OBS refused the password (check Tools → WebSocket Server Settings)");
}

}  // namespace
}  // namespace quorin
