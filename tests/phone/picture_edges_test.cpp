// Every phone and chat reader with boxes at, across and beyond the picture's
// edges, on a noisy picture so that the readers' inner loops run. Run under
// AddressSanitizer, this is where a read outside the pixels would show.
#include <gtest/gtest.h>

#include "core/chat/chat_reading.h"
#include "core/chat/emoji_boxes.h"
#include "core/phone/avatar.h"
#include "core/phone/contact_pictures.h"
#include "core/phone/line_colours.h"
#include "core/phone/line_panel.h"
#include "core/phone/picture_utils.h"
#include "core/phone/prompt_corner.h"
#include "core/phone/screen_blocks.h"
#include "core/phone/slanted_text.h"
#include "tests/phone/phone_fixtures.h"

namespace quorin {
namespace {

using test::engine_word;
using test::ScriptedRecognizer;

// Blotches of bright grey, blue, red and black, so every colour test finds something.
RgbaImage noisy(int w, int h) {
    RgbaImage img(w, h);
    // The fixed seed gives the same picture on every run, so a failure can be repeated.
    uint32_t s = 12345;
    const Rgba palette[] = {{235, 235, 235, 255}, {30, 120, 240, 255}, {220, 30, 30, 255}, {10, 10, 10, 255}, {200, 200, 204, 255}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The state moves on at every fifth column and along every seventh row. Other pixels
            // repeat the colour before them, which gives runs of five pixels crossed by rows of
            // single-pixel noise.
            if ((x % 5) == 0 || (y % 7) == 0) s = s * 1103515245 + 12345;
            // The low bits of such a generator repeat after short periods, so the colour is taken
            // from the upper half.
            img.set(x, y, palette[(s >> 16) % 5]);
        }
    return img;
}

// Nine columns, nine rows and six sizes give 486 boxes, from empty ones to one that starts 30
// pixels before the picture and ends 30 after it.
std::vector<PixelRect> boxes_around(int W, int H) {
    std::vector<PixelRect> out;
    for (int x : {-30, -1, 0, 3, W / 2, W - 9, W - 1, W, W + 20})
        for (int y : {-30, -1, 0, 3, H / 2, H - 9, H - 1, H, H + 20})
            for (auto [w, h] : {std::pair{0, 0}, {1, 1}, {9, 9}, {40, 20}, {20, 60}, {W + 60, H + 60}}) out.push_back({x, y, w, h});
    return out;
}

// The left and top edges are strict, while right and bottom may lie up to 4 pixels past the
// picture: at a width of 97, a right end of 101 still passes.
bool inside(const PixelRect& r, int W, int H) { return r.x >= 0 && r.y >= 0 && r.right() <= W + 4 && r.bottom() <= H + 4; }

TEST(PictureEdges, ColourAndShapeReaders) {
    // Both sides are prime, so a reader that walks in steps of several pixels is left with a
    // partial step at the far edge.
    const RgbaImage pic = noisy(97, 101);
    const int W = pic.width(), H = pic.height();
    const Rgb bg{235, 235, 235}, fg{10, 10, 10};
    for (const PixelRect& b : boxes_around(W, H)) {
        // The emoji boxes are the one result checked here. The other readers are called for the
        // pixels they touch, and what they return is dropped.
        for (const PixelRect& e : find_emoji_boxes(pic, b, bg, fg, 8)) EXPECT_TRUE(inside(e, W, H));
        (void)find_mark_box(pic, b, bg, 40);
        (void)measure_line_style(pic, b, {0, 0, W, H});
        (void)measure_line_style(pic, b, b);
        (void)is_mostly_blue(pic, b);
        (void)probe_line_edges(pic, b, bg, b);
        (void)probe_line_edges(pic, b, bg, {-50, -50, 500, 500});
        (void)measure_line_panel(pic, b, {30, 120, 240}, bg, b);
        (void)measure_line_panel(pic, b, {30, 120, 240}, bg, {-50, -50, 500, 500});
        (void)find_avatar_left_of_box(pic, b, bg, b);
        (void)find_avatar_left_of_box(pic, b, bg, {0, 0, W, H});
        (void)sample_box_rows(pic, b, 0, 1000);
        (void)scan_rows_near_box(pic, b);
        (void)crop_scale_rgba(pic, b.x, b.y, {-5, -5, static_cast<uint32_t>(b.w + 10), static_cast<uint32_t>(b.h + 10)}, 28);
        (void)find_phone_blocks(pic, b, {});
        (void)find_screen_quad(pic, b);
        (void)tighten_screen_box(pic, b);
        (void)rotate_rgba(pic, b, 8);
        (void)text_colour_in_rect(pic, b);
        (void)find_chat_badge(pic, b, 200);
        // Both directions are tried from two opposite corners of the box, so the walk can leave
        // the picture on either side.
        for (int step : {-1, 1}) {
            (void)measure_disk(pic, b.x, b.y, bg, fg, 20, step, 400);
            (void)measure_disk(pic, b.right(), b.bottom(), bg, fg, 60, step, 400);
        }
        PhoneLine l;
        l.box = b;
        l.style.bg = bg;
        l.name = "Anna";
        // The disk is placed relative to the line's box and is 200 across, about twice the
        // picture's size, so it reaches outside wherever the line lies.
        l.disk = DiskBox{-40, -40, 200};
        std::vector<PhoneLine> lines{l, l, l};
        settle_list_disks(pic, b, lines);
        std::vector<PhoneLine> titled{l};
        // This line goes in without a disk, so the readers meet both states of the optional.
        titled[0].disk.reset();
        find_title_disk(pic, b, titled);
        (void)find_phone_blocks(pic, {0, 0, W, H}, {l});
    }
}

TEST(PictureEdges, ReadersWithWordsReachingPastTheirPicture) {
    const RgbaImage pic = noisy(160, 120);
    // Against 160 × 120 pixels, the words start before the left and top edges, run to column 550
    // or row 460, or lie wholly outside.
    const std::vector<EngineWord> words = {
        engine_word("Hello", -20, -5, 60, 14, 0), engine_word("there", 50, 2, 500, 14, 0),
        engine_word("Meet", 0, 60, 40, 400, 1),   engine_word("Anna", 2000, 2000, 40, 14, 2),
        engine_word("docks", 10, 80, 40, 14, 3),  engine_word("\u27e61\u27e7", 30, 30, 10, 10, 3),
    };
    ScriptedRecognizer rec;
    // The same words answer every call, so they reach even further past any smaller crop a reader
    // hands to the recogniser.
    test::answer_always(rec, words);
    for (const PixelRect& b : boxes_around(pic.width(), pic.height())) {
        (void)read_phone_screen_text(rec, pic, b);
        (void)read_chat_panel(rec, pic, b);
    }
    (void)ocr_phone_screen(rec, pic);
}

}  // namespace
}  // namespace quorin
