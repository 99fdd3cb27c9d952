/*
 * Follows the word lists from a layout record through parsing and set_ocr_word_lists to the
 * readers and text functions that use them. The lists are shared state, also across threads, so a
 * test's result depends on what was set before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/ocr/english.h"
#include "core/ocr/line_text.h"
#include "core/ocr/word_lists.h"
#include "tests/ocr/ocr_test_util.h"

namespace quorin {
namespace {

using test::ScopedWordLists;

TEST(WordLists, FromLayoutRecord) {
    // Keys and junk words come out in lower case, while replacements keep theirs («Pl4y» gives
    // «pl4y» → «Play»). Entries that are not strings are skipped without losing their neighbours.
    const Json record = Json::parse(R"({"ocr": {
        "words": {"c0ntinue": "continue", "Pl4y": "Play", "bad": 5},
        "junk": [5, "HUD", null, "Fx"],
        "ok": "not an array"}})");
    const OcrWordLists lists = ocr_word_lists_from_layout(record);
    const OcrWordLists want{{{"pl4y", "Play"}, {"c0ntinue", "continue"}}, {"hud", "fx"}, {}};
    EXPECT_EQ(lists, want);
}

TEST(WordLists, MissingPartsGiveEmptyLists) {
    for (const char* text : {R"({})", R"({"ocr": 3})", R"({"ocr": {}})", R"([1, 2])", R"({"ocr": {"words": []}})"})
        EXPECT_EQ(ocr_word_lists_from_layout(Json::parse(text)), OcrWordLists{}) << text;
}

TEST(WordLists, NothingSetMeansNoCorrectionNoJunkNoForcedWord) {
    // Holds only while no lists are set.
    OcrWordListsReader reader;
    EXPECT_TRUE(reader.lists().words.empty());
    EXPECT_FALSE(reader.is_junk("hud"));
    EXPECT_FALSE(reader.is_ok("xkcd"));
    EXPECT_EQ(reader.correction("teh"), nullptr);
}

TEST(WordLists, EachSetReplacesAllThreeLists) {
    ScopedWordLists scope({{{"teh", "the"}}, {"hud"}, {"xkcd"}});
    EXPECT_TRUE(looks_like_english_text("xkcd"));
    set_ocr_word_lists(ocr_word_lists_from_layout(Json::parse(R"({"ocr": {"junk": ["zz"]}})")));
    EXPECT_FALSE(looks_like_english_text("xkcd"));  // the new record lacks "ok"
    // The correction from the first set is gone too, so «teh» stays.
    EXPECT_EQ(clean_line_text("teh"), "teh");
    OcrWordListsReader reader;
    EXPECT_TRUE(reader.is_junk("zz"));
    EXPECT_FALSE(reader.is_junk("hud"));
}

// Readers see either all old lists or all new ones, never a mix.
TEST(WordLists, ReadersNeverSeeAMix) {
    // The two sets share no entry, so each lookup tells which set answered.
    const OcrWordLists a{{{"aa", "A"}}, {"a1"}, {"a2"}}, b{{{"bb", "B"}}, {"b1"}, {"b2"}};
    ScopedWordLists scope(a);
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                OcrWordListsReader r;
                const bool old_words = r.correction("aa") != nullptr;
                // With a in force the first three lookups hit and «b1» misses; with b it is the
                // reverse. Any other pattern is a mix.
                if (old_words != r.is_junk("a1") || old_words != r.is_ok("a2") || old_words == r.is_junk("b1"))
                    ++mixed;
            }
        });
    }
    for (int i = 0; i < 300; ++i) set_ocr_word_lists(i % 2 ? a : b);
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace quorin
