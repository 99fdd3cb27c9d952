#pragma once
// Subtitles grow upward from the bottom edge. A subtitle area is read from its
// own box first, then upward in strips of an eighth of the picture inside a
// taller box, only as far as there is text: a one-line subtitle costs one
// recognition, a tall one a few more.
#include <memory>
#include <optional>
#include <vector>

#include "core/base/image.h"
#include "core/config/config.h"
#include "core/ocr/recognizer.h"

namespace quorin {

struct StackedRead {
    // In pixels of the tall box's picture; words of strip k >= 1 have 10000 k added to `line`.
    std::vector<OcrWord> words;
    RgbaView picture;                  // the tall box; empty when it cannot be cut
    std::shared_ptr<const RgbaImage> own_cut;  // its pixels when the read cut them itself
    bool words_flag = true;            // every strip's passes agreed (true when none was read)
    bool failed = false;               // the recogniser failed on some strip (read as no words)
};

// Never more strips than this: eight steps of an eighth reach the top of any box.
inline constexpr int kMaxStackedPasses = 9;

// `area` gives the top of the first strip; `tall` the box climbed in. A box
// with a non-finite side counts as a failed cut. `box_picture`, when not empty,
// is the tall box's pixels (those crop_fraction_region would cut, for instance a
// part of `frame`), which the caller keeps alive; otherwise the read cuts them.
StackedRead read_stacked_subtitle_area(TextRecognizer& recognizer, RgbaView frame, const Area& area,
                                       const Area& tall, RgbaView box_picture = {});

}  // namespace quorin
