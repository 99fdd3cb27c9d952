// The phone and chat stage over scripted readers and a fake clock: which screen
// rectangle and geometry are used, which reads are kept, when the chat panel is
// read again, and when the "phone" payload is sent, kept and removed.
#include "core/engine/phone_stage.h"

#include <gtest/gtest.h>

#include "tests/phone/phone_fixtures.h"
#include "tests/step/step_fixture.h"

namespace quorin::test {
namespace {

// What the scripted readers answer, and what they were asked.
struct Script {
    std::optional<PixelRect> screen;
    std::optional<PixelRect> bright;
    std::vector<PromptLine> prompts;
    std::optional<PhoneRead> read;
    std::optional<PixelRect> panel;
    std::optional<ChatPanelReading> message;
    std::vector<PixelRect> read_at;  // the screen rectangle of every phone read
    int panel_reads = 0;
};

PhoneReaders scripted(Script& s) {
    PhoneReaders r;
    r.find_phone_screen = [&s](RgbaView) { return s.screen; };
    r.bright_regions = [&s](RgbaView, int32_t threshold, bool upright) {
        EXPECT_EQ(threshold, 175);
        EXPECT_FALSE(upright);
        return s.bright;
    };
    r.ocr_phone_screen = [&s](TextRecognizer&, RgbaView) { return s.prompts; };
    r.read_phone_screen = [&s](TextRecognizer&, RgbaView, PixelRect screen) {
        s.read_at.push_back(screen);
        return s.read;
    };
    r.find_chat_panel = [&s](RgbaView) { return s.panel; };
    r.read_chat_panel = [&s](TextRecognizer&, RgbaView, PixelRect) {
        ++s.panel_reads;
        return s.message;
    };
    return r;
}

PhoneLine line(std::string text, int y = 300) {
    PhoneLine e;
    e.text = std::move(text);
    e.box = {520, y, 200, 40};
    return e;
}

PhoneLine title_line() {
    PhoneLine e = line("Lucia", 220);
    e.title = true;
    return e;
}

PhoneLine list_line() {
    PhoneLine e = line("Call me", 260);
    e.name = "Mia";
    e.disk = DiskBox{0, 0, 32};
    return e;
}

PhoneRead conversation(std::vector<PhoneLine> entries) {
    PhoneRead r;
    r.entries = std::move(entries);
    return r;
}

const PixelRect kScreen{500, 150, 250, 500};

struct PhoneStageFixture : ::testing::Test, EngineStepFixture {
    Script script;

