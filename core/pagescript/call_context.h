#pragma once
// The per-thread state of a page call: the frame and recogniser the host
// functions see, the call's hard deadline, the time spent in host functions,
// the switch values of the call and the scaled-frame cache. Thread-local, so
// it needs no lock; a page script never leaves the thread that loaded it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/base/clock.h"
#include "core/frames/frame_hub.h"
#include "core/ocr/recognizer.h"

namespace quorin {

struct PageCall {
    std::shared_ptr<const Frame> frame;  // null: the call sees no frame
    TextRecognizer* recognizer = nullptr;
};

// The key holds the source frame itself, so its pixel storage cannot be freed
// and reused by another picture while the entry stands.
struct ScaledFrameKey {
    uint64_t seq = 0;
    uint32_t width = 0, height = 0;
    std::shared_ptr<const Frame> source;
    bool matches(const Frame& f) const;
};

struct PageCallContext {
    std::optional<PageCall> call;  // set only between the opening and the closing of a hook call
    std::optional<Clock::TimePoint> hard_deadline;
    uint64_t host_time_us = 0;  // spent in host functions since the load or call opened
    // Set when a host function failed inside the program; the load or call then
    // fails with "an app helper failed".
    bool helper_failed = false;
    std::map<std::string, bool, std::less<>> switches;
    std::optional<ScaledFrameKey> scaled_key;
    std::shared_ptr<const Frame> scaled;
    // Set while a SteadyFrame stands: its frame's pixels and a number that no
    // other standing on this thread had.
    const uint8_t* steady_pixels = nullptr;
    uint64_t steady_token = 0;
    // The standing's frame when its caller published it (never written again).
    std::shared_ptr<const Frame> steady_published;
};

// While one stands on this thread, its caller promises that the frame's
// pixels do not change (the engine's frames never do once published), so a
// measure checked against them once is not compared again until it closes.
// The frame is held, so its storage cannot pass to another picture meanwhile.
// `published`: its pixels never change, not after the standing either (the
// engine's frames), so the memos may keep its rows by holding the frame
// instead of copying them.
class SteadyFrame {
public:
    explicit SteadyFrame(std::shared_ptr<const Frame> frame, bool published = false);
    ~SteadyFrame();
    SteadyFrame(const SteadyFrame&) = delete;
    SteadyFrame& operator=(const SteadyFrame&) = delete;

private:
    std::shared_ptr<const Frame> frame_;
    const uint8_t* outer_pixels_;
    uint64_t outer_token_;
    std::shared_ptr<const Frame> outer_published_;
};

// This thread's.
PageCallContext& page_call_context();

// Frames taller than this are seen scaled to kScaledFrameHeight rows.
inline constexpr uint32_t kScaleAboveHeight = 1200;
inline constexpr uint32_t kScaledFrameHeight = 1080;

// The frame a hook call on this thread sees for the caller's frame: none for
// none and for a frame whose pixels are fewer than width × height × 4 bytes;
// a taller one's copy scaled to 1080 rows (triangle filter, the caller's seq),
// made once per frame and thread; else the caller's frame.
std::shared_ptr<const Frame> frame_for_call(const std::shared_ptr<const Frame>& caller);
// Replaces this thread's cache entry.
void cache_scaled_frame(ScaledFrameKey key, std::shared_ptr<const Frame> scaled);

// The frame of the call in progress, or null (no call, or a call without one).
const Frame* call_frame();

// Whole microseconds of a non-negative duration (negative ones count 0).
uint64_t whole_micros(Clock::Duration d);

}  // namespace quorin
