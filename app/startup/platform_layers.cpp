/*
 * Fills a PlatformLayers with the Linux implementations, mostly as callables that do their work
 * when called. The card, sound, camera and network objects are instead fetched while the table is
 * being built. Two routes lead to a display: open_display calls the opener each time, while
 * shared_display and raise_window use one connection kept for the life of the process.
 */
#include "app/startup/platform_layers.h"

#include <mutex>

#include "app/startup/restart.h"
#include "app/state/data_folders.h"
#include "core/base/files.h"
#include "platform/desktop/open_folder.h"
#include "platform/desktop/open_in_browser.h"
#include "platform/fontconfig/fontconfig_families.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/keys/shortcut.h"
#include "platform/portaudio/portaudio_host.h"
#include "platform/shm/posix_camera.h"
#include "platform/tesseract/tesseract_recognizer.h"
#include "platform/v4l2/v4l2_devices.h"
#include "platform/x11/x11_display.h"

namespace quorin {

namespace {

Result<std::shared_ptr<Display>> shared_x11_display() {
    static std::mutex m;
    static std::shared_ptr<Display> opened;
    // The lock is held while opening, so two first callers can't each open a connection.
    std::lock_guard lock(m);
    if (opened) return opened;
    Result<std::shared_ptr<Display>> d = open_x11_display();
    // A failure isn't remembered: `opened` stays empty and the next call tries again.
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
    l.card_system = v4l2_card_system();
    l.sound_host = portaudio_sound_host();
    l.make_recognizer = [] { return new_tesseract_text_recognizer(); };
    l.font_families = fontconfig_families;
    l.open_in_browser = [](std::string_view address) { return open_in_browser(address); };
    l.lan_network = system_lan_network();
    l.check_shortcut = [](std::string_view keys) -> Status {
        // Only whether the text parses matters here; the parsed shortcut is dropped and the
        // parser's error is passed on.
        if (Result<Shortcut> parsed = parse_shortcut(keys); !parsed) return Error{parsed.error()};
        return {};
    };
    l.camera_system = posix_camera_system();
    // Back to the game on the commands' connection, after a snapshot the hotkey opened.
    l.raise_window = [](WindowHandle w) {
        // Without a display the request is dropped silently, since this callable has no way to
        // report an error.
        if (Result<std::shared_ptr<Display>> d = shared_x11_display()) (*d)->activate_window(w);
    };
    l.open_folder = open_in_explorer;
    l.own_program = own_program_file;
    l.restart_program = restart_program;
    return l;
}

}  // namespace quorin
