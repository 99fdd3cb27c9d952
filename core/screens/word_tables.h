#pragma once
// The game's known menu, button and tab words with their translations, from
// the server's layout data, for one key "<game id>/<language code>". They
// answer only while their key is the active key, which the translation engine
// keeps at the active game and target language.
//
// Two reader-writer locks, the tables' and the active key's; the tables' lock
// is taken first when both are held. Stored entries never change: a table
// handed out stays valid after the tables are replaced.
#include <array>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace quorin {

struct LayoutWord {
    std::string word;         // the game's English text
    std::string translation;  // in the table's language
    bool operator==(const LayoutWord&) const = default;
};

inline constexpr int kMenuWords = 0;
inline constexpr int kButtonWords = 1;
inline constexpr int kTabWords = 2;

// One table of the server's "words" object: every member whose value is a
// string, in the object's (byte) order; a value that is not an object gives none.
std::vector<LayoutWord> layout_word_list_from_value(const Json& table);

class LayoutWordTables {
public:
    // Replaces the key and all three tables at once.
    void set_tables(std::string_view game, std::string_view language, std::vector<LayoutWord> menu,
                    std::vector<LayoutWord> buttons, std::vector<LayoutWord> tabs);
    // Cheap when the key is unchanged (the read side only).
    void set_active_key(std::string_view game, std::string_view language);

    // A copy of table `which` while the tables' key is the active key, else none.
    std::vector<LayoutWord> table(int which) const;
    // The active key after its last "/" (all of it without one).
    std::string active_key_part() const;

    // First button word equal by letters, case aside.
    std::optional<std::string> find_button_word(std::string_view read) const;
    // Menu entry equal by folded letters, else the closest one by likeness that
    // shares the first three folded bytes (the later one on a tie). Never for
    // a read text of fewer than three folded bytes.
    std::optional<LayoutWord> find_menu_word(std::string_view read) const;
    // Menu entry equal by letters, else (for 8 bytes of letters or more) the
    // first one nearly equal.
    std::optional<std::string> find_menu_word_similar(std::string_view read) const;

private:
    // Reduced forms are made once, when a table is stored.
    struct Entry {
        LayoutWord word;
        std::string letters;  // letters_lower
        std::u32string letters32;  // the same as code points
        std::string folded;   // fold_text_for_match
    };
    using Table = std::shared_ptr<const std::vector<Entry>>;
    Table shared_table(int which) const;

    mutable std::shared_mutex tables_mutex_;
    std::string key_;
    std::array<Table, 3> tables_;
    mutable std::shared_mutex key_mutex_;
    std::string active_key_;
};

// The process's tables, and the operations on them.
LayoutWordTables& layout_word_tables();
void set_layout_word_tables(std::string_view game, std::string_view language, std::vector<LayoutWord> menu,
                            std::vector<LayoutWord> buttons, std::vector<LayoutWord> tabs);
void set_active_layout_key(std::string_view game, std::string_view language);
std::vector<LayoutWord> layout_word_table(int which);
std::string active_layout_key_part();
std::optional<std::string> find_button_word(std::string_view read);
std::optional<LayoutWord> find_menu_word(std::string_view read);
std::optional<std::string> find_menu_word_similar(std::string_view read);

// 1 - edit distance / longer length, in code points; 0 when either is empty.
double char_similarity(std::string_view a, std::string_view b);

}  // namespace quorin
