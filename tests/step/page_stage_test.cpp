// The game-page stage and its output over a page script written here: its
// hooks answer what the test put in `scene` and note every call, and the step
// runs on a fake clock.
#include "core/engine/page_stage.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/engine/page_output.h"
#include "core/pagescript/measure_memo.h"
#include "core/screens/layout_json.h"
#include "core/screens/signatures.h"
#include "core/screens/word_tables.h"
#include "tests/step/step_fixture.h"

namespace quorin {
namespace {

using test::as_reset;

// page(id, extra): a page whose hooks answer scene["<id>.<hook>"] (JSON; empty for none).
constexpr std::string_view kHelpers = R"JS(
const answer = (k) => { const t = __scene(k); return t === "" ? null : JSON.parse(t); };
const page = (id, extra) => pages.add(Object.assign({
  id,
  present() { __note(id + ".present"); return answer(id + ".present"); },
  read(f, a) { __note(id + ".read " + JSON.stringify(a)); return answer(id + ".read"); },
  same() { __note(id + ".same"); return answer(id + ".same"); },
  ended() { __note(id + ".ended"); return null; },
}, extra || {}));
)JS";

// Built from a literal, so data() ends in a null; the case table below hands it on as a const
// char*. The title rectangle matters too: a later re-read without one must keep its width of 0.4.
constexpr std::string_view kNotice = R"({"title_en": "Mission failed", "title": {"x": 0.3, "y": 0.4, "w": 0.4, "h": 0.1}})";

// Drives the step by hand. A test fills `scene`, calls tick(), then looks at `calls` for the hooks
// that ran and at the live state and events for what came out. `scene` is looked up at each hook
// call, so a change takes effect at the next tick, whereas `script_js` is read when the script is
// loaded and needs a new generation.
class PageStage : public ::testing::Test, public test::EngineStepFixture {
protected:
    std::map<std::string, std::string, std::less<>> scene;
    std::vector<std::string> calls;
    std::string script_js;
    // Counts attempts, failed ones included, as it goes up before `load_fails` is looked at.
    int loads = 0;
    bool load_fails = false;

    // The frame starts mid grey: a black one would end pages that set endWhenDark.
    PageStage() {
        settings.areas = {area("dialog", 0.1, 0.8, 0.5, 0.1)};
        fill(0, 0, 1280, 720, 90);
    }
    // The word tables are reached through a free function and outlive the fixture, so words set by
    // one test would otherwise translate texts in the next.
    ~PageStage() override { layout_word_tables().set_tables("", "", {}, {}, {}); }

    // Paints red, green and blue in place and leaves alpha alone. There is no clipping, so the
    // rectangle must lie inside the frame: x0 + w past the width would run into the next row, y0 +
    // h past the height off the buffer.
    void fill(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t grey) {
        for (uint32_t y = y0; y < y0 + h; ++y)
            for (uint32_t x = x0; x < x0 + w; ++x)
                for (int c = 0; c < 3; ++c) frame.pixels[(size_t{y} * frame.width + x) * 4 + c] = grey;
    }