    PhoneStageFixture() {
        seams.phone_and_chat_stage = make_phone_and_chat_stage(scripted(script));
        start();
        tick_without_frame();  // takes up the target language, which empties the menu texts
        // Known texts, so that the reads give items and nothing is queued.
        live->menu_dictionary.with([](MenuDictionary& d) {
            d.translations = {{"Hello", "سلام"}, {"On my way", "دارم میام"}};
        });
    }
    std::vector<Json> phone_events() {
        std::vector<Json> out;
        for (Event& e : take_events())
            if (e.name == "phone") out.push_back(e.payload);
        return out;
    }
    // The step produced a payload (phone or chat) at this instant.
    bool produced() {
        const auto seen = live->chat_seen_at.copy();
        return seen && *seen == clock.now();
    }
    void show_phone(PixelRect screen, std::vector<PhoneLine> entries = {title_line(), line("Hello")}) {
        script.screen = screen;
        script.read = conversation(std::move(entries));
    }
    void show_chat(std::string text = "On my way", int x = 900) {
        script.panel = PixelRect{x, 500, 300, 120};
        ChatPanelReading m;
        m.text = std::move(text);
        m.panel = *script.panel;
        script.message = m;
    }
    static Config other_game(Config c) {
        Profile p;
        p.id = "mine";
        p.game = "other";
        c.profiles.push_back(p);
        c.profile = "mine";
        return c;
    }
};

TEST_F(PhoneStageFixture, ScreenRectangleMemory) {
    show_phone(kScreen);
    tick();
    const PixelRect shrunk{505, 160, 237, 475};  // inside, 10 % smaller
    struct Case {
        int64_t after_ms;
        PixelRect found, used;
    } cases[] = {
        {1000, shrunk, kScreen},               // kept and not renewed ...
        {300, shrunk, shrunk},                 // ... so 1.3 s after it was remembered the new one counts
        {100, {495, 145, 260, 510}, {495, 145, 260, 510}},  // larger and covering it: at once
    };
    for (const Case& c : cases) {
        advance_ms(c.after_ms);
        script.screen = c.found;
        tick();
        EXPECT_EQ(script.read_at.back(), c.used) << c.after_ms;
        EXPECT_EQ(live->phone.copy()->at("screen"), Json::array({c.used.x / 1280.0, c.used.y / 720.0,
                                                                  c.used.w / 1280.0, c.used.h / 720.0}));
    }
}

TEST_F(PhoneStageFixture, AMovedScreenForgetsTheRememberedLines) {
    struct Case {
        int dx;
        bool forgotten;
    } cases[] = {{51, true}, {50, false}};  // a fifth of the 250 pixels
    for (const Case& c : cases) {
        show_phone(kScreen);
        script.read.reset();  // the lines stay as they are without a read
        advance_ms(5000);
        tick();
        live->phone_items.with([](std::vector<TrackedPhoneItem>& v) { v.assign(1, TrackedPhoneItem{}); });
        script.screen = PixelRect{kScreen.x + c.dx, kScreen.y, kScreen.w, kScreen.h};
        tick();
        EXPECT_EQ(live->phone_items.copy().empty(), c.forgotten) << c.dx;
    }
}

TEST_F(PhoneStageFixture, PromptsConfirmABrightBox) {
    script.bright = kScreen;
    script.read = conversation({title_line(), line("Hello")});
    tick();
    EXPECT_TRUE(script.read_at.empty());
    script.prompts = {{1100, 650, 60, 14, "SELECT"}, {1100, 670, 40, 14, "BACK"}};
    tick();
    ASSERT_EQ(script.read_at.size(), 1u);
    EXPECT_EQ(script.read_at[0], kScreen);
}

TEST_F(PhoneStageFixture, ConversationRule) {
    const PhoneRead with_title = conversation({title_line(), line("Hello")});
    const PhoneRead without = conversation({line("Hello")});
    const PhoneRead with_list = conversation({list_line(), line("Hello")});
    show_phone(kScreen);
    struct Case {
        int64_t after_ms;
        const PhoneRead* read;
        bool kept;
    } cases[] = {
        {0, &with_title, true},   {2900, &without, true},  // within 3 s of the title
        {0, &with_title, true},   {3000, &without, false},
        {0, &with_title, true},   {500, &with_list, false},  // a contact list ends the conversation
        {500, &without, false},
    };
    for (const Case& c : cases) {
        advance_ms(c.after_ms);
        script.read = *c.read;
        tick();
        EXPECT_EQ(produced(), c.kept) << c.after_ms << " ms, " << c.read->entries.size() << " entries";
    }
}

TEST_F(PhoneStageFixture, GeometryMemory) {
    const ScreenQuad corners{{500, 150}, {750, 150}, {750, 650}, {500, 650}};
    PhoneRead read = conversation({title_line(), line("Hello")});
    read.photo_rects = {{550, 400, 100, 50}};
    read.geometry = PhoneGeometry{corners, corners, true};
    show_phone(kScreen);
    script.read = read;
    tick();
    const Json first = *live->phone.copy();
    ASSERT_FALSE(first["quad"].is_null());
    EXPECT_EQ(first["photos"], Json::array({Json::array({0.2, 0.5, 0.4, 0.1})}));
    EXPECT_EQ(first["pieces"][1]["uv"], Json::array({0.08, 0.3, 0.8, 0.08}));

    read.geometry.reset();
    script.read = read;
    advance_ms(400);
    tick();
    Json now = *live->phone.copy();
    EXPECT_EQ(now["quad"], first["quad"]);
    EXPECT_EQ(now["photos"], first["photos"]);

    advance_ms(1100);  // 1.5 s after the last usable geometry
    tick();
    now = *live->phone.copy();
    EXPECT_TRUE(now["quad"].is_null());
    EXPECT_TRUE(now["photos"].empty());
    EXPECT_TRUE(now["pieces"][1]["uv"].is_null());

    // A geometry the reader does not trust is drawn but places nothing.
    read.geometry = PhoneGeometry{corners, corners, false};
    read.sticker_rects = {{560, 300, 40, 40}};
    script.read = read;
    advance_ms(100);
    tick();
    now = *live->phone.copy();
    EXPECT_EQ(now["quad"], first["quad"]);
    EXPECT_TRUE(now["photos"].empty());
    EXPECT_TRUE(now["stickers"].empty());
}

TEST_F(PhoneStageFixture, PayloadKeys) {
    PhoneRead read = conversation({title_line(), line("Hello"), list_line()});
    read.entries.pop_back();  // a title and a message: a conversation
    read.own_screen = PixelRect{510, 160, 230, 480};
    read.turn_angle = 4.5;
    show_phone(kScreen);
    script.read = read;
    script.prompts = {{1100, 650, 60, 14, "SELECT"}};
    tick();
    const Json p = *live->phone.copy();
    std::vector<std::string> keys;
    for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"buttons", "list", "photos", "pieces", "quad", "screen", "screen_bg",
                                              "screen_own", "slant", "stickers", "turn"}));
    EXPECT_EQ(p["list"], false);
    EXPECT_EQ(p["turn"], 4.5);
    EXPECT_EQ(p["slant"], 0.0);
    EXPECT_EQ(p["screen_bg"], "#000000");  // the black test frame
    EXPECT_EQ(p["pieces"].size(), 2u);
    EXPECT_EQ(p["buttons"].size(), 0u);  // "Select" is not translated yet ...
    const auto queued = jobs();
    ASSERT_EQ(queued.size(), 1u);  // ... and asked for
    EXPECT_EQ(queued[0].en, "Select");
    EXPECT_EQ(queued[0].area, "__menu");
    EXPECT_EQ(queued[0].seen_at, clock.now());
}

