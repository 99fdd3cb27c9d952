#pragma once
// The frame measures' and picture searches' last answers on this thread, each
// kept with the pixels it read and the prints of the frame they came from. A
// measure is a function of those pixels and its options alone, so the same
// measure over unchanged pixels answers after a compare of the rows' prints
// (or of the pixels, for a frame without prints), and within a steady frame
// (call_context.h) after none. Page scripts test the same rectangles at every
// step, most of them over a picture that did not change there.
#include <cstdint>
#include <string>
#include <utility>

#include "core/base/image.h"
#include "core/pagescript/frame_rect.h"
#include "core/pagescript/host_function.h"

namespace quorin {

// What a measure's answer depends on besides the pixels: the measure, its
// options as the script wrote them, the span, and the rows it reads (every
// `row_step`-th from the span's top; the measure reads no other rows).
struct MeasureKey {
    uint8_t kind = 0;
    std::string options;
    PixelSpan span;
    uint32_t row_step = 1;
    bool operator==(const MeasureKey&) const = default;
};

// Each room holds its own memos under its own limits, so that the script's
// many quick measures never push a costly search out.
enum class MemoRoom : uint8_t {
    measures,  // 16 memos, 16 MiB of rows in all, none over 4 MiB
    searches,  // 4 memos, 4 MiB in all, none over 1 MiB
};

// The remembered answer when the frame holds the same pixels in the key's
// rows of the span, else `measure()`, remembered.
template <class Measure>
HostValue remembered_measure(MeasureKey key, RgbaView frame, Measure&& measure, MemoRoom room = MemoRoom::measures);

// The parts without the measure itself.
const HostValue* recall_measure(const MeasureKey& key, RgbaView frame, MemoRoom room = MemoRoom::measures);
HostValue remember_measure(MeasureKey key, RgbaView frame, HostValue answer, MemoRoom room = MemoRoom::measures);
// Forgets this thread's memos of every room (tests).
void forget_measures();

template <class Measure>
HostValue remembered_measure(MeasureKey key, RgbaView frame, Measure&& measure, MemoRoom room) {
    if (const HostValue* known = recall_measure(key, frame, room)) return *known;
    return remember_measure(std::move(key), frame, HostValue(measure()), room);
}

}  // namespace quorin
