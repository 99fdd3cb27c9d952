#pragma once
// Global shortcuts on X11: a passive grab of the key with its modifiers on the
// root window (once more with Caps Lock and Num Lock, which must not matter),
// and a GDK filter on the root window that catches the presses. GTK must be
// initialised first; every call belongs to the GTK main loop thread.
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

    // keys in the text form of parse_shortcut. Fails when another client holds them.
    Status bind(std::string_view keys);
    void unbind_all();
    // The X server time of the last press (0 before the first): a window brought
    // forward for that press shows the window manager it was the user's doing.
    uint32_t last_press_time() const { return last_press_time_; }

    // The root window's key presses come in here; true when one was a bound shortcut.
    bool on_key_press(unsigned int keycode, unsigned int state, uint32_t time);

private:
    struct Grab {
        unsigned int keycode = 0;
        unsigned int modifiers = 0;
    };

    std::function<void()> pressed_;
    std::vector<Grab> bound_;
    uint32_t last_press_time_ = 0;
    bool filtering_ = false;
};

}  // namespace quorin