TEST_F(PhoneStageFixture, OneEmissionPerPayload) {
    show_phone(kScreen);
    tick();
    advance_ms(50);
    tick();
    EXPECT_EQ(phone_events().size(), 1u);
    script.read = conversation({title_line(), line("On my way")});
    advance_ms(50);
    tick();
    const auto events = phone_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["pieces"][1]["ar"], "دارم میام");
}

TEST_F(PhoneStageFixture, APayloadExpiresAfter300ms) {
    show_phone(kScreen);
    tick();
    phone_events();
    script.screen.reset();
    struct Case {
        int64_t after_ms;
        bool stored;
        size_t events;
    } cases[] = {{300, true, 0}, {1, false, 1}, {500, false, 0}};
    for (const Case& c : cases) {
        advance_ms(c.after_ms);
        tick();
        EXPECT_EQ(live->phone.copy().has_value(), c.stored) << c.after_ms;
        const auto events = phone_events();
        ASSERT_EQ(events.size(), c.events);
        if (c.events) {
            EXPECT_TRUE(events[0].is_null());
        }
    }
}

// Over an unchanged picture the engine may sleep until the next frame only once
// nothing the stage keeps can still expire.
TEST_F(PhoneStageFixture, TheStepWaitsOnTimeWhileTheStageHoldsSomething) {
    tick();
    EXPECT_FALSE(step->waits_on_time()) << "no phone, no chat";
    show_phone(kScreen);
    tick();
    EXPECT_TRUE(step->waits_on_time()) << "a payload is shown";
    script.screen.reset();
    struct Case {
        int64_t after_ms;
        bool waits;
        const char* why;
    } cases[] = {
        {301, true, "the payload went, the screen is still remembered"},
        {3000, false, "everything kept has expired"},
    };
    for (const Case& c : cases) {
        advance_ms(c.after_ms);
        tick();
        EXPECT_EQ(step->waits_on_time(), c.waits) << c.why;
    }
    show_chat();
    tick();
    EXPECT_TRUE(step->waits_on_time()) << "a chat payload is shown";
}

TEST_F(PhoneStageFixture, TheChatHalfStandsInForThePhone) {
    show_chat();
    show_phone(kScreen);
    tick();
    EXPECT_TRUE(live->phone.copy()->contains("screen"));
    EXPECT_EQ(script.panel_reads, 0);  // a phone payload skips the chat half
    script.screen.reset();
    advance_ms(50);
    tick();
    const auto events = phone_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["chat"]["ar"], "دارم میام");
}

TEST_F(PhoneStageFixture, ChatPanelCache) {
    show_chat();
    tick();
    EXPECT_EQ(script.panel_reads, 1);
    struct Case {
        int dx;
        int reads;
    } cases[] = {{12, 1}, {13, 2}, {0, 3}};  // the last back 13 pixels
    for (const Case& c : cases) {
        script.panel = PixelRect{900 + c.dx, 500, 300, 120};
        advance_ms(20);
        tick();
        EXPECT_EQ(script.panel_reads, c.reads) << c.dx;
    }
    // The same place with another picture is read again.
    for (size_t i = 0; i < frame.pixels.size(); i += 4) frame.pixels[i] = frame.pixels[i + 1] = 200;
    advance_ms(20);
    tick();
    EXPECT_EQ(script.panel_reads, 4);
}

TEST_F(PhoneStageFixture, AnUnknownChatMessageIsQueuedOnceAndShowsNothing) {
    show_chat();
    tick();
    ASSERT_EQ(phone_events().size(), 1u);
    show_chat("Where are you", 950);
    advance_ms(200);
    tick();
    advance_ms(101);  // 301 ms after the last payload
    tick();
    const auto events = phone_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].is_null());
    const auto queued = jobs();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].en, "Where are you");
    EXPECT_EQ(step->job_counter(), queued[0].job);

    // Its translation arrives: the chat item is shown.
    live->menu_dictionary.with([](MenuDictionary& d) { d.translations["Where are you"] = "کجایی"; });
    advance_ms(20);
    tick();
    const auto shown = phone_events();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["chat"]["ar"], "کجایی");
}

