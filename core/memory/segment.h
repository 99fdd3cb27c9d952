#pragma once
// One piece of a line or of a translation: a text and an optional style
// ("#rrggbb", "dim", "icon:<name>" with an empty text, or "name:<colour>").
#include <optional>
#include <string>

namespace quorin {

struct Segment {
    std::string text;
    std::optional<std::string> style;

    bool operator==(const Segment&) const = default;
};

}  // namespace quorin
