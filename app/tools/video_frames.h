#pragma once
// Frames of a recorded video: ffprobe tells the picture size, ffmpeg decodes the
// frames to raw RGBA on a pipe. Both are found on PATH and started with an
// argument vector (never through a shell).
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/base/result.h"

namespace quorin {

struct VideoSize {
    uint32_t width = 0, height = 0;
    bool operator==(const VideoSize&) const = default;
};

// "W,H" as ffprobe writes it (white space around either side allowed); the
// failure "no video size in <text>"; a size of 0 or one whose frame does not fit
// in 4 GiB fails too, so that no reader spins on empty frames.
Result<VideoSize> read_video_size(std::string_view ffprobe_output);

std::vector<std::string> ffprobe_arguments(const std::string& video);
// start, duration: seconds; rate: the text after "fps=".
std::vector<std::string> ffmpeg_arguments(const std::string& video, std::optional<double> start,
                                          std::optional<double> duration, const std::string& rate);
// Shortest plain decimal that reads back to the value, no exponent, no ".0" (2.0 → "2").
std::string ffmpeg_number(double v);

Result<VideoSize> probe_video_size(const std::string& video);

struct VideoFrameReader {
    pid_t pid = -1;
    int fd = -1;
    VideoSize size;
    RgbaImage frame;  // zero-filled at the start, reused for every frame

    VideoFrameReader() = default;
    VideoFrameReader(VideoFrameReader&& o) noexcept;
    VideoFrameReader& operator=(VideoFrameReader&&) = delete;
    ~VideoFrameReader();  // an early end (an error) stops ffmpeg
};

Result<VideoFrameReader> open_video_frames(const std::string& video, VideoSize size, std::optional<double> start,
                                           std::optional<double> duration, const std::string& rate);
// The next whole frame into reader.frame; false at the end, on a short last frame or a read error.
bool read_video_frame(VideoFrameReader& reader);
// Closes the pipe and waits for ffmpeg: "ffmpeg failed (exit N)" when it did not end well.
Status finish_video_frames(VideoFrameReader& reader);
// Ends ffmpeg at once (its output is no longer wanted).
void stop_video_frames(VideoFrameReader& reader);

}  // namespace quorin
