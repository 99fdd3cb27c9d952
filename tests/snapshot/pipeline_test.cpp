// The pipeline's steps and failures over a scripted recogniser, the service
// choice, and the busy flag under two threads.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/base/base64.h"
#include "core/base/diag.h"
#include "core/memory/lookup.h"
#include "tests/snapshot/snapshot_env.h"

namespace quorin {
namespace {

using test::engine_word;
using test::reading;
using test::scripted_factory;

// Answers every text with a fixed translation.
SnapshotLookup answer_all(std::string text) {
    // The text is captured by copy, so the lookup stays valid after the caller's string is gone.
    // The answer is one segment, with null where a colour could stand.
    return [text](std::string_view) { return std::optional<std::vector<Segment>>({{text, std::nullopt}}); };
}

// Sets up the "local" service only: translations come from `lookup` and no translator is given, so
// tests built on this cover reading, grouping and picture work without a server.
SnapshotEnv local_env(std::shared_ptr<test::ScriptedRecognizer> r, SnapshotLookup lookup = answer_all("ترجمه")) {
    SnapshotEnv env;
    env.settings = default_config();
    env.settings.snap_service = "local";
    env.settings.target_lang = "fa";
    env.lookup = std::move(lookup);
    env.make_recognizer = scripted_factory(std::move(r));
    return env;
}

// The setting is matched exactly, so another letter case or a leading blank is enough to miss.
// Whatever is not "local", "velkor", "claude" or "openai" gets the label "velkor", the empty
// setting included.
TEST(SnapshotService, LabelTable) {
    struct Case {
        const char* service;
        const char* label;
    } cases[] = {{"local", "local"}, {"Local", "velkor"},  {" local", "velkor"}, {"", "velkor"},
                 {"velkor", "velkor"}, {"claude", "claude"}, {"openai", "openai"}, {"OpenAI", "velkor"},
                 {"azure-image", "velkor"}, {"gemini-image", "velkor"}, {"deepl", "velkor"}};
    for (const Case& c : cases) {
        Config s = default_config();
        s.snap_service = c.service;
        EXPECT_EQ(snapshot_service_label(s), c.label) << '"' << c.service << '"';
    }
}

TEST(SnapshotPipeline, ReadsGroupsTranslatesAndDescribes) {
    // The last two numbers of a word are one less than the size the pipeline works with, so
    // "Resume" covers x 40 to 120. "game" starts 10 px further on at the same top and joins its
    // line; "Options" starts 20 px below that line's end and becomes a block of its own.
    auto r = reading({engine_word("Resume", 40, 20, 79, 19), engine_word("game", 130, 20, 59, 19),
                      engine_word("Options", 40, 60, 89, 19)});
    Result<SnapshotResult> got = run_snapshot_pipeline(test::grey_frame(400, 200, 20), {}, local_env(r), "id-1");
    ASSERT_TRUE(got.ok()) << got.error();
    const SnapshotResult& s = *got;
    EXPECT_EQ(s.id, "id-1");
    EXPECT_EQ(s.w, 400u);
    EXPECT_EQ(s.h, 200u);
    EXPECT_EQ(s.service, "local");
    EXPECT_EQ(s.lang, "fa");
    EXPECT_TRUE(s.rtl);
    EXPECT_FALSE(s.translated_image.has_value());
    EXPECT_TRUE(s.image.starts_with("data:image/jpeg;base64,"));
    ASSERT_EQ(s.blocks.size(), 2u) << "two lines 20 px apart at height 20: two blocks";
    EXPECT_EQ(s.blocks[0].en, "Resume game");
    EXPECT_EQ(s.blocks[1].en, "Options");
    // Places are fractions of the picture, not pixels: 40 / 400 across, 20 / 200 down, and a line
    // height of 20 / 200.
    EXPECT_DOUBLE_EQ(s.blocks[0].rect[0], 0.1);
    EXPECT_DOUBLE_EQ(s.blocks[0].rect[1], 0.1);
    EXPECT_DOUBLE_EQ(s.blocks[0].line_h, 0.1);
    EXPECT_EQ(s.blocks[0].segs, (std::vector<Segment>{{"ترجمه", std::nullopt}}));
    // `reading` scripts words for the first pass only. The second pass still runs, finds nothing,
    // and must not remove what the first one found.
    EXPECT_EQ(r->calls(), 2u) << "two recognition passes";
}

TEST(SnapshotPipeline, PictureSizeLimit) {
    // The smallest side accepted is 64 px, and width and height are checked separately: 63 fails
    // on either side even when the other is 500.
    for (auto [w, h, ok] : {std::tuple{63u, 500u, false}, {500u, 63u, false}, {64u, 64u, true}}) {
        Result<SnapshotResult> got = run_snapshot_pipeline(test::grey_frame(w, h), {}, local_env(reading({})), "x");
        EXPECT_EQ(got.ok(), ok) << w << "x" << h;
        if (!ok) {
            EXPECT_EQ(got.error(), "no picture yet");
        }
    }
    // The sides are large enough here, but the buffer holds only 100 bytes for 100 x 100 pixels.
    // The check has to cover the buffer too, since code that goes by width and height would read
    // past its end.
    Frame short_pixels = test::grey_frame(100, 100);
    short_pixels.pixels.resize(100);
    EXPECT_EQ(run_snapshot_pipeline(short_pixels, {}, local_env(reading({})), "x").error(), "no picture yet");
}

TEST(SnapshotPipeline, NothingReadIsNoFailure) {
    auto got = run_snapshot_pipeline(test::grey_frame(300, 200), {}, local_env(reading({})), "x");
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(got->blocks.empty());
    // The data URL's prefix alone is 23 characters, so more than 100 shows that picture data
    // follows it even though no block was found.
    EXPECT_GT(got->image.size(), 100u);
}

TEST(SnapshotPipeline, FailuresOfTheRecogniser) {
    // The recogniser can fail in two places, when it is created and when it reads. In both cases
    // its own message must come out unchanged as the snapshot's error.
    SnapshotEnv env = local_env(reading({}));
    env.make_recognizer = []() -> Result<TextRecognizerHandle> { return make_error("no English engine"); };
    EXPECT_EQ(run_snapshot_pipeline(test::grey_frame(100, 100), {}, env, "x").error(), "no English engine");
    auto failing = std::make_shared<test::ScriptedRecognizer>();
    failing->then_fail("engine crashed");
    EXPECT_EQ(run_snapshot_pipeline(test::grey_frame(100, 100), {}, local_env(failing), "x").error(), "engine crashed");
}

TEST(SnapshotPipeline, FourKPictureKeepsItsSizeAndSendsAHalfSizeImage) {
    auto r = reading({engine_word("Inventory", 400, 200, 199, 39)});  // the recogniser gets the picture halved
    auto got = run_snapshot_pipeline(test::grey_frame(3840, 2160, 10), {}, local_env(r), "x");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->w, 3840u);
    EXPECT_EQ(got->h, 2160u);
    // `substr(23)` cuts off "data:image/jpeg;base64,", which is exactly 23 characters, and leaves
    // the bare base64 text.
    Result<RgbaImage> image = decode_jpeg(*base64_decode(got->image.substr(23)));
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->width(), 1920);
    EXPECT_EQ(image->height(), 1080);
    ASSERT_EQ(got->blocks.size(), 1u);
    // The word was read at (400, 200) in the halved picture, which is (800, 400) in the full one.
    // A fraction taken from halved coordinates over the full size would come out half as large.
    EXPECT_NEAR(got->blocks[0].rect[0], 800.0 / 3840, 1e-9);
    EXPECT_NEAR(got->blocks[0].rect[1], 400.0 / 2160, 1e-9);
}

