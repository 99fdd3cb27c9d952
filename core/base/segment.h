#pragma once
// One piece of a line or of a translation: its text and an optional style. Styles are a
// colour ("#rrggbb"), "dim", "icon:<name>" (empty text) or "name:<colour>" (a speaker
// name or bracket group, drawn in that colour even when highlight colours are off).
#include <optional>
#include <string>

namespace quorin {

struct Segment {
    std::string text;
    std::optional<std::string> style;

    bool operator==(const Segment&) const = default;
};

}  // namespace quorin