    // Both host functions capture `this`, so a script made with these options must not be called
    // after the fixture is gone. A missing key comes back as empty text, not as a failure, and
    // answer() in the helpers turns that into null.
    PageScriptOptions options() {
        PageScriptOptions o;
        o.clock = &clock;
        o.extra_host_functions.push_back(
            {"__scene", {HostArg::Text}, false, std::string(), [this](const HostArgs& a) -> std::optional<HostValue> {
                 auto it = scene.find(a.text(0));
                 return HostValue(it == scene.end() ? std::string() : it->second);
             }});
        o.extra_host_functions.push_back(
            {"__note", {HostArg::Text}, false, HostValue{}, [this](const HostArgs& a) -> std::optional<HostValue> {
                 calls.emplace_back(a.text(0));
                 return HostValue{};
             }});
        return o;
    }
    // The factory has to be in `seams` before start(). Its loader ignores the name and path it is
    // given and takes `script_js` as it stands at that moment. Set `load_fails` before calling
    // this, since the step already runs once in here. Hook calls noted meanwhile stay in `calls`,
    // so clear it before counting.
    void start_pages(std::string_view pages_js) {
        script_js = std::string(kHelpers) + std::string(pages_js);
        seams.game_page_stage = make_game_page_stage(
            [this](std::string_view, const std::filesystem::path&) -> Result<PageScript> {
                ++loads;
                if (load_fails) return make_error("broken");
                return load_page_script_text(script_js, options());
            });
        start();
        tick();  // the first step takes the target language, which empties the menu dictionary
        (void)this->results();
    }
    std::vector<std::string> take_calls() { return std::exchange(calls, {}); }
    size_t count_calls(std::string_view call) {
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // The "screen" events since the last look: each layout as JSON, or null.
    std::vector<Json> screens() {
        // take_events() hands over events of other names too, and those are dropped here. Calling
        // this and ignoring the result is how a test starts from an empty list.
        std::vector<Json> out;
        for (const auto& e : take_events())
            if (e.name == "screen") out.push_back(e.payload);
        return out;
    }
    bool shown() { return live->page_shown.load(); }
    // May be null, so check it before reading fields.
    std::shared_ptr<const ScreenLayout> live_layout() { return live->screen.copy(); }
    // Time moves before each tick, so the last tick falls exactly on `ms` when that is a multiple
    // of `every`: step_for(3000) ticks at 100, 200 and so on up to 3000. Otherwise it overshoots:
    // 150 gives two ticks and 200 ms.
    void step_for(int64_t ms, int64_t every = 100) {
        for (int64_t t = 0; t < ms; t += every) {
            advance_ms(every);
            tick();
        }
    }
};

TEST_F(PageStage, PresentAnswersGateTheRead) {
    start_pages(R"(page("a"); page("b");)");
    struct Case {
        const char* a_present;
        const char* a_read;
        bool b_present;
        const char* shown_id;  // null: no page
        const char* read_call;
    };
    // Null and false mean absent, while 0 and an empty string pass as present. The answer itself
    // becomes the second argument of read, which is why `read_call` ends in it as JSON. An empty
    // `a_read` makes the hook return null.
    const Case cases[] = {
        {"null", "", false, nullptr, nullptr},
        {"false", "", false, nullptr, nullptr},
        {"true", "", true, "b", "b.read true"},           // a present but reads nothing: b is looked at
        {"0", kNotice.data(), true, "a", "a.read 0"},     // any other answer counts, and the first page wins
        {R"({"tab": 2})", kNotice.data(), false, "a", R"(a.read {"tab":2})"},
        {R"("")", R"({"title_en": "  "})", false, nullptr, nullptr},  // a layout with nothing to show
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a_present);
        scene = {{"a.present", c.a_present}, {"a.read", c.a_read}};
        // The comma keeps both assignments under the if.
        if (c.b_present) scene["b.present"] = "true", scene["b.read"] = std::string(kNotice);
        calls.clear();
        tick();
        const auto layout = live_layout();
        EXPECT_EQ(shown(), c.shown_id != nullptr);
        if (c.shown_id) {
            ASSERT_TRUE(layout);
            EXPECT_EQ(layout->id, c.shown_id);
            EXPECT_EQ(count_calls(c.read_call), 1u);
        }
        // Back to no page for the next case.
        scene.clear();
        // With `scene` empty neither same nor present holds, and a page without a hold goes in
        // that very tick, so nothing carries over into the next case.
        tick();
        EXPECT_FALSE(shown());
    }
}

// Pixel checks that two pages share, over pictures that change or stay: the
// same pages and "screen" events whether every check is measured afresh or
// answered from what it measured before, for a copy of the picture at every
// step, a printed copy (as a capture hands it over) and one frame object
// painted over between steps.
TEST_F(PageStage, PixelChecksFollowEveryPicture) {
    // The mean skips every second row, starting at row 0: light gives 250, above the limit of 200,
    // and dark gives 90. `first` is present but has no read answer, so it is not shown; it makes
    // the same check ahead of `second`, which gives remembered measurements something to answer.
    start_pages(R"(
        const lit = (f) => f.mean({x: 0, y: 0, w: 64, h: 64}, {step: 2}) > 200;
        page("first", {present(f) { return lit(f) ? {} : null; }});
        page("second", {present(f) { return lit(f) ? {} : null; }, same(f) { return lit(f); }});)");
    scene = {{"second.read", std::string(kNotice)}};
    new_picture_each_tick = false;
    // Light square or not at each step; odd rows only, which the check does not read.
    enum Paint { dark, light, odd_rows };
    // Ends dark, so a run of play() leaves no page behind and the next one starts from the same
    // state. The odd_rows entries change the pixels but not the mean, and must count as dark.
    const Paint pictures[] = {dark, light, light, light, dark, dark, light, odd_rows, light, dark, odd_rows, dark};
    // The conditional binds more loosely than ||, so light and the odd rows of odd_rows both get
    // 250. The whole square is written each time, leaving nothing of the picture before.
    auto paint = [](Frame& f, Paint p) {
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                for (int c = 0; c < 3; ++c)
                    f.pixels[(size_t{y} * f.width + x) * 4 + c] = p == light || (p == odd_rows && y % 2) ? 250 : 90;
    };
    enum Hand { copy, printed, one_object };
    // Plays the pictures 100 ms apart and records, per step, whether a page is shown and the
    // "screen" events. `afresh` forgets the measurements before each step. With one_object the
    // step gets the same Frame pointer while its pixels change, so answers remembered for the
    // object alone would be stale.
    auto play = [&](bool afresh, Hand hand) {
        std::vector<std::pair<bool, std::vector<Json>>> seen;
        auto shared = std::make_shared<Frame>(frame);
        for (Paint p : pictures) {
            if (afresh) forget_measures();
            advance_ms(100);
            if (hand == one_object) {
                paint(*shared, p);
                step->tick_shared(shared, &ocr);
            } else {
                paint(frame, p);
                printed_frames = hand == printed;
                tick();
            }
            seen.emplace_back(shown(), screens());
        }
        printed_frames = false;
        return seen;
    };
    // This run, measured afresh, is checked against the pictures themselves and then serves as the
    // reference that the five other runs must equal.
    const auto measured = play(true, copy);
    for (size_t i = 0; i < std::size(pictures); ++i)
        EXPECT_EQ(measured[i].first, pictures[i] == light) << "step " << i;
    EXPECT_EQ(play(false, copy), measured);
    EXPECT_EQ(play(false, printed), measured);
    EXPECT_EQ(play(true, printed), measured);
    EXPECT_EQ(play(false, one_object), measured);
    EXPECT_EQ(play(true, one_object), measured);
}

TEST_F(PageStage, OrdinaryPageHoldDarkAndReread) {
    start_pages(R"(page("hold", {hold: {ms: 3000}}); page("dark", {hold: {ms: 3000, endWhenDark: true}});
                   page("again", {hold: {rereadMs: 500}});)");
    // Held for 3 s once it stops being the same, then cleared, and told it ended.
    scene = {{"hold.present", "true"}, {"hold.read", std::string(kNotice)}, {"hold.same", "true"}};
    tick();
    ASSERT_TRUE(shown());
    advance_ms(100);
    tick();  // still the same: the hold runs from here
    scene = {};
    // Thirty ticks, up to exactly 3000 ms after the last `same`: the limit itself still holds, and
    // the tick at 3100 ends the page.
    step_for(3000);
    EXPECT_TRUE(shown());
    calls.clear();
    advance_ms(100);
    tick();
    EXPECT_FALSE(shown());
    EXPECT_EQ(count_calls("hold.ended"), 1u);
    EXPECT_EQ(screens().back(), Json(nullptr));

    // With endWhenDark the first dark frame ends it.
    scene = {{"dark.present", "true"}, {"dark.read", std::string(kNotice)}};
    tick();
    ASSERT_TRUE(shown());
    // There is no dark.same answer, so the page is already on its hold here; the black frame then
    // ends it long before the 3000 ms are over.
    advance_ms(100);
    tick();
    EXPECT_TRUE(shown());
    fill(0, 0, 1280, 720, 0);
    advance_ms(100);
    tick();
    EXPECT_FALSE(shown());
    // Back to grey and without answers, so the next page starts from a frame that is not dark and
    // with no page shown.
    fill(0, 0, 1280, 720, 90);
    scene = {};
    tick();

    // Re-read through present and read at most every 500 ms while the same; the result is merged.
    scene = {{"again.present", "true"}, {"again.read", std::string(kNotice)}, {"again.same", "true"}};
    tick();
    ASSERT_TRUE(shown());
    calls.clear();
    scene["again.read"] = R"({"title_en": "Mission failed", "reason_en": "You died."})";
    // Ten ticks over 1000 ms, with a re-read due at 500 and at 1000: two reads. The new answer has
    // no title rectangle, and the merge keeps the old one.
    step_for(1000);
    EXPECT_EQ(count_calls("again.read true"), 2u);
    ASSERT_TRUE(live_layout());
    EXPECT_EQ(live_layout()->reason_en, "You died.");
    EXPECT_EQ(live_layout()->title.w, 0.4) << "the title stays where it was";
    scene = {};
    step_for(100);
    EXPECT_FALSE(shown()) << "no hold: gone once not the same";
}

TEST_F(PageStage, PlainPageIsReadAgainOrGoes) {
    start_pages(R"(page("plain");)");
    scene = {{"plain.present", "true"}, {"plain.read", std::string(kNotice)}, {"plain.same", "true"}};
    tick();
    ASSERT_TRUE(shown());
    calls.clear();
    tick();
    EXPECT_EQ(count_calls("plain.read true"), 0u) << "the same page is not read";
    // Losing `same` does not drop the page by itself: present and read are asked again in that
    // tick, and the new answer replaces the text. The page goes once present fails as well.
    scene.erase("plain.same");
    scene["plain.read"] = R"({"title_en": "Mission passed"})";
    tick();
    ASSERT_TRUE(live_layout());
    EXPECT_EQ(live_layout()->title_en, "Mission passed");
    scene.erase("plain.present");
    tick();
    EXPECT_FALSE(shown());
}

TEST_F(PageStage, SwitchingThePageOffClearsItAndEndsIt) {
    start_pages(R"(pages.option({id: "notices"}); pages.option({id: "tips", on: false});
                   page("a", {option: "notices"}); page("b", {anyOf: ["tips", "notices"]}); page("c", {option: "tips"});)");
    // Both a and c could be shown, but c is switched off. b has no answers here, so it stays away
    // even when one of its switches is on.
    scene = {{"a.present", "true"}, {"a.read", std::string(kNotice)}, {"a.same", "true"},
             {"c.present", "true"}, {"c.read", std::string(kNotice)}};
    tick();
    ASSERT_TRUE(live_layout());
    EXPECT_EQ(live_layout()->id, "a");
    calls.clear();
    // The hooks of a would still answer true, so it is the switch alone that ends the page, and
    // ended is called all the same. A page that is off is not even asked for present.
    change([](Config& c) { c.profile_opts.more["notices"] = false; });
    tick();
    EXPECT_FALSE(shown());
    EXPECT_EQ(count_calls("a.ended"), 1u);
    EXPECT_EQ(count_calls("c.present"), 0u) << "c is off by default";
    change([](Config& c) { c.profile_opts.more["tips"] = true; });
    tick();
    EXPECT_EQ(live_layout()->id, "c");
}

TEST_F(PageStage, ScriptLoadsAndRetries) {
    load_fails = true;
    start_pages("");
    step_for(120'000, 1000);
    EXPECT_EQ(loads, 1) << "no downloaded file: loaded once";

    // A downloaded file that fails to load: three more attempts, 30 s apart.
    std::ofstream(tmp.path() / "pages-gta6.js") << "// pages-version: 2\n";
    // The file being there is what allows retries; its text does not reach the loader here, which
    // takes `script_js`. The first attempt is over 120 s old, so the second comes in the next tick
    // and the third 30 s later. After the fourth, the rest of the 300 s brings no more.
    step_for(1000, 1000);
    EXPECT_EQ(loads, 2) << "the last attempt is long past";
    step_for(29'000, 1000);
    EXPECT_EQ(loads, 2);
    step_for(1000, 1000);
    EXPECT_EQ(loads, 3);
    step_for(300'000, 1000);
    EXPECT_EQ(loads, 4);

    // A new generation loads at once, and a good script is kept.
    load_fails = false;
    // The attempts are used up by now, so this load shows that a new generation starts over
    // without waiting.
    ++page_script_generation();
    tick();
    EXPECT_EQ(loads, 5);
    step_for(100'000, 1000);
    EXPECT_EQ(loads, 5);
    change([](Config& c) { c.profile = "gta6"; });  // the same game: nothing moves
    tick();
    EXPECT_EQ(loads, 5);
    // A new generation loads the script again even when the current one works.
    ++page_script_generation();
    tick();
    EXPECT_EQ(loads, 6);
}

TEST_F(PageStage, ReloadDropsAPageTheNewScriptLacks) {
    start_pages(R"(page("a");)");
    scene = {{"a.present", "true"}, {"a.read", std::string(kNotice)}, {"a.same", "true"}};
    tick();
    ASSERT_TRUE(shown());
    // `scene` still answers for a, so the page goes because the new script lacks its id, not
    // because a hook said no.
    script_js = std::string(kHelpers) + R"(page("b");)";
    ++page_script_generation();
    tick();
    EXPECT_FALSE(shown());
}

// A menu page: one menu text and one label, in the upper half of the frame.
constexpr std::string_view kMenuPage = R"(page("menu", {hold: {follow: "menu", ms: 500},
  reread(f, a) { __note("menu.reread"); return answer("menu.reread"); }});)";

// The texts are pasted into the JSON as they are, so a quote or backslash in an argument would
// break or change it. The label is selected and thus names the tab in the cache key. On the 1280
// by 720 frame the menu text covers x 384 to 767 and y 216 to 287, which the fills below hit or
// avoid.
std::string menu_layout(std::string_view text, std::string_view label, std::string_view ar = "") {
    return R"({"labels": [{"en": ")" + std::string(label) +
           R"(", "selected": true, "rect": {"x": 0.05, "y": 0.05, "w": 0.1, "h": 0.05}}],
               "menu": [{"en": ")" + std::string(text) + R"(", "ar": ")" + std::string(ar) +
           R"(", "rect": {"x": 0.3, "y": 0.3, "w": 0.3, "h": 0.1}}]})";
}

