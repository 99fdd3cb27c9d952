// Reading the phone screen, turned back when its text is slanted.
#include <gtest/gtest.h>

#include <cmath>

#include "core/phone/slanted_text.h"
#include "tests/phone/phone_fixtures.h"

namespace quorin {
namespace {

using test::engine_word;
using test::PhoneScene;
using test::ScriptedRecognizer;
using test::Words;

// Each reading takes two agreeing recognition passes (no blue on these screens);
// reading k answers readings[k], the last one afterwards.
void answer_readings(ScriptedRecognizer& rec, std::vector<Words> readings) {
    // The recogniser keeps the lambda after this function has returned, so the counter lives on
    // the heap. Sharing it also keeps a single count if the lambda is copied.
    auto calls = std::make_shared<size_t>(0);
    rec.otherwise([readings, calls](const ScriptedRecognizer::Call&) {
        // Calls 0 and 1 give reading 0, calls 2 and 3 reading 1, and later calls stay at the last.
        // The list must not be empty, or size() − 1 would wrap around.
        const size_t k = std::min((*calls)++ / 2, readings.size() - 1);
        return ScriptedRecognizer::Answer(readings[k]);
    });
}

// Two recognised lines whose right words' centres lie dy lower, 200 further right.
// The right word is one pixel taller, so half pixels of dy are possible.
Words slanted_lines(double dy) {
    Words w;
    for (uint32_t line = 0; line < 2; ++line) {
        const double y = 200 + 150 * line;
        // One extra pixel of height lowers the centre by half a pixel. For 3.5 the top moves by 3
        // and the height adds 0.5; for −3.5 the floor is −4 and the same half brings it back to
        // −3.5.
        const double tall = std::floor(dy) != dy ? 1 : 0;
        const double right_y = y + std::floor(dy);
        w.push_back(engine_word("Hello", 20, y, 39, 13, line));
        // Both words are 39 wide, so their centres are exactly 200 apart and the slant is atan(dy
        // / 200).
        w.push_back(engine_word("there", 220, right_y, 39, 13 + tall, line));
    }
    return w;
}

TEST(ReadPhoneScreenText, TurnedBackOnlyBetweenOneAndThirtyFiveDegrees) {
    struct Case {
        double dy;  // over 200
        bool turned;
    } cases[] = {{3.0, false},   {3.5, true},    // 0.86°, 1.0025°
                 {-3.5, true},   {140, true},    // 34.99°
                 {140.5, false}, {-140, true}};  // 35.09°
    for (const auto& k : cases) {
        PhoneScene s;
        ScriptedRecognizer rec;
        // A single reading answers both rounds. The turned picture then yields as many lines as
        // the first, so the comparison of line counts cannot reject it.
        answer_readings(rec, {slanted_lines(k.dy)});
        const PhoneScreenText r = read_phone_screen_text(rec, s.c.img, s.screen);
        EXPECT_EQ(r.rotated.has_value(), k.turned) << k.dy;
        EXPECT_TRUE(r.screen_box.has_value()) << k.dy;
        // The angle is reported even when it is too small or too large to turn the picture: 3 over
        // 200 gives 0.86° with no rotated picture.
        EXPECT_NEAR(r.angle, std::atan2(k.dy, 200) * 180 / M_PI, 1e-9) << k.dy;
        // Two passes make one reading, so a turned picture costs four calls and an upright one
        // two.
        EXPECT_EQ(rec.calls(), k.turned ? 4u : 2u) << k.dy;
    }
}

TEST(ReadPhoneScreenText, TurnedReadingKeptUnlessItLostTwoLines) {
    Words first = slanted_lines(20);
    for (uint32_t i = 0; i < 3; ++i) first.push_back(engine_word("More", 20, 430 + 50 * i, 27, 13, 5 + i));
    struct Case {
        // Measured against five lines: four means one was lost and the turned reading stays, three
        // means two were lost and the first reading is returned.
        size_t turned_lines;
        bool kept;
    } cases[] = {{5, true}, {4, true}, {3, false}};
    for (const auto& k : cases) {
        Words second;
        for (uint32_t i = 0; i < k.turned_lines; ++i) second.push_back(engine_word("Upright", 20, 100 + 60 * i, 48, 13, i));
        PhoneScene s;
        ScriptedRecognizer rec;
        answer_readings(rec, {first, second});
        const PhoneScreenText r = read_phone_screen_text(rec, s.c.img, s.screen);
        EXPECT_EQ(r.rotated.has_value(), k.kept) << k.turned_lines;
        // A rejected turn leaves the screen box empty, unlike a picture that was never turned,
        // which has one. The angle remains set in both cases.
        EXPECT_EQ(r.screen_box.has_value(), k.kept) << k.turned_lines;
        EXPECT_EQ(r.lines.size(), k.kept ? k.turned_lines : 5u) << k.turned_lines;
        EXPECT_NEAR(r.angle, std::atan2(20, 200) * 180 / M_PI, 1e-9);
        if (r.rotated) {
            // The turned picture is the full picture, not a crop of the screen, so positions in it
            // need no offset.
            EXPECT_EQ(r.rotated->width(), 400);
            EXPECT_EQ(r.rotated->height(), 640);
        }
    }
}

TEST(ReadPhoneScreenText, NothingReadIsAnUprightEmptyReading) {
    PhoneScene s;
    // No answers are scripted, so the recogniser finds no words. The outline comes from the pixels
    // and must be there all the same.
    ScriptedRecognizer rec;
    const PhoneScreenText r = read_phone_screen_text(rec, s.c.img, s.screen);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.angle, 0.0);
    EXPECT_FALSE(r.rotated);
    EXPECT_TRUE(r.screen_box);
    EXPECT_TRUE(r.outline);
    // Without a turn the lines were read in the picture as given, so both outlines are the same.
    EXPECT_EQ(r.read_outline, r.outline);
}

TEST(ReadPhoneScreenText, OutlinesOfATurnedReading) {
    PhoneScene s;
    ScriptedRecognizer rec;
    answer_readings(rec, {slanted_lines(20)});
    const PhoneScreenText r = read_phone_screen_text(rec, s.c.img, s.screen);
    ASSERT_TRUE(r.rotated);
    ASSERT_TRUE(r.outline);
    ASSERT_TRUE(r.read_outline);
    // The outline is the upright screen as found; the read outline is it turned back
    // by the slant about the screen box's centre (200, 320).
    EXPECT_NEAR(r.outline->tl.x, 50, 2.5);
    EXPECT_NEAR(r.outline->tl.y, 40, 2.5);
    // The minus sign undoes the slant: a positive angle means the text falls towards the right,
    // and the reading was made after turning it back.
    const auto want = test::turn_point(r.outline->tl.x, r.outline->tl.y, 200, 320, -r.angle);
    EXPECT_NEAR(r.read_outline->tl.x, want.x, 1e-6);
    EXPECT_NEAR(r.read_outline->tl.y, want.y, 1e-6);
}

TEST(QuadBox, AveragedSides) {
    // Each side is the mean of its two corners: left (10 + 14) / 2 = 12, right (110 + 114) / 2 =
    // 112, top 22 and bottom 222. That gives 100 × 200.
    const ScreenQuad q{{10, 20}, {110, 24}, {114, 224}, {14, 220}};
    EXPECT_EQ(quad_box(q), (PixelRect{12, 22, 100, 200}));
    // Four equal corners would give an empty box left of the picture. The position is held at 0
    // and the size at 1 or more.
    const ScreenQuad flat{{-5, 10}, {-5, 10}, {-5, 10}, {-5, 10}};
    EXPECT_EQ(quad_box(flat), (PixelRect{0, 10, 1, 1}));
    // Both left corners have no valid x. Converting NaN to an integer is undefined in C++, so it
    // has to be replaced by 0 before the conversion.
    const ScreenQuad nan{{NAN, 0}, {NAN, 0}, {0, 5}, {NAN, 5}};
    EXPECT_EQ(quad_box(nan).x, 0);
}

TEST(RotateRgba, NoTurnIsACopy) {
    test::Canvas c(50, 40, {10, 20, 30});
    // The diagonal of differing colours would show a shift by even one pixel. The largest value,
    // 5·49 = 245, still fits a byte.
    for (int i = 0; i < 50; ++i) c.dot(i, i % 40, {200, static_cast<uint8_t>(5 * i), 7});
    const RgbaImage out = rotate_rgba(c.img, {5, 5, 40, 30}, 0);
    EXPECT_EQ(out, c.img);
}

TEST(RotateRgba, TurnsTheWindowAboutTheBoxCentre) {
    test::Canvas c(200, 200, {0, 0, 0});
    c.box({99, 130, 2, 2}, {255, 0, 0});  // 30 below the centre (100, 100)
    c.dot(2, 2, {0, 255, 0});             // outside the window
    // Pixels are fetched backwards: (130, 100) lies 30 right of the centre and takes its colour
    // from 30 below it, (100, 130), inside the red square. The window is the box widened by an
    // eighth of its width and a twelfth of its height, columns 38 … 161 and rows 42 … 157, so (2,
    // 2) stays untouched.
    const RgbaImage out = rotate_rgba(c.img, {50, 50, 100, 100}, 90);
    // Turning back by 90° brings what lay below the centre to its right.
    EXPECT_EQ(out.at(130, 100), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(out.at(99, 130), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(out.at(2, 2), (Rgba{0, 255, 0, 255}));
}

TEST(RotateRgba, WindowAtThePictureEdge) {
    test::Canvas c(100, 80, {50, 60, 70});
    c.box({90, 0, 10, 80}, {250, 250, 250});
    RgbaImage marked = c.img;
    marked.set(0, 0, {1, 2, 3, 9});
    // Widened by 40 / 8 = 5 columns the window would end at 115. It is cut at the picture's 100,
    // and it starts at column 65, far from the marked pixel.
    const RgbaImage out = rotate_rgba(marked, {70, 10, 40, 60}, 30);
    EXPECT_EQ(out.width(), 100);
    EXPECT_EQ(out.at(0, 0), (Rgba{1, 2, 3, 9}));  // outside the window
    EXPECT_EQ(out.at(99, 0).a, 255);              // alpha kept as it was
}

// The turn written out pixel by pixel, as plainly as it is defined.
RgbaImage plain_turn(const RgbaImage& pic, PixelRect a, double deg) {
    // Starting from a copy leaves a pixel as it was when it lies outside the window or its source
    // lies outside the picture.
    RgbaImage out = pic;
    const int W = pic.width(), H = pic.height();
    // The margins use whole-number division, so a box 50 wide gains 6 columns on each side, not
    // 6.25.
    const int c0 = std::max(a.x - a.w / 8, 0), c1 = std::min(a.x + a.w + a.w / 8, W);
    const int r0 = std::max(a.y - a.h / 12, 0), r1 = std::min(a.y + a.h + a.h / 12, H);
    const double cx = a.x + a.w * 0.5, cy = a.y + a.h * 0.5, t = deg * 0.017453292519943295;
    for (int y = r0; y < r1; ++y)
        for (int x = c0; x < c1; ++x) {
            const double dx = x - cx, dy = y - cy;
            // The source is computed for each target pixel, not the other way round, so the result
            // has no holes.
            const double sx = cx + dx * std::cos(t) - dy * std::sin(t), sy = cy + dx * std::sin(t) + dy * std::cos(t);
            // The limits are W − 1 and H − 1 because the pixels at x0 + 1 and y0 + 1 are read as
            // well. A source exactly on the last column or row is therefore skipped.
            if (!(sx >= 0 && sx < W - 1 && sy >= 0 && sy < H - 1)) continue;
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            const Rgba p00 = pic.at(x0, y0), p10 = pic.at(x0 + 1, y0), p01 = pic.at(x0, y0 + 1), p11 = pic.at(x0 + 1, y0 + 1);
            auto mix = [&](uint8_t a00, uint8_t a10, uint8_t a01, uint8_t a11) {
                // Blends along x in the upper and lower row first, then along y. With fx = 0.25
                // the left pixel counts three quarters.
                const double v = (a00 * (1 - fx) + a10 * fx) * (1 - fy) + (a01 * (1 - fx) + a11 * fx) * fy;
                return static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
            };
            // Colours are blended but alpha is taken from the target pixel, so transparency does
            // not turn with the picture.
            out.set(x, y, {mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.b, p10.b, p01.b, p11.b),
                           out.at(x, y).a});
        }
    return out;
}

TEST(RotateRgba, SameAsThePlainPerPixelTurn) {
    RgbaImage pic(90, 70);
    uint32_t s = 99;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) {
            s = s * 1664525 + 1013904223;
            // Four different bytes of the state fill the channels, alpha included, so a blended or
            // moved alpha would show up too.
            pic.set(x, y, {static_cast<uint8_t>(s >> 24), static_cast<uint8_t>(s >> 16), static_cast<uint8_t>(s >> 8),
                           static_cast<uint8_t>(s)});
        }
    // The angles also go below and above the 1° … 35° at which a reading is turned. The boxes lie
    // inside the picture, cover it, or reach past its lower right corner. Pictures are compared
    // exactly, so a single value rounded differently in rotate_rgba fails here.
    for (double deg : {8.0, -8.0, 1.0, 35.0, 0.3, 90.0})
        for (PixelRect a : {PixelRect{20, 10, 50, 50}, PixelRect{0, 0, 90, 70}, PixelRect{60, 40, 40, 40}})
            EXPECT_EQ(rotate_rgba(pic, a, deg), plain_turn(pic, a, deg)) << deg << " " << a.x;
}

// Lines with round avatars centred at (x, y), 30 across.
std::vector<PhoneLine> avatars(std::vector<std::pair<double, double>> centres) {
    std::vector<PhoneLine> out;
    for (auto [x, y] : centres) {
        PhoneLine l;
        // The line starts 40 right of the avatar's centre and 10 above it. The disk's offset leads
        // back to x − 15 and y − 15, and half of 30 puts the centre on (x, y). Fractions of a
        // centre are cut off, so slants come out slightly inexact.
        l.box = {static_cast<int>(x) + 40, static_cast<int>(y) - 10, 150, 20};
        l.disk = DiskBox{-55, -5, 30};
        out.push_back(l);
    }
    return out;
}

TEST(FitLineAngle, SlantOfTheAvatarColumn) {
    const double t8 = std::tan(8 * M_PI / 180), t40 = std::tan(40 * M_PI / 180);
    // Two avatars are too few to judge a slant.
    EXPECT_FALSE(fit_line_angle(avatars({{100, 100}, {90, 200}})));
    EXPECT_FALSE(fit_line_angle(avatars({{100, 100}, {150, 100}, {200, 100}})));  // one row
    // At 8° a step of 100 down moves the centre 14 to the left. This is the sign of text whose
    // right end hangs lower, as in read_phone_screen_text.
    const auto eight = fit_line_angle(avatars({{100, 100}, {100 - 100 * t8, 200}, {100 - 200 * t8, 300}}));
    ASSERT_TRUE(eight);
    EXPECT_NEAR(*eight, 8.0, 0.5);  // leaning left going down
    const auto back = fit_line_angle(avatars({{100, 100}, {100 + 100 * t8, 200}, {100 + 200 * t8, 300}}));
    ASSERT_TRUE(back);
    EXPECT_NEAR(*back, -8.0, 0.5);
    // The column is perfectly straight, but 40° is too steep to be accepted.
    EXPECT_FALSE(fit_line_angle(avatars({{300, 100}, {300 - 100 * t40, 200}, {300 - 200 * t40, 300}})));
    // The first and last avatars stand exactly above each other, so the ends alone would suggest
    // 0°. The middle one, 40 to the side, rules that out.
    EXPECT_FALSE(fit_line_angle(avatars({{100, 100}, {140, 200}, {100, 300}})));  // no straight column
    std::vector<PhoneLine> mixed = avatars({{100, 100}, {100, 200}, {100, 300}});
    // The empty line sits between the avatars at position (0, 0). If it were counted, the column
    // would no longer be straight.
    mixed.insert(mixed.begin() + 1, PhoneLine{});  // lines without avatars do not count
    EXPECT_NEAR(*fit_line_angle(mixed), 0.0, 1e-9);
}

}  // namespace
}  // namespace quorin
