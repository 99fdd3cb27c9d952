// OBS messages and answers, and the page server's small rules, without sockets.
#include <gtest/gtest.h>

#include "app/obs/obs_messages.h"
#include "app/obs_page/obs_page_server.h"
#include "core/base/base64.h"
#include "tests/obs/fake_obs_server.h"

namespace quorin {
namespace {

// Checks the pure steps between a socket and the program, with JSON and byte strings as input.
// Hello's data becomes the Identify data and is wrapped in an envelope; an incoming message is
// filtered by op, then by request id, and its response data is turned into a picture, an input
// list or a canvas. Along that path an empty optional means "not this message" or "no usable
// value", while an error Result means the request itself failed. The last tests cover two rules of
// the page server: reading a query parameter and choosing CORS headers.
TEST(ObsMessages, AuthenticationAnswer) {
    // Worked out with Python's hashlib and base64.
    EXPECT_EQ(obs_auth_answer("supersecretpassword", "lM3MkjlwJWiUj5dS0ybMDgWBctciSHY4B5sXIx3uuxQ=",
                              "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY="),
              "1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=");
    EXPECT_EQ(obs_auth_answer("پسورد", "s", "c"), "2q26atEkqGXRid5mFX+zPWMkXBkf34ESgg9KR/nLL+A=");
}

TEST(ObsMessages, IdentifyData) {
    const Json plain = {{"rpcVersion", 1}, {"eventSubscriptions", 0}};
    // No authentication member: no answer, whatever the password.
    EXPECT_EQ(obs_identify_data({{"rpcVersion", 1}}, "secret").value(), plain);
    EXPECT_EQ(obs_identify_data({{"rpcVersion", 1}}, "").value(), plain);

    // The salt and challenge match the Persian case of the test above, so the same answer text
    // must come out when the values are taken from Hello.
    const Json asks = {{"authentication", {{"challenge", "c"}, {"salt", "s"}}}};
    Result<Json> none = obs_identify_data(asks, "");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), kObsPasswordNeeded);
    EXPECT_EQ(obs_identify_data(asks, "پسورد")->at("authentication"), "2q26atEkqGXRid5mFX+zPWMkXBkf34ESgg9KR/nLL+A=");

    // Any value of "authentication" asks; missing or non-text members count as empty texts.
    EXPECT_EQ(obs_identify_data({{"authentication", nullptr}}, "p")->at("authentication"), obs_auth_answer("p", "", ""));
    EXPECT_EQ(obs_identify_data({{"authentication", {{"salt", 5}, {"challenge", "c"}}}}, "p")->at("authentication"),
              obs_auth_answer("p", "", "c"));
    // Written compactly with sorted keys.
    EXPECT_EQ(dump_compact(obs_envelope(obs_op::identify, plain)), R"({"d":{"eventSubscriptions":0,"rpcVersion":1},"op":1})");
    // An empty requestData is still written as {}, not left out.
    EXPECT_EQ(dump_compact(obs_request_message("GetInputList", "1", Json::object())),
              R"({"d":{"requestData":{},"requestId":"1","requestType":"GetInputList"},"op":6})");
}

TEST(ObsMessages, MessageData) {
    EXPECT_EQ(obs_message_data(Json::parse(R"({"op":7,"d":{"a":1}})"), 7), Json({{"a", 1}}));
    // A matching op without "d" is still a match: the optional is filled and holds null.
    EXPECT_EQ(obs_message_data(Json::parse(R"({"op":7})"), 7), Json());
    EXPECT_FALSE(obs_message_data(Json::parse(R"({"op":5,"d":{}})"), 7));
    // The op has to be a JSON integer. The text "7" and the floating-point 7.0 are turned away
    // although they look equal to 7.
    EXPECT_FALSE(obs_message_data(Json::parse(R"({"op":"7","d":{}})"), 7));
    EXPECT_FALSE(obs_message_data(Json::parse(R"({"op":7.0,"d":{}})"), 7));
    EXPECT_FALSE(obs_message_data(Json::parse(R"({"op":-1,"d":{}})"), 7));
    EXPECT_FALSE(obs_message_data(Json::parse(R"([7])"), 7));
}

