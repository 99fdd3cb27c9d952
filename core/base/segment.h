#pragma once
// One piece of a line or of a translation: its text and an optional style. Styles are a
// colour ("#rrggbb"), "dim", "icon:<name>" (empty text) or "name:<colour>" (a speaker
// name or bracket group, drawn in that colour even when highlight colours are off).
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace quorin {

struct Segment {
    std::string text;
    std::optional<std::string> style;

    bool operator==(const Segment&) const = default;
};

// A segment as [text, style or null]; a list as an array of those, plain or in written order.
Json segment_json(const Segment& s);
Json segments_json(const std::vector<Segment>& segments);
OrderedJson ordered_segments_json(const std::vector<Segment>& segments);

// The segments' texts without separators, U+1F3AE for each icon segment (a
// style beginning with "icon:").
std::string join_segments_text(const std::vector<Segment>& segments);

}  // namespace quorin
