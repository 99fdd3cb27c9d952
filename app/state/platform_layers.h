#pragma once
// The Linux layers the program runs on, chosen in one place by start-up
// (app/startup/platform_layers.cpp) and handed down: commands find them in
// AppState, worker threads and tool modes get the ones they use as arguments.
// A test builds the record it needs. An empty member is a missing layer; each
// user says what it then does.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/base/signed_download.h"
#include "core/fonts/font_families.h"
#include "core/frames/frame_hub.h"
#include "core/lan_page/lan_address.h"
#include "core/ocr/recognizer.h"

namespace quorin {

// Named only through handles here, so these records include no app module.
class Shell;         // app/shell/shell.h
class Display;       // app/capture/display.h
class CameraSystem;  // app/vcam/camera_system.h
class CardSystem;    // app/device/card_layer.h
class SoundHost;     // app/card_sound/sound_host.h
struct RemotePlayRig;  // app/ps5/remote_play_rig.h

using ShellMaker = std::function<std::shared_ptr<Shell>()>;
using DisplayOpener = std::function<Result<std::shared_ptr<Display>>()>;
using StillGrabber = std::function<Result<std::shared_ptr<const Frame>>(const std::string& source)>;
using CaptureDeviceLister = std::function<Result<std::vector<std::string>>()>;
using RecognizerFactory = std::function<Result<TextRecognizerHandle>()>;
// Called with a handle that may be gone by then (it then does nothing).
using WindowRaiser = std::function<void(WindowHandle)>;
// Reads a shortcut in its text form ("Control+Shift+KeyS"); fails with a text
// naming the part it could not read.
using ShortcutCheck = std::function<Status(std::string_view keys)>;
// Shows a folder in the desktop's file manager; fails with the text of starting it.
using FolderOpener = std::function<Status(const std::filesystem::path& folder)>;
// Opens an address (or a folder) with the desktop's default handler; fails
// with "could not open <address>".
using BrowserOpener = std::function<Status(std::string_view address)>;
// The file the running program was started from; fails with the system's text.
using ProgramFinder = std::function<Result<std::filesystem::path>()>;
// Starts the program's file again in place of this process; returns only on failure.
using ProgramRestarter = std::function<Status()>;

struct PlatformLayers {
    ShellMaker make_shell;  // the desktop's windows, pages and shortcuts
    // A window-system connection of the caller's own (one per worker thread).
    DisplayOpener open_display;
    // The commands' connection: opened at first use and kept; a failed open is
    // tried again at the next call.
    DisplayOpener shared_display;
    // A still of a picture source for the commands; empty: grabbed on shared_display.
    StillGrabber grab_still;
    CaptureDeviceLister capture_devices;  // capture cards by name
    // The capture cards themselves; none: a card source stays at its opening line.
    std::shared_ptr<CardSystem> card_system;
    // The audio devices of the card sound relay; none: no sound inputs.
    std::shared_ptr<SoundHost> sound_host;
    RecognizerFactory make_recognizer;    // the English text recogniser
    FamilyLister font_families;           // installed font families
    WindowRaiser raise_window;            // empty: back_to_game raises nothing
    ShortcutCheck check_shortcut;         // empty: every text passes
    FolderOpener open_folder;             // empty: folders cannot be opened
    BrowserOpener open_in_browser;        // empty: nothing opens, the caller's failure says so
    LanNetwork lan_network;               // the adapters and the route probe; empty: no network
    // OBS Studio's camera and its shared memory; none: the camera stays off.
    std::shared_ptr<CameraSystem> camera_system;
    ProgramFinder own_program;            // empty: updates cannot be installed
    ProgramRestarter restart_program;     // empty: an installed update waits for the next start
    std::string update_key{kReleasePublicKey};  // updates verify with it; tests sign with a key of their own
    // The remote-play client's download site, the console search and the
    // client's places; none: the program's own.
    std::shared_ptr<const RemotePlayRig> remote_play;
    Clock* clock = &system_clock();       // the commands' pauses and deadlines (grabs, the browser login)
};

using LayersHandle = std::shared_ptr<const PlatformLayers>;

}  // namespace quorin