TEST(SnapshotPipeline, PrivatePartsAreCoveredAndTheirWordsDropped) {
    // Word centres: (96, 48) lies exactly on the corner of the rectangle.
    auto r = reading({engine_word("Secretname", 64, 32, 63, 31), engine_word("Visible text", 150, 90, 79, 19)});
    Frame picture = test::grey_frame(256, 128, 250);
    // On 256 x 128 this covers x 64 to 96 and y 32 to 48. The first word's centre sits on the far
    // corner, so its being dropped shows that the far edges count as inside. The centre of
    // "Visible text" is (190, 100), well outside.
    const PrivateRect rect{0.25, 0.25, 0.125, 0.125};
    auto got = run_snapshot_pipeline(picture, {rect}, local_env(r), "x");
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got->blocks.size(), 1u);
    EXPECT_EQ(got->blocks[0].en, "Visible text");
    Result<RgbaImage> image = decode_jpeg(*base64_decode(got->image.substr(23)));
    // (72, 40) lies within the covered area and (20, 20) outside it. The limits are loose because
    // JPEG does not keep grey levels exactly: the ground was 250 and only has to stay above 200.
    const Rgba inside = image->at(72, 40), outside = image->at(20, 20);
    EXPECT_LT(inside.r, 40) << "covered before it is encoded";
    EXPECT_GT(outside.r, 200);
    // The recogniser saw the cover too: every prepared pass is grey, and the covered
    // part reads differently from the white ground around it.
    const auto calls = r->call_log();
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls[0].grey_at(72, 40), calls[0].grey_at(20, 20));
}

