/*
 * Keeps one process-wide set of OCR word lists with the hash indexes built from it.
 * ocr_word_lists_from_layout only parses a record and touches no shared state; set_ocr_word_lists
 * builds a whole new set and swaps it in under the exclusive lock. A reader takes the shared lock
 * in its constructor, and its look-ups then use the current set without locking again.
 */
#include "core/ocr/word_lists.h"

#include <unordered_map>
#include <unordered_set>

#include "core/base/unicode.h"

namespace quorin {
namespace {

struct Indexed {
    OcrWordLists lists;
    // The indexes point into lists.words, so both must change together.
    std::unordered_map<std::string, size_t> first_pair;  // misread form → index of its first pair
    std::unordered_set<std::string> junk, ok;
};

std::shared_mutex& lists_mutex() {
    static std::shared_mutex m;
    return m;
}
Indexed& current() {
    static Indexed lists;
    return lists;
}

std::vector<std::string> lower_strings(const Json& v) {
    std::vector<std::string> out;
    if (!v.is_array()) return out;
    for (const auto& e : v)
        if (e.is_string()) out.push_back(to_lower(e.get_ref<const std::string&>()));
    return out;
}

}  // namespace

void set_ocr_word_lists(OcrWordLists lists) {
    Indexed next;
    // emplace leaves an existing key alone: when pairs 0 and 2 share a misread form, 0 stays.
    for (size_t i = 0; i < lists.words.size(); ++i) next.first_pair.emplace(lists.words[i].first, i);
    next.junk.insert(lists.junk.begin(), lists.junk.end());
    next.ok.insert(lists.ok.begin(), lists.ok.end());
    // Moved only now, because the indexes above are built from these strings.
    next.lists = std::move(lists);
    std::unique_lock lock(lists_mutex());
    // The old set ends up in next, which was declared before the lock and so is freed after the
    // lock is released.
    std::swap(current(), next);
}

OcrWordLists ocr_word_lists_from_layout(const Json& layout_record) {
    OcrWordLists out;
    if (!layout_record.is_object()) return out;
    auto it = layout_record.find("ocr");
    if (it == layout_record.end() || !it->is_object()) return out;
    const Json& ocr = *it;
    if (auto w = ocr.find("words"); w != ocr.end() && w->is_object()) {
        // Json objects iterate in ascending byte order of the member names.
        for (const auto& [name, value] : w->items())
            if (value.is_string()) out.words.emplace_back(to_lower(name), value.get<std::string>());
    }
    if (auto j = ocr.find("junk"); j != ocr.end()) out.junk = lower_strings(*j);
    if (auto k = ocr.find("ok"); k != ocr.end()) out.ok = lower_strings(*k);
    return out;
}

OcrWordListsReader::OcrWordListsReader() : lock_(lists_mutex()) {}

const OcrWordLists& OcrWordListsReader::lists() const { return current().lists; }

bool OcrWordListsReader::is_junk(std::string_view w) const { return current().junk.count(std::string(w)) > 0; }

bool OcrWordListsReader::is_ok(std::string_view w) const { return current().ok.count(std::string(w)) > 0; }

// The pointer leads into the shared set and is good only while this reader lives.
const std::string* OcrWordListsReader::correction(std::string_view key) const {
    const Indexed& c = current();
    auto it = c.first_pair.find(std::string(key));
    return it == c.first_pair.end() ? nullptr : &c.lists.words[it->second].second;
}

}  // namespace quorin
