/*
 * Checks the helpers behind the video tools on fixed inputs, without starting ffmpeg or ffprobe or
 * opening a video. The cases follow the work in order: reading the frame size, building command
 * lines, parsing options, choosing frame times and naming pictures, then rounding and filtering
 * records. Most tests walk a table that pairs an input with its expected value or refusal.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/tools/video_frames.h"
#include "app/tools/video_tools.h"

namespace quorin {
namespace {

TEST(VideoSize, ReadFromProbeOutput) {
    // Rejected rows have no size and give the exact message, which quotes the input. 4294967296 is
    // 2^32, one more than 32 bits hold; 65536 is fine as a single side, but 65536x65536 makes 2^32
    // pixels.
    struct Case {
        const char* out;
        std::optional<VideoSize> size;
        const char* error = "";
    } cases[] = {
        {"1920,1080\n", VideoSize{1920, 1080}},
        {"  +640 , 360 \r\n", VideoSize{640, 360}},
        {"1920,1080,extra", std::nullopt, "no video size in 1920,1080,extra"},
        {"", std::nullopt, "no video size in "},
        {"1920x1080", std::nullopt, "no video size in 1920x1080"},
        {"-1,5", std::nullopt, "no video size in -1,5"},
        {"4294967296,1", std::nullopt, "no video size in 4294967296,1"},
        {"0,1080", std::nullopt, "the video reports no picture (size 0,1080)"},
        {"65536,65536", std::nullopt, "the video's frames are too large (65536x65536)"},
    };
    for (const Case& c : cases) {
        Result<VideoSize> r = read_video_size(c.out);
        // Must stop the test on a mismatch, because the next lines read either the value or the
        // error, whichever this check has established.
        ASSERT_EQ(r.ok(), c.size.has_value()) << c.out;
        if (c.size) EXPECT_EQ(*r, *c.size);
        else EXPECT_EQ(r.error(), c.error);
    }
}

TEST(VideoArguments, ExactVectors) {
    using Args = std::vector<std::string>;
    // The name with a space stays one element; the arguments form a vector, so no shell quoting is
    // involved.
    EXPECT_EQ(ffprobe_arguments("a b.mp4"),
              (Args{"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0", "a b.mp4"}));
    EXPECT_EQ(ffmpeg_arguments("v.mp4", std::nullopt, std::nullopt, "2"),
              (Args{"-v", "error", "-i", "v.mp4", "-an", "-vf", "fps=2", "-f", "rawvideo", "-pix_fmt", "rgba", "-"}));
    // The start goes before "-i", where ffmpeg seeks in the input, and the third argument becomes
    // the "-t" duration. The call above passes neither, and both flags vanish.
    EXPECT_EQ(ffmpeg_arguments("v.mp4", 12.5, 0.1, ffmpeg_number(2.0)),
              (Args{"-v", "error", "-ss", "12.5", "-i", "v.mp4", "-t", "0.1", "-an", "-vf", "fps=2", "-f", "rawvideo",
                    "-pix_fmt", "rgba", "-"}));
    // Numbers are written in plain decimals without an exponent or trailing zeros, even for 1e-7
    // and 1e21.
    struct Case {
        double v;
        const char* text;
    } numbers[] = {{2.0, "2"}, {12.5, "12.5"}, {0.0, "0"}, {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"}, {0.1, "0.1"}};
    for (const Case& c : numbers) EXPECT_EQ(ffmpeg_number(c.v), c.text);
}

TEST(VideoOptions, FiniteRateAndTimes) {
    using Args = std::vector<std::string>;
    // A missing or unreadable number falls back to the default, whereas one that parses but is out
    // of range or not finite rejects all the options.
    struct Case {
        Args extra;
        bool ok;
        double fps = 2, from = 0, to = 0;
    } cases[] = {
        {{}, true, 2, 0, 0},
        {{"--fps", "10", "--from", "1.5", "--to", "3"}, true, 10, 1.5, 3},
        {{"--fps"}, true, 2, 0, 0},                 // last argument: absent
        {{"--fps", "soon"}, true, 2, 0, 0},         // not a number: the default
        {{"--fps", "0"}, false}, {{"--fps", "-2"}, false}, {{"--fps", "inf"}, false}, {{"--fps", "nan"}, false},
        {{"--from", "-1"}, false}, {{"--to", "-0.5"}, false}, {{"--from", "infinity"}, false}, {{"--to", "NaN"}, false},
    };
    for (const Case& c : cases) {
        Args args{"app", "--read-video", "v.mp4"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::optional<ReadVideoOptions> o = read_video_options(args);
        ASSERT_EQ(o.has_value(), c.ok) << (c.extra.empty() ? "" : c.extra.back());
        if (!o) continue;
        EXPECT_EQ(o->fps, c.fps);
        EXPECT_EQ(o->from, c.from);
        EXPECT_EQ(o->to, c.to);
    }
}

TEST(FrameTimes, LinesSortedAndUnusableSkipped) {
    EXPECT_EQ(collect_frame_times("12\r\n3.5\n# a comment\n\n  7 \n"), (std::vector<double>{12, 3.5, 7}));
    // Negative and non-finite times are dropped and the rest sorted, but duplicates stay: 3.5
    // appears twice in both lists.
    EXPECT_EQ(wanted_frame_times("12\n3.5\n# comment\n-1\ninf\nnan\n3.5\n0"), (std::vector<double>{0, 3.5, 3.5, 12}));
    EXPECT_TRUE(wanted_frame_times("none here").empty());
    // Padding to five digits before the point makes name order equal time order below 100000;
    // longer times are not cut.
    EXPECT_EQ(frame_picture_name(3.5), "00003.5.jpg");
    EXPECT_EQ(frame_picture_name(12), "00012.0.jpg");
    EXPECT_EQ(frame_picture_name(123456.5), "123456.5.jpg");
}

TEST(VideoRecords, RoundingAndEnabledAreas) {
    // 0.125 is exact in binary, so this is a true tie: 12.5 hundredths go to 13, away from zero,
    // where rounding to even would give 0.12.
    EXPECT_EQ(round_to_hundredths(0.125), 0.13);
    EXPECT_EQ(round_to_hundredths(2.0 / 3), 0.67);
    EXPECT_EQ(round_to_hundredths(-0.125), -0.13);
    std::vector<Area> areas(3);
    areas[0].id = "a";
    areas[1].id = "b";
    areas[1].enabled = false;
    areas[2].id = "c";
    // Areas start out enabled, so only "b" is left out, and the order of the others is kept.
    std::vector<Area> on = collect_enabled_areas(areas);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[1].id, "c");
}

}  // namespace
}  // namespace quorin
