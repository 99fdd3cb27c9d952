/*
 * Turns shortcut text into passive X key grabs on the root window and reports their presses
 * through one callback. bind parses the text, finds the key code and modifier mask, grabs the key
 * and records it in bound_. Presses then travel from the root window filter to on_key_press, which
 * looks them up in that same list. The callback isn't told which shortcut fired.
 */
#include "platform/keys/hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status  // Xlib's macro would turn our Status into int

#include <array>
#include <string>

#include "platform/keys/shortcut.h"

namespace quorin {

namespace {

// Lock keys the user may have on: a shortcut works with and without them.
constexpr std::array<unsigned int, 4> kLockCombinations = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned int kLocks = LockMask | Mod2Mask;

::Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
::Window x_root() { return gdk_x11_get_default_root_xwindow(); }

// Removing a matched press ends its handling in GDK; other events continue to the remaining
// filters.
GdkFilterReturn root_filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    const auto* e = static_cast<const XEvent*>(xevent);
    if (e->type != KeyPress) return GDK_FILTER_CONTINUE;
    const bool taken = static_cast<X11Hotkeys*>(self)->on_key_press(e->xkey.keycode, e->xkey.state,
                                                                    static_cast<uint32_t>(e->xkey.time));
    return taken ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

}  // namespace

X11Hotkeys::X11Hotkeys(std::function<void()> pressed) : pressed_(std::move(pressed)) {}

X11Hotkeys::~X11Hotkeys() {
    unbind_all();
    // unbind_all leaves the filter installed, and it holds a raw pointer to this object, so it
    // must go before the object does.
    if (filtering_) gdk_window_remove_filter(gdk_get_default_root_window(), root_filter, this);
}

bool X11Hotkeys::on_key_press(unsigned int keycode, unsigned int state, uint32_t time) {
    // Ctrl with Num Lock arrives as 0x14; clearing the lock bits (0x12) leaves 0x04, the mask bind
    // stored. Other extra modifiers still prevent a match.
    state &= ~kLocks;
    for (const Grab& g : bound_) {
        if (g.keycode != keycode || g.modifiers != state) continue;
        // Stored before the callback, so that last_press_time() already gives this press inside
        // it.
        last_press_time_ = time;
        if (pressed_) pressed_();
        return true;
    }
    return false;
}

Status X11Hotkeys::bind(std::string_view keys) {
    Result<Shortcut> s = parse_shortcut(keys);
    if (!s) return Error{s.error()};
    const std::string accel = s->accelerator();
    ::Display* dpy = x_display();
    const KeySym sym = XStringToKeysym(s->keysym.c_str());
    // Zero covers both an unknown key name and a key missing from the current layout.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (code == 0) return make_error("the keys " + accel + " are not on this keyboard");
    Grab g{code, 0};
    if (s->control) g.modifiers |= ControlMask;
    if (s->shift) g.modifiers |= ShiftMask;
    if (s->alt) g.modifiers |= Mod1Mask;
    if (s->super) g.modifiers |= Mod4Mask;
    // A sign that sits on the shifted level of its key ("plus") is typed with Shift.
    if (XkbKeycodeToKeysym(dpy, code, 0, 0) != sym && XkbKeycodeToKeysym(dpy, code, 0, 1) == sym) g.modifiers |= ShiftMask;

    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    for (unsigned int locks : kLockCombinations)
        XGrabKey(dpy, code, g.modifiers | locks, x_root(), False, GrabModeAsync, GrabModeAsync);
    // XGrabKey reports failure only by an asynchronous X error; popping the trap waits for the
    // server, so a refusal of any of the four grabs shows here.
    if (gdk_x11_display_error_trap_pop(display) != 0) {
        // Held by another client: give back whatever part was taken.
        gdk_x11_display_error_trap_push(display);
        for (unsigned int locks : kLockCombinations) XUngrabKey(dpy, code, g.modifiers | locks, x_root());
        gdk_x11_display_error_trap_pop_ignored(display);
        return make_error("the keys " + accel + " could not be grabbed");
    }
    if (!filtering_) {
        gdk_window_add_filter(gdk_get_default_root_window(), root_filter, this);
        filtering_ = true;
    }
    // Recorded only once all four grabs hold, so unbind_all releases just what was obtained.
    bound_.push_back(g);
    return {};
}

void X11Hotkeys::unbind_all() {
    if (bound_.empty()) return;
    ::Display* dpy = x_display();
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    for (const Grab& g : bound_)
        for (unsigned int locks : kLockCombinations) XUngrabKey(dpy, g.keycode, g.modifiers | locks, x_root());
    gdk_x11_display_error_trap_pop_ignored(display);
    bound_.clear();
}

}  // namespace quorin
