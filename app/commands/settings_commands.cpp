#include "app/commands/settings_commands.h"

#include "app/events/emitter.h"
#include "app/state/data_folders.h"
#include "core/config/config_file.h"
#include "core/config/copies.h"
#include "core/config/writer.h"
#include "core/overlay/window_label.h"

namespace quorin {

SavedAndSent save_and_announce(Shell& app, const Config& shared) {
    SavedAndSent r;
    r.saved = save_config_file(shared, config_file_path());
    r.sent = announce_settings(app, shared);
    return r;
}

Outcome get_config(const CommandContext& ctx, CommandArgs&) {
    // An overlay window gets what it draws, as with the "config" event.
    if (is_overlay_label(ctx.window))
        return Answer::written(
            ctx.state.config->with([&](const Config& c) { return overlay_settings_for_window(c, ctx.window); }));
    const bool main = ctx.window == "main";
    // Only the copy is taken under the lock; writing it out happens after.
    Config copy = ctx.state.config->with(
        [&](const Config& c) { return main ? clone_config(c) : config_without_secrets(c); });
    std::string out;
    serialize_config(copy, out);
    return Answer::written(std::move(out));
}

Outcome save_config(const CommandContext& ctx, CommandArgs& args) {
    Config page = std::move(args.config(0));
    SavedAndSent r = ctx.state.config->with([&](Config& shared) {
        SavedAndSent out;
        // Carries the kept values over, normalises, replaces `shared` and writes the file.
        out.saved = save_page_config(shared, std::move(page), config_file_path());
        out.sent = announce_settings(*ctx.app, shared);
        return out;
    });
    if (!r.sent) return make_error(r.sent.error());
    if (!r.saved) return make_error(r.saved.error());
    return Answer::null();
}

void capture_window_with_overlays(Shell& app, Config& shared, std::string title) {
    shared.window_title = std::move(title);
    shared.source_crop.reset();
    shared.overlay_crop.reset();
    shared.overlay_window.clear();  // the overlays go over the source window itself
    shared.overlays_enabled = true;
    (void)save_and_announce(app, shared);
}

Outcome velkor_use_sony(const CommandContext& ctx, CommandArgs&) {
    ctx.state.config->with([&](Config& c) { capture_window_with_overlays(*ctx.app, c, "PS Remote Play"); });
    return Answer::null();
}

Outcome velkor_set_offline(const CommandContext& ctx, CommandArgs& args) {
    const bool on = args.flag(0);
    ctx.state.config->with([&](Config& c) {
        c.velkor_offline = on;
        (void)save_and_announce(*ctx.app, c);
    });
    return Answer::null();
}

}  // namespace quorin
