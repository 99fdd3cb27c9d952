/*
 * Keeps three word lists with their translations and finds the entry that best fits a piece of
 * read text. Storing a list also computes the reduced spellings that lookups compare, so a search
 * reduces only the read text. A lookup takes a shared pointer to one list under the locks, then
 * searches it with no lock held. It gets a list only while the key stored with the tables equals
 * the active key, so both have to be set to the same pair before anything is found. The free
 * functions at the end forward to one instance for the process.
 */
#include "core/screens/word_tables.h"

#include <algorithm>
#include <mutex>

#include "core/base/unicode.h"
#include "core/ocr/english.h"
#include "core/ocr/text_shape.h"

namespace quorin {
namespace {

std::string join_key(std::string_view game, std::string_view language) {
    std::string key(game);
    key += '/';
    key += language;
    return key;
}

// The first n bytes of t, unless t is shorter or a character straddles byte n.
std::optional<std::string_view> byte_prefix(std::string_view t, size_t n) {
    if (t.size() < n) return std::nullopt;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. In "caé" the é takes bytes 2 and 3,
    // so a prefix of 3 would cut it in half and is refused.
    if (t.size() > n && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) return std::nullopt;
    return t.substr(0, n);
}

// The sizes are unsigned, so the smaller is taken from the larger to keep the difference from
// wrapping.
size_t byte_gap(size_t a, size_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::vector<LayoutWord> layout_word_list_from_value(const Json& table) {
    std::vector<LayoutWord> out;
    if (!table.is_object()) return out;
    for (auto it = table.begin(); it != table.end(); ++it)
        if (it.value().is_string()) out.push_back({it.key(), it.value().get<std::string>()});
    return out;
}

double char_similarity(std::string_view a, std::string_view b) {
    // Also keeps the division below from being 0 / 0. As an example, "option" against "options" is
    // one edit over 7 characters, about 0.857.
    if (a.empty() || b.empty()) return 0.0;
    const std::u32string ua = to_u32(a), ub = to_u32(b);
    const double longer = static_cast<double>(std::max(ua.size(), ub.size()));
    return 1.0 - static_cast<double>(edit_distance(ua, ub)) / longer;
}

void LayoutWordTables::set_tables(std::string_view game, std::string_view language, std::vector<LayoutWord> menu,
                                  std::vector<LayoutWord> buttons, std::vector<LayoutWord> tabs) {
    std::array<Table, 3> fresh;
    std::array<std::vector<LayoutWord>*, 3> lists{&menu, &buttons, &tabs};
    for (size_t i = 0; i < 3; ++i) {
        auto entries = std::make_shared<std::vector<Entry>>();
        entries->reserve(lists[i]->size());
        for (LayoutWord& w : *lists[i]) {
            std::string letters = letters_lower(w.word);
            // Has to reduce text the same way as fold_text_for_match, which find_menu_word applies
            // to the read text; otherwise equal words would miss each other.
            std::string folded = fold_latin_accents(letters);
            std::u32string letters32 = to_u32(letters);
            entries->push_back({std::move(w), std::move(letters), std::move(letters32), std::move(folded)});
        }
        fresh[i] = std::move(entries);
    }
    std::string key = join_key(game, language);
    std::array<Table, 3> old;  // released after the lock: it may be the last holder
    {
        // The entries were built before this point, so readers wait only for the swaps. Key and
        // tables change under one exclusive lock, so a reader never pairs the new key with old
        // tables. The swapped-out key string is also freed after the lock.
        std::unique_lock lock(tables_mutex_);
        key_.swap(key);
        old.swap(tables_);
        tables_ = std::move(fresh);
    }
}

void LayoutWordTables::set_active_key(std::string_view game, std::string_view language) {
    std::string key = join_key(game, language);
    {
        std::shared_lock lock(key_mutex_);
        if (active_key_ == key) return;
    }
    // Never upgraded in place: released, then taken for writing and compared again.
    std::unique_lock lock(key_mutex_);
    // Another thread may have set the same key between the two locks.
    if (active_key_ != key) active_key_.swap(key);
}

LayoutWordTables::Table LayoutWordTables::shared_table(int which) const {
    if (which < 0 || which > 2) return nullptr;
    // Held until the pointer is copied, so the key comparison and the table belong together. The
    // copied pointer then keeps the entries alive even if set_tables replaces them during a
    // search. Any new code that needs both locks must take them in this order, or two threads
    // could block each other.
    std::shared_lock tables_lock(tables_mutex_);
    bool active;
    {
        std::shared_lock key_lock(key_mutex_);
        active = key_ == active_key_;
    }
    return active ? tables_[static_cast<size_t>(which)] : nullptr;
}

std::vector<LayoutWord> LayoutWordTables::table(int which) const {
    std::vector<LayoutWord> out;
    if (Table t = shared_table(which)) {
        out.reserve(t->size());
        for (const Entry& e : *t) out.push_back(e.word);
    }
    return out;
}

std::string LayoutWordTables::active_key_part() const {
    std::shared_lock lock(key_mutex_);
    const size_t slash = active_key_.rfind('/');
    return slash == std::string::npos ? active_key_ : active_key_.substr(slash + 1);
}

std::optional<std::string> LayoutWordTables::find_button_word(std::string_view read) const {
    const Table t = shared_table(kButtonWords);
    if (!t) return std::nullopt;
    const std::string q = letters_lower(read);
    for (const Entry& e : *t)
        if (e.letters == q) return e.word.translation;
    return std::nullopt;
}

std::optional<LayoutWord> LayoutWordTables::find_menu_word(std::string_view read) const {
    const std::string q = fold_text_for_match(read);
    if (q.size() < 3) return std::nullopt;
    const Table t = shared_table(kMenuWords);
    if (!t) return std::nullopt;
    // The whole list is tried for equality first, so an exact entry wins over a similar one that
    // stands earlier.
    for (const Entry& e : *t)
        if (e.folded == q) return e.word;

    const auto q3 = byte_prefix(q, 3), q4 = byte_prefix(q, 4);
    const Entry* best = nullptr;
    double best_score = 0;
    for (const Entry& e : *t) {
        const std::string& c = e.folded;
        // The cheap tests run before the edit distance, which costs far more per entry.
        if (c.size() < 4 || byte_prefix(c, 3) != q3 || byte_gap(c.size(), q.size()) > 4) continue;
        const double s = char_similarity(c, q);
        // A shared fourth byte lowers the bar. "options" and "optical" share "opti" and differ by
        // 3 edits in 7, about 0.571: enough for 0.5, but it would fail 0.6.
        if (s < (byte_prefix(c, 4) == q4 ? 0.5 : 0.6)) continue;
        if (!best || s >= best_score) {  // a tie goes to the later entry
            best = &e;
            best_score = s;
        }
    }
    if (!best) return std::nullopt;
    return best->word;
}

std::optional<std::string> LayoutWordTables::find_menu_word_similar(std::string_view read) const {
    const Table t = shared_table(kMenuWords);
    if (!t) return std::nullopt;
    const std::string q = letters_lower(read);
    for (const Entry& e : *t)
        if (e.letters == q) return e.word.translation;
    // Shorter reads get the exact comparison only. In the loop below the first nearly equal entry
    // wins without any scoring, so list order decides.
    if (t->empty() || q.size() < 8) return std::nullopt;
    // Both sides are lower case already, and lower-casing again changes nothing.
    const std::u32string q32 = to_u32(q);
    for (const Entry& e : *t)
        if (lowered_texts_nearly_equal(e.letters32, q32)) return e.word.translation;
    return std::nullopt;
}

LayoutWordTables& layout_word_tables() {
    static auto* tables = new LayoutWordTables();  // never destroyed: read until the process ends
    return *tables;
}

void set_layout_word_tables(std::string_view game, std::string_view language, std::vector<LayoutWord> menu,
                            std::vector<LayoutWord> buttons, std::vector<LayoutWord> tabs) {
    layout_word_tables().set_tables(game, language, std::move(menu), std::move(buttons), std::move(tabs));
}
void set_active_layout_key(std::string_view game, std::string_view language) {
    layout_word_tables().set_active_key(game, language);
}
std::vector<LayoutWord> layout_word_table(int which) { return layout_word_tables().table(which); }
std::string active_layout_key_part() { return layout_word_tables().active_key_part(); }
std::optional<std::string> find_button_word(std::string_view read) {
    return layout_word_tables().find_button_word(read);
}
std::optional<LayoutWord> find_menu_word(std::string_view read) { return layout_word_tables().find_menu_word(read); }
std::optional<std::string> find_menu_word_similar(std::string_view read) {
    return layout_word_tables().find_menu_word_similar(read);
}

}  // namespace quorin
