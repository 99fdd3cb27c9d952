#pragma once
// The events the program sends to its pages, beside the command table: each
// name once, with who receives it and what writes its payload. ui/facts.js
// carries the names to the pages (written from this table, see page_facts.h).
// The main window receives every event; an overlay window only what it draws.
#include <string_view>

namespace quorin {

enum class Receivers {
    Main,       // the main window alone
    Pages,      // every window but the overlay windows
    OwnArea,    // Pages, and the overlay window of the area the payload names ("area")
    GamePage,   // Pages, and the overlay window of the game page
    OneWindow,  // the one window the sender names
    Settings,   // Pages get the secret-free settings, each overlay window the part it draws
};

struct EventEntry {
    std::string_view name;
    Receivers to;
    std::string_view payload;  // what writes it
};

inline constexpr EventEntry kEvents[] = {
    {"frame", Receivers::Main, "FrameStatus (emit_frame_event)"},
    {"snap-hotkey", Receivers::Main, "whether the main window was in front (emit_snap_hotkey_event)"},
    {"snapshot", Receivers::Main, "a snapshot result"},
    {"lan-control", Receivers::Main, "the home-network page's switches"},
    {"translation", Receivers::OwnArea, "overlay_message_json"},
    {"screen", Receivers::GamePage, "a ScreenLayout, or null"},
    {"config", Receivers::Settings, "settings_payload; overlay_settings_payload for an overlay window"},
    {"geom", Receivers::OneWindow, "serialize_overlay_geometry"},
    {"status-msg", Receivers::Pages, "a text (emit_text_event)"},
    {"pages", Receivers::Pages, "nothing: the page declarations are asked again"},
    {"frame-saver", Receivers::Pages, "frame_saver_status_copy"},
    {"phone", Receivers::Pages, "the phone stage's message, or null"},
    {"cover", Receivers::Pages, "the cover message"},
    {"velkor-chiaki", Receivers::Pages, "the download percent (DownloadPercentReporter)"},
    {"velkor-update", Receivers::Pages, "{version, ready}"},
    {"velkor-login", Receivers::Pages, "the account name"},
    {"velkor-login-failed", Receivers::Pages, "a text"},
    {"velkor-logged-out", Receivers::Pages, "a text"},
};

// The entry of a name; none for a name the table does not hold (sent as Pages).
const EventEntry* find_event(std::string_view name);
std::string_view receivers_word(Receivers to);

}  // namespace quorin
