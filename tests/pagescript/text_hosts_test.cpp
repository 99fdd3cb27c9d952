// The text and word host functions: letters, likeness, the word tables,
// apostrophes, the language, their input limits and deadline.
#include <gtest/gtest.h>

#include "core/screens/word_tables.h"
#include "tests/pagescript/host_probe.h"

namespace quorin {
namespace {

// Runs short pieces of script through the probe and compares the JSON that the text and word
// functions return. SetUp fills the word tables for one game and language and makes that pair the
// active key, since lookups depend on both. The tables are shared beyond the fixture, so TearDown
// empties them for later tests. Besides normal answers, the tests pin down the size limits, the
// results after the deadline and the errors for wrong arguments.
class TextHosts : public ::testing::Test {
protected:
    void SetUp() override {
        // The three tables are menu items, buttons and tabs, in this order. "Resumes" stands
        // before "Resume" so that a lookup stopping at the first near match would be caught.
        set_layout_word_tables("gta6", "fa", {{"Settings", "تنظیمات"}, {"Map", "نقشه"}},
                               {{"Continue", "ادامه"}, {"Quit", "خروج"}, {"Resumes", "near"}, {"Resume", "از سرگیری"}},
                               {{"Online", "آنلاین"}, {"Story Mode", "داستان"}});
        set_active_layout_key("gta6", "fa");
    }
    void TearDown() override {
        set_layout_word_tables("", "", {}, {}, {});
        set_active_layout_key("", "");
    }
    Json run(const std::string& code) { return probe.run(code, frame); }
    test::HostProbe probe;
    std::shared_ptr<const Frame> frame = test::shared_frame(8, 8);
};

TEST_F(TextHosts, Letters) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Don't stop-42!", "dontstop"},
        {"ÉCOLE Ñ", "écoleñ"},
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
        {"12 ,.;: !?", ""},
        {"İ", "i̇"},
    };
    // Dumping the text as JSON gives a quoted, escaped literal that can be placed in the script as
    // it is.
    for (const Case& c : cases) EXPECT_EQ(run(std::string("return qa.letters(") + Json(c.in).dump() + ")"), c.out) << c.in;
    EXPECT_EQ(run("return qa.letters('a'.repeat(4096)).length"), 4096);
    EXPECT_EQ(run("return qa.letters('a'.repeat(4097))"), "");
}

// Likeness must be above 0.85. One differing letter in seven gives 0.857 and passes, one in six
// gives 0.833 and fails. An empty text is like nothing, not even another empty one.
TEST_F(TextHosts, Similar) {
    struct Case {
        const char* a;
        const char* b;
        bool similar;
    } cases[] = {
        {"", "", false},
        {"abc", "", false},
        {"ABCDEFG", "abcdefg", true},
        {"abcdefg", "abcdefx", true},   // 1 - 1/7 > 0.85
        {"abcdef", "abcdex", false},    // 1 - 1/6
        {"abcdefg", "abcdef", true},    // lengths 7 and 6
        {"abcdef", "abcde", false},     // 6 and 5: the length test fails
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(std::string("return qa.similar(") + Json(c.a).dump() + "," + Json(c.b).dump() + ")"), c.similar)
            << c.a << " / " << c.b;
    EXPECT_EQ(run("return qa.similar('a'.repeat(4096), 'a'.repeat(4096))"), true);
    // The texts are equal, so the false answer comes from the size limit alone.
    EXPECT_EQ(run("return qa.similar('a'.repeat(4097), 'a'.repeat(4097))"), false);
    EXPECT_EQ(run("return qa.similar('a'.repeat(4096), 'a'.repeat(4097))"), false) << "the second text's limit";
}

