/*
 * Joins recognised words into one string and capitalises a text's first character without
 * splitting its bytes.
 */
#include "core/ocr/text_chars.h"

namespace quorin::ocr_chars {

std::string join_texts(const std::vector<OcrWord>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) out += ' ';
        out += words[i].text;
    }
    return out;
}

std::string upper_first(std::string_view text) {
    std::u32string u = to_u32(text);
    if (u.empty()) return {};
    // One character may become two, as «ß» gives «SS».
    return to_upper(to_utf8(u[0])) + to_utf8(std::u32string_view(u).substr(1));
}

}  // namespace quorin::ocr_chars