TEST(SnapshotPipeline, BlankTranslationsAreDroppedAndUnfoundBlocksStayOut) {
    auto r = reading({engine_word("Continue", 40, 20, 99, 19), engine_word("Settings", 40, 100, 99, 19)});
    // Two ways to end without a translation: "Continue" is found but holds only blanks, "Settings"
    // is not found at all. Neither may leave an untranslated block in the result.
    SnapshotLookup lookup = [](std::string_view en) -> std::optional<std::vector<Segment>> {
        if (en == "Continue") return std::vector<Segment>{{"  ", std::nullopt}};
        return std::nullopt;
    };
    auto got = run_snapshot_pipeline(test::grey_frame(400, 200), {}, local_env(r, lookup), "x");
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(got->blocks.empty());
}

TEST(SnapshotPipeline, DebugLinesNameEveryKeptWord) {
    std::vector<std::string> lines;
    // The sink keeps a reference to the local `lines`. It is removed again before the first
    // ASSERT, because a failing ASSERT leaves the test at once and would leave the sink pointing
    // at a vector that is gone.
    set_diag_sink([&](const std::string& l) { lines.push_back(l); });
    set_diag_enabled(DiagSwitch::Debug, true);
    auto r = reading({engine_word("Hello", 40, 20, 59, 19), engine_word("hidden", 10, 10, 9, 9)});
    // The private part covers x 0 to 20 and y 0 to 20. "hidden" has its centre at (15, 15) and is
    // dropped, so its text must not reach the debug output either.
    auto got = run_snapshot_pipeline(test::grey_frame(200, 100), {{0, 0, 0.1, 0.2}}, local_env(r), "x");
    set_diag_enabled(DiagSwitch::Debug, false);
    set_diag_sink({});
    ASSERT_TRUE(got.ok());
    std::vector<std::string> snapshot_lines;
    // Other debug lines may arrive at the same sink, so only those with the snapshot prefix are
    // compared.
    for (const std::string& l : lines)
        if (l.starts_with("[snapshot] ")) snapshot_lines.push_back(l);
    EXPECT_EQ(snapshot_lines, std::vector<std::string>{"[snapshot] Hello (40, 20, 60, 20)"});
}

TEST(SnapshotBusy, ASecondSnapshotFailsAtOnceWhileOneRuns) {
    Guarded<TranslationMemory> memory;
    memory.with([](TranslationMemory& m) {
        // The key is stored in the entry as well as used for the lookup, and both come from
        // `memory_key`, so they agree.
        memory_put(m, memory_key("Continue"), Entry{memory_key("Continue"), "ادامه", "reviewed"});
    });
    Config settings = default_config();
    settings.snap_service = "local";
    settings.target_lang = "fa";
    const Frame picture = test::grey_frame(300, 100);

    test::Gate gate;
    // `std::launch::async` forces a thread of its own. A deferred call would not start until
    // `get`, and `wait_entered` would then wait for something that never began.
    auto first = std::async(std::launch::async, [&] {
        return translate_snapshot(picture, {}, settings, memory,
                                  held_at(gate, scripted_factory(reading({engine_word("Continue", 20, 20, 99, 19)}))), "one");
    });
    ASSERT_TRUE(gate.wait_entered());
    // From another thread, while the first is held inside the pipeline.
    auto second = std::async(std::launch::async, [&] {
        return translate_snapshot(picture, {}, settings, memory, scripted_factory(reading({})), "two");
    });
    // The refusal is fetched while the gate is still shut. If the second call queued behind the
    // first instead of failing at once, this would not return.
    Result<SnapshotResult> refused = second.get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "a snapshot is already being translated");
    // The gate has to open before `first.get()`, since the first snapshot cannot finish until
    // then.
    gate.open();
    Result<SnapshotResult> done = first.get();
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(done->id, "one");
    ASSERT_EQ(done->blocks.size(), 1u);
    EXPECT_EQ(done->blocks[0].segs, (std::vector<Segment>{{"ادامه", std::nullopt}})) << "reviewed entry, local path";

    Result<SnapshotResult> third = translate_snapshot(picture, {}, settings, memory, scripted_factory(reading({})), "three");
    EXPECT_TRUE(third.ok()) << "the flag is clear again";
    // A 10 x 10 picture is refused by the size check, which ends the call early. The call after it
    // shows that the busy flag is cleared on that way out as well.
    Result<SnapshotResult> after_failure =
        translate_snapshot(test::grey_frame(10, 10), {}, settings, memory, scripted_factory(reading({})), "four");
    EXPECT_EQ(after_failure.error(), "no picture yet");
    EXPECT_TRUE(translate_snapshot(picture, {}, settings, memory, scripted_factory(reading({})), "five").ok())
        << "and after a failure";
}

}  // namespace
}  // namespace quorin
