/*
 * Answers the small commands on the calling thread, without queueing blocking work. The handlers
 * either summarise state kept behind the context's handles, or change one shared value and answer
 * null. Guarded state is read through copy() or with(), and the JSON is built from what that
 * returned. Answer::of wraps a JSON value, while Answer::written takes text that is already
 * serialized.
 */
#include "app/commands/status_commands.h"

#include "app/commands/payloads.h"
#include "app/events/emitter.h"
#include "core/base/version.h"
#include "core/sync/sync_worker.h"
#include "core/live/live_state.h"
#include "core/perf/timing.h"

namespace quorin {

// The function-local static is set up on first use, so callers in other sources do not depend on
// the order of static initialisation.
std::atomic<WindowHandle>& snap_return_window() {
    static std::atomic<WindowHandle> w{0};
    return w;
}


Outcome dev_build(const CommandContext&, CommandArgs&) { return Answer::of(Json(false)); }

Outcome has_offline(const CommandContext&, CommandArgs&) { return Answer::of(Json(true)); }

Outcome app_version(const CommandContext&, CommandArgs&) { return Answer::of(Json(product_version())); }

Outcome list_langs(const CommandContext&, CommandArgs&) {
    std::span<const LanguageInfo> rows = all_languages();
    return Answer::written(serialize_rows(std::vector<LanguageInfo>(rows.begin(), rows.end()), serialize_language_row));
}

Outcome list_fonts(const CommandContext& ctx, CommandArgs&) {
    const FamilyLister& l = layers_of(ctx.state).font_families;
    if (!l) return Answer::of(font_families_json({}));
    return Answer::of(font_families_json(list_font_families(l)));
}

Outcome perf_status_answer(const CommandContext&, CommandArgs&) { return Answer::of(perf_status()); }

Outcome back_to_game(const CommandContext& ctx, CommandArgs&) {
    // Taken out, so a second call before the next hotkey snapshot does nothing.
    const WindowHandle w = snap_return_window().exchange(0);
    // The handle has already been taken out here, so without a raiser it is dropped and the answer
    // is still null.
    if (w != 0)
        if (const WindowRaiser& raise = layers_of(ctx.state).raise_window) raise(w);
    return Answer::null();
}

Outcome velkor_login_cancel(const CommandContext&, CommandArgs&) {
    // Nothing is stopped or waited for here: the counter moves on by one, whether or not a login
    // is running.
    login_generation().fetch_add(1);
    return Answer::null();
}

Outcome velkor_pack_now(const CommandContext&, CommandArgs&) {
    // Storing true twice is the same as once, so repeated requests made before the flag is
    // consumed merge into one.
    pack_check_requested().store(true);
    return Answer::null();
}

Outcome get_screen(const CommandContext& ctx, CommandArgs&) {
    LiveState& live = *ctx.state.hub->live;
    // Two locks one after the other: the members may come from two engine steps.
    Json layout = live_screen_value(live);
    Json reason = live.reason.copy();
    // The keys are fixed literals that need no escaping, so the two dumped values can be joined by
    // hand.
    return Answer::written("{\"layout\":" + dump_compact(layout) + ",\"reason\":" + dump_compact(reason) + "}");
}

Outcome vcam_status(const CommandContext& ctx, CommandArgs&) {
    return Answer::of(Json(ctx.state.hub->virtual_camera_status.copy()));
}

Outcome sound_status(const CommandContext& ctx, CommandArgs&) {
    return Answer::of(Json(ctx.state.hub->card_sound_status.copy()));
}

Outcome memory_status(const CommandContext& ctx, CommandArgs&) {
    // The figures are worked out inside with(); the text is built afterwards from the returned
    // MemoryStats, which keeps the access to the memory short.
    MemoryStats stats = ctx.state.memory->with([](const TranslationMemory& m) { return memory_stats(m); });
    return Answer::written(serialize_memory_stats(stats));
}

Outcome memory_clear(const CommandContext& ctx, CommandArgs&) {
    ctx.state.memory->with([](TranslationMemory& m) { memory_clear_all(m); });
    return Answer::null();
}

OrderedJson update_info_json(const records::UpdateInfo& u) {
    OrderedJson j = OrderedJson::object();
    j["version"] = u.version;
    j["notes"] = u.notes;
    j["page"] = u.page;
    j["app_bundle"] = u.app_bundle;
    return j;
}

Outcome update_status(const CommandContext& ctx, CommandArgs&) {
    // One copy serves both the test and the JSON, so a check that replaces the shared update
    // meanwhile cannot mix two versions.
    std::optional<records::UpdateInfo> pending = ctx.state.update->copy();
    if (!pending) return Answer::null();
    return Answer::of(update_info_json(*pending));
}

Outcome frame_saver_status(const CommandContext& ctx, CommandArgs&) {
    // `on` follows the setting; count and folder follow the frame saver.
    const bool on = ctx.state.config->with([](const Config& c) { return c.debug_save_frames; });
    Json copy = frame_saver_status_copy(*ctx.state.frame_saver, on);
    OrderedJson out = OrderedJson::object();
    out["on"] = copy["on"].get<bool>();
    out["count"] = copy["count"].get<uint64_t>();
    // A null folder is passed on as null, because reading it as a string would throw.
    out["folder"] = copy["folder"].is_null() ? OrderedJson(nullptr) : OrderedJson(copy["folder"].get<std::string>());
    return Answer::of(out);
}

Outcome velkor_quit(const CommandContext& ctx, CommandArgs&) {
    // The loop ends after this answer has gone out; nothing is saved on the way.
    ctx.app->exit(0);
    return Answer::null();
}

}  // namespace quorin
