#pragma once
// The record of one text block of the phone screen, filled step by step by
// the phone readers, and the measured look it carries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/base/rgb.h"

namespace quorin {

struct LineStyle {
    bool label = false;        // centred on the plain screen, no bubble around it
    bool end = false;          // on the end side: blue bubble or right part of the screen
    std::optional<Rgb> edge;   // outline colour of the bubble
    bool boxed = false;        // a "map pin" entry
    Rgb bg;                    // colour around the line
    Rgb fg;                    // colour of its text
    bool operator==(const LineStyle&) const = default;
};

struct HeadAndBody {
    std::string head;  // the first row
    std::string body;  // the other rows
    bool operator==(const HeadAndBody&) const = default;
};

// The square around a contact picture: top-left at (box.x + dx, box.y + dy).
// While the readers settle the pictures it holds a raw find instead: the
// offsets of the picture's right-most column and lowest row.
struct DiskBox {
    int32_t dx = 0, dy = 0;
    uint32_t size = 0;
    bool operator==(const DiskBox&) const = default;
};

// A box relative to the top-left corner of the line's box.
struct LineOffsetBox {
    int32_t dx = 0, dy = 0;
    uint32_t w = 0, h = 0;
    bool operator==(const LineOffsetBox&) const = default;
};

struct PhoneLine {
    std::string text;
    std::vector<PixelRect> emoji_boxes;  // picture pixels
    std::optional<std::string> name;     // sender or contact name
    std::optional<HeadAndBody> head_and_body;
    std::optional<DiskBox> disk;
    PixelRect box;                        // picture pixels (crop pixels while grouping)
    std::optional<LineOffsetBox> preview;  // picture below a contact name
    std::optional<LineOffsetBox> badge;    // mark right of an entry, or icon in front of a line
    std::optional<PixelRect> panel;        // coloured panel behind the line, picture pixels
    bool title = false;                    // the title of the open app
    LineStyle style;
    bool operator==(const PhoneLine&) const = default;
};

}  // namespace quorin
