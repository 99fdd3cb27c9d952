/*
 * Covers the path from a card's list of modes to the bytes of one frame, using a fake card layer
 * so that no hardware is needed. The first tests pass plain CardMode values to the scoring and
 * colour functions. The opening tests run open_capture_device and steer the fake through its modes
 * and its error fields, and the frame tests hand raw buffers to read_device_frame. What a step
 * sets on a fake stays set for the later steps of the same test, so their order matters.
 */
#include <gtest/gtest.h>

#include "app/device/card_access.h"
#include "tests/cards/fake_cards.h"

namespace quorin {
namespace {

using test::FakeCardSystem;
using test::mode;

// A score is the pixel count × 1000, plus the rate in tenths of a frame per second, plus 5 for
// YUY2. 1920 × 1080 at 60 fps gives 2,073,600,000 + 600 + 5. Size therefore outweighs rate, and
// rate outweighs format. Pixels beyond the budget count against the mode at a quarter of their
// number. The results don't fit in 32 bits.
TEST(CardModes, ScoresFollowTheSizeRateAndFormatRule) {
    const auto Y = CardSubtype::yuy2, M = CardSubtype::mjpg;
    struct Case {
        CardMode m;
        bool want_4k;
        int64_t score;
    } cases[] = {
        {mode(1920, 1080, 60, 1, Y), false, 2'073'600'605},
        {mode(1920, 1080, 60, 1, M), false, 2'073'600'600},
        {mode(3840, 2160, 30, 1, Y), false, 518'400'305},  // over the budget: 2,073,600 − 6,220,800 / 4
        {mode(1280, 720, 60, 1, Y), false, 921'600'605},
        {mode(3840, 2160, 30, 1, M), true, 8'294'400'300},  // MJPG: no format bonus
        {mode(3840, 2160, 30, 1, Y), true, 8'294'400'305},
        {mode(1920, 1080, 120, 1, Y), false, 2'073'600'605},  // capped at 60 fps
        {mode(1920, 1080, 60, 0, Y), false, 2'073'600'005},   // denominator 0: no rate
        {mode(1920, 1080, 30000, 1001, Y), false, 2'073'600'304},  // 29.97 → 299
        {mode(0, 0, 30, 1, Y), false, 305},                 // no size
        {mode(7680, 4320, 30, 1, Y), false, -5'702'400'000 + 305},  // falls below zero
    };
    // The last row, traced: 33,177,600 pixels are 31,104,000 over the budget, a quarter of that is
    // 7,776,000, and 2,073,600 − 7,776,000 leaves −5,702,400 before the factor of 1000.
    for (const Case& c : cases)
        EXPECT_EQ(mode_score(c.m, c.want_4k), c.score) << c.m.width << "x" << c.m.height << " " << c.m.subtype_name;

    CardMode unreadable = mode(1920, 1080, 60, 1, Y);
    unreadable.subtype.reset();
    EXPECT_EQ(mode_score(unreadable, false), 2'073'600'605) << "an unreadable subtype counts as uncompressed";
}

// Without the wish for 4K the MJPG mode falls to 518,400,300 and loses to 2,073,600,605; with it
// the mode reaches 8,294,400,300 and wins. An empty list has no index, so a caller must check the
// result before using it.
TEST(CardModes, TheFirstModeWithTheHighestScoreWins) {
    const auto Y = CardSubtype::yuy2, M = CardSubtype::mjpg;
    const std::vector<CardMode> card = {mode(1920, 1080, 60, 1, Y), mode(3840, 2160, 30, 1, M)};
    EXPECT_EQ(best_mode_index(card, false), 0u);
    EXPECT_EQ(best_mode_index(card, true), 1u);
    EXPECT_EQ(best_mode_index({mode(1920, 1080, 60, 1, M), mode(1920, 1080, 60, 1, Y)}, false), 1u)
        << "the same mode uncompressed";
    EXPECT_EQ(best_mode_index({mode(1280, 720, 60, 1, Y), mode(1280, 720, 60, 1, Y)}, false), 0u) << "ties keep the earlier";
    EXPECT_EQ(best_mode_index({}, false), std::nullopt);
}

// Matrix 1 gives BT.709 and matrix 2 BT.601 at the heights tried here. With 0 the height decides,
// and the cases put the border above 480 and no higher than 720. Range 1 is full range; 2 or a
// missing value is limited range.
TEST(CardModes, YuvColourFromMatrixRangeAndHeight) {
    struct Case {
        uint32_t matrix;
        std::optional<uint32_t> range;
        uint32_t height;
        YuvColor color;
    } cases[] = {
        {0, std::nullopt, 720, {true, false}},  // no matrix: HD is BT.709
        {0, std::nullopt, 480, {false, false}},
        {2, std::nullopt, 1080, {false, false}},  // a declared BT.601 stays
        {1, std::nullopt, 480, {true, false}},
        {0, 1, 1080, {true, true}},
        {0, 2, 1080, {true, false}},
    };
    for (const Case& c : cases) {
        CardMode m = mode(1920, c.height, 60, 1, CardSubtype::yuy2);
        m.yuv_matrix = c.matrix;
        m.nominal_range = c.range;
        EXPECT_EQ(yuv_color_of_mode(m, c.height), c.color) << c.matrix << " " << c.height;
    }
}

TEST(CardOpen, PicksTheBestNativeModeAndDeliversYuy2OrRgb32) {
    FakeCardSystem cards;
    auto a = cards.add("Cam", mode(640, 480, 30, 1, CardSubtype::yuy2));
    cards.add("Cam", mode(640, 480, 30, 1, CardSubtype::yuy2));
    // Each of the two modes wins under one value of the last argument, so the width tells which
    // one was chosen.
    a->modes = {mode(1920, 1080, 60, 1, CardSubtype::yuy2), mode(3840, 2160, 30, 1, CardSubtype::mjpg)};

    Result<OpenedDevice> hd = open_capture_device(cards, "Cam", true, false);
    ASSERT_TRUE(hd) << hd.error();
    EXPECT_EQ(cards.activated, std::vector<std::string>{"0"}) << "two equal names: the first";
    EXPECT_EQ(hd->width, 1920u);
    EXPECT_EQ(hd->format, DeviceFormat(DeviceYuy2{{true, false}}));

    Result<OpenedDevice> uhd = open_capture_device(cards, "Cam", true, true);
    ASSERT_TRUE(uhd) << uhd.error();
    EXPECT_EQ(uhd->width, 3840u);
    EXPECT_EQ(uhd->format, DeviceFormat(DeviceRgb32{})) << "MJPG comes converted";

    // Without choose_native the card's current mode stays.
    a->current = mode(641, 480, 30, 1, CardSubtype::yuy2);
    // Earlier opens have already recorded modes, so the count is compared with this one and not
    // with zero.
    const size_t set_before = a->set_modes.size();
    Result<OpenedDevice> odd = open_capture_device(cards, "Cam", false, false);
    ASSERT_TRUE(odd) << odd.error();
    EXPECT_EQ(a->set_modes.size(), set_before);
    // YUY2 packs two pixels into four bytes, and 641 pixels would leave half a pair at the end of
    // the row.
    EXPECT_EQ(odd->format, DeviceFormat(DeviceRgb32{})) << "odd-width YUY2 comes as RGB32";
    EXPECT_EQ(odd->width, 641u);

    // A refused mode is no failure: the card's own is used.
    a->set_mode_error = "refused";
    a->current = mode(1280, 720, 30, 1, CardSubtype::yuy2);
    Result<OpenedDevice> kept = open_capture_device(cards, "Cam", true, false);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->width, 1280u);
}

// Opening lists the cards, finds the name, activates, reads the current mode, converts and checks
// the size. Apart from the wrong name, the faults are added from the back of that chain, and the
// later ones stay set together, which also proves that the earlier step reports first. The texts
// of listing and of reading the mode are passed on, while those of activation and conversion give
// way to a general sentence.
TEST(CardOpen, FailuresCarryTheirTexts) {
    FakeCardSystem cards;
    // MJPG makes opening ask for a conversion, which is where the first two faults below sit.
    auto s = cards.add("Cam", mode(1920, 1080, 60, 1, CardSubtype::mjpg));
    auto fails = [&](const std::string& name) {
        Result<OpenedDevice> r = open_capture_device(cards, name, true, false);
        return r ? std::string("opened") : r.error();
    };
    EXPECT_EQ(fails("cam"), "capture device \"cam\" not found (unplugged?)") << "names match exactly";
    s->convert_error = "VIDIOC_S_FMT: Invalid argument (EINVAL)";
    EXPECT_EQ(fails("Cam"), "the device's picture can't be converted to RGB");
    // Left set, this error would end the open before the size is looked at.
    s->convert_error.reset();
    s->convert_gives_no_size = true;
    EXPECT_EQ(fails("Cam"), "the device reports no picture size");
    s->current_error = "VIDIOC_G_FMT: No such device (ENODEV)";
    EXPECT_EQ(fails("Cam"), "VIDIOC_G_FMT: No such device (ENODEV)");
    cards.activate_error = "EACCES";
    EXPECT_EQ(fails("Cam"), "could not open the device (in use by another app?)");
    cards.list_error = "cannot list /dev: gone";
    EXPECT_EQ(fails("Cam"), "cannot list /dev: gone");
}

TEST(CardFrames, SamplesAreCopiedRowByRowOrRefused) {
    // 2 × 3 pixels of 2 bytes: rows of 4 bytes, in a buffer with a pitch of 6.
    std::vector<uint8_t> lines = {1, 1, 1, 1, 0, 0, 2, 2, 2, 2, 0, 0, 3, 3, 3, 3, 0, 0};
    {
        test::FakeSample s(lines, 6, 0);
        EXPECT_EQ(*read_device_frame(s, 2, 3, 2), (std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    }
    {
        // Starting at byte 12 with a pitch of −6, the rows lie at 12, 6 and 0, so the 3s come out
        // first.
        test::FakeSample bottom_up(lines, -6, 12);  // the first scan line is the last in memory
        EXPECT_EQ(*read_device_frame(bottom_up, 2, 3, 2), (std::vector<uint8_t>{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
    }
    // A picture needs three rows of 4 bytes inside the buffer. Cut to 15 bytes, the row at 12
    // would have to end at 16. From byte 6 with a pitch of −6 the rows lie at 6, 0 and −6. Without
    // a pitch the buffer must hold 2 × 3 × 2 = 12 bytes.
    struct Bad {
        std::vector<uint8_t> bytes;
        std::optional<ptrdiff_t> pitch;
        size_t first;
        std::string error;
    } bad[] = {
        {lines, 3, 0, "the frame is not 2\u00d73"},                                  // pitch shorter than a row
        {std::vector<uint8_t>(lines.begin(), lines.end() - 3), 6, 0, "the frame is not 2\u00d73"},  // last row cut
        {lines, -6, 6, "the frame is not 2\u00d73"},                                 // runs before the buffer
        {std::vector<uint8_t>(11), std::nullopt, 0, "short frame"},
    };
    for (const Bad& b : bad) {
        test::FakeSample s(b.bytes, b.pitch, b.first);
        Result<std::vector<uint8_t>> r = read_device_frame(s, 2, 3, 2);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), b.error);
    }
    test::FakeSample packed(std::vector<uint8_t>(13, 7));
    EXPECT_EQ(read_device_frame(packed, 2, 3, 2)->size(), 12u) << "a longer plain buffer: the picture's bytes";
}

// MJPG and odd-width YUY2 give no format here, although opening a card with them succeeds by way
// of RGB32. A width of 1919 is fine for RGB32, where a pixel doesn't share its bytes with a
// neighbour.
TEST(CardFrames, CurrentFormatNeedsASizeAndAKnownSubtype) {
    FakeCardSystem cards;
    auto s = cards.add("Cam");
    Result<std::unique_ptr<CardDevice>> activated = cards.activate({"Cam", "0"});
    std::unique_ptr<CardDevice> device = std::move(activated).value();
    struct Case {
        CardMode m;
        std::optional<DeviceFormat> format;
    } cases[] = {
        {mode(1920, 1080, 60, 1, CardSubtype::yuy2), DeviceYuy2{{true, false}}},
        {mode(1919, 1080, 60, 1, CardSubtype::yuy2), std::nullopt},
        {mode(1919, 1080, 60, 1, CardSubtype::rgb32), DeviceRgb32{}},
        {mode(1920, 1080, 60, 1, CardSubtype::mjpg), std::nullopt},
        {mode(0, 1080, 60, 1, CardSubtype::rgb32), std::nullopt},
    };
    for (const Case& c : cases) {
        {
            // The lock ends with this block, before the device is asked for its mode.
            auto held = cards.lock();
            s->current = c.m;
        }
        std::optional<CurrentFormat> f = current_device_format(*device);
        EXPECT_EQ(f.has_value(), c.format.has_value()) << c.m.width << " " << c.m.subtype_name;
        // Reading an empty optional is undefined, and a difference in presence was already
        // reported by the check above.
        if (f && c.format) {
            EXPECT_EQ(f->format, *c.format);
        }
    }
}

}  // namespace
}  // namespace quorin
