#include "core/overlay/window_label.h"

#include "core/base/crypto.h"
#include "core/base/unicode.h"

namespace quorin {
namespace {

bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string overlay_window_label(std::string_view id) {
    std::string out(kOverlayLabelPrefix);
    // Character by character (a broken byte is one character too).
    for (char32_t c : to_u32(id)) out += is_ascii_alnum(c) ? static_cast<char>(c) : '_';
    out += '-';
    out += sha256_hex(id).substr(0, 8);
    return out;
}

bool is_overlay_label(std::string_view label) { return label.starts_with(kOverlayLabelPrefix); }

}  // namespace quorin
