#pragma once
// Global shortcuts in their text form, modifiers and one key code joined by
// "+", e.g. "Control+Shift+KeyS" (key codes as browsers name keys).
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quorin {

struct Shortcut {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    std::string keysym;  // X key name, e.g. "s", "F5", "Page_Up"

    // The accelerator form GTK reads, e.g. "<Control><Shift>s" (named in failure texts).
    std::string accelerator() const;
};

// Case-insensitive; white space around the parts is ignored. Fails with a
// text naming the part it could not read.
Result<Shortcut> parse_shortcut(std::string_view text);

}  // namespace quorin
