/*
 * Routes named events to windows and builds the settings each kind of window receives.
 * publish_event looks a name up in the event table and sends to the receivers found there, while
 * the calls that take a label or target skip the table; both end in send_event, which checks the
 * name and queues the event on the shell. Settings reach the overlays in two ways: cut from a JSON
 * value in send_overlay_parts, or written from a Config in announce_settings. The two must agree
 * on what an overlay window gets.
 */
#include "app/events/emitter.h"

#include <optional>

#include "app/events/event_table.h"
#include "core/base/unicode.h"
#include "core/config/copies.h"
#include "core/config/writer.h"
#include "core/events/event_name.h"
#include "core/overlay/window_label.h"

namespace quorin {

namespace {

constexpr std::string_view kMain = "main";

EventTarget pages() { return EventTarget::all_but(std::string(kOverlayLabelPrefix)); }

// The overlay window a translation line belongs to; none when the payload names no area.
std::optional<std::string> area_window(const EventPayload& payload) {
    // A payload that is no object, or whose "area" is missing or no string, names no window, and
    // publish_event then reaches the pages alone.
    Json j = payload.json();
    if (!j.is_object()) return std::nullopt;
    auto it = j.find("area");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    const std::string area = it->get<std::string>();
    // This one value stands for the game-page window, so it must be caught before it is turned
    // into an area's label.
    if (area == kScreenReasonArea) return std::string(kScreenWindowLabel);
    return overlay_window_label(area);
}

// What an overlay window draws of settings given as a JSON value: its own area
// (none for the game-page window), the style and the target language; the
// game-page window also the page options.
Json overlay_settings_part(const Json& settings, const Json* own_area) {
    // A setting missing from the input is left out rather than sent as null. For an area
    // {"id":"a"} the result holds "areas":[{"id":"a"}]; with no area the list is empty and
    // "profile_opts" is added.
    Json out = Json::object();
    out["areas"] = own_area ? Json::array({*own_area}) : Json::array();
    for (const char* key : {"style", "target_lang"})
        if (auto it = settings.find(key); it != settings.end()) out[key] = *it;
    if (!own_area)
        if (auto it = settings.find("profile_opts"); it != settings.end()) out["profile_opts"] = *it;
    return out;
}

// An area without a string id has no window label and is skipped; the game-page window gets its
// part even when there are no areas.
void send_overlay_parts(Shell& app, const Json& settings) {
    if (!settings.is_object()) return;
    if (auto areas = settings.find("areas"); areas != settings.end() && areas->is_array())
        for (const Json& a : *areas)
            if (a.is_object() && a.contains("id") && a["id"].is_string())
                (void)send_event(app, EventTarget::window(overlay_window_label(a["id"].get<std::string>())), "config",
                                 overlay_settings_part(settings, &a));
    (void)send_event(app, EventTarget::window(std::string(kScreenWindowLabel)), "config",
                     overlay_settings_part(settings, nullptr));
}

}  // namespace

Status publish_event(Shell& app, std::string_view name, const EventPayload& payload) {
    if (Status s = check_event_name(name); !s) return s;
    const EventEntry* entry = find_event(name);
    // The lookup gives null for a name the table does not hold, and such an event goes to the
    // pages.
    const Receivers to = entry ? entry->to : Receivers::Pages;
    switch (to) {
        case Receivers::Main: return send_event(app, EventTarget::window(std::string(kMain)), name, payload);
        case Receivers::OneWindow:
            // The table cannot tell which window is meant, so these names have to go through
            // emit_named_event or send_event with a target.
            return make_error("event \"" + std::string(name) + "\" goes to the one window its sender names");
        default: break;
    }
    // The pages come first and their status is the one returned; failures of the extra overlay
    // sends below are dropped.
    Status sent = send_event(app, pages(), name, payload);
    if (to == Receivers::OwnArea) {
        if (auto label = area_window(payload)) (void)send_event(app, EventTarget::window(*label), name, payload);
    } else if (to == Receivers::GamePage) {
        (void)send_event(app, EventTarget::window(std::string(kScreenWindowLabel)), name, payload);
    } else if (to == Receivers::Settings) {
        send_overlay_parts(app, payload.json());
    }
    return sent;
}

// Checks the name itself because it is also called without publish_event. Success means the event
// was queued, not that a page has handled it.
Status send_event(Shell& app, const EventTarget& target, std::string_view name, const EventPayload& payload) {
    if (Status s = check_event_name(name); !s) return s;
    app.post_event(PageEvent{target, std::string(name), payload.text()});
    return {};
}

Status send_written_event(Shell& app, const EventTarget& target, std::string_view name, std::string payload_json) {
    return send_event(app, target, name, EventPayload::from_text(std::move(payload_json)));
}

Status emit_text_event(Shell& app, std::string_view name, std::string_view text) {
    // Wrapped as a JSON string, so text that looks like JSON still arrives as plain text.
    return publish_event(app, name, Json(std::string(text)));
}

Status emit_update_payload(Shell& app, std::string_view name, const EventPayload& payload) {
    return publish_event(app, name, payload);
}

Status emit_frame_saver_event(Shell& app, const Json& frame_saver_payload) {
    return publish_event(app, "frame-saver", frame_saver_payload);
}

// The value goes to the receivers as given: unlike announce_settings, nothing here takes secrets
// out of it.
Status emit_config_event(Shell& app, std::string_view name, const Json& config_value) {
    return publish_event(app, name, config_value);
}

// Without secrets a stripped copy is written; the caller's settings stay as they are.
std::string settings_payload(const Config& c, bool with_secrets) {
    std::string out;
    if (with_secrets) serialize_config(c, out);
    else serialize_config(config_without_secrets(c), out);
    return out;
}

std::string overlay_settings_payload(const Config& c, const Area* own_area) {
    std::string out;
    {
        // The writer lives in a block of its own so that its destructor has run before `out` is
        // returned. The parts are written in a fixed order: areas, style, target_lang, then
        // profile_opts for the game-page window only.
        BridgeObjectWriter w(out);
        std::string& areas = w.key("areas");
        areas += '[';
        if (own_area) serialize_area(*own_area, areas);
        areas += ']';
        serialize_style(c.style, w.key("style"));
        w.text("target_lang", c.target_lang);
        if (!own_area) serialize_profile_opts(c.profile_opts, w.key("profile_opts"));
    }
    return out;
}

std::string overlay_settings_for_window(const Config& c, std::string_view label) {
    // Tested before the areas, because the game-page window belongs to none of them. For the
    // others the label is computed from each area's id and the first match wins.
    if (label == kScreenWindowLabel) return overlay_settings_payload(c, nullptr);
    for (const Area& a : c.areas)
        if (overlay_window_label(a.id) == label) return overlay_settings_payload(c, &a);
    return "{\"areas\":[]}";  // a window whose area is gone draws nothing
}

Status announce_settings(Shell& app, const Config& c) {
    // Emitting only queues the events, so holding the settings lock here cannot stall the loop.
    Status sent = send_written_event(app, pages(), "config", settings_payload(c, false));
    // Each area's window learns only of its own area. The status returned is that of the pages, so
    // a failed overlay send does not show.
    for (const Area& a : c.areas)
        (void)send_written_event(app, EventTarget::window(overlay_window_label(a.id)), "config",
                                 overlay_settings_payload(c, &a));
    (void)send_written_event(app, EventTarget::window(std::string(kScreenWindowLabel)), "config",
                             overlay_settings_payload(c, nullptr));
    return sent;
}

Status emit_named_event(Shell& app, std::string_view label, std::string_view name, const EventPayload& payload) {
    return send_event(app, EventTarget::window(std::string(label)), name, payload);
}

Status emit_to_window(Shell& app, std::string_view label, std::string_view name, const EventPayload& payload) {
    return emit_named_event(app, label, name, payload);
}

Status emit_frame_event(Shell& app, const Json& frame_status) { return publish_event(app, "frame", frame_status); }

Status emit_snap_hotkey_event(Shell& app, bool main_was_in_front) {
    return publish_event(app, "snap-hotkey", Json(main_was_in_front));
}

// For callers that have no way to handle a failure, such as EventEmitter::emit.
void emit_engine_event(Shell& app, std::string_view name, const EventPayload& payload) {
    (void)publish_event(app, name, payload);
}

void DownloadPercentReporter::operator()(uint32_t percent) const {
    // Stores and compares in one atomic step, so copies on several threads share one last value.
    // It starts at 101, outside the percent range, so a first report of 0 is sent: 0, 0, 1 sends 0
    // and 1.
    if (last_->exchange(percent) == percent) return;
    (void)emit_update_payload(*app_, "velkor-chiaki", Json(percent));
}

Json frame_saver_status_copy(FrameSaverStatus& status, bool on) {
    const uint64_t count = status.count.load();
    Json folder = nullptr;
    {
        // Only the folder needs the lock; the count was loaded before it, so the two may come from
        // slightly different moments.
        std::lock_guard lock(status.mutex);
        // Bytes that are not UTF-8 show as U+FFFD.
        if (status.folder) folder = to_utf8(to_u32(status.folder->string()));
    }
    return Json{{"on", on}, {"count", count}, {"folder", folder}};
}

}  // namespace quorin