// The result has two layers: an empty optional says the response belongs to another request and
// the caller should read on, and the Result inside says whether OBS carried the request out.
TEST(ObsMessages, Responses) {
    auto resp = [](const char* text) { return Json::parse(text); };
    EXPECT_FALSE(obs_response_for(resp(R"({"requestId":"2","requestStatus":{"result":true}})"), "1"));
    // Ids are compared as texts, so the number 1 doesn't answer request "1".
    EXPECT_FALSE(obs_response_for(resp(R"({"requestId":1,"requestStatus":{"result":true}})"), "1"));
    EXPECT_EQ(obs_response_for(resp(R"({"requestId":"1","requestStatus":{"result":true},"responseData":{"x":2}})"), "1")
                  ->value(),
              Json({{"x", 2}}));
    EXPECT_EQ(obs_response_for(resp(R"({"requestId":"1","requestStatus":{"result":true}})"), "1")->value(), Json());
    struct Case {
        const char* text;
        const char* error;
    };
    // Anything but a real true in "result" counts as a refusal, including a missing requestStatus
    // and the text "true". OBS's comment is used if it is text; otherwise the general wording
    // stands in.
    for (const Case& c : std::vector<Case>{
             {R"({"requestId":"1","requestStatus":{"result":false,"comment":"No source"}})", "OBS: No source"},
             {R"({"requestId":"1","requestStatus":{"result":false}})", "OBS: request failed"},
             {R"({"requestId":"1","requestStatus":{"result":false,"comment":7}})", "OBS: request failed"},
             {R"({"requestId":"1"})", "OBS: request failed"},
             {R"({"requestId":"1","requestStatus":{"result":"true"}})", "OBS: request failed"},
         }) {
        std::optional<Result<Json>> r = obs_response_for(resp(c.text), "1");
        // Asserted in this order because *r may not be read while the optional is empty.
        ASSERT_TRUE(r) << c.text;
        ASSERT_FALSE(*r) << c.text;
        EXPECT_EQ(r->error(), c.error);
    }
}

TEST(ObsMessages, ScreenshotRequestsAndImageData) {
    EXPECT_EQ(dump_compact(obs_screenshot_request("Game", obs_preview_shot_options(1920))),
              R"({"imageCompressionQuality":80,"imageFormat":"jpg","imageWidth":1920,"sourceName":"Game"})");
    // The full shot names no width, while the preview carries the one it was given.
    EXPECT_EQ(dump_compact(obs_screenshot_request("Game", obs_full_shot_options())),
              R"({"imageCompressionQuality":95,"imageFormat":"jpg","sourceName":"Game"})");

    // The letter j ends the \x02 escape. A hex digit in that place would be read as part of the
    // escape and change the bytes.
    const std::string bytes = "\xff\xd8\x01\x02jpeg";
    EXPECT_EQ(obs_image_bytes({{"imageData", "data:image/jpeg;base64," + base64_encode(bytes)}}).value(), bytes);
    EXPECT_EQ(obs_image_bytes({{"imageData", base64_encode(bytes)}}).value(), bytes) << "no comma: decoded whole";
    // A null answer, a missing member and a member that isn't text all end in the same error,
    // before any decoding is tried.
    for (const Json& bad : {Json(), Json::object(), Json({{"imageData", 5}}), Json({{"other", "x"}})}) {
        Result<std::string> r = obs_image_bytes(bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), kObsNoImage);
    }
    // The decoder is strict: it refuses a group without its padding ("abc", "YW"), padding in the
    // middle ("ab=c") and a trailing newline after otherwise valid data.
    for (const char* bad : {"data:,abc", "data:,ab=c", "data:,YWJj\n", "data:,YW"}) {
        Result<std::string> r = obs_image_bytes({{"imageData", bad}});
        EXPECT_FALSE(r) << bad;
    }
}

TEST(ObsMessages, FullPictureNeedsSixteenPixels) {
    Result<ObsPicture> ok = obs_picture_from_jpeg(test::test_jpeg(16, 16), "Cam");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->width, 16u);
    EXPECT_EQ(ok->rgba.size(), 16u * 16 * 4);
    // The minimum holds for each side and not for the area: 15 × 40 is 600 pixels, more than the
    // 256 of the accepted 16 × 16, and still fails.
    for (auto [w, h] : {std::pair{15, 40}, std::pair{40, 15}}) {
        Result<ObsPicture> r = obs_picture_from_jpeg(test::test_jpeg(w, h), "Cam");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "OBS source \"Cam\" has no picture (is it showing in a scene?)");
    }
    EXPECT_FALSE(obs_picture_from_jpeg("not a jpeg", "Cam"));
}

