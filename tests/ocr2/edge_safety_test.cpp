// Words anywhere, pictures of any size: every reader stays inside the picture (the
// sanitiser build checks each read) and its boxes stay inside too.
#include <gtest/gtest.h>

#include <random>

#include "core/ocr/box_split.h"
#include "core/ocr/boxed_block.h"
#include "core/ocr/centred_words.h"
#include "core/ocr/highlighted_words.h"
#include "core/ocr/row_blocks.h"
#include "core/ocr/row_segments.h"
#include "core/ocr/subtitle_rows.h"
#include "core/ocr/text_box.h"
#include "core/ocr/top_rows.h"

namespace quorin {
namespace {

// An empty box fails just as one that sticks out does, since w and h must be above zero. A box may
// end exactly at the picture's width and height.
bool inside(const PixelRect& r, const RgbaImage& pic) {
    return r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.right() <= pic.width() && r.bottom() <= pic.height();
}

// A picture of bars and noise, so edges, panels and colours turn up.
RgbaImage busy_picture(std::mt19937& rng, int w, int h) {
    RgbaImage pic(w, h);
    std::uniform_int_distribution<int> byte(0, 255), coin(0, 3);
    const Rgba bar{static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)), 255};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t v = static_cast<uint8_t>(byte(rng));
            // About one pixel in four is grey noise. The others follow cells of 7 × 5 px, one
            // nearly black and then two in the bar colour: in the top row x 0 to 6 is black and x
            // 7 to 20 is bar.
            pic.set(x, y, coin(rng) == 0 ? Rgba{v, v, v, 255} : ((x / 7 + y / 5) % 3 ? bar : Rgba{10, 10, 10, 255}));
        }
    return pic;
}

uint32_t edge_value(std::mt19937& rng, uint32_t size) {
    std::uniform_int_distribution<uint32_t> pick(0, 7);
    std::uniform_int_distribution<uint32_t> any(0, size + 4);
    // Five of the eight picks give a fixed border value, the other three a draw from 0 to four
    // past the size. With 0xFFFFFFFF, a 32-bit sum such as x + w wraps around as soon as w is
    // above zero.
    switch (pick(rng)) {
        case 0: return 0;
        case 1: return size;
        case 2: return size > 0 ? size - 1 : 0;
        case 3: return 0xFFFFFFFFu;
        case 4: return 0x7FFFFFFFu;
        default: return any(rng);
    }
}

std::vector<OcrWord> random_words(std::mt19937& rng, uint32_t w, uint32_t h) {
    static const char* const kTexts[] = {"JOHN:", "Hello", "there.", "x", "", "12", "Mary", "-", "Jane:", "now?"};
    std::uniform_int_distribution<int> count(0, 9), text(0, 9), size(0, 30);
    std::vector<OcrWord> words;
    for (int i = count(rng); i > 0; --i) {
        // One word in ten on average is wild and keeps its raw border values. For the others the
        // remainder holds x within 0 to w, so a word can still start exactly at the right edge,
        // and its size of 0 to 30 can be empty or reach past the picture.
        const bool wild = count(rng) == 0;
        words.push_back(OcrWord{kTexts[text(rng)], wild ? edge_value(rng, w) : edge_value(rng, w) % (w + 1),
                                wild ? edge_value(rng, h) : edge_value(rng, h) % (h + 1),
                                wild ? edge_value(rng, w) : static_cast<uint32_t>(size(rng)),
                                wild ? edge_value(rng, h) : static_cast<uint32_t>(size(rng)),
                                static_cast<uint32_t>(count(rng) % 3), 1.0});
    }
    return words;
}

TEST(EdgeSafety, EveryReaderOnWordsAtTheEdges) {
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(20240611);
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 9}, {9, 2}, {13, 7}, {40, 24}, {64, 48}};
    for (int round = 0; round < 300; ++round) {
        const auto [W, H] = sizes[round % std::size(sizes)];
        const RgbaImage pic = busy_picture(rng, W, H);
        const auto words = random_words(rng, static_cast<uint32_t>(W), static_cast<uint32_t>(H));
        SCOPED_TRACE("round " + std::to_string(round));

        for (const auto& w : words) {
            // A direct cast of 0xFFFFFFFF to int would give -1; the cap at 2^30 keeps such a value
            // large and positive.
            const PixelRect r{static_cast<int>(std::min<uint32_t>(w.x, 1 << 30)),
                              static_cast<int>(std::min<uint32_t>(w.y, 1 << 30)),
                              static_cast<int>(std::min<uint32_t>(w.w, 1 << 30)),
                              static_cast<int>(std::min<uint32_t>(w.h, 1 << 30))};
            if (auto b = find_text_box_around(pic, r, w.h)) {
                EXPECT_TRUE(inside(*b, pic));
            }
        }
        if (auto b = find_text_box_around_words(pic, 4, words)) {
            EXPECT_TRUE(inside(*b, pic));
        }
        std::optional<PixelRect> prev;
        // Six sizes in turn mean that odd rounds are those of 2 × 9, 13 × 7 and 64 × 48, so these
        // get a previous box, which is not empty and lies inside the picture.
        if (round % 2) prev = PixelRect{W / 3, H / 3, W / 2 + 1, H / 2 + 1};
        (void)split_text_by_boxes(pic, words, prev);
        (void)coloured_speaker_tag(pic, words);
        // The first rectangle sticks out by 3 px on all four sides; the second shares just the
        // last pixel with the picture.
        const std::vector<PixelRect> rects = {{-3, -3, W + 6, H + 6}, {W - 1, H - 1, 5, 5}};
        (void)bright_text_colour(pic, rects);
        (void)highlighted_words_text(pic, words);
        (void)group_rows_into_segments(pic, words);
        (void)group_rows_into_blocks(words);
        (void)collect_subtitle_rows_raised(words, H);
        (void)bottom_rows_look_english(words, H);
        (void)keep_centred_words(words, 0, W);
        (void)find_boxed_text_block(words, BoxAnchor{0, 0, static_cast<uint32_t>(W)});
    }
}

}  // namespace
}  // namespace quorin
