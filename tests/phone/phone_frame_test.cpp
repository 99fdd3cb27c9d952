// Whole phone frames: finding the screen and reading it, upright and held at a slant.
#include <gtest/gtest.h>

#include <cmath>

#include "core/phone/item_tracking.h"
#include "core/phone/phone_screen.h"
#include "core/phone/slanted_text.h"
#include "core/phone/text_slant.h"
#include "tests/phone/phone_fixtures.h"

namespace quorin {
namespace {

using test::Canvas;
using test::engine_word;
using test::ScriptedRecognizer;
using test::Words;

constexpr Rgb kNight{18, 20, 24}, kScreen{235, 235, 235}, kInk{40, 40, 44};
constexpr Rgb kGreyBubble{200, 200, 204}, kBlueBubble{30, 120, 240}, kWhite{250, 250, 250};
// 1024 × 768 frame; the screen's corners are whole fractions of it and lie on 6-pixel cells.
constexpr PixelRect kScreenRect{768, 96, 192, 576};
constexpr double kCentreX = 864, kCentreY = 384;

struct PlacedWord {
    std::string text;
    int x, y, w, h;  // screen pixels, upright
    uint32_t line;
};

// An upright phone screen drawn into the frame, with its words.
struct PhoneFrame {
    Canvas c{1024, 768, kNight};
    std::vector<PlacedWord> words;
    uint32_t lines = 0;

    PhoneFrame() { c.box(kScreenRect, kScreen); }
    PhoneFrame& shape(std::function<void(Canvas&, int, int)> draw) {
        draw(c, kScreenRect.x, kScreenRect.y);
        return *this;
    }
    PhoneFrame& row(const std::vector<std::string>& texts, int x, int y, int h = 14, Rgb ink = kInk) {
        for (const auto& t : texts) {
            const int w = 7 * static_cast<int>(t.size());
            words.push_back({t, x, y, w, h, lines});
            c.strokes({kScreenRect.x + x, kScreenRect.y + y, w, h}, ink);
            x += w + 8;
        }
        ++lines;
        return *this;
    }
};

PhoneFrame conversation() {
    PhoneFrame f;
    f.shape([](Canvas& c, int ox, int oy) {
        c.box({ox + 8, oy + 80, 170, 30}, kGreyBubble).box({ox + 8, oy + 130, 120, 30}, kGreyBubble);
        c.box({ox + 80, oy + 184, 104, 46}, kBlueBubble);
    });
    f.row({"Lester"}, 70, 20, 16)
        .row({"Meet", "me", "at", "the", "docks"}, 16, 88)
        .row({"Bring", "the", "car"}, 16, 138)
        .row({"On", "my", "way"}, 98, 198, 14, kWhite);
    return f;
}

// Where the reader's crop of `box` starts in the frame.
std::pair<double, double> crop_origin(const PixelRect& box, const RgbaImage& frame) {
    const double W = frame.width(), H = frame.height();
    return {std::floor(std::clamp(box.x / W, 0.0, 1.0) * W), std::floor(std::clamp(box.y / H, 0.0, 1.0) * H)};
}

// The words as the recogniser reports them on the crop of `box`, each word's
// centre moved by `move` (frame pixels in, frame pixels out).
Words reported(const PhoneFrame& f, const PixelRect& box, const RgbaImage& frame,
               const std::function<test::TurnedPoint(double, double)>& move) {
    const auto [ox, oy] = crop_origin(box, frame);
    Words out;
    for (const auto& w : f.words) {
        const auto p = move(kScreenRect.x + w.x + w.w / 2.0, kScreenRect.y + w.y + w.h / 2.0);
        out.push_back(engine_word(w.text, p.x - w.w / 2.0 - ox, p.y - w.h / 2.0 - oy, w.w - 1, w.h - 1, w.line));
    }
    return out;
}

std::vector<std::string> texts(const std::vector<PhoneLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

void expect_conversation(const std::vector<PhoneLine>& lines) {
    ASSERT_EQ(texts(lines), (std::vector<std::string>{"Lester", "Meet me at the docks", "Bring the car", "On my way"}));
    EXPECT_TRUE(lines[0].title);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(lines[i].title) << i;
        EXPECT_FALSE(lines[i].disk) << i;
        EXPECT_TRUE(lines[i].panel) << i;
    }
    EXPECT_FALSE(lines[1].style.end);
    EXPECT_FALSE(lines[2].style.end);
    EXPECT_TRUE(lines[3].style.end);
    EXPECT_LE(channel_distance(lines[1].style.bg, kGreyBubble), 4);
    EXPECT_LE(channel_distance(lines[3].style.bg, kBlueBubble), 4);
    EXPECT_GE(channel_min(lines[3].style.fg), 200);  // light text on the blue bubble
}

TEST(PhoneFrame, UprightConversation) {
    PhoneFrame f = conversation();
    const auto box = find_phone_screen(f.c.img);
    ASSERT_EQ(box, kScreenRect);
    ScriptedRecognizer rec;
    test::answer_always(rec, reported(f, *box, f.c.img, [](double x, double y) { return test::TurnedPoint{x, y}; }));
    const PhoneScreenText r = read_phone_screen_text(rec, f.c.img, *box);
    expect_conversation(r.lines);
    EXPECT_FALSE(r.rotated);
    EXPECT_EQ(r.angle, 0.0);
    ASSERT_TRUE(r.screen_box);
    // The dark-enough blue bubble ends the scans upwards; the other edges are the screen's.
    EXPECT_EQ(r.screen_box->x, kScreenRect.x);
    EXPECT_EQ(r.screen_box->w, kScreenRect.w);
    EXPECT_EQ(r.screen_box->bottom(), kScreenRect.bottom());
    ASSERT_TRUE(r.outline);
    EXPECT_NEAR(r.outline->tl.x, kScreenRect.x, 2.5);
    EXPECT_FALSE(fit_line_angle(r.lines));  // no avatars

    // The same lines read again a moment later come out paired, top to bottom.
    std::vector<TrackedPhoneItem> remembered;
    const Clock::TimePoint t0{std::chrono::seconds(5)};
    track_phone_items(remembered, r.lines, {box->x, box->y}, t0);
    const auto again = track_phone_items(remembered, r.lines, {box->x, box->y}, t0 + std::chrono::milliseconds(100));
    EXPECT_EQ(texts(again), texts(r.lines));
    EXPECT_EQ(remembered.size(), 4u);
}

TEST(PhoneFrame, ConversationHeldEightDegreesTurned) {
    const PhoneFrame upright = conversation();
    const RgbaImage frame = test::turned_scene(upright.c.img, kCentreX, kCentreY, 8, kNight);
    const auto box = find_phone_screen(frame);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x + box->w / 2.0, kCentreX, 6);
    EXPECT_NEAR(box->y + box->h / 2.0, kCentreY, 6);

