/*
 * Keeps the page-call state of each thread and derives from it the frame a call sees.
 * frame_for_call returns the caller's frame or a smaller copy, which stays in a cache of one entry
 * together with the key that holds its source. SteadyFrame saves the steady fields when it opens
 * and puts them back when it closes, so nested ones must close in reverse order.
 */
#include "core/pagescript/call_context.h"

#include <chrono>

#include "core/base/image.h"

namespace quorin {

// The pixel address is compared as well as the number and size, so two frames that carry the same
// seq do not share a copy.
bool ScaledFrameKey::matches(const Frame& f) const {
    return source && seq == f.seq && width == f.width && height == f.height &&
           source->pixels.data() == f.pixels.data();
}

PageCallContext& page_call_context() {
    thread_local PageCallContext context;
    return context;
}

uint64_t whole_micros(Clock::Duration d) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return us > 0 ? static_cast<uint64_t>(us) : 0;
}

std::shared_ptr<const Frame> frame_for_call(const std::shared_ptr<const Frame>& caller) {
    if (!caller) return nullptr;
    const Frame& f = *caller;
    // The first factor is widened so that the product is formed in 64 bits.
    const uint64_t need = uint64_t{f.width} * f.height * 4;
    if (f.pixels.size() < need) return nullptr;
    if (f.height <= kScaleAboveHeight || f.width == 0) return caller;

    PageCallContext& pc = page_call_context();
    if (pc.scaled_key && pc.scaled && pc.scaled_key->matches(f)) return pc.scaled;

    // Keeps the aspect ratio, rounded down: 2560 × 1440 becomes 1920 × 1080. A frame 1 pixel wide
    // and 2000 high would get width 0, hence the minimum of 1.
    uint64_t w = uint64_t{f.width} * kScaledFrameHeight / f.height;
    if (w == 0) w = 1;
    RgbaImage small = resize_filtered(RgbaView(f.pixels.data(), f.width, f.height), static_cast<int>(w),
                                      static_cast<int>(kScaledFrameHeight), ResizeFilter::Triangle);
    auto scaled = std::make_shared<Frame>();
    scaled->pixels = std::move(small.bytes());
    scaled->seq = f.seq;
    scaled->width = static_cast<uint32_t>(w);
    scaled->height = kScaledFrameHeight;
    // A printed frame's copy is printed too, so the memos keep comparing prints
    // (a pass over the copy, a small part of the scaling's cost).
    if (f.prints)
        scaled->prints = print_rows(scaled->pixels.data(), size_t{scaled->width} * 4, scaled->width, scaled->height,
                                    nullptr, RowForm::rgba);
    // The key takes the caller's pointer and so keeps the large source alive until the entry is
    // replaced.
    cache_scaled_frame(ScaledFrameKey{f.seq, f.width, f.height, caller}, scaled);
    return scaled;
}

void cache_scaled_frame(ScaledFrameKey key, std::shared_ptr<const Frame> scaled) {
    PageCallContext& pc = page_call_context();
    pc.scaled_key = std::move(key);
    pc.scaled = std::move(scaled);
}

SteadyFrame::SteadyFrame(std::shared_ptr<const Frame> frame, bool published) : frame_(std::move(frame)) {
    // Counts up before use, so the first token is 1 and 0 is left to mean that no frame stands.
    thread_local uint64_t standings = 0;
    PageCallContext& pc = page_call_context();
    outer_pixels_ = pc.steady_pixels;
    outer_token_ = pc.steady_token;
    // Moved out because the field is overwritten below; the destructor moves it back.
    outer_published_ = std::move(pc.steady_published);
    pc.steady_pixels = frame_ ? frame_->pixels.data() : nullptr;
    pc.steady_token = frame_ ? ++standings : 0;
    pc.steady_published = published ? frame_ : nullptr;
}

SteadyFrame::~SteadyFrame() {
    PageCallContext& pc = page_call_context();
    pc.steady_pixels = outer_pixels_;
    pc.steady_token = outer_token_;
    pc.steady_published = std::move(outer_published_);
}

// The pointer is borrowed from the call and must not be kept after it closes.
const Frame* call_frame() {
    const PageCallContext& pc = page_call_context();
    return pc.call ? pc.call->frame.get() : nullptr;
}

}  // namespace quorin
