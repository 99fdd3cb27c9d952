// The game's word tables: the active key, and the exact and fuzzy look-ups.
#include <gtest/gtest.h>

#include "core/screens/word_tables.h"

namespace quorin {
namespace {

// Pins down which table entry a read word finds, and that stored tables answer only while their
// game and language are the active key. Most look-up cases go through Tables, which stores and
// activates gta6/fa in a private object; one test near the end uses the process-wide functions
// instead and sets its own tables and key first. Entries made by words() carry their own word in
// guillemets as translation, so a result shows which entry it came from.
std::vector<LayoutWord> words(std::initializer_list<const char*> list) {
    std::vector<LayoutWord> out;
    for (const char* w : list) out.push_back({w, std::string("«") + w + "»"});
    return out;
}

// Tables for gta6/fa with the key active.
struct Tables {
    explicit Tables(std::vector<LayoutWord> menu, std::vector<LayoutWord> buttons = {},
                    std::vector<LayoutWord> tabs = {}) {
        // Either order works: the tests also replace tables while their key is already active, and
        // the new ones answer at once.
        t.set_tables("gta6", "fa", std::move(menu), std::move(buttons), std::move(tabs));
        t.set_active_key("gta6", "fa");
    }
    LayoutWordTables t;
};

TEST(WordTables, AnswerOnlyForTheActiveKey) {
    LayoutWordTables t;
    EXPECT_EQ(t.active_key_part(), "");
    t.set_tables("gta6", "fa", words({"Map"}), words({"Back"}), words({"Brief"}));
    // The game agrees and only the language differs, which is enough to silence each look-up. The
    // stored tables are kept and answer again once "fa" becomes active.
    t.set_active_key("gta6", "ar");
    EXPECT_FALSE(t.find_menu_word("Map"));
    EXPECT_FALSE(t.find_menu_word_similar("Map"));
    EXPECT_FALSE(t.find_button_word("Back"));
    for (int which : {0, 1, 2}) EXPECT_TRUE(t.table(which).empty());
    EXPECT_EQ(t.active_key_part(), "ar");

    t.set_active_key("gta6", "fa");
    EXPECT_EQ(t.find_menu_word("Map"), (LayoutWord{"Map", "«Map»"}));
    EXPECT_EQ(t.find_button_word("Back"), "«Back»");
    EXPECT_EQ(t.table(kTabWords), words({"Brief"}));
    EXPECT_EQ(t.table(kButtonWords), words({"Back"}));
    // Numbers outside the three tables give an empty list instead of failing.
    EXPECT_TRUE(t.table(3).empty() && t.table(-1).empty());

    // Storing replaces all three lists; nothing of the old ones stays behind when the new ones are
    // empty.
    t.set_tables("gta6", "fa", {}, {}, {});
    EXPECT_FALSE(t.find_menu_word("Map"));
    EXPECT_FALSE(t.find_button_word("Back"));
    EXPECT_TRUE(t.table(kMenuWords).empty());
}

TEST(WordTables, FreshTablesMatchTheFreshKey) {
    LayoutWordTables t;
    EXPECT_TRUE(t.table(kMenuWords).empty());
    // The key check passes here because both keys are empty, so it is the missing entry that must
    // give no answer.
    EXPECT_FALSE(t.find_button_word("")) << "empty tables under two empty keys";
    t.set_active_key("", "");
    EXPECT_EQ(t.active_key_part(), "");
}

TEST(WordTables, ActiveKeyPart) {
    struct Case {
        const char* game;
        const char* language;
        const char* part;
    };
    // The game "a/b" contains a slash: cutting "a/b/ar" at the first one would give "b/ar", but
    // the part must be the language alone.
    const std::vector<Case> cases = {{"gta6", "fa", "fa"}, {"gta6", "", ""}, {"a/b", "ar", "ar"}, {"", "fr", "fr"}};
    LayoutWordTables t;
    for (const Case& c : cases) {
        t.set_active_key(c.game, c.language);
        EXPECT_EQ(t.active_key_part(), c.part) << c.game << "/" << c.language;
    }
}

TEST(WordTables, ButtonWords) {
    // Entries are compared by their letters without case. "Select" and "SELECT!" therefore collide
    // and the first wins, while "123" has no letters left and becomes the entry for an empty
    // reading.
    Tables tables({}, {{"Select", "انتخاب"}, {"SELECT!", "دوم"}, {"Zoom In", "بزرگ‌نمایی"}, {"123", "بی‌حرف"}});
    const LayoutWordTables& t = tables.t;
    struct Case {
        const char* read;
        std::optional<std::string> translation;
    };
    // Digits, spaces and punctuation drop out of the reading, so "  S-E-L-E-C-T 2" becomes
    // "select". The whole word must agree: "Zoom" does not find "Zoom In", and é is not folded to
    // e.
    const std::vector<Case> cases = {
        {"select", "انتخاب"}, {"  S-E-L-E-C-T 2", "انتخاب"}, {"zoomin", "بزرگ‌نمایی"}, {"Zoom  In.", "بزرگ‌نمایی"},
        {"Zoom", std::nullopt}, {"", "بی‌حرف"}, {"!!", "بی‌حرف"}, {"Sélect", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(t.find_button_word(c.read), c.translation) << c.read;
}

TEST(WordTables, MenuWordExactAndFuzzy) {
    struct Case {
        const char* name;
        std::vector<LayoutWord> menu;
        const char* read;
        std::optional<std::string> word;  // the entry found
    };
    // An exact match by letters is tried first, then a fuzzy one. A fuzzy entry needs four bytes,
    // the same first three bytes and a length at most 4 apart. It must then reach a similarity of
    // 0.5 if the first four bytes agree, otherwise 0.6. "contnue" against "controls" shares "cont"
    // and scores exactly 0.5, so it passes. "optionsmenus" against "options" would score 7 / 12,
    // but the lengths differ by 5.
    const std::vector<Case> cases = {
        {"two letters never", words({"OK"}), "OK", std::nullopt},
        {"three letters exact", words({"Map"}), "MAP", "Map"},
        {"exact before fuzzy", words({"Continues", "Continue"}), "continue", "Continue"},
        {"first exact entry", words({"Map", "M.A.P."}), "map", "Map"},
        {"fuzzy with a shared four-byte start", words({"continue", "controls"}), "contnue", "continue"},
        {"fuzzy past the higher threshold", words({"continue", "controls"}), "conrinue", "continue"},
        {"controls alone reaches 0.5 exactly", words({"controls"}), "contnue", "controls"},
        {"controls fails 0.6", words({"controls"}), "conrinue", std::nullopt},
        {"a tie goes to the later entry", words({"mapx", "mapy"}), "mapz", "mapy"},
        {"no fuzzy entry under four bytes", words({"map"}), "mapp", std::nullopt},
        {"first three bytes must agree", words({"xontinue"}), "continue", std::nullopt},
        {"lengths apart by more than 4", words({"optionsmenus"}), "options", std::nullopt},
        {"lengths apart by 4", words({"optionsmenu"}), "optionz", "optionsmenu"},
        {"accents folded", words({"defi"}), "Défi", "defi"},
        {"entries folded too", words({"Défi"}), "DEFI!", "Défi"},
        {"î is not folded", words({"diner"}), "dîner", std::nullopt},
        {"empty table", {}, "continue", std::nullopt},
    };
    for (const Case& c : cases) {
        Tables tables(c.menu);
        auto found = tables.t.find_menu_word(c.read);
        EXPECT_EQ(found ? std::optional<std::string>(found->word) : std::nullopt, c.word) << c.name;
        // The translation has to belong to the entry found, not to a neighbour that scored less.
        if (found) {
            EXPECT_EQ(found->translation, "«" + found->word + "»") << c.name;
        }
    }
}

TEST(WordTables, MenuWordSimilar) {
    struct Case {
        const char* name;
        std::vector<LayoutWord> menu;
        const char* read;
        std::optional<std::string> translation;
    };
    // Near matches start at eight bytes of letters, and the first one good enough is taken, not
    // the best. "loadgamenow" is one letter of 11 away from "loadgamenew" and one of 12 from
    // "loadgamenows"; the second is slightly closer, yet the first wins. find_menu_word differs in
    // both ways: it accepts shorter words and gives a tie to the later entry.
    const std::vector<Case> cases = {
        {"exact by letters", words({"Options"}), "OPTIONS:", "«Options»"},
        {"seven bytes: exact only", words({"optionz"}), "options", std::nullopt},
        {"eight bytes: nearly equal", words({"controls"}), "controlz", "«controls»"},
        {"the first near entry wins", words({"loadgamenew", "loadgamenows"}), "Load Game Now", "«loadgamenew»"},
        {"accents are not folded here", words({"Défi"}), "defi", std::nullopt},
        {"empty table", {}, "controlz", std::nullopt},
    };
    for (const Case& c : cases) {
        Tables tables(c.menu);
        EXPECT_EQ(tables.t.find_menu_word_similar(c.read), c.translation) << c.name;
    }
}

TEST(WordTables, ServerTablesAndTheProcessTables) {
    const Json menu = Json::parse(R"({"Map":"نقشه","Brief":"خلاصه","Count":3,"Nested":{"a":"b"},"Aim":"هدف"})");
    // Members whose value is not a string are skipped, here the number and the nested object. The
    // others come out in key order, not in the order of the text.
    EXPECT_EQ(layout_word_list_from_value(menu),
              (std::vector<LayoutWord>{{"Aim", "هدف"}, {"Brief", "خلاصه"}, {"Map", "نقشه"}}));
    // Anything but an object gives an empty list.
    EXPECT_TRUE(layout_word_list_from_value(Json::array({"Map"})).empty());
    EXPECT_TRUE(layout_word_list_from_value(Json(nullptr)).empty());

    // These tables belong to the process and outlive this test, so the test stores what it needs
    // and sets the key before it reads.
    set_layout_word_tables("gta6", "fa", layout_word_list_from_value(menu), {{"Back", "بازگشت"}}, {});
    set_active_layout_key("gta6", "fa");
    EXPECT_EQ(active_layout_key_part(), "fa");
    EXPECT_EQ(find_menu_word("map")->translation, "نقشه");
    EXPECT_EQ(find_menu_word_similar("brief"), "خلاصه");
    EXPECT_EQ(find_button_word("BACK"), "بازگشت");
    EXPECT_EQ(layout_word_table(kMenuWords).size(), 3u);
    set_active_layout_key("gta6", "ar");
    EXPECT_FALSE(find_button_word("BACK"));
}

TEST(WordTables, HandedOutTablesOutliveAReplacement) {
    Tables tables(words({"Map"}));
    // Both results are taken before the tables are replaced and must hold their own text; a view
    // into the old table would dangle after set_tables.
    const std::vector<LayoutWord> before = tables.t.table(kMenuWords);
    const std::optional<LayoutWord> found = tables.t.find_menu_word("map");
    tables.t.set_tables("gta6", "fa", words({"Brief"}), {}, {});
    EXPECT_EQ(before, words({"Map"}));
    EXPECT_EQ(found->word, "Map");
    EXPECT_EQ(tables.t.table(kMenuWords), words({"Brief"}));
}

TEST(CharSimilarity, CodePoints) {
    // The expected values are exact binary fractions, so plain equality is enough. "contnue" keeps
    // 7 of the 8 characters of "continue": 7 / 8 = 0.875.
    EXPECT_EQ(char_similarity("", "a"), 0.0);
    EXPECT_EQ(char_similarity("abc", "abc"), 1.0);
    EXPECT_EQ(char_similarity("continue", "contnue"), 0.875);
    EXPECT_EQ(char_similarity("controls", "contnue"), 0.5);
    // One of two characters agrees, which gives 0.5. Counted in UTF-8 bytes, é would take two and
    // the result would be 1 / 3.
    EXPECT_EQ(char_similarity("éa", "ea"), 0.5) << "é is one character";
}

}  // namespace
}  // namespace quorin
