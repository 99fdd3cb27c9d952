/*
 * Answers the page's PS5 requests from the records in the app data folder, which each command
 * loads afresh, so nothing is kept here between calls. Short requests read or change those records
 * on the spot. The download, the search, pairing and the stream start return BlockingWork instead,
 * whose lambda holds copies of what it needs. A stream start ends by changing the shared settings,
 * so that the client's window becomes the picture source.
 */
#include "app/commands/ps5_commands.h"

#include <filesystem>

#include "app/capture/screen_capture.h"
#include "app/commands/settings_commands.h"
#include "app/events/emitter.h"
#include "app/ps5/ps5_console.h"
#include "app/ps5/ps5_discovery.h"
#include "app/ps5/ps5_pairing.h"
#include "app/ps5/ps5_stream.h"
#include "app/ps5/ps5_texts.h"
#include "app/ps5/remote_play_client.h"
#include "app/ps5/remote_play_rig.h"
#include "app/state/data_folders.h"
#include "core/velkor/account_files.h"

namespace quorin {

namespace fs = std::filesystem;

namespace {

// Hands out a copy, so the lambdas below can keep a part of the rig after this call. A rig set in
// the layers goes before the default one.
RemotePlayRig rig_of(const CommandContext& ctx) {
    const PlatformLayers& layers = layers_of(ctx.state);
    return layers.remote_play ? *layers.remote_play : default_remote_play_rig();
}

}  // namespace

Outcome velkor_ps5_status(const CommandContext&, CommandArgs&) {
    const fs::path folder = app_data_folder();
    const Ps5Console console = load_ps5_consoles(folder);
    const Prefs prefs = load_prefs(folder);
    std::error_code ec;
    OrderedJson out = OrderedJson::object();
    out["paired"] = console.paired();
    out["host"] = console.host;
    out["nickname"] = console.nickname;
    out["online_id"] = console.online_id;
    out["account"] = !console.account.empty();  // the account number itself stays here
    out["resolution"] = prefs.ps5_resolution;
    out["fps"] = prefs.ps5_fps;
    // With `ec` passed, a path that can't be looked at reads as false instead of throwing.
    out["chiaki"] = fs::exists(find_remote_play_client(folder), ec);
    out["app"] = prefs.ps5_app;
    return Answer::of(out);
}

Outcome velkor_ps5_app(const CommandContext&, CommandArgs& args) {
    const fs::path folder = app_data_folder();
    // The whole record is loaded and written back, so changing one choice keeps the others.
    Prefs prefs = load_prefs(folder);
    prefs.ps5_app = args.text(0) == "sony" ? "sony" : "velkor";
    (void)save_prefs(folder, prefs);
    return Answer::null();
}

Outcome velkor_ps5_quality(const CommandContext&, CommandArgs& args) {
    const fs::path folder = app_data_folder();
    Prefs prefs = load_prefs(folder);
    // Just two values can be stored: 720 stays 720, while 900 or 0 becomes 1080. The rate below
    // works alike: 30 stays, 25 becomes 60.
    prefs.ps5_resolution = args.u32(0) == 720 ? 720 : 1080;
    prefs.ps5_fps = args.u32(1) == 30 ? 30 : 60;
    (void)save_prefs(folder, prefs);
    return Answer::null();
}

Outcome velkor_ps5_forget(const CommandContext&, CommandArgs&) {
    forget_ps5_console(app_data_folder());
    return Answer::null();
}

Prepared velkor_chiaki_get(const CommandContext& ctx, CommandArgs&) {
    return BlockingWork([folder = app_data_folder(), site = rig_of(ctx).site, app = ctx.app]() -> Outcome {
        DownloadPercentReporter report(app);
        if (Status s = install_remote_play_client(folder, report, site); !s) return make_error(s.error());
        return Answer::null();
    });
}

Prepared velkor_ps5_find(const CommandContext& ctx, CommandArgs&) {
    return BlockingWork([target = rig_of(ctx).discovery]() -> Outcome {
        OrderedJson rows = OrderedJson::array();
        // The search gets 2.5 seconds; finding no console answers an empty array, not an error.
        for (const FoundConsole& c : discover_ps5_consoles(std::nullopt, std::chrono::milliseconds(2500), target))
            rows.push_back(write_found_console_json(c));
        return Answer::of(rows);
    });
}

Prepared velkor_ps5_pair(const CommandContext& ctx, CommandArgs& args) {
    const fs::path folder = app_data_folder();
    const Ps5Console record = load_ps5_consoles(folder);
    // Checked before any work is made, so a record without an account is answered at once and no
    // pairing is tried.
    if (record.account.empty()) return Outcome(make_error(std::string(kPairNeedsAccountText)));
    return BlockingWork([folder, host = args.text(0), pin = args.text(1), record, clock = rig_of(ctx).clock]() -> Outcome {
        Result<Ps5Console> paired = pair_ps5(folder, host, record.online_id, record.account, pin, *clock);
        if (!paired) return make_error(paired.error());
        return Answer::of(Json(paired->nickname));
    });
}

Prepared velkor_ps5_start(const CommandContext& ctx, CommandArgs&) {
    const fs::path folder = app_data_folder();
    const Prefs prefs = load_prefs(folder);
    StreamPlaces places = stream_places(rig_of(ctx), folder, layers_of(ctx.state).open_display);
    // Size and rate are copied now; a later change of quality counts from the next start.
    return BlockingWork([places = std::move(places), resolution = prefs.ps5_resolution, fps = prefs.ps5_fps,
                         config = ctx.state.config, app = ctx.app]() -> Outcome {
        Result<std::string> started = start_ps5_stream(places, resolution, fps);
        if (!started) return make_error(started.error());
        // Reached only after a successful start, so a failed one leaves the source and the
        // overlays as they were. The settings lock is taken just for this step, not while the
        // stream starts.
        config->with([&](Config& c) {
            capture_window_with_overlays(*app, c, std::string(kRemotePlayWindowTitle));
        });
        return Answer::null();
    });
}

}  // namespace quorin
