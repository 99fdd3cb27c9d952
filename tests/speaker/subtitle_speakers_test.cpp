/*
 * Checks how a speaker's name, colour, bracket groups and language notes are read off a subtitle
 * line and put back onto it. The show overloads flatten each result into one string, so a table
 * row can hold input and expectation as plain text and a mismatch prints readably. The table loops
 * use EXPECT_EQ, which records a failure and goes on, so one bad row does not hide the rows after
 * it. Most tests cover one group of functions, while the first mixes edge cases from nearly all of
 * them. The tests share only a constant colour set and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/speaker/subtitle_speakers.h"

namespace quorin {
namespace {

using Runs = std::vector<Segment>;

// Prints the three group lists and then the remaining text, so "JASON: [sighs] Fine." reads "L[]
// A[sighs] O[] JASON: Fine.". A refused line prints "none", which stays distinct from an accepted
// line with empty lists.
std::string show(const std::optional<BracketTags>& t) {
    if (!t) return "none";
    auto list = [](const std::vector<std::string>& v) {
        std::string s;
        // Groups are joined by a comma without a space. That keeps two groups, "laughs,sighs",
        // apart from a single group that contains a comma itself, such as "O'Neil, Jean-Luc".
        for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
        return s;
    };
    return "L[" + list(t->leading) + "] A[" + list(t->after_speaker) + "] O[" + list(t->other) + "] " + t->text;
}
// A missing colour prints as "-", so a row can tell a split without colour from one that was given
// the default "#f2f2f2".
std::string show(const std::optional<SpeakerSplit>& s) {
    return s ? s->name + "|" + s->colour.value_or("-") + "|" + std::string(s->rest) : "none";
}
std::string show(const std::optional<LineSpeaker>& s) { return s ? s->name + "|" + std::string(s->rest) : "none"; }
std::string show(const std::optional<LanguageNote>& n) { return n ? n->language + "|" + std::string(n->rest) : "none"; }
// An empty view prints as "" and a missing one as "none", so "nothing left" and "no match" remain
// different answers.
std::string show(const std::optional<std::string_view>& v) { return v ? std::string(*v) : "none"; }
// Each segment gets its own parentheses, which makes the boundaries and blank segments visible: "(
// )" is an unstyled blank and "( ~dim)" a styled one. An empty list prints as "".
std::string show(const std::vector<Segment>& segs) {
    std::string s;
    for (const auto& seg : segs) s += "(" + seg.text + (seg.style ? "~" + *seg.style : "") + ")";
    return s;
}

// The colours an unrecognised name can be given when it brings no colour of its own. It is a set
// because the "CA" check only asks for membership and does not pin the exact colour; the colours
// of recognised names, such as "#7ce38b" for Cal, are not in it.
const std::set<std::string> kPalette = {"#ffa94d", "#6fc3ff", "#c792ea", "#4dd0e1",
                                        "#d4e157", "#ffb38a", "#b39ddb", "#4db6ac"};

TEST(SubtitleSpeakers, EdgeCases) {
    // The two strings sit on either side of the length limit for a bracket group: 40 letters are
    // accepted, 41 make the group plain text.
    const std::string group41(41, 'a');
    const std::string group40(40, 'a');
    // The first run holds exactly "Bae", which lets the compound way read the first part alone as
    // "Bae-Luxe". The tag way reads the same line and runs as plain "Bae", so the pair of rows
    // shows which way is tried first.
    const Runs bae = {{"Bae", "#123456"}, {"ok", "#ffffff"}};
    // The got strings are computed while the array is being built, so every call in the table has
    // run before the first comparison. The label in what is the only thing that identifies a
    // failing row.
    struct Case {
        const char* what;
        std::string got, want;
    } cases[] = {
        {"leading group", show(parse_bracket_speaker("[laughs] Hey.")), "L[laughs] A[] O[] Hey."},
        {"group after a speaker tag", show(parse_bracket_speaker("JASON: [sighs] Fine.")),
         "L[] A[sighs] O[] JASON: Fine."},
        {"no letter", show(parse_bracket_speaker("[1999]")), "none"},
        {"character not allowed", show(parse_bracket_speaker("[a & b]")), "none"},
        {"41 characters", show(parse_bracket_speaker("[" + group41 + "] Hi")), "none"},
        {"40 characters", show(parse_bracket_speaker("[" + group40 + "] Hi")), "L[" + group40 + "] A[] O[] Hi"},
        {"no group", show(parse_bracket_speaker("Hello there")), "none"},

        {"leading and other group",
         show(split_name_prefix({"laughs", "sighs"}, 1, 0, false, {{"Hola", std::nullopt}})),
         "([laughs]~name:#b9b9b9)( )(Hola)( )([sighs]~name:#b9b9b9)"},
        {"no blank unstyled end",
         show(split_name_prefix({"laughs"}, 1, 0, false, {{"Hola", std::nullopt}, {"  ", std::nullopt}})),
         "([laughs]~name:#b9b9b9)( )(Hola)"},

        {"language note", show(speaker_prefix("In Spanish: Vámonos")), "Spanish|Vámonos"},
        {"language by similarity", show(speaker_prefix("In Spansh: Hola")), "Spanish|Hola"},
        {"unknown language kept", show(speaker_prefix("In Klingon: Qapla")), "Klingon|Qapla"},
        {"small first letter", show(speaker_prefix("In spanish: Hola")), "none"},
        {"no letters after the colon", show(speaker_prefix("In Spanish: !")), "none"},
        {"two letters are enough", show(speaker_prefix("In Spanish: ok")), "Spanish|ok"},

        {"tag way needs a run", show(segment_speaker_line("JASON: Hi", {})), "none"},
        {"tag without runs", show(find_line_speaker("JASON: Hi")), "JASON|Hi"},
        {"tag, nothing said", show(segment_speaker_line("JASON: !", {})), "none"},
        {"tag, nothing said, no runs", show(find_line_speaker("JASON: !")), "none"},

        {"compound written apart", show(split_speaker_text("Dre Quan: Yo, what up", {})),
         "Dre'Quan|#f2f2f2|Yo, what up"},
        {"compound first part with its run", show(split_speaker_text("Bae: ok", bae)), "Bae-Luxe|#123456|ok"},
        {"compound, nothing said", show(split_speaker_text("Bae: !", bae)), "none"},
        {"tag way comes first", show(segment_speaker_line("Bae: ok", bae)), "Bae|#123456|ok"},

        {"main character colour", known_speaker_colour("Cal", ""), "#7ce38b"},
        {"default colour gives a palette colour", known_speaker_colour("Officer", "#F2F2F2"), "#b39ddb"},
        {"own colour kept", known_speaker_colour("Officer", "#aabbcc"), "#aabbcc"},

        {"colons before marks", trim_speaker_colon("NAME.:"), "NAME"},
        {"colon kept before a mark", trim_speaker_colon("NAME:."), "NAME:"},

        {"no speaker", show(line_without_speaker("Hello")), "none"},
        {"language note only", show(line_without_speaker("In French: Bonjour")), "Bonjour"},

        {"known name and a comma", std::to_string(starts_with_speaker("Vizor, get in.")), "1"},
        {"no mark after the name", std::to_string(starts_with_speaker("Vizor get in.")), "0"},
        {"speaker tag", std::to_string(starts_with_speaker("VIZOR: Get in.")), "1"},
        {"small first letter", std::to_string(starts_with_speaker("vizor, get in.")), "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // The name is compared without regard to case, and "#F2F2F2" counts as the default colour,
    // hence as no colour, just like an empty string. Both calls must therefore land on the same
    // palette entry.
    EXPECT_EQ(known_speaker_colour("Officer", "#F2F2F2"), known_speaker_colour("officer", ""));
}

// Which list a group joins depends on what stands before it: nothing but groups, a speaker tag, or
// other text. In "[1999] [laughs] ok" the first group has no letter and turns into text, so
// [laughs] is no longer leading and goes to the third list.
TEST(SubtitleSpeakers, BracketGroups) {
    struct Case {
        std::string line, want;
    } cases[] = {
        {"JASON: Hey [laughs]", "L[] A[] O[laughs] JASON: Hey"},
        {"[laughs] [sighs]  Hey   you", "L[laughs,sighs] A[] O[] Hey you"},
        {"Mary Jane: [  sighs ] Fine", "L[] A[sighs] O[] Mary Jane: Fine"},
        {"Hey [laughs", "none"},                              // no closing bracket
        {"[laughs] Hey [sighs", "L[laughs] A[] O[] Hey [sighs"},  // the rest stays as it was
        {"[1999] [laughs] ok", "L[] A[] O[laughs] [1999] ok"},     // a refused group is text
        {"[a [b] c", "none"},                                  // "[" is not allowed inside
        {"[O'Neil, Jean-Luc] hi", "L[O'Neil, Jean-Luc] A[] O[] hi"},
        {"[ ] hi", "none"},
        {"[ríe] hola", "L[ríe] A[] O[] hola"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(parse_bracket_speaker(c.line)), c.want) << c.line;
}

// The first count takes groups for the front of the line, the second takes the next ones for after
// the label, and what is left goes to the end. With {"laughs", "sighs"}, 1 and 0, "laughs" leads
// and "sighs" closes the line.
TEST(SubtitleSpeakers, GroupsPutBack) {
    // The label, a blank and the words are separate segments. A group put after the label must
    // leave one blank on each side of itself, not double the blank that is already here.
    const std::vector<Segment> labelled = {
        {"JASON:", "name:#ffd25a"}, {" ", std::nullopt}, {"Bien.", std::nullopt}};
    // After-speaker groups go between the label and the words when there is a label…
    EXPECT_EQ(show(split_name_prefix({"tose", "suspira"}, 1, 1, true, labelled)),
              "([tose]~name:#b9b9b9)( )(JASON:~name:#ffd25a)( )([suspira]~name:#b9b9b9)( )(Bien.)");
    // …and in front of the line otherwise.
    EXPECT_EQ(show(split_name_prefix({"suspira"}, 0, 1, false, {{"Bien.", std::nullopt}})),
              "([suspira]~name:#b9b9b9)( )(Bien.)");
    // Counts larger than the groups are cut to the groups there are.
    EXPECT_EQ(show(split_name_prefix({"x"}, 3, 3, true, labelled)),
              "([x]~name:#b9b9b9)( )(JASON:~name:#ffd25a)( )(Bien.)");
    EXPECT_EQ(show(split_name_prefix({}, 0, 0, false, {})), "");
    // A styled blank segment at the end stays.
    EXPECT_EQ(show(split_name_prefix({}, 0, 0, false, {{"a", std::nullopt}, {" ", "dim"}})), "(a)( ~dim)");
}

// Three ways are tried in order: a tag in the text, a run with a known name, then a compound name.
// The colour shows which one answered: for "Dre Quan yo" the run way gives "-", where the compound
// way would fill in "#f2f2f2". A tag that no run matches, as in "JASON: Hi" with only a "Hi" run,
// ends in "none".
TEST(SubtitleSpeakers, SpeakerFromColourRuns) {
    struct Case {
        const char* line;
        Runs runs;
        const char* want;
    } cases[] = {
        // No tag: a run with a known name at the start of the line, then a mark or a space.
        {"Vizor, get in.", {{"Vizor,", "#ff5c5c"}, {"get in.", "#ffffff"}}, "Vizor|#ff5c5c|get in."},
        {"Abe… hold on", {{"Abe…", std::nullopt}, {"hold on", std::nullopt}}, "Abe|-|hold on"},
        {"Dre’Quan, move!", {{"Dre’Quan", "#c0ffee"}}, "Dre'Quan|#c0ffee|move!"},
        {"DREQUAN, move!", {{"DREQUAN", "#c0ffee"}}, "Dre'Quan|#c0ffee|move!"},
        // The name must end at a mark or a space; otherwise the compound way decides.
        {"Vizorx get in", {{"Vizor", "#ff5c5c"}}, "none"},
        // Only the first run with a name is tried.
        {"Abe, ok", {{"Nobody", "#111111"}, {"Abe", "#222222"}}, "Abe|#222222|ok"},
        {"Abe.", {{"Abe", "#222222"}}, "none"},
        // Tag way: a run that starts with the tag, the name, or holds the name's first words.
        {"JASON: Let's go", {{"JASON:", "#ffd25a"}, {"Let's go", std::nullopt}}, "JASON|#ffd25a|Let's go"},
        {"Mary Jane: Hi", {{"Mary", "#111111"}, {"Jane: Hi", "#222222"}}, "Mary Jane|#111111|Hi"},
        {"Mary Jane: Hi", {{"Hi", "#333333"}, {"Mary Jane", "#444444"}}, "Mary Jane|#444444|Hi"},
        {"CAPTAIN - PRICE: Move!", {{"CAPTAIN - PRICE:", "#555555"}}, "CAPTAIN-PRICE|#555555|Move!"},
        {"Dre Quan: Yo", {{"Dre Quan:", "#666666"}}, "Dre'Quan|#666666|Yo"},
        {"JASON: Hi", {{"Hi", "#333333"}}, "none"},
        // The compound way takes the colour of a run that names it.
        {"DRE QUAN yo man", {{"dre", "#777777"}}, "Dre'Quan|#777777|yo man"},
        {"Dre Quan yo", {{"Dre Quan", std::nullopt}}, "Dre'Quan|-|yo"},  // the run way keeps a run without colour
    };
    for (const auto& c : cases) EXPECT_EQ(show(segment_speaker_line(c.line, c.runs)), c.want) << c.line;

    // A rest is a view into the caller's line.
    const std::string line = "Dre’Quan, move!";
    // The runs are temporaries that die at the end of this statement, so the rest may only point
    // into line, which is a named local for that reason. Comparing addresses proves this where
    // equal text would not. The offset is in bytes: the typographic apostrophe takes three in
    // UTF-8, which puts "move" at 12.
    auto split = segment_speaker_line(line, {{"Dre’Quan", "#c0ffee"}});
    // Must stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(split);
    EXPECT_EQ(split->rest.data(), line.data() + line.find("move"));
}

// Spaced, joined and differently cased spellings all come out as the one listed form. The runs
// then supply only the colour, except for a first part standing alone, where a matching run is
// also needed to accept the name at all.
TEST(SubtitleSpeakers, CompoundNames) {
    struct Case {
        const char* line;
        Runs runs;
        const char* want;
    } cases[] = {
        {"DREQUAN: yo", {}, "Dre'Quan|#f2f2f2|yo"},
        {"drequan; yo", {}, "Dre'Quan|#f2f2f2|yo"},
        {"Dre Quan… yo", {{"DRE’QUAN", "#010101"}}, "Dre'Quan|#010101|yo"},
        {"Dre Quan yo", {{"DRE-QUAN", "#010101"}}, "Dre'Quan|#f2f2f2|yo"},  // another spelling: no colour
        {"Bae Luxe, ok", {{"bae luxe", "#020202"}}, "Bae-Luxe|#020202|ok"},
        {"BaeLuxe ok", {{"Luxe", "#030303"}}, "Bae-Luxe|#030303|ok"},
        // The first part alone needs a run that holds exactly it.
        {"Bae ok", {}, "none"},
        {"Bae ok", {{"Bae.", "#040404"}}, "Bae-Luxe|#f2f2f2|ok"},  // covers, but only the bare text colours
        {"Dre ok", {{"Dre", "#050505"}}, "Dre'Quan|#050505|ok"},
        {"Dre ok", {{"Quan", "#050505"}}, "none"},
        {"", {}, "none"},
        {"Hello there", {}, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(split_speaker_text(c.line, c.runs)), c.want) << c.line;

    EXPECT_EQ(speaker_words("Dre Quan"), "Dre'Quan");
    EXPECT_EQ(speaker_words("DREQUAN"), "Dre'Quan");
    // The hyphen is accepted here, although a run spelled "DRE-QUAN" above lends no colour to the
    // same name. The two comparisons differ in strictness.
    EXPECT_EQ(speaker_words("dre-quan"), "Dre'Quan");
    // A first part alone stays as it is, because there are no runs here to confirm the longer
    // name.
    EXPECT_EQ(speaker_words("Bae"), "Bae");
    EXPECT_EQ(speaker_words(""), "");
}

TEST(SubtitleSpeakers, LineSpeakerAndRest) {
    EXPECT_EQ(show(find_line_speaker("In Spanish: Hola amigo")), "none");  // a language, not a speaker
    EXPECT_EQ(show(find_line_speaker("Mary Jane:   Hi")), "Mary Jane|Hi");
    EXPECT_EQ(show(find_line_speaker("DRE QUAN: Yo")), "Dre'Quan|Yo");
    EXPECT_EQ(show(find_line_speaker("No tag here")), "none");

    // Two layers come off in turn, first the speaker tag and then the language note behind it.
    EXPECT_EQ(show(line_without_speaker("JASON: In Spanish: Hola amigo")), "Hola amigo");
    EXPECT_EQ(show(line_without_speaker("DREQUAN yo what up")), "yo what up");
    EXPECT_EQ(show(line_without_speaker("In Spanish: !")), "!");  // read as a tag when no note fits

    // Groups before and after the tag go together with it. The result is a plain string, so a line
    // without a tag comes back as text, and a line that was only a group becomes empty.
    EXPECT_EQ(strip_speaker_tag("[laughs] JASON: Hey there"), "Hey there");
    EXPECT_EQ(strip_speaker_tag("JASON: [sighs]  Fine."), "Fine.");
    EXPECT_EQ(strip_speaker_tag("Hello [1999]"), "Hello [1999]");
    EXPECT_EQ(strip_speaker_tag("[laughs]"), "");

    // The language may have one or two words of letters and comes back in its listed spelling, so
    // "SPANISH" gives "Spanish". "In" needs its capital and the colon is required.
    EXPECT_EQ(show(speaker_prefix("In Haitian Creole: Bonjou")), "Haitian Creole|Bonjou");
    EXPECT_EQ(show(speaker_prefix("In SPANISH: Hola")), "Spanish|Hola");
    EXPECT_EQ(show(speaker_prefix("In Old High German: Hallo")), "none");  // three words
    EXPECT_EQ(show(speaker_prefix("In Spanish Hola")), "none");
    EXPECT_EQ(show(speaker_prefix("in Spanish: Hola")), "none");
    EXPECT_EQ(show(speaker_prefix("In Span1sh: Hola")), "none");
}

TEST(SubtitleSpeakers, RolesColoursAndLabels) {
    EXPECT_TRUE(is_speaker_role("COP 2"));
    EXPECT_TRUE(is_speaker_role("Security guard"));
    EXPECT_TRUE(is_speaker_role("Security chief"));  // first word is a role
    // Begins with the letters of "guard" but is refused, so a shared beginning does not make a
    // word a role.
    EXPECT_FALSE(is_speaker_role("Guardian"));
    EXPECT_FALSE(is_speaker_role(""));

    // A recognised name overrides the colour passed in, as "VIZOR" with "#000000" shows, and may
    // be off by one letter, as in "JASN". "BRAIN" is not recognised and keeps its own colour. The
    // emoji is two UTF-16 units, D83D DE00, so a hash over whole code points would see different
    // input.
    struct Case {
        const char* name;
        const char* colour;
        const char* want;
    } colours[] = {
        {" jason ", "", "#ffd25a"}, {"VIZOR", "#000000", "#ff5c5c"}, {"CALL", "", "#7ce38b"},
        {"JASN", "#123456", "#ffd25a"}, {"BRIANN", "", "#ff7eb6"}, {"BRAIN", "#abcdef", "#abcdef"},
        // Hashes run over UTF-16 code units of the upper-cased name.
        {"élise", "", "#ffa94d"}, {"😀x", "", "#ffb38a"},
    };
    for (const auto& c : colours) EXPECT_EQ(known_speaker_colour(c.name, c.colour), c.want) << c.name;
    // "CA" is one letter short of "CAL", yet must not get that character's colour.
    EXPECT_TRUE(kPalette.count(known_speaker_colour("CA", "")));  // too short for the one-slip match
    EXPECT_EQ(known_speaker_colour("CA", ""), known_speaker_colour("ca", "#f2f2f2"));
    EXPECT_EQ(default_speaker_colour(), "#f2f2f2");

    const std::vector<Segment> words = {{"¡Vamos!", std::nullopt}};
    // The label gets its colon and its "name:" style here, and the blank after it is a segment of
    // its own. The parts form below has neither colon nor style and keeps the space inside the
    // name's segment.
    EXPECT_EQ(show(speaker_label("جيسون", "#ffd25a", words)), "(جيسون:~name:#ffd25a)( )(¡Vamos!)");
    EXPECT_EQ(show(speaker_parts("  Jason ", words)), "(Jason )(¡Vamos!)");
    // The tag is compared after its spacing is tidied, so "JEAN - LUC:" matches "JEAN-LUC". Only
    // the tag is cut from the first segment, which keeps its style, and the empty segment
    // disappears.
    EXPECT_EQ(show(format_speaker_label({{"JEAN - LUC: Bonjour", "#111111"}, {"", "#222222"}, {"toi", std::nullopt}},
                                        "JEAN-LUC")),
              "(Bonjour~#111111)(toi)");
    // A segment used up entirely by the tag is dropped, while trailing blanks in the words stay.
    EXPECT_EQ(show(format_speaker_label({{"CAL:", "#111111"}, {"go  ", "#222222"}}, "CAL")), "(go  ~#222222)");
}

// Either a speaker tag or a known name with a mark after it is enough. "Nobody, hey" has the mark
// but no known name, "Vizor" has the name but no mark, and "Mary Jane: Hi" passes as a tag.
TEST(SubtitleSpeakers, StartsWithSpeaker) {
    struct Case {
        const char* text;
        bool want;
    } cases[] = {
        {"Abe; wait", true},   {"Franklyn, hey", true}, {"Dre’Quan, go", true}, {"Vizor?", true},
        {"Vizor\u2022 go", true}, {"Nobody, hey", false}, {"Vizor", false},     {", hey", false},
        {"", false},           {"Mary Jane: Hi", true}, {"Élise, hi", false},
    };
    for (const auto& c : cases) EXPECT_EQ(starts_with_speaker(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace quorin
