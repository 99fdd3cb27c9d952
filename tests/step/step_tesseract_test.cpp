// The whole road of a subtitle through the engine thread: a rendered two-line
// subtitle in the frame hub, the real Tesseract engine, the stacked subtitle
// reading and the line stabiliser, up to the job on the translator's channel.
#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/engine/engine_thread.h"
#include "platform/tesseract/tesseract_recognizer.h"
#include "tests/step/step_fixture.h"

namespace quorin {
namespace {

TEST(StepWithTesseract, ARenderedSubtitleReachesTheTranslator) {
    test::StepLinksFixture f;
    Area subtitles;
    subtitles.id = "subtitles";
    subtitles.x = 0, subtitles.y = 0.75, subtitles.w = 1, subtitles.h = 0.25;
    f.settings.areas = {subtitles};
    f.settings.interval_ms = 100;  // two steps 100 ms apart: the reading is stable

    // The 1920 x 300 fixture along the bottom of a dark 1920 x 1080 frame.
    auto bytes = read_file(test::source_path("tests/fixtures/ocr/subtitle_two_lines.png"));
    ASSERT_TRUE(bytes.ok());
    const RgbaImage strip = decode_png(*bytes).value();
    RgbaImage frame(1920, 1080, Rgba{20, 20, 24, 255});
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x) frame.set(x, 1080 - strip.height() + y, strip.at(x, y));
    auto hub = std::make_shared<FrameHub>(f.live);
    publish_frame(*hub, 1920, 1080, frame.bytes());

    StepSeams seams;
    seams.clock = &f.clock;
    seams.highlights = &f.highlights;
    std::vector<std::string> statuses;
    EngineThreadParts parts;
    parts.create_recognizer = [] { return new_tesseract_text_recognizer(); };
    parts.status = [&](const std::string& t) { statuses.push_back(t); };
    parts.make_step = [&]() -> Result<std::unique_ptr<EngineStep>> {
        return std::make_unique<EngineStep>(
            StepLinks{std::make_shared<Guarded<Config>>(f.settings), f.live, f.memory, f.emit, f.job_channel.first,
                      f.result_channel.first, f.latest, f.tmp.path()},
            seams);
    };
    parts.hub = hub;
    parts.clock = &f.clock;
    parts.keep_running = [n = 2]() mutable { return n-- > 0; };
    run_engine_thread(std::move(parts));

    ASSERT_TRUE(statuses.empty()) << statuses.front();
    const auto jobs = f.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].area, "subtitles");
    EXPECT_EQ(jobs[0].en, "I told you we should have left earlier. Now we have to find another way home.");
    EXPECT_EQ(jobs[0].job, 1u);
    EXPECT_GT(jobs[0].line_h, 0.02);
    EXPECT_LT(jobs[0].line_h, 0.06);
    const Json reading = f.live->area_reads.copy().at("subtitles");
    EXPECT_EQ(reading["kept"], jobs[0].en);
}

}  // namespace
}  // namespace quorin
