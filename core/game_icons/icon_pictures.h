#pragma once
// The controller-button pictures stored in the program (drawn by make_icon_pictures.py).
#include <span>
#include <string_view>

namespace quorin {

struct StoredIconPicture {
    std::string_view name;  // upper case, e.g. "DPAD-UP"
    std::string_view png;   // the PNG file bytes
};

// The 17 pictures in the library's table order.
std::span<const StoredIconPicture> stored_icon_pictures();

}  // namespace quorin