    // First reading: the words lie along the turned lines.
    auto turned = [](double x, double y) { return test::turn_point(x, y, kCentreX, kCentreY, 8); };
    const Words slanted = reported(upright, *box, frame, turned);
    const double angle = measure_text_slant(scale_rects(slanted, 1.0));
    EXPECT_NEAR(angle, 8.0, 0.5);
    // Second reading, on the copy turned back by that angle about the box's centre.
    const double cx = box->x + box->w * 0.5, cy = box->y + box->h * 0.5;
    const Words straight = reported(upright, *box, frame, [&](double x, double y) {
        const auto t = turned(x, y);
        return test::turn_point(t.x, t.y, cx, cy, -angle);
    });
    ScriptedRecognizer rec;
    auto calls = std::make_shared<size_t>(0);
    rec.otherwise([=](const ScriptedRecognizer::Call&) {
        // Three passes a reading: two agreeing ones and the light-on-blue one.
        return ScriptedRecognizer::Answer((*calls)++ < 3 ? slanted : straight);
    });

    const PhoneScreenText r = read_phone_screen_text(rec, frame, *box);
    EXPECT_EQ(rec.calls(), 6u);
    EXPECT_NEAR(r.angle, angle, 1e-12);
    ASSERT_TRUE(r.rotated);
    expect_conversation(r.lines);
    ASSERT_TRUE(r.screen_box);
    // The screen turned back stands upright around where it was drawn.
    EXPECT_NEAR(r.screen_box->x, cx - kScreenRect.w / 2.0, 4);
    EXPECT_NEAR(r.screen_box->w, kScreenRect.w, 6);
    EXPECT_NEAR(r.screen_box->bottom(), cy + kScreenRect.h / 2.0, 6);
    ASSERT_TRUE(r.outline);
    ASSERT_TRUE(r.read_outline);
    EXPECT_NEAR(r.read_outline->tr.y - r.read_outline->tl.y, 0, 3);  // level once turned back
    EXPECT_GT(r.outline->tr.y - r.outline->tl.y, 20);               // sloping as found
}

TEST(PhoneFrame, ContactList) {
    PhoneFrame f;
    const std::vector<std::pair<std::string, std::vector<std::string>>> entries = {
        {"Anna", {"See", "you", "soon"}}, {"Bob", {"Call", "me", "back"}}, {"Chris", {"Where", "are", "you"}}};
    const Rgb pictures[] = {{220, 40, 40}, {40, 160, 60}, {230, 140, 20}};
    f.row({"Contacts"}, 60, 20, 16);
    for (size_t i = 0; i < entries.size(); ++i) {
        const int y = 90 + 80 * static_cast<int>(i);
        f.shape([&](Canvas& c, int ox, int oy) { c.disc(ox + 30, oy + y + 16, 20, pictures[i]); });
        f.row({entries[i].first}, 60, y).row(entries[i].second, 60, y + 18);
    }
    f.shape([](Canvas& c, int ox, int oy) { c.box({ox + 165, oy + 170, 12, 12}, {230, 30, 30}); });  // Bob's unread count

    ScriptedRecognizer rec;
    test::answer_always(rec, reported(f, kScreenRect, f.c.img, [](double x, double y) { return test::TurnedPoint{x, y}; }));
    const PhoneScreenText r = read_phone_screen_text(rec, f.c.img, kScreenRect);
    ASSERT_EQ(texts(r.lines), (std::vector<std::string>{"Contacts", "See you soon", "Call me back", "Where are you"}));
    EXPECT_TRUE(r.lines[0].style.label);
    EXPECT_FALSE(r.lines[0].disk);
    for (size_t i = 1; i < 4; ++i) {
        const PhoneLine& l = r.lines[i];
        EXPECT_EQ(l.name, std::optional<std::string>(entries[i - 1].first)) << i;
        ASSERT_TRUE(l.disk) << i;
        EXPECT_NEAR(l.box.x + l.disk->dx + l.disk->size / 2.0, kScreenRect.x + 30, 2) << i;
        EXPECT_NEAR(l.box.y + l.disk->dy + l.disk->size / 2.0, kScreenRect.y + 90 + 80 * (i - 1) + 16, 2) << i;
        EXPECT_FALSE(l.style.label) << i;
        EXPECT_FALSE(l.title) << i;
        EXPECT_EQ(l.badge.has_value(), i == 2) << i;
    }
    const auto column = fit_line_angle(r.lines);
    ASSERT_TRUE(column);
    EXPECT_NEAR(*column, 0.0, 0.5);
}

}  // namespace
}  // namespace quorin
