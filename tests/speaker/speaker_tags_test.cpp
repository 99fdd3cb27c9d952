#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/speaker/speaker_tags.h"

namespace quorin {
namespace {

std::string show(const std::optional<std::string_view>& v) { return v ? std::string(*v) : "none"; }
std::string show(const std::optional<size_t>& v) { return v ? std::to_string(*v) : "none"; }
std::string show(const std::optional<SpeakerTag>& v) {
    return v ? v->tag + "|" + std::string(v->rest) : "none";
}

std::optional<size_t> tag_words(std::vector<std::string_view> words) {
    return find_speaker_tag_words(std::span<const std::string_view>(words));
}

TEST(SpeakerTags, EdgeCases) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {show(speaker_tag_name("JOHN:")), "JOHN"},
        {show(speaker_tag_name("John:")), "John"},
        {show(speaker_tag_name("O'Neil:")), "O'Neil"},
        {show(speaker_tag_name("Dr.:")), "Dr."},
        {show(speaker_tag_name("A:")), "none"},
        {show(speaker_tag_name(":")), "none"},
        {show(speaker_tag_name("john:")), "none"},
        {show(speaker_tag_name("JOHN")), "none"},
        {show(speaker_tag_name("R2D2:")), "none"},
        {show(speaker_tag_name("Élise:")), "none"},
        {show(speaker_tag_name("A:B:")), "none"},

        {show(tag_words({"JOHN:", "Hello"})), "1"},
        {show(tag_words({"Mary", "Jane:", "Hi"})), "2"},
        {show(tag_words({"Mary", "-Jane:"})), "2"},
        {show(tag_words({"CAPTAIN", "-", "PRICE:", "Move"})), "3"},
        {show(tag_words({"CAPTAIN", "-", "PRICE"})), "none"},
        {show(tag_words({"hello", "Jane:"})), "none"},
        {show(tag_words({"Mary", "Jane", "Smith:"})), "none"},
        {show(tag_words({})), "none"},

        {std::to_string(is_dash_word("-")), "1"},
        {std::to_string(is_dash_word("—")), "1"},
        {std::to_string(is_dash_word("--")), "1"},
        {std::to_string(is_dash_word("")), "0"},
        {std::to_string(is_dash_word("-a")), "0"},

        {show(split_speaker_tag("JOHN: Hello there")), "JOHN:|Hello there"},
        {show(split_speaker_tag("Mary Jane:   Hi")), "Mary Jane:|Hi"},
        {show(split_speaker_tag("CAPTAIN - PRICE: Move!")), "CAPTAIN-PRICE:|Move!"},
        {show(split_speaker_tag("No tag here")), "none"},
        {show(split_speaker_tag("JOHN:")), "JOHN:|"},

        {tidy_hyphen_apostrophe_spacing("JEAN - LUC"), "JEAN-LUC"},
        {tidy_hyphen_apostrophe_spacing("O ’ NEIL"), "O'NEIL"},
        {tidy_hyphen_apostrophe_spacing("A -- B"), "A--B"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(SpeakerTags, NamePunctuationAndRest) {
    // Typographic apostrophes and dashes count as name punctuation and come out plain.
    EXPECT_EQ(show(split_speaker_tag("Dre’Quan: Yo")), "Dre'Quan:|Yo");
    EXPECT_EQ(show(split_speaker_tag("Mary \u2013Jane: Hi")), "Mary-Jane:|Hi");
    // The second word of two loses leading dashes and apostrophes, not a full stop.
    EXPECT_EQ(show(tag_words({"Mary", "’Jane:"})), "2");
    EXPECT_EQ(show(tag_words({"Mary", ".Jane:"})), "none");
    // A digit or a further colon in the first word refuses the line.
    EXPECT_EQ(show(tag_words({"R2", "D2:"})), "none");
    // The rest is a view into the text, after any white space (tabs, no-break spaces).
    const std::string line = "JOHN:\t\u00A0 Hello";
    auto split = split_speaker_tag(line);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->rest, "Hello");
    EXPECT_EQ(split->rest.data(), line.data() + line.size() - 5);
    // Leading white space before the tag is fine.
    EXPECT_EQ(show(split_speaker_tag("  CAL: Go")), "CAL:|Go");
    // The same words as owned strings give the same count.
    std::vector<std::string> owned = {"Mary", "Jane:"};
    EXPECT_EQ(show(find_speaker_tag_words(std::span<const std::string>(owned))), "2");
}

}  // namespace
}  // namespace quorin