// Button lookups ignore case, digits and punctuation and accept near matches, while tab lookups
// need the exact text. A hit returns the table's own spelling with its translation, a miss returns
// null.
TEST_F(TextHosts, WordLookups) {
    struct Case {
        const char* code;
        Json answer;
    } cases[] = {
        {"return qa.buttonWord('CONTINUE')", Json::array({"Continue", "ادامه"})},
        {"return qa.buttonWord(' quit.2 ')", Json::array({"Quit", "خروج"})},
        {"return qa.buttonWord('Contnue')", Json::array({"Continue", "ادامه"})},
        // An exact entry anywhere in the table wins over an earlier near one.
        {"return qa.buttonWord('resume')", Json::array({"Resume", "از سرگیری"})},
        {"return qa.buttonWord('Resumex')", Json::array({"Resumes", "near"})},
        {"return qa.buttonWord('Qit')", nullptr},  // 3 bytes: exact only
        {"return qa.buttonWord('x'.repeat(257))", nullptr},
        {"return qa.tabWord('Online')", Json::array({"Online", "آنلاین"})},
        {"return qa.tabWord('online')", nullptr},
        {"return qa.tabWord('Online ')", nullptr},
        {"return qa.tabWord('Story Mode')", Json::array({"Story Mode", "داستان"})},
        {"return qa.menuItemWord('SETTINGS')", Json::array({"Settings", "تنظیمات"})},
        {"return qa.menuItemWord('Nothing')", nullptr},
        {"return qa.menuItemWord('S' + 'x'.repeat(256))", nullptr},
        {"return qa.lang()", "fa"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.answer) << c.code;

    // 256 bytes are looked up; 257 are not.
    set_layout_word_tables("gta6", "fa", {}, {}, {{std::string(256, 'T'), "ok"}, {std::string(257, 'T'), "no"}});
    EXPECT_EQ(run("return qa.tabWord('T'.repeat(256))"), Json::array({std::string(256, 'T'), "ok"}));
    EXPECT_EQ(run("return qa.tabWord('T'.repeat(257))"), nullptr);

    // Only the active key changes here; the tables still belong to "fa". The word is therefore not
    // found, although the language already reads as "ar".
    set_active_layout_key("gta6", "ar");
    EXPECT_EQ(run("return [qa.tabWord('T'.repeat(256)), qa.lang()]"), Json::array({nullptr, "ar"}))
        << "tables of another key are empty";
    set_active_layout_key("", "");
    EXPECT_EQ(run("return qa.lang()"), "");
}

// "were" is ambiguous, so it becomes "we're" at the start of the text or of a sentence and stays
// as it is after "they". Spacing and the capital of "Dont" are preserved.
TEST_F(TextHosts, FixContractions) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"im sure i dont know", "I'm sure i don't know"},
        {"Ive", "I've"},
        {"(cant)", "(can't)"},
        {"Dont go", "Don't go"},
        {"were going", "we're going"},
        {"ok. were going", "ok. we're going"},
        {"they were going", "they were going"},
        {"a  dont   b", "a  don't   b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(std::string("return qa.fixContractions(") + Json(c.in).dump() + ")"), c.out) << c.in;
    // Compared inside the script, so only a boolean has to come back. The text is over the limit
    // and is returned unchanged.
    EXPECT_EQ(run("const s = 'im '.repeat(1366); return qa.fixContractions(s) === s"), true) << "4098 bytes";
}

// Once time is up, text work is skipped and each function gives its empty answer, or the input
// unchanged for fixContractions. The language and switch queries still answer normally.
TEST_F(TextHosts, AfterTheDeadline) {
    EXPECT_EQ(probe.run_late(R"(return [qa.letters('Abc'), qa.similar('abcdefg', 'abcdefg'), qa.buttonWord('Quit'),
                                        qa.tabWord('Online'), qa.menuItemWord('Settings'), qa.fixContractions('i dont'),
                                        qa.lang(), qa.on('x')])",
                             frame),
              Json::parse(R"(["",false,null,null,null,"i dont","fa",true])"));
    // Calls the underscored functions directly: a missing argument or one of the wrong type raises
    // a TypeError instead of giving an empty answer.
    EXPECT_EQ(probe.thrown("__similar('a')", frame), "TypeError");
    EXPECT_EQ(probe.thrown("__letters(5)", frame), "TypeError");
    EXPECT_EQ(probe.thrown("__button_word()", frame), "TypeError");
}

}  // namespace
}  // namespace quorin
