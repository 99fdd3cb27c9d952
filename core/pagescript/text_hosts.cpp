// The text and word host functions: letters, likeness, the game's word
// tables and the apostrophes recognition loses.
#include "core/base/json.h"
#include "core/ocr/english.h"
#include "core/ocr/line_text.h"
#include "core/ocr/text_shape.h"
#include "core/pagescript/host_bodies.h"
#include "core/screens/word_tables.h"

namespace quorin {
namespace {

// Builds the JSON text the lookup functions hand back: a two-element array such as
// ["word","translation"], or the four letters null when no entry was found. Both strings go
// through append_json_string, so the brackets and comma added here are the only raw punctuation.
std::string word_pair(const std::optional<LayoutWord>& w) {
    if (!w) return "null";
    std::string out = "[";
    append_json_string(out, w->word);
    out += ',';
    append_json_string(out, w->translation);
    out += ']';
    return out;
}

}  // namespace

// Text over kMaxHostText gives nullopt before any work is done on it; text of exactly that size
// still passes.
std::optional<HostValue> host_letters(const HostArgs& a) {
    if (a.text(0).size() > kMaxHostText) return std::nullopt;
    return letters_lower(a.text(0));
}

std::optional<HostValue> host_lang(const HostArgs&) { return active_layout_key_part(); }

std::optional<HostValue> host_similar(const HostArgs& a) {
    if (a.text(0).size() > kMaxHostText || a.text(1).size() > kMaxHostText) return std::nullopt;
    return texts_nearly_equal(a.text(0), a.text(1));
}

// An oversized word gives nullopt, while a word of allowed size without an entry gives the JSON
// text null, so the two outcomes stay distinct.
std::optional<HostValue> host_button_word(const HostArgs& a) {
    if (a.text(0).size() > kMaxLookedUpWord) return std::nullopt;
    return word_pair(find_button_entry(a.text(0)));
}

// Compares the word exactly as given, with no folding of case or trimming, and the first equal
// entry ends the search.
std::optional<HostValue> host_tab_word(const HostArgs& a) {
    if (a.text(0).size() > kMaxLookedUpWord) return std::nullopt;
    for (LayoutWord& w : layout_word_table(kTabWords))
        if (w.word == a.text(0)) return word_pair(std::move(w));
    return std::string("null");
}

std::optional<HostValue> host_menu_item_word(const HostArgs& a) {
    if (a.text(0).size() > kMaxLookedUpWord) return std::nullopt;
    return word_pair(find_menu_word(a.text(0)));
}

std::optional<HostValue> host_fix_contractions(const HostArgs& a) {
    if (a.text(0).size() > kMaxHostText) return std::nullopt;
    return clean_line_text(a.text(0));
}

}  // namespace quorin