TEST_F(PageStage, MenuPageRereadGates) {
    start_pages(kMenuPage);
    scene = {{"menu.present", "true"}, {"menu.read", menu_layout("Resume", "Map", "ادامه")}, {"menu.same", "true"}};
    scene["menu.reread"] = scene["menu.read"];
    tick();
    ASSERT_TRUE(shown());
    calls.clear();
    // Nothing changes: read again every 3 s.
    step_for(6000);
    EXPECT_EQ(count_calls("menu.reread"), 2u);

    // Only the content changes (outside the texts): at most once a second.
    calls.clear();
    std::vector<Clock::TimePoint> at;
    uint8_t grey = 100;
    for (int i = 0; i < 25; ++i) {
        // Lies below the text, which ends at row 287. Adding 60 to a uint8_t wraps, so the values
        // run 160, 220, 24, 84 and the area differs at each step.
        fill(700, 450, 500, 250, grey += 60);
        advance_ms(100);
        const size_t before = count_calls("menu.reread");
        tick();
        if (count_calls("menu.reread") > before) at.push_back(clock.now());
    }
    // With fewer than two reads the loop over the gaps would check nothing. The 25 steps cover 2.5
    // s.
    ASSERT_GE(at.size(), 2u);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], std::chrono::seconds(1));

    // A changed menu text is read again at once.
    calls.clear();
    advance_ms(100);
    // Exactly the rectangle of the menu text: 0.3 * 1280 = 384, 0.3 * 720 = 216, 0.1 * 720 = 72. A
    // single tick has to be enough, without waiting for the one-second or three-second limit.
    fill(384, 216, 384, 72, 200);
    tick();
    EXPECT_EQ(count_calls("menu.reread"), 1u);

    // Not the same any more: held for 500 ms, then gone.
    scene.erase("menu.same");
    // The first step that differs comes 100 ms in. Counted from there, 500 ms end at 600, where
    // the page is still shown, and the tick at 700 clears it.
    step_for(600);
    EXPECT_TRUE(shown());
    step_for(100);
    EXPECT_FALSE(shown());
}

