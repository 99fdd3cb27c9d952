#pragma once
// Drawing the synthetic pictures of the row and colour reader tests: flat scenes,
// panels, words drawn as letter strokes (optionally with a dark outline), and the
// OcrWord a recogniser would report for each word drawn.
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/ocr/recognizer.h"

namespace quorin::test {

inline const Rgba kBlack{0, 0, 0, 255};
inline const Rgba kWhite{255, 255, 255, 255};

class Sketch {
public:
    Sketch(int w, int h, Rgba ground) : pic(w, h, ground) {}

    Sketch& fill(PixelRect r, Rgba c) {
        pic.fill_rect(r, c);
        return *this;
    }
    // A word of vertical letter strokes, 2 px wide every 4 px, inside its box; with
    // `outline` each stroke gets a one-pixel black edge, as games draw their text.
    Sketch& word(std::string text, int x, int y, int w, int h, Rgba ink, bool outline = false,
                 uint32_t line = 0) {
        for (int sx = x + 1; sx + 2 < x + w; sx += 4) {
            if (outline) pic.fill_rect({sx - 1, y + 1, 4, h - 2}, kBlack);
            pic.fill_rect({sx, y + 2, 2, h - 4}, ink);
        }
        listed(std::move(text), x, y, w, h, line);
        return *this;
    }
    // A word box filled with one colour (its brightness is that colour's).
    Sketch& block(std::string text, int x, int y, int w, int h, Rgba ink, uint32_t line = 0) {
        pic.fill_rect({x, y, w, h}, ink);
        listed(std::move(text), x, y, w, h, line);
        return *this;
    }
    // Only listed as recognised; nothing is drawn.
    Sketch& listed(std::string text, int x, int y, int w, int h, uint32_t line = 0) {
        words.push_back(OcrWord{std::move(text), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                static_cast<uint32_t>(w), static_cast<uint32_t>(h), line, 1.0});
        return *this;
    }

    RgbaImage pic;
    std::vector<OcrWord> words;
};

}  // namespace quorin::test
