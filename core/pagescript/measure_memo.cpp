#include "core/pagescript/measure_memo.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include "core/frames/row_prints.h"
#include "core/pagescript/call_context.h"

namespace quorin {
namespace {

struct MeasureMemo {
    MeasureKey key;
    std::vector<uint8_t> rows;  // the RGBA pixels of the rows read, span columns only
    std::shared_ptr<const RowPrints> prints;  // of a frame that holds those rows
    HostValue answer;
    uint64_t checked_token = 0;  // the steady frame it was last found equal in
};

struct RoomLimits {
    size_t memos = 0, bytes = 0, one = 0;
};

constexpr RoomLimits kLimits[] = {
    {16, size_t{16} << 20, size_t{4} << 20},  // measures
    {4, size_t{4} << 20, size_t{1} << 20},    // searches
};

struct Room {
    std::deque<MeasureMemo> list;  // most recently used first
    size_t bytes = 0;              // the row buffers' capacities
};

Room& room_of(MemoRoom room) {
    thread_local Room rooms[std::size(kLimits)];
    return rooms[static_cast<size_t>(room)];
}

RowSpan rows_of(const MeasureKey& k) { return RowSpan{k.span.x0, k.span.y0, k.span.x1, k.span.y1, k.row_step}; }

bool fits(const MeasureKey& k, RgbaView frame) {
    return !k.span.empty() && k.span.x1 <= frame.width && k.span.y1 <= frame.height;
}

// The frame with its prints: those of the call's frame when it is the one measured.
PrintedView printed(RgbaView frame) {
    const Frame* f = call_frame();
    if (f && f->pixels.data() == frame.px && f->width == frame.width && f->height == frame.height)
        return PrintedView{frame, &f->prints};
    return PrintedView{frame, nullptr};
}

bool in_steady_frame(RgbaView frame) {
    const PageCallContext& pc = page_call_context();
    return pc.steady_token != 0 && pc.steady_pixels != nullptr && frame.px == pc.steady_pixels;
}

}  // namespace

const HostValue* recall_measure(const MeasureKey& key, RgbaView frame, MemoRoom which) {
    if (!fits(key, frame)) return nullptr;
    Room& m = room_of(which);
    const bool steady = in_steady_frame(frame);
    const uint64_t token = page_call_context().steady_token;
    for (auto it = m.list.begin(); it != m.list.end(); ++it) {
        if (!(it->key == key)) continue;
        if (!(steady && it->checked_token == token) &&
            !kept_rows_unchanged(printed(frame), rows_of(key), it->rows.data(), it->prints))
            return nullptr;
        if (steady) it->checked_token = token;
        if (it != m.list.begin()) std::rotate(m.list.begin(), it, std::next(it));
        return &m.list.front().answer;
    }
    return nullptr;
}

HostValue remember_measure(MeasureKey key, RgbaView frame, HostValue answer, MemoRoom which) {
    const RoomLimits& limits = kLimits[static_cast<size_t>(which)];
    const RowSpan span = rows_of(key);
    const size_t bytes = span.row_bytes() * span.rows();
    if (!fits(key, frame) || bytes > limits.one) return answer;
    Room& m = room_of(which);
    MeasureMemo memo;
    // An entry of the same key holds older pixels of the same rows: this one
    // takes its place and its buffer, and copies only the rows that changed.
    bool same_rows = false;
    for (auto it = m.list.begin(); it != m.list.end(); ++it)
        if (it->key == key) {
            m.bytes -= it->rows.capacity();
            memo = std::move(*it);
            m.list.erase(it);
            same_rows = true;
            break;
        }
    while (!m.list.empty() && (m.list.size() >= limits.memos || m.bytes + bytes > limits.bytes)) {
        m.bytes -= m.list.back().rows.capacity();
        // Its buffer is used again when it is not much larger than needed.
        if (memo.rows.capacity() < bytes && m.list.back().rows.capacity() <= 2 * bytes) {
            memo = std::move(m.list.back());
            same_rows = false;
        }
        m.list.pop_back();
    }
    memo.rows.resize(bytes);
    memo.prints = refresh_kept_rows(printed(frame), span, memo.rows.data(), same_rows ? memo.prints.get() : nullptr);
    memo.key = std::move(key);
    memo.answer = std::move(answer);
    memo.checked_token = in_steady_frame(frame) ? page_call_context().steady_token : 0;
    m.bytes += memo.rows.capacity();
    m.list.push_front(std::move(memo));
    return m.list.front().answer;  // a copy
}

void forget_measures() {
    for (MemoRoom which : {MemoRoom::measures, MemoRoom::searches}) {
        Room& m = room_of(which);
        m.list.clear();
        m.bytes = 0;
    }
}

}  // namespace quorin
