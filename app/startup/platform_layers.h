#pragma once
// The one place that picks the Linux layers the program runs on.
#include "app/state/platform_layers.h"

namespace quorin {

// GTK + WebKitGTK shell, X11 displays and grabs, V4L2 devices, Tesseract,
// fontconfig, the keybinder shortcut syntax and OBS's camera in POSIX shared memory.
PlatformLayers linux_platform_layers();

}  // namespace quorin