TEST(ObsMessages, InputsCaptureDevicesFirst) {
    Json answer = {{"inputs",
                    {{{"inputName", "a"}, {"inputKind", "text_ft2_source"}},
                     {{"inputName", "b"}, {"inputKind", "dshow_input"}},
                     {{"inputName", "c"}, {"inputKind", "game_capture"}},
                     {{"inputName", "d"}, {"inputKind", "image_source"}},
                     {{"inputName", "E"}, {"inputKind", "CAPTURE_CARD"}},
                     {{"inputKind", "dshow_input"}},
                     {{"inputName", ""}, {"inputKind", "dshow_input"}},
                     {{"inputName", "no kind"}},
                     {{"inputName", 5}, {"inputKind", "x"}}}}};
    // Capture kinds move to the front and both groups keep the order they were sent in: b, c, then
    // a, d, E. The kind is matched by case, so CAPTURE_CARD stays behind. Entries whose name is
    // missing, empty or not text are dropped, while a missing kind just becomes empty.
    const std::vector<ObsInput> want = {{"b", "dshow_input"}, {"c", "game_capture"}, {"a", "text_ft2_source"},
                                        {"d", "image_source"}, {"E", "CAPTURE_CARD"}, {"no kind", ""}};
    EXPECT_EQ(obs_inputs_from(answer), want);
    EXPECT_TRUE(obs_inputs_from({{"inputs", "x"}}).empty());
    EXPECT_TRUE(obs_inputs_from(Json()).empty());
}

TEST(ObsMessages, Canvas) {
    EXPECT_EQ(obs_canvas_from({{"baseWidth", 2560}, {"baseHeight", 1440}}), (ObsCanvas{2560, 1440}));
    // 4294967297 is 2^32 + 1, so cutting it to 32 bits leaves 1; a large width wraps and is not
    // refused.
    EXPECT_EQ(obs_canvas_from({{"baseWidth", 4294967297ull}, {"baseHeight", 1}}), (ObsCanvas{1, 1})) << "low 32 bits";
    // Fractions, negative numbers and a missing side give no canvas at all, not a partly filled
    // one.
    EXPECT_FALSE(obs_canvas_from({{"baseWidth", 1920.5}, {"baseHeight", 1080}}));
    EXPECT_FALSE(obs_canvas_from({{"baseWidth", -1}, {"baseHeight", 1080}}));
    EXPECT_FALSE(obs_canvas_from({{"baseHeight", 1080}}));
    EXPECT_FALSE(obs_canvas_from(Json()));
}

TEST(ObsPageRules, AfterParameter) {
    // The first parameter named exactly "after" decides, even when it is empty, so
    // "after=&after=4" gives 0. Text, a minus sign or a number past 64 bits gives 0 too, with no
    // clamping: twenty nines become 0, while 18446744073709551615, the largest value that fits, is
    // kept.
    const std::vector<std::pair<std::string, uint64_t>> cases = {
        {"", 0},          {"after=5", 5},  {"after=+5", 5},       {"after=abc", 0},   {"after=-3", 0},
        {"x=1&after=4", 4}, {"after=&after=4", 0}, {"after=99999999999999999999", 0}, {"after", 0},
        {"xafter=3", 0},  {"after=18446744073709551615", UINT64_MAX},
    };
    for (const auto& [q, v] : cases) EXPECT_EQ(after_parameter(q), v) << q;
}

TEST(ObsPageRules, CorsOnlyForTheShellsOrigins) {
    const std::vector<std::string> allowed = {"quorin://app", "http://127.0.0.1:40000"};
    const std::string block =
        "Access-Control-Allow-Origin: quorin://app\r\nVary: Origin\r\n"
        "Access-Control-Expose-Headers: X-Seq, X-Width, X-Height, X-Matrix, X-Range\r\n";
    // The block repeats the one origin that asked, not the whole list. Since the answer then
    // depends on the request, Vary: Origin keeps caches from giving it to another origin.
    EXPECT_EQ(preview_cors_block("quorin://app", allowed), block);
    EXPECT_NE(preview_cors_block("http://127.0.0.1:40000", allowed).find("http://127.0.0.1:40000\r\n"), std::string::npos);
    // Origins must match an entry character by character: another port, other capitals or a
    // trailing slash is enough to get no headers at all.
    for (const char* other : {"", "null", "http://127.0.0.1:40001", "QUORIN://app", "quorin://app/", "http://evil"})
        EXPECT_EQ(preview_cors_block(other, allowed), "") << other;
}

}  // namespace
}  // namespace quorin