TEST_F(PageStage, MenuCacheRestoresAScreenSeenBefore) {
    start_pages(kMenuPage);
    // Has to come after start_pages(), or its first tick would empty these translations again.
    live->menu_dictionary.with([](MenuDictionary& d) {
        d.language = "fa";
        d.translations = {{"Alpha", "آلفا"}, {"Beta", "بتا"}};
    });
    scene = {{"menu.present", "true"}, {"menu.read", menu_layout("Alpha", "Map")}, {"menu.same", "true"}};
    tick();
    ASSERT_TRUE(shown());
    // The texts' region shows something else: the page reads Beta under the same tab.
    fill(0, 150, 1280, 400, 220);
    // The fill covers rows 150 to 549, so it changes the text but not the label at rows 36 to 71.
    // The tab stays Map and both screens share one cache key, which leaves the picture's signature
    // to tell them apart.
    scene["menu.reread"] = menu_layout("Beta", "Map");
    advance_ms(3000);
    tick();
    ASSERT_EQ(live_layout()->menu.at(0).en, "Beta");
    // Back to the first screen: restored from the cache, nothing read.
    fill(0, 150, 1280, 400, 90);
    calls.clear();
    advance_ms(100);
    tick();
    ASSERT_EQ(live_layout()->menu.size(), 1u);
    EXPECT_EQ(live_layout()->menu[0].en, "Alpha");
    EXPECT_EQ(live_layout()->menu[0].ar, "آلفا");
    // A read or reread call among these would mean the screen was read again instead of restored.
    for (const std::string& c : calls) EXPECT_EQ(c, "menu.same");
}

