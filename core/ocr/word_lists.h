#pragma once
// The process-wide OCR word lists a game's layout record brings: misreadings
// to correct, decorations that are never English, game words that always are.
// One reader-writer lock guards all three; readers see all old lists or all
// new ones, never a mix.
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.h"

namespace quorin {

struct OcrWordLists {
    std::vector<std::pair<std::string, std::string>> words;  // (misread form, lower case; replacement)
    std::vector<std::string> junk;                           // lower case
    std::vector<std::string> ok;                             // lower case
    bool operator==(const OcrWordLists&) const = default;
};

// Replaces all three lists at once; waits for readers to finish.
void set_ocr_word_lists(OcrWordLists lists);

// The lists of a layout record's "ocr" object; anything missing or of another
// type gives empty lists.
OcrWordLists ocr_word_lists_from_layout(const Json& layout_record);

// Holds the reader side of the lock for its lifetime: keep it for one test or
// one look-up, never across a call into another reader.
class OcrWordListsReader {
public:
    OcrWordListsReader();
    const OcrWordLists& lists() const;
    bool is_junk(std::string_view lower_word) const;
    bool is_ok(std::string_view lower_word) const;
    // The replacement of the first pair whose misread form is the key, or null.
    const std::string* correction(std::string_view lower_key) const;

private:
    std::shared_lock<std::shared_mutex> lock_;
};

}  // namespace quorin
