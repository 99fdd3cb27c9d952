#include "core/pagescript/measure_memo.h"

#include <algorithm>
#include <cstring>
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
    // Instead of `rows`: a published frame that holds them (no copy), and its
    // prints then; whoever writes to a frame drops its prints.
    std::shared_ptr<const Frame> held;
    std::shared_ptr<const RowPrints> held_prints;
    std::shared_ptr<const RowPrints> prints;  // of a frame that holds those rows
    HostValue answer;
    uint64_t checked_token = 0;  // the steady frame it was last found equal in

    const uint8_t* kept() const {
        return held ? &held->pixels[(size_t{key.span.y0} * held->width + key.span.x0) * 4] : rows.data();
    }
    bool intact() const { return !held || held->prints == held_prints; }
    void hold(const std::shared_ptr<const Frame>& frame) {
        held = frame;
        held_prints = frame->prints;
    }
    // From one kept row to the next; 0 for packed rows.
    size_t kept_stride() const {
        return held ? size_t{held->width} * 4 * std::max<uint32_t>(key.row_step, 1) : 0;
    }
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

// The published frame `frame` is, or null; only a printed one, so that a
// frame written to after all is told by its dropped prints.
const std::shared_ptr<const Frame>* published(RgbaView frame) {
    const std::shared_ptr<const Frame>& f = page_call_context().steady_published;
    if (!f || !f->prints || f->pixels.data() != frame.px || f->width != frame.width || f->height != frame.height)
        return nullptr;
    return &f;
}

void copy_held_rows(MeasureMemo& memo) {
    const RowSpan span = rows_of(memo.key);
    const size_t n = span.row_bytes(), stride = memo.kept_stride();
    memo.rows.resize(n * span.rows());
    const uint8_t* from = memo.kept();
    for (size_t i = 0; i < span.rows(); ++i) std::memcpy(&memo.rows[i * n], from + i * stride, n);
    memo.held.reset();
    memo.held_prints.reset();
}

// Memos hold the published frames of the last two standings at most (a
// changing picture brings a new one every step, and the memos asked again
// move over to it); one that holds an older frame gets a copy of its rows,
// so that frame can go.
void let_old_frames_go(const Frame* now) {
    thread_local const Frame* recent[2] = {};
    if (now == recent[0]) return;
    recent[1] = recent[0], recent[0] = now;
    for (MemoRoom which : {MemoRoom::measures, MemoRoom::searches}) {
        Room& m = room_of(which);
        // A frame written to since no longer holds the memo's rows.
        std::erase_if(m.list, [](const MeasureMemo& memo) { return !memo.intact(); });
        for (MeasureMemo& memo : m.list)
            if (memo.held && memo.held.get() != recent[0] && memo.held.get() != recent[1]) {
                copy_held_rows(memo);
                m.bytes += memo.rows.capacity();
            }
        const RoomLimits& limits = kLimits[static_cast<size_t>(which)];
        while (!m.list.empty() && m.bytes > limits.bytes) {
            m.bytes -= m.list.back().rows.capacity();
            m.list.pop_back();
        }
    }
}

}  // namespace

const HostValue* recall_measure(const MeasureKey& key, RgbaView frame, MemoRoom which) {
    if (!fits(key, frame)) return nullptr;
    const std::shared_ptr<const Frame>* publisher = published(frame);
    if (publisher) let_old_frames_go(publisher->get());
    Room& m = room_of(which);
    const bool steady = in_steady_frame(frame);
    const uint64_t token = page_call_context().steady_token;
    for (auto it = m.list.begin(); it != m.list.end(); ++it) {
        if (!(it->key == key)) continue;
        if (!it->intact()) return nullptr;
        if (!(steady && it->checked_token == token) &&
            !kept_rows_unchanged(printed(frame), rows_of(key), it->kept(), it->prints, it->kept_stride()))
            return nullptr;
        if (steady) it->checked_token = token;
        // The same rows: the memo moves over to the newer frame, so the older can go.
        if (publisher && it->held != *publisher) {
            m.bytes -= it->rows.capacity();
            std::vector<uint8_t>().swap(it->rows);
            it->hold(*publisher);
        }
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
    const std::shared_ptr<const Frame>* publisher = published(frame);
    if (publisher) let_old_frames_go(publisher->get());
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
        if (!publisher && memo.rows.capacity() < bytes && m.list.back().rows.capacity() <= 2 * bytes) {
            memo = std::move(m.list.back());
            same_rows = false;
        }
        m.list.pop_back();
    }
    if (publisher) {
        // The frame itself keeps the rows: nothing is copied.
        std::vector<uint8_t>().swap(memo.rows);
        memo.hold(*publisher);
        const PrintedView view = printed(frame);
        memo.prints = prints_of(view) ? *view.prints : nullptr;
    } else {
        if (memo.held) {
            same_rows = false;  // its rows are in no buffer
            memo.held.reset();
            memo.held_prints.reset();
        }
        memo.rows.resize(bytes);
        memo.prints =
            refresh_kept_rows(printed(frame), span, memo.rows.data(), same_rows ? memo.prints.get() : nullptr);
    }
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
