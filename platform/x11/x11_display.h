#pragma once
// The capture Display on X11: EWMH window lists (an XQueryTree walk when no
// window manager runs), XRandR monitors, XShm grabs of monitors, XComposite +
// XShm grabs of windows (their own contents, also while covered), and plain
// XGetImage reads of the root window for the compatibility capture.
#include <memory>
#include <string>

#include "app/capture/display.h"
#include "core/base/result.h"

namespace quorin {

// display_name empty: $DISPLAY. Fails with a clear text when no X server answers.
Result<std::shared_ptr<Display>> open_x11_display(const std::string& display_name = "");

}  // namespace quorin
