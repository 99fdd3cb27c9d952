/*
 * Turns styled text segments into JSON arrays or into one plain string. The templates build either
 * JSON type from the same code, so the two forms differ only in the type's own behaviour.
 */
#include "core/base/segment.h"

#include <string_view>

namespace quorin {

namespace {

constexpr std::string_view kIconStyle = "icon:";
constexpr std::string_view kGamepadSign = "\U0001F3AE";

template <class J>
J segment_as(const Segment& s) {
    // A missing style is written as null, keeping the array at two elements.
    J out = J::array();
    out.push_back(s.text);
    if (s.style)
        out.push_back(*s.style);
    else
        out.push_back(nullptr);
    return out;
}

template <class J>
J segments_as(const std::vector<Segment>& segments) {
    J out = J::array();
    for (const Segment& s : segments) out.push_back(segment_as<J>(s));
    return out;
}

bool is_icon_style(const std::optional<std::string>& style) { return style && style->starts_with(kIconStyle); }

}  // namespace

Json segment_json(const Segment& s) { return segment_as<Json>(s); }
Json segments_json(const std::vector<Segment>& segments) { return segments_as<Json>(segments); }
OrderedJson ordered_segments_json(const std::vector<Segment>& segments) { return segments_as<OrderedJson>(segments); }

std::string join_segments_text(const std::vector<Segment>& segments) {
    std::string out;
    // An icon's own text is ignored: "Press " followed by an "icon:a" segment gives "Press " and
    // the gamepad sign.
    for (const Segment& s : segments) out += is_icon_style(s.style) ? kGamepadSign : std::string_view(s.text);
    return out;
}

}  // namespace quorin
