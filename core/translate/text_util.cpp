/*
 * Small helpers for the translation code, which read numbers strictly, trim edge punctuation, word
 * the missing-setting error and fill in text templates.
 */
#include "core/translate/text_util.h"

#include <limits>

namespace quorin::translate_detail {

std::optional<uint64_t> parse_plain_number(std::string_view text) {
    // Only one sign is removed, so "+" and "++5" are both refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Checked before multiplying, because unsigned arithmetic would wrap unnoticed. At v =
        // 1844674407370955161 the digit 5 still fits and 6 is refused.
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string strip_edge_punctuation(std::string_view text) {
    constexpr std::string_view kEdge = " .,!?;:\"'";
    size_t b = text.find_first_not_of(kEdge);
    if (b == std::string_view::npos) return {};
    size_t e = text.find_last_not_of(kEdge);
    return std::string(text.substr(b, e - b + 1));
}

Error missing_setting(std::string_view name) {
    return make_error("Enter your " + std::string(name) + " in Settings → Translator.");
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // An empty `from` would be found at every position without moving `start` on, and the loop
    // would never end.
    if (from.empty()) return;
    size_t pos = text.find(from);
    if (pos == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (pos != std::string::npos) {
        out.append(text, start, pos - start);
        out.append(to);
        start = pos + from.size();
        pos = text.find(from, start);
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

}  // namespace quorin::translate_detail
