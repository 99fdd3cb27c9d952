// Subtitle lines with speakers, bracket tags and language notes over scripted
// services: which parts reach the service, how the label and tags come back,
// and when a line counts as coming from the memory.
#include <gtest/gtest.h>

#include "core/engine/speaker_line.h"
#include "tests/engine/engine_fixture.h"

namespace quorin {
namespace {

using test::plain;
using test::shown;
using test::Segs;

// The line through the speaker step with the world's settings and memory.
LineTranslation speak(test::EngineWorld& world, test::ScriptedServices& services, std::string_view line,
                      const std::vector<ColourRun>& runs = {}) {
    // speaker_line takes plain settings, so a copy is read from the shared record once per call.
    // The memory is passed on in its guarded form.
    const Config settings = world.handles.config->copy();
    // The empty callback ignores the texts speaker_line reports; these tests look only at the
    // returned line and at what the services were asked.
    return speaker_line(services, settings, *world.handles.memory, line, {}, runs, [](std::string_view) {});
}

// One row is a full run: language, line and colours go in, with the answers and memory that the
// run may use. The rendered result, the requests in order and the cached flag come out.
struct Case {
    const char* what;
    const char* lang;
    const char* line;
    std::vector<ColourRun> runs;
    // An answer may be an error, which is how a failing service is played. A text without an entry
    // here is answered with "fa(text)", in Arabic rows too.
    std::vector<std::pair<std::string, Result<Segs>>> answers;
    std::vector<std::pair<std::string, std::string>> memory;  // English, translation (source "deepl")
    const char* want;                                        // shown() of the result, or "error: <text>"
    // The order is part of the check: the words are asked before a language note or a role, but a
    // bracket tag is asked before the words.
    std::vector<std::string> asked;                          // texts that reached the service, in order
    // Not the same as "no request was made": "[whispers] JASON:" asks the service for its tag and
    // still counts as cached, since no words were left to translate.
    bool cached;
};

// The rows differ mainly in which part fails. An error in the words is the error of the whole
// line, while a failed note is left out and a failed tag keeps its original text, both without an
// error.
TEST(SpeakerLine, Cases) {
    const Case cases[] = {
        {"a line without a speaker is the chain's translation", "fa", "Hello there", {}, {}, {},
         "fa(Hello there)", {"Hello there"}, false},
        {"a sound note alone in Arabic: the fixed rendering, no service call", "ar", "[LAUGHS]", {}, {}, {},
         "[name:#b9b9b9|[يضحك]]", {}, true},
        {"a known name in its colour: the label in the target language, only the sentence translated", "ar",
         "VIZOR: Get in the car", {{"VIZOR:", "#ff5c5c"}}, {}, {},
         "[name:#ff5c5c|لوسيا:] fa(Get in the car)", {"Get in the car"}, false},
        {"a language note in Arabic comes from the fixed table", "ar", "In Spanish: Vamos", {}, {}, {},
         "بالإسبانية: fa(Vamos)", {"Vamos"}, false},
        {"a language note in another language is translated", "fa", "In Spanish: Vamos", {}, {}, {},
         "fa(In Spanish:) fa(Vamos)", {"Vamos", "In Spanish:"}, false},
        {"a note that cannot be translated is left out", "fa", "In Spanish: Vamos", {},
         {{"In Spanish:", Result<Segs>(make_error("network error"))}}, {}, "fa(Vamos)", {"Vamos", "In Spanish:"},
         false},
        // A name without a colour of its own gets a stable colour from the speakers' palette.
        {"a role outside Arabic: the service's word without its closing mark", "fa", "DRIVER: Hold on", {},
         {{"DRIVER", plain(" راننده. ")}}, {}, "[name:#ffa94d|راننده:] fa(Hold on)", {"Hold on", "DRIVER"},
         false},
        {"an unknown name is split only when the memory knows the words after it", "fa",
         "Marcus Hale: Not today", {}, {}, {}, "fa(Marcus Hale: Not today)", {"Marcus Hale: Not today"}, false},
        {"the error of the words drops the label", "ar", "VIZOR: Boom", {{"VIZOR:", "#ff5c5c"}},
         {{"Boom", Result<Segs>(make_error("HTTP 500: down"))}}, {}, "error: HTTP 500: down", {"Boom"}, false},
        {"a tag before fewer than two letters: only the tag", "ar", "[LAUGHS] a", {}, {}, {},
         "[name:#b9b9b9|[يضحك]]", {}, true},
        {"a tag that fails to translate stays as written; the words are translated", "fa", "[BANG] Run now", {},
         {{"BANG", Result<Segs>(make_error("network error"))}}, {}, "[name:#b9b9b9|[BANG]] fa(Run now)",
         {"BANG", "Run now"}, false},
        {"a tag that translates to nothing stays as written", "fa", "[BANG] Run now", {}, {{"BANG", plain("  ")}},
         {}, "[name:#b9b9b9|[BANG]] fa(Run now)", {"BANG", "Run now"}, false},
        {"a tag and a bare name: the tag and the name's label, nothing else translated", "fa",
         "[whispers] JASON:", {}, {}, {}, "[name:#b9b9b9|[fa(whispers)]] [name:#ffd25a|جیسون:]", {"whispers"},
         true},
        {"a tag and a speaker's line: the rest goes through the speaker step", "ar", "[LAUGHS] JASON: Fine",
         {{"JASON:", "#ffd25a"}}, {}, {}, "[name:#b9b9b9|[يضحك]] [name:#ffd25a|جيسون:] fa(Fine)", {"Fine"}, false},
        {"the words of a tagged line from the memory keep the line cached", "fa", "[BANG] Run now", {}, {},
         {{"Run now", "بدو"}, {"BANG", "بنگ"}}, "[name:#b9b9b9|[بنگ]] بدو", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for every row, so that translations remembered for one cannot answer
        // another.
        test::EngineWorld world;
        world.settings([&](Config& s) { s.target_lang = c.lang; });
        // The memory is replaced as a whole by one for the row's language. This has to come before
        // the remember calls, whose entries would otherwise be lost.
        world.handles.memory->with([&](TranslationMemory& m) { m = load_memory(world.tmp.path() / "db", c.lang); });
        for (const auto& [en, ar] : c.memory) world.remember(en, ar, "deepl");
        test::ScriptedServices services;
        for (const auto& [text, answer] : c.answers) services.answer(text, answer);
        LineTranslation r = speak(world, services, c.line, c.runs);
        // Success and failure are turned into one text, so a row states either in the same column
        // and a failed run never reads a missing value.
        const std::string got = r.translation ? shown(*r.translation) : "error: " + r.translation.error();
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(services.asked(), c.asked);
        EXPECT_EQ(r.cached, c.cached);
    }
}

// The same line as in the table row that stays unsplit. The one difference is the remembered "Not
// today", which is enough to take "Marcus Hale" for a speaker.
TEST(SpeakerLine, AnUnknownNameCountsWhenTheMemoryHoldsTheWordsAfterIt) {
    test::EngineWorld world;
    world.remember("Not today", "امروز نه", "deepl");
    test::ScriptedServices services;
    LineTranslation r = speak(world, services, "Marcus Hale: Not today");
    ASSERT_TRUE(r.translation);
    const Segs& segs = *r.translation;
    // The label, the gap after it and the words. The check must stop the test on failure, because
    // the lines below read positions 0 and 2.
    ASSERT_EQ(segs.size(), 3u) << shown(segs);
    // The style is optional, so its presence is tested first. Only the start is compared, which
    // leaves the name's colour open.
    EXPECT_TRUE(segs[0].style && segs[0].style->starts_with("name:#")) << shown(segs);
    EXPECT_TRUE(segs[0].text.ends_with(":")) << segs[0].text;
    EXPECT_EQ(segs[2].text, "امروز نه");
    EXPECT_TRUE(services.asked().empty()) << "a known name in Persian needs no service";
    // Name and words were both found without the service, so the line counts as cached.
    EXPECT_TRUE(r.cached);
}

TEST(SpeakerLine, AReviewedTranslationNamesTheSpeaker) {
    test::EngineWorld world;
    // Settings and memory are switched to Arabic together, because a name is looked up only in a
    // memory of the language asked for.
    world.settings([](Config& s) { s.target_lang = "ar"; });
    world.handles.memory->with([&](TranslationMemory& m) { m = load_memory(world.tmp.path() / "db", "ar"); });
    // Here the memory knows the name and not the words after it, the reverse of the test above.
    // The source "reviewed" is what makes the entry count as a name.
    world.remember("Marcus Hale", "ماركوس هيل", "reviewed");
    test::ScriptedServices services;
    LineTranslation r = speak(world, services, "Marcus Hale: Not today");
    ASSERT_TRUE(r.translation);
    // The name comes from the memory and only "Not today" goes to the service, so the line is
    // split although its words are unknown.
    EXPECT_EQ(shown(*r.translation), "[name:#4db6ac|ماركوس هيل:] fa(Not today)");
    EXPECT_EQ(reviewed_translation(*world.handles.memory, "ar", "Marcus Hale"), "ماركوس هيل");
    EXPECT_EQ(reviewed_translation(*world.handles.memory, "fa", "Marcus Hale"), std::nullopt)
        << "the memory is of another language";
    // The same kind of entry with another source: it is in the memory, but it does not pass as a
    // reviewed name.
    world.remember("Someone", "شخص", "deepl");
    EXPECT_EQ(reviewed_translation(*world.handles.memory, "ar", "Someone"), std::nullopt) << "not reviewed";
}

}  // namespace
}  // namespace quorin
