#pragma once
// Events from native code to the pages. Every operation checks the event name,
// routes it by the event table (event_table.h), writes the payload as JSON and
// queues it for the shell's loop thread: it
// never waits and never runs page code on the caller's thread, so it is safe
// under any lock. A failure (a bad name) comes back to the caller. A Json
// payload reaches the page with sorted keys, an OrderedJson one (or text in an
// EventPayload) with its keys as written.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell/shell.h"
#include "app/state/frame_saver_status.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/config/config.h"
#include "core/events/event_payload.h"

namespace quorin {

Status send_event(Shell& app, const EventTarget& target, std::string_view name, const EventPayload& payload);
// The same with a payload already written as JSON text (records with a specified key order).
Status send_written_event(Shell& app, const EventTarget& target, std::string_view name, std::string payload_json);
// To the receivers the event table names (a name it does not hold: every window but the overlays).
Status publish_event(Shell& app, std::string_view name, const EventPayload& payload);

// By the event table.
Status emit_text_event(Shell& app, std::string_view name, std::string_view text);  // payload: a JSON string
Status emit_update_payload(Shell& app, std::string_view name, const EventPayload& payload);
Status emit_frame_saver_event(Shell& app, const Json& frame_saver_payload);       // "frame-saver"
Status emit_config_event(Shell& app, std::string_view name, const Json& config_value);
// The bridge form of the settings: the whole record, or the secret-free copy.
std::string settings_payload(const Config& c, bool with_secrets);
// What an overlay window draws of the settings: {areas: [its own area], style,
// target_lang}; the game-page window (no area) also gets profile_opts.
std::string overlay_settings_payload(const Config& c, const Area* own_area);
// The same for a window label ("ov-screen" or an area's window).
std::string overlay_settings_for_window(const Config& c, std::string_view label);
// "config": the secret-free copy to every window but the overlays, and each
// overlay window its own part (safe under the settings lock).
Status announce_settings(Shell& app, const Config& c);
// To the windows with one label.
Status emit_named_event(Shell& app, std::string_view label, std::string_view name, const EventPayload& payload);
Status emit_to_window(Shell& app, std::string_view label, std::string_view name, const EventPayload& payload);
// To "main" (by the table).
Status emit_frame_event(Shell& app, const Json& frame_status);  // "frame"
Status emit_snap_hotkey_event(Shell& app, bool main_was_in_front);  // "snap-hotkey"

// publish_event with failures dropped.
void emit_engine_event(Shell& app, std::string_view name, const EventPayload& payload);

// The one shared sending channel that engine threads, page servers and the sync
// worker hold. Copies share the application handle; callable from any thread.
class EventEmitter {
public:
    explicit EventEmitter(AppHandle app) : app_(std::move(app)) {}
    void emit(std::string_view name, const EventPayload& payload) const { emit_engine_event(*app_, name, payload); }

private:
    AppHandle app_;
};

// Progress of the remote-play client download as "velkor-chiaki" events:
// a percent equal to the previous report is not sent again.
class DownloadPercentReporter {
public:
    explicit DownloadPercentReporter(AppHandle app)
        : app_(std::move(app)), last_(std::make_shared<std::atomic<uint32_t>>(101)) {}
    void operator()(uint32_t percent) const;

private:
    AppHandle app_;
    std::shared_ptr<std::atomic<uint32_t>> last_;
};

// {on, count, folder}: folder as display text, or null when nothing is recorded.
Json frame_saver_status_copy(FrameSaverStatus& status, bool on);

}  // namespace quorin
