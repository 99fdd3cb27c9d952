#include "platform/tesseract/tesseract_words.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/base/unicode.h"

namespace quorin {
namespace {

// Typographic quotes and ligatures Tesseract's model emits, in the plain forms
// the word scores and the contraction repair look for.
constexpr std::array<std::pair<char32_t, std::string_view>, 15> kPlainForms = {{
    {0x2018, "'"}, {0x2019, "'"}, {0x201A, "'"}, {0x201B, "'"},
    {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""}, {0x201F, "\""},
    {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"}, {0xFB05, "st"}, {0xFB06, "st"},
}};

std::string plain_text(std::string_view text) {
    std::string out;
    for (char32_t c : to_u32(text)) {
        auto it = std::find_if(kPlainForms.begin(), kPlainForms.end(), [c](const auto& p) { return p.first == c; });
        out += it == kPlainForms.end() ? to_utf8(c) : std::string(it->second);
    }
    return out;
}

}  // namespace

std::vector<EngineWord> map_tesseract_words(const std::vector<TesseractWord>& words) {
    std::vector<EngineWord> out;
    for (const auto& w : words) {
        if (w.confidence < kLeastTesseractConfidence) continue;
        EngineWord e;
        e.text = plain_text(trim(w.text));
        if (e.text.empty()) continue;
        e.x = w.left;
        e.y = w.top;
        e.w = std::max(w.right - w.left, 0);
        e.h = std::max(w.bottom - w.top, 0);
        e.line = w.line;
        e.confidence = std::clamp(w.confidence / 100.0, 0.0, 1.0);
        out.push_back(std::move(e));
    }
    return out;
}

void bgra_to_grey(std::span<const uint8_t> bgra, std::vector<uint8_t>& grey) {
    grey.resize(bgra.size() / 4);
    for (size_t p = 0; p < grey.size(); ++p) {
        const uint8_t* q = &bgra[p * 4];
        grey[p] = static_cast<uint8_t>((q[2] * 299 + q[1] * 587 + q[0] * 114 + 500) / 1000);
    }
}

}  // namespace quorin