TEST(PageStageParts, CachedMenuLookUp) {
    // The frame is taken out of a temporary fixture into `f`, which must live as long as `view`
    // points into it.
    Frame f = test::EngineStepFixture{}.frame;
    const RgbaView view = frame_view(f);
    const Rect all{0, 0, 1, 1};
    RgbaImage other(1280, 720, {200, 200, 200, 255});
    MenuText second;
    second.en = "second";
    // Entry 0 has the right key but the signature of another picture, entry 2 the right picture
    // but another key. Entry 1 has no signature and matches on its key alone.
    std::deque<CachedMenu> cache = {{"p/A", region_signature_fine(RgbaView(other), all), {}},
                                    {"p/A", {}, {second}},
                                    {"p/B", region_signature_fine(view, all), {}}};
    // The result points into `cache` itself, so it can be used only while that entry stays there.
    const CachedMenu* hit = find_cached_menu(cache, "p/A", view, all);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit, &cache[1]) << "an empty signature always matches; a changed one does not";
    EXPECT_EQ(find_cached_menu(cache, "p/C", view, all), nullptr);

    ScreenLayout l;
    l.id = "p";
    EXPECT_EQ(menu_cache_key(l.id, l), "p/");
    auto label = [](std::string en, bool selected) {
        Label x;
        x.en = std::move(en);
        x.selected = selected;
        return x;
    };
    // Two labels are selected, and the first of them names the key. Without labels, as above, the
    // part after the slash is empty.
    l.labels = {label("One", false), label("Two", true), label("Three", true)};
    EXPECT_EQ(menu_cache_key(l.id, l), "p/Two");
    // Text wholly in capitals is recased to one capital per word, while New game passes unchanged.
    // Accented letters are lowered too, and the double space stays.
    EXPECT_EQ(page_text_key("NEW GAME"), "New Game");
    EXPECT_EQ(page_text_key("New game"), "New game");
    EXPECT_EQ(page_text_key("ÉTÉ  OK"), "Été  Ok");
}

