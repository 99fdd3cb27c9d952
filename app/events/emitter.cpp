#include "app/events/emitter.h"

#include "core/base/unicode.h"
#include "core/config/copies.h"
#include "core/config/writer.h"
#include "core/events/event_name.h"

namespace quorin {

namespace {
constexpr std::string_view kMain = "main";
}

Status send_event(Shell& app, const EventTarget& target, std::string_view name, const EventPayload& payload) {
    if (Status s = check_event_name(name); !s) return s;
    app.post_event(PageEvent{target, std::string(name), payload.text()});
    return {};
}

Status send_written_event(Shell& app, const EventTarget& target, std::string_view name, std::string payload_json) {
    return send_event(app, target, name, EventPayload::from_text(std::move(payload_json)));
}

Status emit_text_event(Shell& app, std::string_view name, std::string_view text) {
    return send_event(app, EventTarget::everyone(), name, Json(std::string(text)));
}

Status emit_update_payload(Shell& app, std::string_view name, const EventPayload& payload) {
    return send_event(app, EventTarget::everyone(), name, payload);
}

Status emit_frame_saver_event(Shell& app, const Json& frame_saver_payload) {
    return send_event(app, EventTarget::everyone(), "frame-saver", frame_saver_payload);
}

Status emit_config_event(Shell& app, std::string_view name, const Json& config_value) {
    return send_event(app, EventTarget::everyone(), name, config_value);
}

std::string settings_payload(const Config& c, bool with_secrets) {
    std::string out;
    if (with_secrets) serialize_config(c, out);
    else serialize_config(config_without_secrets(c), out);
    return out;
}

Status announce_settings(Shell& app, const Config& c) {
    // Emitting only queues the event, so holding the settings lock here cannot stall the loop.
    return send_written_event(app, EventTarget::everyone(), "config", settings_payload(c, false));
}

Status emit_named_event(Shell& app, std::string_view label, std::string_view name, const EventPayload& payload) {
    return send_event(app, EventTarget::window(std::string(label)), name, payload);
}

Status emit_to_window(Shell& app, std::string_view label, std::string_view name, const EventPayload& payload) {
    return emit_named_event(app, label, name, payload);
}

Status emit_frame_event(Shell& app, const Json& frame_status) {
    return emit_named_event(app, kMain, "frame", frame_status);
}

Status emit_snap_hotkey_event(Shell& app, bool main_was_in_front) {
    return emit_named_event(app, kMain, "snap-hotkey", Json(main_was_in_front));
}

void emit_engine_event(Shell& app, std::string_view name, const EventPayload& payload) {
    // Whole names only: "snapshot-x" goes to everyone.
    Status s = (name == "snapshot" || name == "lan-control") ? emit_named_event(app, kMain, name, payload)
                                                             : emit_update_payload(app, name, payload);
    (void)s;
}

void DownloadPercentReporter::operator()(uint32_t percent) const {
    if (last_->exchange(percent) == percent) return;
    (void)emit_update_payload(*app_, "velkor-chiaki", Json(percent));
}

Json frame_saver_status_copy(FrameSaverStatus& status, bool on) {
    const uint64_t count = status.count.load();
    Json folder = nullptr;
    {
        std::lock_guard lock(status.mutex);
        // Bytes that are not UTF-8 show as U+FFFD.
        if (status.folder) folder = to_utf8(to_u32(status.folder->string()));
    }
    return Json{{"on", on}, {"count", count}, {"folder", folder}};
}

}  // namespace quorin
