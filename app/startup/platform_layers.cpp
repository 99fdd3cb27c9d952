#include "app/startup/platform_layers.h"

#include <mutex>

#include "app/state/data_folders.h"
#include "core/base/files.h"
#include "platform/fontconfig/fontconfig_families.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/keys/shortcut.h"
#include "platform/shm/posix_camera.h"
#include "platform/tesseract/tesseract_recognizer.h"
#include "platform/v4l2/v4l2_devices.h"
#include "platform/x11/x11_display.h"

namespace quorin {

namespace {

Result<std::shared_ptr<Display>> shared_x11_display() {
    static std::mutex m;
    static std::shared_ptr<Display> opened;
    std::lock_guard lock(m);
    if (opened) return opened;
    Result<std::shared_ptr<Display>> d = open_x11_display();
    if (!d) return make_error(d.error());
    opened = *d;
    return opened;
}

}  // namespace

PlatformLayers linux_platform_layers() {
    PlatformLayers l;
    l.make_shell = [] {
        fs::path web = app_data_folder() / "webview";
        (void)make_private_dirs(web);
        return std::shared_ptr<Shell>(GtkShell::create({web}));
    };
    l.open_display = [] { return open_x11_display(); };
    l.shared_display = shared_x11_display;
    l.capture_devices = [] { return list_capture_devices(); };
    l.make_recognizer = [] { return new_tesseract_text_recognizer(); };
    l.font_families = fontconfig_families;
    l.check_shortcut = [](std::string_view keys) -> Status {
        if (Result<Shortcut> parsed = parse_shortcut(keys); !parsed) return Error{parsed.error()};
        return {};
    };
    l.camera_system = posix_camera_system();
    return l;
}

}  // namespace quorin