// ---- The output ----

TEST_F(PageStage, MenuTextsTakeTheirTranslationsFromEverySource) {
    start_pages(R"(page("m", {hold: {follow: "menu"}});)");
    // Each source holds words the others lack: these tables, the menu dictionary and the
    // remembered text below. A missing translation therefore points to the source that was not
    // asked.
    layout_word_tables().set_tables("gta6", "fa", {{"Resume Game", "ادامه بازی"}, {"Easy", "آسان"}}, {}, {});
    live->menu_dictionary.with([](MenuDictionary& d) {
        d.language = "fa";
        d.translations = {{"Quit to the main menu now", "خروج"}, {"New Game", "بازی جدید"}};
    });
    remember("Settings", "تنظیمات");
    const std::string menu = R"([
        {"en": "resume game", "item": true, "rect": {"x": 0.1, "y": 0.1, "w": 0.2, "h": 0.05}},
        {"en": "< Easy >", "rect": {"x": 0.1, "y": 0.2, "w": 0.2, "h": 0.05}},
        {"en": "Settings", "rect": {"x": 0.1, "y": 0.3, "w": 0.2, "h": 0.05}},
        {"en": "Quit to the main menu now", "rect": {"x": 0.1, "y": 0.4, "w": 0.2, "h": 0.05}},
        {"en": "Unknown words", "rect": {"x": 0.1, "y": 0.5, "w": 0.2, "h": 0.05}},
        {"en": "Unknown wordz", "rect": {"x": 0.1, "y": 0.6, "w": 0.2, "h": 0.05}},
        {"en": "Trevor", "fixed": true, "rect": {"x": 0.1, "y": 0.7, "w": 0.2, "h": 0.05}}])";
    scene = {{"m.present", "true"},
             {"m.read", R"({"menu": )" + menu + R"(, "labels": [{"en": "NEW GAME"}], "buttons": [{"en": "Back"}]})"},
             {"m.same", "true"}};
    tick();
    auto layout = live_layout();
    ASSERT_TRUE(layout);
    std::vector<std::pair<std::string, std::string>> got;
    for (const MenuText& m : layout->menu) got.emplace_back(m.en, m.ar);
    // The first text takes the table's spelling along with its translation. < Easy > is looked up
    // without its arrows and gets them back. A fixed text is its own translation. Menu texts found
    // nowhere keep an empty translation, whereas a button falls back to its English.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Resume Game", "ادامه بازی"}, {"< Easy >", "< آسان >"}, {"Settings", "تنظیمات"},
        {"Quit to the main menu now", "خروج"}, {"Unknown words", ""}, {"Unknown wordz", ""}, {"Trevor", "Trevor"}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(layout->labels.at(0).ar, "بازی جدید") << "an all-capital label is looked up as New Game";
    EXPECT_EQ(layout->buttons.at(0).ar, "Back") << "no translation: the English";
    std::vector<std::string> queued;
    for (const TranslationJob& j : jobs()) {
        EXPECT_EQ(j.area, kMenuArea);
        queued.push_back(j.en);
    }
    // Back is queued although it shows its English, since that is a fallback and not a
    // translation. Trevor is fixed and needs no job.
    EXPECT_EQ(queued, (std::vector<std::string>{"Unknown words", "Back"})) << "a near-equal text is not queued twice";

    // The translation arrives: a copy of the shown page is published with it.
    live->menu_dictionary.with([](MenuDictionary& d) { d.translations["Back"] = "بازگشت"; });
    // Empties the event list, so the count below covers the next tick alone.
    screens();
    tick();
    EXPECT_EQ(live_layout()->buttons.at(0).ar, "بازگشت");
    EXPECT_EQ(screens().size(), 1u);
    tick();
    EXPECT_TRUE(screens().empty()) << "nothing changed: nothing published";
    EXPECT_TRUE(jobs().empty()) << "queued once";
}

