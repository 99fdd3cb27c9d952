#pragma once
// Fingerprints of a frame's pixel rows (a 64-bit hash a row), made where the
// frame is made: the pass that converts or copies every pixel into the frame
// prints each row from the values it just wrote, so they cost arithmetic and
// no reading of their own. A memo of rows read from an earlier frame then tells
// an unchanged picture by 8 bytes a row instead of the rows' pixels.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/image.h"

namespace quorin {

// One print per row of a picture `width` pixels wide, top first. Whoever
// writes to a frame's pixels afterwards drops its prints.
struct RowPrints {
    uint32_t width = 0;
    std::vector<uint64_t> rows;
};

// How the source bytes of a row become the frame's R,G,B,A.
enum class RowForm : uint8_t {
    rgba,  // as they are
    bgrx,  // B,G,R and a byte that carries nothing: R,G,B,255
};

// Which instructions print (the same prints from each; tests compare them).
enum class PrintPath : uint8_t { best, scalar, sse2, avx2 };
// Whether this processor has the path.
bool print_path_available(PrintPath path);

// Writes `width` pixels of `src` in the frame's form to `dst` and answers the
// print of the row written. `dst` may be `src` (in place) or null (only
// printed). Equal rows have equal prints; a changed row has another but for a
// chance near 2^-64 (a change within one 8-byte word always reaches the final
// mix). Every path gives the same print.
uint64_t print_row(const uint8_t* src, uint8_t* dst, uint32_t width, RowForm form, PrintPath path = PrintPath::best);

// The same for `height` rows `stride` bytes apart into packed rows at `dst`.
std::shared_ptr<const RowPrints> print_rows(const uint8_t* src, size_t stride, uint32_t width, uint32_t height,
                                            uint8_t* dst, RowForm form, PrintPath path = PrintPath::best);

// Rows a memo read: the columns x0 .. x1 - 1 of every `step`-th row from y0 up to y1.
struct RowSpan {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t step = 1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    size_t row_bytes() const { return size_t{x1 - x0} * 4; }
    size_t rows() const;
};

// A frame as a memo sees it: its pixels and the prints of its rows, if it has any.
struct PrintedView {
    RgbaView pixels;
    const std::shared_ptr<const RowPrints>* prints = nullptr;
};

// The prints of `frame` when they are of its size, else null.
const RowPrints* prints_of(const PrintedView& frame);

// Copies the span's rows of `frame` to `kept` (packed rows, span columns only)
// and answers the prints to keep beside them.
std::shared_ptr<const RowPrints> keep_rows(const PrintedView& frame, const RowSpan& span, uint8_t* kept);

// Rows kept as keep_rows left them brought up to a later frame: only the rows
// whose print changed are copied again, so a picture that changed in a few
// rows (a new line of subtitles over a still scene) costs those rows. `kept`
// holds the span's rows of the frame `kept_prints` describe (as keep_rows or a
// yes of kept_rows_unchanged left them); afterwards it holds those of `frame`,
// as keep_rows would have written them, and the answer is the prints to keep
// beside them. Without prints on either side, or prints of another size,
// every row is copied.
std::shared_ptr<const RowPrints> refresh_kept_rows(const PrintedView& frame, const RowSpan& span, uint8_t* kept,
                                                   const RowPrints* kept_prints);

// Whether `frame` holds the `kept` pixels (as `keep_rows` wrote them) in the
// span's rows. The frame whose prints the memo holds answers at once; equal
// prints of a row answer for it, and a row whose print differs (or without
// prints on either side) is compared byte by byte over the span's columns,
// since its change may lie outside them. On a yes the memo takes the frame's
// prints, which then describe its rows as well. `kept_stride`: the bytes from
// one kept row to the next when they are not packed (the rows of an earlier
// frame itself); 0 for packed rows.
bool kept_rows_unchanged(const PrintedView& frame, const RowSpan& span, const uint8_t* kept,
                         std::shared_ptr<const RowPrints>& kept_prints, size_t kept_stride = 0);

}  // namespace quorin
