#pragma once
// Synthetic text lines: word boxes with glyph-like strokes, button pictures drawn
// between them, and the OcrWord list a recogniser would give for the words.
#include <string>
#include <vector>

#include "core/ocr/recognizer.h"
#include "tests/game_icons/icon_fixtures.h"

namespace quorin::test {

class LinePicture {
public:
    LinePicture(int w, int h, Rgba ground) : pic(w, h, ground) {}

    // Starts a text line: words of height word_h with their top at y, from x.
    LinePicture& line(int x, int y, int word_h, uint32_t line_index) {
        cx_ = x;
        top_ = y;
        h_ = word_h;
        line_ = line_index;
        return *this;
    }
    // A word w pixels wide: vertical strokes of ink inside its box.
    LinePicture& word(const std::string& text, int w, Rgba ink = {250, 250, 250, 255}) {
        for (int x = cx_ + 1; x < cx_ + w - 1; x += 3) pic.fill_rect({x, top_ + 2, 1, h_ - 4}, ink);
        words.push_back({text, static_cast<uint32_t>(cx_), static_cast<uint32_t>(top_), static_cast<uint32_t>(w),
                         static_cast<uint32_t>(h_), line_, 1.0});
        cx_ += w;
        return *this;
    }
    LinePicture& space(int px) {
        cx_ += px;
        return *this;
    }
    // A stored button picture scaled, centred on the line; `as_word` also lists it as
    // a recognised word with that text and the picture's box.
    LinePicture& icon(const std::string& name, double scale, const char* as_word = nullptr) {
        RgbaImage img = scaled_icon(name, scale);
        int y = top_ + h_ / 2 - img.height() / 2;
        draw_over(pic, img, cx_, y);
        last_icon = {cx_, y, img.width(), img.height()};
        if (as_word)
            words.push_back({as_word, static_cast<uint32_t>(cx_), static_cast<uint32_t>(y),
                             static_cast<uint32_t>(img.width()), static_cast<uint32_t>(img.height()), line_, 1.0});
        cx_ += img.width();
        return *this;
    }
    int x() const { return cx_; }

    RgbaImage pic;
    std::vector<OcrWord> words;
    PixelRect last_icon;

private:
    int cx_ = 0, top_ = 0, h_ = 16;
    uint32_t line_ = 0;
};

}  // namespace quorin::test