TEST_F(PageStage, ReasonLinePublishingAndAreaResets) {
    start_pages(R"(page("n", {hold: {rereadMs: 100}});)");
    EngineStep& s = *step;
    // A reference into the step's own state, so the writes below make dialog look like an area
    // that showed a line under job 7. The counter is set to 7 as well, so that numbers handed out
    // from here on are higher.
    AreaReadState& dialog = s.read_areas().areas["dialog"];
    dialog.job_number = 7;
    dialog.shown_text = "Where to?";
    s.job_counter() = 7;
    scene = {{"n.present", "true"}, {"n.read", R"({"title_en": "Wasted", "reason_en": "You fell."})"}, {"n.same", "true"}};
    tick();
    // The first page resets the area that showed a line and every area at once.
    std::vector<ReadingResult> results = this->results();
    ASSERT_EQ(results.size(), 2u);
    // The area's own reset carries its old number, 7, and the reset of all areas the newly issued
    // one. `latest` holds that same new number for dialog, which puts jobs numbered 7 or lower out
    // of date.
    ASSERT_TRUE(as_reset(results[0]));
    EXPECT_EQ(as_reset(results[0])->area, "dialog");
    EXPECT_EQ(as_reset(results[0])->job, 7u);
    ASSERT_TRUE(std::get_if<ReadingResult::ResetAll>(&results[1].kind));
    EXPECT_TRUE(s.read_areas().areas.at("dialog").shown_text.empty());
    const uint64_t area_key = latest->with([](LatestJobMap& m) { return m.at("dialog"); });
    EXPECT_GT(area_key, 7u) << "jobs still queued for the area are dropped";
    EXPECT_EQ(std::get<ReadingResult::ResetAll>(results[1].kind).job, area_key);
    // jobs() takes the whole queue, so jobs for other areas are dropped here and a second call
    // sees just the newer ones.
    auto reasons = [this] {
        std::vector<TranslationJob> out;
        for (TranslationJob& j : jobs())
            if (j.area == kScreenReasonArea) out.push_back(std::move(j));
        return out;
    };
    std::vector<TranslationJob> sent = reasons();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].en, "You fell.");
    EXPECT_EQ(screens().size(), 1u);

    // Re-read unchanged: nothing published; a new reason empties the shown one and is queued.
    live->reason.with([](Json& r) { r = Json::array({Json::array({"افتادی", nullptr})}); });
    // A re-read comes due every 100 ms, so the same answer is read repeatedly here, and neither an
    // event nor a job may come of it.
    step_for(500);
    EXPECT_TRUE(screens().empty());
    EXPECT_TRUE(reasons().empty());
    scene["n.read"] = R"({"title_en": "Wasted", "reason_en": "You drowned."})";
    step_for(100);
    EXPECT_EQ(screens().size(), 1u);
    // The old translation belongs to the old reason, so it is emptied in the same step and does
    // not stay up while the new one waits for its job.
    EXPECT_EQ(live->reason.copy(), Json::array());
    sent = reasons();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].en, "You drowned.");
    EXPECT_TRUE(this->results().empty()) << "areas are reset only for a new page";
}

TEST_F(PageStage, AnEmptyReasonIsOnlyEmptied) {
    start_pages(R"(page("q");)");
    scene = {{"q.present", "true"}, {"q.read", R"({"title_en": "Wasted", "reason_en": "You fell."})"}, {"q.same", "true"}};
    tick();
    (void)jobs();
    live->reason.with([](Json& r) { r = Json::array({Json::array({"افتادی", nullptr})}); });
    // Without `same` the page is read again, and this answer lacks reason_en. That clears the
    // translation still shown, but an empty reason gives nothing to translate, so no job follows.
    scene.erase("q.same");
    scene["q.read"] = R"({"title_en": "Wasted"})";
    tick();
    EXPECT_EQ(live->reason.copy(), Json::array());
    for (const TranslationJob& j : jobs()) EXPECT_NE(j.area, kScreenReasonArea);
}

