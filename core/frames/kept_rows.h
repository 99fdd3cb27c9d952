#pragma once
// Rows kept by keep_rows (row_prints.h) brought up to a later frame: only the
// rows whose print changed are copied again, so a picture that changed in a
// few rows (a new line of subtitles over a still scene) costs those rows.
#include <cstdint>
#include <memory>

#include "core/frames/row_prints.h"

namespace quorin {

// `kept` holds the span's rows of the frame `kept_prints` describe (as
// keep_rows or a yes of kept_rows_unchanged left them); afterwards it holds
// those of `frame`, as keep_rows would have written them, and the answer is
// the prints to keep beside them. Without prints on either side, or prints of
// another size, every row is copied.
std::shared_ptr<const RowPrints> refresh_kept_rows(const PrintedView& frame, const RowSpan& span, uint8_t* kept,
                                                   const RowPrints* kept_prints);

}  // namespace quorin