TEST_F(PhoneStageFixture, SwitchesAndGame) {
    struct Case {
        const char* what;
        std::function<void(Config&)> change;
        bool phone, chat;
    } cases[] = {
        {"phone_text on, phone_bubble unset", [](Config& c) { c.phone_bubble.reset(); }, true, true},
        {"phone_bubble off", [](Config& c) { c.phone_bubble = false; }, true, false},
        {"phone_text off, phone_bubble on", [](Config& c) { c.phone_text = false, c.phone_bubble = true; }, false, true},
        {"another game", [](Config& c) { c = other_game(c); }, false, false},
    };
    int x = 0;
    for (const Case& c : cases) {
        x += 40;  // a panel the cache has not seen
        settings = default_config();
        settings.target_lang = "fa";
        c.change(settings);
        config->with([&](Config& s) { s = settings; });
        show_chat("On my way", x);
        show_phone(kScreen);
        script.read_at.clear();
        script.panel_reads = 0;
        advance_ms(1000);
        tick();
        EXPECT_EQ(!script.read_at.empty(), c.phone) << c.what;
        script.screen.reset();
        advance_ms(10);
        tick();
        EXPECT_EQ(script.panel_reads > 0, c.chat) << c.what;
    }
    // Switched off, a stored payload goes 300 ms after the last one.
    EXPECT_FALSE(live->phone.copy().has_value());
}

TEST_F(PhoneStageFixture, LanguageSwitch) {
    show_phone(kScreen);
    tick();
    EXPECT_EQ(live->phone.copy()->at("pieces")[1]["ar"], "سلام");
    EXPECT_TRUE(jobs().empty());

    // The menu texts were Persian: the message waits for its Arabic translation,
    // asked for once more.
    change([](Config& c) { c.target_lang = "ar"; });
    advance_ms(50);
    tick();
    const Json ar = *live->phone.copy();
    EXPECT_EQ(ar["pieces"][1]["pending"], true);
    EXPECT_EQ(ar["pieces"][1]["ar"], "Hello");
    const auto queued = jobs();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].en, "Hello");
}

}  // namespace
}  // namespace quorin::test

namespace quorin::test {
namespace {

// The built-in readers on a drawn phone: the reading reaches the payload in
// the frame's fractions, with the known message translated.
class BuiltinPhoneStage : public ::testing::Test, public EngineStepFixture {};

TEST_F(BuiltinPhoneStage, ADrawnConversation) {
    // A 1024 x 768 night frame with the phone screen at the right; the words
    // are reported in the pixels of the screen's crop.
    const PixelRect screen{768, 96, 192, 576};
    Canvas c{1024, 768, {18, 20, 24}};
    c.box(screen, {235, 235, 235});
    c.box({screen.x + 8, screen.y + 80, 170, 30}, {200, 200, 204});
    Words words;
    uint32_t line_no = 0;
    auto row = [&](const std::vector<std::string>& texts, int x, int y, int h) {
        for (const auto& t : texts) {
            const int w = 7 * static_cast<int>(t.size());
            words.push_back(engine_word(t, x, y, w - 1, h - 1, line_no));
            c.strokes({screen.x + x, screen.y + y, w, h}, {40, 40, 44});
            x += w + 8;
        }
        ++line_no;
    };
    row({"Lester"}, 70, 20, 16);
    row({"Meet", "me", "at", "the", "docks"}, 16, 88, 14);
    frame.width = c.img.width();
    frame.height = c.img.height();
    frame.pixels = c.img.bytes();
    answer_always(ocr, words);
    remember("Meet me at the docks", "کنار اسکله ببینمت");
    seams.phone_and_chat_stage = make_phone_and_chat_stage();
    start();
    tick();

    const auto payload = live->phone.copy();
    ASSERT_TRUE(payload);
    const Json& p = *payload;
    EXPECT_EQ(p["screen"], Json::array({768 / 1024.0, 96 / 768.0, 192 / 1024.0, 576 / 768.0}));
    ASSERT_EQ(p["pieces"].size(), 2u) << p.dump();
    EXPECT_EQ(p["pieces"][0]["title"], true);
    EXPECT_EQ(p["pieces"][1]["ar"], "کنار اسکله ببینمت");
    EXPECT_EQ(p["pieces"][1]["pending"], false);
    EXPECT_FALSE(p["quad"].is_null());
    EXPECT_EQ(live->phone_items.copy().size(), 2u);
}

}  // namespace
}  // namespace quorin::test