TEST_F(PageStage, PrivateTextsAreRemovedAndMasked) {
    start_pages(R"(page("p", {hold: {rereadMs: 100}});)");
    scene = {{"p.present", "true"},
             {"p.read", R"({"title_en": "Account", "menu": [
                {"en": "me@example.org", "private": true, "rect": {"x": 0.5, "y": 0.5, "w": 0.2, "h": 0.05}},
                {"en": "Profile", "rect": {"x": 0.1, "y": 0.1, "w": 0.2, "h": 0.05}}]})"},
             {"p.same", "true"}};
    tick();
    // The text marked private must be absent from the published layout, the live one and the job
    // queue, while its rectangle lives on as a mask box. Profile shows that the other menu text is
    // kept.
    const Json value = screens().at(0);
    EXPECT_EQ(value.dump().find("example.org"), std::string::npos);
    ASSERT_EQ(live_layout()->menu.size(), 1u);
    EXPECT_EQ(live->mask_boxes.copy(), (std::vector<FrameBox>{{0.5, 0.5, 0.2, 0.05}}));
    for (const TranslationJob& j : jobs()) EXPECT_NE(j.en, "me@example.org");
    // A re-read without menu texts keeps the masks of the last read.
    scene["p.read"] = R"({"title_en": "Account"})";
    // The private text is missing from this read but its box stays, so a read that misses the menu
    // does not uncover that place.
    step_for(200);
    EXPECT_TRUE(live_layout()->menu.empty());
    EXPECT_EQ(live->mask_boxes.copy().size(), 1u);
}

TEST_F(PageStage, CarryOverKeepsTranslationsOfTextsStillThere) {
    start_pages(kMenuPage);
    scene = {{"menu.present", "true"},
             {"menu.read", R"({"labels": [{"en": "Map", "selected": true, "rect": {"x": 0.05, "y": 0.05, "w": 0.1, "h": 0.05}}],
                "menu": [{"en": "Waypoint set", "ar": "نقطه", "rect": {"x": 0.3, "y": 0.3, "w": 0.3, "h": 0.1}},
                         {"en": "Cartography", "ar": "راهنما", "right": true, "bg": "#000000", "rect": {"x": 0.3, "y": 0.6, "w": 0.3, "h": 0.1}}]})"},
             {"menu.same", "true"}};
    tick();
    ASSERT_TRUE(shown());
    // Read again with a text shifted a little and misread: the shown translations stay.
    scene["menu.reread"] = R"({"labels": [{"en": "Map", "selected": true, "rect": {"x": 0.05, "y": 0.05, "w": 0.1, "h": 0.05}}],
                "menu": [{"en": "Waypoint sel", "rect": {"x": 0.305, "y": 0.31, "w": 0.3, "h": 0.1}},
                         {"en": "Cartograpny", "bg": "#000000", "rect": {"x": 0.302, "y": 0.61, "w": 0.3, "h": 0.1}},
                         {"en": "Elsewhere", "rect": {"x": 0.8, "y": 0.8, "w": 0.1, "h": 0.1}}]})";
    // Three seconds make the periodic re-read due. The first text moved by 0.005 and 0.01 and the
    // second by 0.002 and 0.01, close enough to pair with the shown ones, while Elsewhere has no
    // shown text near it and gets no translation.
    advance_ms(3000);
    tick();
    const auto layout = live_layout();
    ASSERT_EQ(layout->menu.size(), 3u);
    EXPECT_EQ(layout->menu[0].en, "Waypoint set") << "shares words: taken over whole";
    EXPECT_EQ(layout->menu[0].ar, "نقطه");
    // Cartograpny shares no whole word with Cartography, so the newly read English stays and just
    // the translation and `right` are taken over. The rectangle was read at y 0.61; as bg is the
    // same, the shown 0.6 is kept and the text does not jump.
    EXPECT_EQ(layout->menu[1].en, "Cartograpny");
    EXPECT_EQ(layout->menu[1].ar, "راهنما") << "nearly equal: its translation";
    EXPECT_TRUE(layout->menu[1].right);
    EXPECT_EQ(layout->menu[1].rect.y, 0.6) << "the same background: the shown rectangle";
    EXPECT_EQ(layout->menu[2].ar, "");
}

}  // namespace
}  // namespace quorin
