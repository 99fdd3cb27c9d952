#pragma once
// Small builders shared by the text recognition tests.
#include <string>
#include <vector>

#include "core/ocr/recognizer.h"
#include "core/ocr/word_lists.h"

namespace quorin::test {

inline OcrWord ocr_word(std::string text, uint32_t x = 0, uint32_t y = 0, uint32_t w = 10, uint32_t h = 10,
                        uint32_t line = 0) {
    return OcrWord{std::move(text), x, y, w, h, line};
}

// Words of one line, 10 pixels apart, each as wide as its text.
inline std::vector<OcrWord> words_of(const std::vector<std::string>& texts, uint32_t y = 0, uint32_t line = 0) {
    std::vector<OcrWord> out;
    uint32_t x = 0;
    for (const auto& t : texts) {
        out.push_back(ocr_word(t, x, y, static_cast<uint32_t>(t.size()) * 10, 20, line));
        x += static_cast<uint32_t>(t.size()) * 10 + 10;
    }
    return out;
}

inline std::vector<std::string> texts_of(const std::vector<OcrWord>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.text);
    return out;
}

// Sets the process-wide word lists for a test and empties them afterwards.
class ScopedWordLists {
public:
    explicit ScopedWordLists(OcrWordLists lists) { set_ocr_word_lists(std::move(lists)); }
    ~ScopedWordLists() { set_ocr_word_lists({}); }
};

}  // namespace quorin::test
