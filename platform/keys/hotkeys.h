#pragma once
// Global shortcuts on X11 through keybinder. GTK must be initialised first;
// every call belongs to the GTK main loop thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace quorin {

class X11Hotkeys {
public:
    // pressed runs on the loop thread for every press of a bound shortcut.
    explicit X11Hotkeys(std::function<void()> pressed);
    ~X11Hotkeys();
    X11Hotkeys(const X11Hotkeys&) = delete;
    X11Hotkeys& operator=(const X11Hotkeys&) = delete;

    // keys in the text form of parse_shortcut.
    Status bind(std::string_view keys);
    void unbind_all();
    // The X server time of the last press (0 before the first): a window brought
    // forward for that press shows the window manager it was the user's doing.
    uint32_t last_press_time() const { return last_press_time_; }

private:
    static void on_key(const char* keystring, void* self);

    std::function<void()> pressed_;
    std::vector<std::string> bound_;  // accelerators
    uint32_t last_press_time_ = 0;
};

}  // namespace quorin
