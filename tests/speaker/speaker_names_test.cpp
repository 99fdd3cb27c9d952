/*
 * Checks how a speaker's name is turned into the form shown for a target language, and pins the
 * tables behind it. For Arabic a name is tried against known characters, the dictionary, roles and
 * an offered translation before it is transliterated; Persian and Urdu use fewer of these steps,
 * and other targets keep the name with its punctuation normalised. The tests go from whole results
 * to the single steps, then to the parser on a small text, and last to the built-in tables. Those
 * tables also have to agree with each other, because an earlier step hides what a later one would
 * say.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/base/unicode.h"
#include "core/speaker/speaker_names.h"

namespace quorin {
namespace {

// Lets optional results share one string column with plain ones. An empty text that is present
// shows as "", so it stays distinct from "none".
std::string show(const std::optional<std::string>& v) { return v ? *v : "none"; }

TEST(SpeakerNames, EdgeCases) {
    // `got` is filled in while the array is built, so all the calls have run before the first
    // comparison. "Franklyn" differs from "Franklin" in one of 8 letters, a similarity of 0.875,
    // and is taken as that character. "Lucya" is too short for that step and is transliterated;
    // that it ends up spelled like the Arabic for "Vizor" is no match with that character.
    struct Case {
        const char* what;
        std::string got, want;
    } cases[] = {
        {"de keeps the name, apostrophe normalised", speaker_name_in_language("de", "Dre’Quan"), "Dre'Quan"},
        {"ar known character by lower-case key", speaker_name_in_language("ar", "VIZOR"), "لوسيا"},
        {"ar one letter off, similar enough", speaker_name_in_language("ar", "Franklyn"), "فرانكلين"},
        {"ar too short for similarity, transliterated", speaker_name_in_language("ar", "Lucya"), "لوسيا"},
        {"ar dictionary", speaker_name_in_language("ar", "Abe"), "آيب"},
        {"ar role and character", speaker_name_in_language("ar", "Officer Vizor"), "الضابط لوسيا"},
        {"ar role after 'the'", speaker_name_in_language("ar", "The Cop"), "الشرطي"},
        {"ar numbered role", speaker_name_in_language("ar", "Cop 2"), "الشرطي 2"},
        {"fa own spelling", speaker_name_in_language("fa", "Mandy"), "مندی"},
        {"fa Arabic spelling in Persian letters", speaker_name_in_language("fa", "Mike"), "مایک"},
        {"ur translation without its exclamation mark", speaker_name_in_language("ur", "Tony", "ٹونی!"), "ٹونی"},
        {"ur translation with a question mark inside", speaker_name_in_language("ur", "Tony", "ٹو?نی"), "توني"},
        {"ur translation two words longer", speaker_name_in_language("ur", "Tony", "ٹونی بھائی جان"), "توني"},
        {"language tag needs the table's spelling", show(arabic_language_tag("ar", "spanish")), "none"},
        {"language tag only for ar", show(arabic_language_tag("fa", "Spanish")), "none"},
        {"language tag", show(arabic_language_tag("ar", "Spanish")), "بالإسبانية:"},
        {"sound cue with its mark", show(arabic_trim_tail("ar", "Laughs!")), "يضحك"},
        {"sound cue with more words", show(arabic_trim_tail("ar", "laughs loudly")), "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // The compound names come out of the same built-in dictionary text, in the spelling shown to
    // the user and not as lower-case keys. A new compound name there has to be added here.
    const std::vector<CompoundName> expected = {{"Bae-Luxe", "Bae", "Luxe"}, {"Dre'Quan", "Dre", "Quan"}};
    EXPECT_EQ(compound_speaker_names(), expected);
}

TEST(SpeakerNames, ResolutionPerTarget) {
    // A null `translation` means that none was offered. The Arabic rows show the order of the
    // steps: "ZARIA" is a known name, so the translation offered with it is ignored, while "Zed"
    // is in no table and takes its translation once blanks and the closing comma are gone. A mark
    // inside the translation, as in the next row, makes it a sentence and it is refused. After a
    // role, the rest is resolved as a name of its own, so "Officer Real Dimez" uses that
    // character's spelling.
    struct Case {
        const char* target;
        const char* name;
        std::optional<std::string_view> translation;
        const char* want;
    } cases[] = {
        // Other targets: the name as read, punctuation normalised; a translation is ignored.
        {"de", "Officer Vizor", "Offizier", "Officer Vizor"},
        {"en", "Jean\u2013Luc", std::nullopt, "Jean-Luc"},
        {"es", "VIZOR", "Vizora", "VIZOR"},
        // Arabic: known characters, then the dictionary, then roles, then the translation.
        {"ar", "dre quan", std::nullopt, "دريكوان"},
        {"ar", "ZARIA", "غير ذلك", "زاريا"},
        {"ar", "Guard 2", std::nullopt, "الحارس 2"},
        {"ar", "Officer Real Dimez", std::nullopt, "الضابط ريال دايمز"},
        {"ar", "Officer Bae-Luxe", std::nullopt, "الضابط بي-لوكس"},
        {"ar", "Officer Jean-Luc", std::nullopt, "الضابط جين-لوك"},
        {"ar", "Officer John Smith", std::nullopt, "الضابط جوهنسميث"},  // rest not cut at spaces
        {"ar", "Zed", "  زد،  ", "زد"},
        {"ar", "Zed", "زد. جيد", "زيد"},  // a sentence, not a name: transliterated
        {"ar", "The Zed", std::nullopt, "زيد"},
        {"ar", "Jean-Luc Picard", std::nullopt, "جين-لوك بيكارد"},
        {"ar", "Vizor Jones", std::nullopt, "لوسيا جونيس"},
        // Persian: roles and the dictionary are Arabic only; Arabic letters become Persian.
        {"fa", " cal ", std::nullopt, "کال"},
        {"fa", "Franklin", std::nullopt, "فرانکلین"},
        {"fa", "Abe", std::nullopt, "اب"},  // the dictionary is for ar
        {"fa", "Musa", "موسى", "موسی"},
        {"fa", "Cop", "پلیس", "پلیس"},
        // Urdu: a translation of at most one word more is taken.
        {"ur", "Tony", "ٹونی بھائی", "ٹونی بھائی"},
        {"ur", "Tony", "  ٹونی؟ ", "ٹونی"},
        {"ur", "Tony", "!!", "توني"},
        {"ur", "Cop 2", std::nullopt, "كوب 2"},
        {"ur", "جيسون", std::nullopt, "جيسون"},
        {"ur", "Bryan", std::nullopt, "بريان"},
    };
    // The target and the name are printed on failure, since the same name appears in several rows
    // with different translations.
    for (const auto& c : cases)
        EXPECT_EQ(speaker_name_in_language(c.target, c.name, c.translation), c.want) << c.target << " " << c.name;
}

TEST(SpeakerNames, RolesAndCharacters) {
    // Letter case and a leading "the" do not matter for a role.
    EXPECT_EQ(show(resolve_character_name("the officer")), "الضابط");
    EXPECT_EQ(show(resolve_character_name("Police Officer")), "ضابط الشرطة");
    EXPECT_EQ(show(resolve_character_name("Security Guard 3")), "حارس الأمن 3");
    // A number is carried over only behind a role. "Jason" is a character, so "Jason 2" is not
    // resolved here.
    EXPECT_EQ(show(resolve_character_name("Jason 2")), "none");
    EXPECT_EQ(show(resolve_character_name("Nobody")), "none");
    // "2b" is not a number, so it is not kept as one: the digit is gone and the letter is
    // transliterated.
    EXPECT_EQ(show(resolve_character_name("Cop 2b")), "الشرطي ب");

    EXPECT_EQ(show(known_character_name("franklin")), "فرانكلين");
    // One letter too many out of 8 gives 1 - 1/8 = 0.875, which is similar enough.
    EXPECT_EQ(show(known_character_name("michaell")), "مايكل");
    EXPECT_EQ(show(known_character_name("jasonn")), "none");  // 6 letters: no similarity step
    // As long as "franklin", but the last three letters differ: 1 - 3/8 = 0.625, too little to
    // count as the same name.
    EXPECT_EQ(show(known_character_name("frankxyz")), "none");
    EXPECT_EQ(show(known_character_name("real-dimez")), "ريال دايمز");  // letters match

    // A name counts when it matches after its apostrophe and letter case are normalised, or when
    // it is close enough to a known character. An empty name never counts.
    EXPECT_TRUE(is_speaker_name("Dre’Quan"));
    EXPECT_TRUE(is_speaker_name("ABE"));
    EXPECT_TRUE(is_speaker_name("Franklyn"));
    EXPECT_FALSE(is_speaker_name("Nobody"));
    EXPECT_FALSE(is_speaker_name(""));
}

TEST(SpeakerNames, PunctuationAndSimilarity) {
    // Each apostrophe-like mark becomes one plain apostrophe and each kind of dash one plain
    // hyphen, so the number of characters stays the same.
    EXPECT_EQ(normalize_name_punctuation("`´ʼ‘’'"), "''''''");
    EXPECT_EQ(normalize_name_punctuation("‐‑‒–—−﹣－-"), "---------");
    // Double quotes are not apostrophes and stay as they are. The byte 0xff is not valid UTF-8 and
    // has to pass through unchanged, neither dropped nor replaced.
    EXPECT_EQ(normalize_name_punctuation("جيسون “x” \xff"), "جيسون “x” \xff");

    // Similarity is one minus the edit distance over the longer length, with letter case ignored.
    // "spansh" lacks one of 7 letters, which gives 6/7.
    EXPECT_DOUBLE_EQ(name_similarity("Spanish", "spansh"), 1.0 - 1.0 / 7.0);
    // Two empty names have a longer length of zero, so this case needs an answer of its own
    // instead of a division; they count as equal.
    EXPECT_DOUBLE_EQ(name_similarity("", ""), 1.0);
    EXPECT_DOUBLE_EQ(name_similarity("abc", ""), 0.0);
    // One of four letters is missing: 1 - 1/4.
    EXPECT_DOUBLE_EQ(name_similarity("سلام", "سلم"), 0.75);  // characters, not bytes
}

TEST(SpeakerNames, LanguagesAndSoundCues) {
    // The tag ends in its colon, ready to be put in front of a line. A language outside the table
    // gives no tag rather than a transliterated one.
    EXPECT_EQ(show(arabic_language_tag("ar", "Haitian Creole")), "بالكريولية الهايتية:");
    EXPECT_EQ(show(arabic_language_tag("ar", "Klingon")), "none");
    // Blanks around the cue, its letter case and any run of closing marks are removed before the
    // lookup. What is left has to be a whole entry; a cue that only begins like one is not found.
    EXPECT_EQ(show(arabic_trim_tail("ar", "  Clears throat.  ")), "يتنحنح");
    EXPECT_EQ(show(arabic_trim_tail("ar", "GUNSHOTS!?")), "إطلاق نار");
    EXPECT_EQ(show(arabic_trim_tail("ar", "muffled")), "مكتوم");
    // The cues are Arabic texts, so another target gets nothing even for a cue in the table.
    EXPECT_EQ(show(arabic_trim_tail("fa", "laughs")), "none");
    EXPECT_EQ(show(arabic_trim_tail("ar", "")), "none");
}

// The rules of the name text, on a text of our own.
TEST(SpeakerNames, NameTextParsing) {
    // Each row tests one rule. A row counts only if it has a tab with text on both sides, which
    // also rules out the comment. The first tab splits it, so a second one stays in the value.
    // Blanks and the carriage return are trimmed, and the last row counts without a line end.
    const std::string text =
        "# a comment without a tab\r\n"
        "Abe\tآيب\r\n"
        "  Big Mike \t بيغ مايك \r\n"
        "\tno key\r\n"
        "No value\t \r\n"
        "SAL\tسال\r\n"
        "Sal\tسال 2\r\n"
        "Two\ttabs\there\r\n"
        "Bae-Luxe\tx\r\n"
        "Hostage-taker\tx\r\n"
        "J-Wang\tx\r\n"
        "Jaso'n\tx\r\n"
        "Dre'Quan\tx\r\n"
        "Mary Ann-Lee\tx\r\n"
        "O'Neil-Smith\tx\r\n"
        "Jean-Luc-Paul\tx\r\n"
        "AB-CD\tx";  // no line end at all

    // Keys are lowered while parsing, so "SAL" and "Sal" meet in one entry and the later row wins.
    const auto names = parse_speaker_names(text);
    const std::unordered_map<std::string, std::string> expected = {
        {"abe", "آيب"},        {"big mike", "بيغ مايك"},    {"sal", "سال 2"},   {"two", "tabs\there"},
        {"bae-luxe", "x"},     {"hostage-taker", "x"},      {"j-wang", "x"},    {"jaso'n", "x"},
        {"dre'quan", "x"},     {"mary ann-lee", "x"},       {"o'neil-smith", "x"}, {"jean-luc-paul", "x"},
        {"ab-cd", "x"},
    };
    EXPECT_EQ(names, expected);

    // The compound list is stricter than the map. It leaves out "Hostage-taker" because its second
    // part starts in lower case, "J-Wang" because its first part is a single letter, "Mary
    // Ann-Lee" because of the space and "Jean-Luc-Paul" because of the second hyphen. The kept
    // names have their original case and the order of the text.
    const std::vector<CompoundName> compounds = {
        {"Bae-Luxe", "Bae", "Luxe"}, {"Dre'Quan", "Dre", "Quan"}, {"AB-CD", "AB", "CD"}};
    EXPECT_EQ(parse_compound_names(text), compounds);

    EXPECT_FALSE(compound_split("Mary Ann-Lee"));
    EXPECT_FALSE(compound_split("Plain"));
    // Splitting alone is looser than the list: it cuts at the first apostrophe or hyphen and
    // leaves a later one in the second part. That is why this name can be split although it is not
    // listed as a compound.
    auto split = compound_split("O'Neil-Smith");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->first, "O");
    EXPECT_EQ(split->second, "Neil-Smith");

    // A text without rows gives empty tables, not an error.
    EXPECT_TRUE(parse_speaker_names("").empty());
    EXPECT_TRUE(parse_compound_names("\n\n").empty());
}

// The built-in tables: the rows the product fixes, and texts that are Arabic and agree.
TEST(SpeakerNames, BuiltInTables) {
    const auto& dictionary = speaker_names_dictionary();
    const std::pair<const char*, const char*> fixed_names[] = {
        {"abe", "آيب"},         {"all", "الجميع"},          {"andre ye", "أندريه يي"}, {"bae-luxe", "بي-لوكس"},
        {"dre'quan", "دريكوان"}, {"zaria", "زاريا"},        {"sal", "سال"},
    };
    for (const auto& [key, arabic] : fixed_names) EXPECT_EQ(show(dictionary_speaker_name(key)), arabic) << key;
    // This lookup does not lower its argument, so callers have to. `is_speaker_name` does it for
    // them, which is why "ABE" counts as a name there.
    EXPECT_EQ(show(dictionary_speaker_name("Abe")), "none");  // keys are lower case

    // The full list in table order, compared as a vector: adding, removing or moving a role in the
    // table fails the test until this list follows.
    const std::vector<std::string> roles = {
        "cop", "cops", "police", "police officer", "officer", "deputy", "sheriff", "trooper", "detective",
        "sergeant", "captain", "agent", "soldier", "guard", "prison guard", "security guard", "security",
        "bouncer", "dispatch", "dispatcher", "operator", "pilot", "driver", "cashier", "clerk", "teller",
        "bank teller", "bartender", "waiter", "waitress", "customer", "shopkeeper", "owner", "manager", "boss",
        "worker", "mechanic", "attendant", "salesman", "dealer", "doctor", "nurse", "paramedic", "reporter",
        "news anchor", "anchor", "announcer", "host", "radio host", "dj", "caller", "voice", "man", "woman",
        "guy", "girl", "boy", "kid", "old man", "old woman", "homeless man", "pedestrian", "passerby", "local",
        "neighbor", "neighbour", "tourist", "stranger", "hostage", "inmate", "prisoner", "thug", "goon",
        "gangster", "gang member", "biker", "crowd", "everyone", "all"};
    std::vector<std::string> role_keys;
    for (const auto& [en, ar] : speaker_roles()) role_keys.push_back(en);
    EXPECT_EQ(role_keys, roles);
    // A sample of the Arabic texts. Several English words may share one, as "neighbor" and
    // "neighbour" do.
    const std::pair<const char*, const char*> fixed_roles[] = {
        {"cop", "الشرطي"},           {"cops", "الشرطة"},          {"police", "الشرطة"},
        {"police officer", "ضابط الشرطة"}, {"officer", "الضابط"},  {"deputy", "نائب الشريف"},
        {"trooper", "شرطي الولاية"}, {"dispatch", "مركز البلاغات"}, {"dispatcher", "مركز البلاغات"},
        {"operator", "عامل الهاتف"}, {"bartender", "النادل"},     {"waiter", "النادل"},
        {"waitress", "النادلة"},     {"dj", "منسّق الأغاني"},     {"man", "الرجل"},
        {"guy", "الرجل"},            {"old man", "العجوز"},       {"old woman", "العجوز"},
        {"pedestrian", "أحد المارة"}, {"passerby", "أحد المارة"}, {"neighbor", "الجار"},
        {"neighbour", "الجار"},      {"gang member", "عضو العصابة"}, {"everyone", "الجميع"},
        {"all", "الجميع"},
    };
    // Goes through the resolver and not straight to the table, so the lookup of each role is
    // tested along with its text.
    for (const auto& [role, arabic] : fixed_roles) EXPECT_EQ(show(resolve_character_name(role)), arabic) << role;

    // As with the roles, both the set of cues and their order are fixed. The keys are lower case
    // and have no closing marks, the form that `arabic_trim_tail` reduces its input to.
    const std::vector<std::string> cues = {
        "laughs", "laughing", "laughter", "chuckles", "chuckling", "giggles", "sigh", "sighs", "gasp", "gasps",
        "groans", "groaning", "grunts", "grunting", "screams", "screaming", "shouts", "shouting", "yells",
        "coughs", "coughing", "cries", "crying", "sobbing", "panting", "whispers", "whispering", "scoffs",
        "sniffs", "clears throat", "exhales", "inhales", "mumbles", "mumbling", "whistles", "rattling",
        "music playing", "music", "phone ringing", "phone buzzing", "phone vibrates", "siren wailing",
        "sirens wailing", "sirens", "alarm blaring", "gunshot", "gunshots", "gunfire", "explosion",
        "engine revving", "tires screeching", "tyres screeching", "door opens", "door closes", "knocking",
        "footsteps", "crowd cheering", "cheering", "applause", "dog barking", "beeping", "static",
        "indistinct chatter", "indistinct", "slap", "thud", "crash", "muffled"};
    std::vector<std::string> cue_keys;
    for (const auto& [en, ar] : sound_cues()) cue_keys.push_back(en);
    EXPECT_EQ(cue_keys, cues);
    const std::pair<const char*, const char*> fixed_cues[] = {
        {"laughs", "يضحك"},           {"laughing", "يضحك"},         {"laughter", "ضحك"},
        {"chuckles", "يضحك بخفة"},    {"screaming", "صراخ"},        {"clears throat", "يتنحنح"},
        {"music playing", "موسيقى"},  {"music", "موسيقى"},          {"phone ringing", "رنين الهاتف"},
        {"gunshot", "إطلاق نار"},     {"gunshots", "إطلاق نار"},    {"gunfire", "إطلاق نار"},
        {"door opens", "يُفتح الباب"}, {"indistinct chatter", "أحاديث غير واضحة"}, {"muffled", "مكتوم"},
    };
    for (const auto& [cue, arabic] : fixed_cues) EXPECT_EQ(show(arabic_trim_tail("ar", cue)), arabic) << cue;

    // Every text we show is Arabic script (with its marks), spaces, hyphens and digits.
    auto is_arabic_text = [](const std::string& s) {
        // An empty text would pass the loop below without a single check, so it is refused first.
        if (s.empty()) return false;
        // The text is decoded so that whole characters are checked, not bytes. The range 0x064B to
        // 0x0652 holds the Arabic vowel marks, which are allowed next to the letters.
        for (char32_t c : to_u32(s))
            if (!is_arabic_script(c) && !(c >= 0x064B && c <= 0x0652) && c != U' ' && c != U'-') return false;
        return true;
    };
    for (const auto& [en, ar] : dictionary) EXPECT_TRUE(is_arabic_text(ar)) << en;
    for (const auto& [en, ar] : speaker_roles()) EXPECT_TRUE(is_arabic_text(ar)) << en;
    for (const auto& [en, ar] : sound_cues()) EXPECT_TRUE(is_arabic_text(ar)) << en;

    // A name that is also a role reads the same either way, and no dictionary name is hidden
    // behind a different spelling of a main character.
    for (const auto& [en, ar] : speaker_roles()) {
        // "all" is such a case: it stands in both tables, and both say "الجميع". The dictionary is
        // asked before the roles, so a different text there would silently replace the role's.
        if (auto entry = dictionary_speaker_name(en)) {
            EXPECT_EQ(*entry, ar) << en;
        }
    }
    for (const auto& [key, ar] : dictionary) {
        // Known characters come before the dictionary and also match by similarity, so a
        // dictionary name close to a character's is answered with the character's spelling. If the
        // two differed, the dictionary's text would never be shown.
        if (auto known = known_character_name(key)) {
            EXPECT_EQ(*known, ar) << key;
        }
        // A key with a capital letter could not be found, because names are lowered before they
        // are looked up.
        EXPECT_EQ(key, to_lower(key));
    }
    // Role words of one line and spoken languages are unique keys.
    std::set<std::string> unique_roles(role_keys.begin(), role_keys.end());
    // A set drops repeated entries, so equal sizes mean that no role is listed twice.
    EXPECT_EQ(unique_roles.size(), role_keys.size());
}

}  // namespace
}  // namespace quorin
