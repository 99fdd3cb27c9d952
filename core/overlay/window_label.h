#pragma once
// The labels of the overlay windows: the event routing and the overlay thread
// both name a read area's window by them.
#include <string>
#include <string_view>

namespace quorin {

inline constexpr std::string_view kOverlayLabelPrefix = "ov-";
inline constexpr std::string_view kScreenWindowLabel = "ov-screen";
inline constexpr std::string_view kScreenWindowId = "__screen";
// The area name the game page's recognised text travels under.
inline constexpr std::string_view kScreenReasonArea = "__screen_reason";

// "ov-" + the id with every character that is not an ASCII letter or digit as
// one "_", + "-" + eight hex digits of the id's SHA-256: distinct ids never share
// a window, and no id can take "ov-screen".
std::string overlay_window_label(std::string_view area_id);

bool is_overlay_label(std::string_view label);

}  // namespace quorin
