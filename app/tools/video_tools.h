#pragma once
// The video tool modes: every enabled read area over a recorded video's frames
// ("--read-video"), and the frames at listed times read, translated and saved
// ("--translate-frames").
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/state/platform_layers.h"
#include "core/base/image.h"
#include "core/base/result.h"
#include "core/config/config.h"
#include "core/ocr/recognizer.h"

namespace quorin {

std::vector<Area> collect_enabled_areas(const std::vector<Area>& areas);

// One area of a frame read up to its line text.
struct AreaLine {
    RgbaImage crop;
    std::vector<OcrWord> words;
    bool sure = false;  // the first two reading passes agreed
    std::string text;
    uint32_t left = 0, top = 0;  // the crop's origin in frame pixels
};
// None when the crop is 7 px or less across or no text was read.
Result<std::optional<AreaLine>> read_area_line(TextRecognizer& recognizer, const RgbaImage& frame, const Area& area);

// A value rounded to 2 decimals, halves away from zero.
double round_to_hundredths(double v);

struct ReadVideoOptions {
    double fps = 2.0;
    double from = 0.0;
    double to = 0.0;
};
// None when fps is not finite and above 0, or from/to are not finite and at least 0.
std::optional<ReadVideoOptions> read_video_options(const std::vector<std::string>& args);

// Records on `out`, progress and the final count on the error stream.
Status run_read_video_test(const std::string& video, const ReadVideoOptions& options,
                           const RecognizerFactory& make_recognizer, std::FILE* out = stdout);

// The numbers of the file's lines (lines that do not read are skipped), in file order.
std::vector<double> collect_frame_times(std::string_view text);
// The wanted times, sorted: finite and not negative ones only, a warning for each other.
std::vector<double> wanted_frame_times(std::string_view text);
// "00003.5.jpg".
std::string frame_picture_name(double t);

Status run_translate_frames(const std::string& video, const std::string& times_file, const std::string& out_dir,
                            const RecognizerFactory& make_recognizer, std::FILE* out = stdout);

}  // namespace quorin
