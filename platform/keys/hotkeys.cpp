#include "platform/keys/hotkeys.h"

#include <keybinder.h>

#include <mutex>

#include "platform/keys/shortcut.h"

namespace quorin {

X11Hotkeys::X11Hotkeys(std::function<void()> pressed) : pressed_(std::move(pressed)) {
    static std::once_flag once;
    std::call_once(once, [] { keybinder_init(); });
}

X11Hotkeys::~X11Hotkeys() { unbind_all(); }

void X11Hotkeys::on_key(const char*, void* self) {
    auto* h = static_cast<X11Hotkeys*>(self);
    h->last_press_time_ = keybinder_get_current_event_time();
    if (h->pressed_) h->pressed_();
}

Status X11Hotkeys::bind(std::string_view keys) {
    Result<Shortcut> s = parse_shortcut(keys);
    if (!s) return Error{s.error()};
    std::string accel = s->accelerator();
    // keybinder grabs on the root window; a grab another client holds fails here.
    if (!keybinder_bind(accel.c_str(), &X11Hotkeys::on_key, this))
        return make_error("the keys " + accel + " could not be grabbed");
    bound_.push_back(std::move(accel));
    return {};
}

void X11Hotkeys::unbind_all() {
    for (const std::string& accel : bound_) keybinder_unbind(accel.c_str(), &X11Hotkeys::on_key);
    bound_.clear();
}

}  // namespace quorin
