/*
 * Reports, fetches and installs program updates. A check stores the offered update in the shared
 * ctx.state.update, downloads it and announces it. Status and velkor_update_install prefer a file
 * that find_ready_update accepts in the data folder, and fall back on that shared entry. Network
 * and install work runs as BlockingWork or on a worker, holding its own copies of handles, folder
 * and site. install_update looks only at the shared entry, and sends app bundles to their page in
 * the browser.
 */
#include "app/commands/update_commands.h"

#include "app/state/data_folders.h"
#include "app/updater/updater.h"
#include "core/base/thread_pool.h"
#include "core/base/version.h"
#include "core/velkor/account_files.h"

namespace quorin {

namespace {

UpdateSite command_site(const CommandContext& ctx) { return updater_site(layers_of(ctx.state).update_key); }

// "app.velkor.app" of "https://app.velkor.app".
std::string host_name(std::string_view address) {
    // Text without "://" is taken as starting with the host, and a port stays in the result. With
    // no '/' left, find gives npos and substr returns everything.
    if (size_t at = address.find("://"); at != std::string_view::npos) address.remove_prefix(at + 3);
    return std::string(address.substr(0, address.find('/')));
}

OrderedJson ready_answer(std::string_view version) {
    OrderedJson out = OrderedJson::object();
    out["version"] = std::string(version);
    out["ready"] = true;
    return out;
}

// What the install work needs of the layers, copied for the blocking pool.
struct InstallLinks {
    ProgramFinder own_program;
    ProgramRestarter restart_program;
};
InstallLinks install_links(const CommandContext& ctx) {
    const PlatformLayers& l = layers_of(ctx.state);
    return InstallLinks{l.own_program, l.restart_program};
}

Result<fs::path> own_file(const InstallLinks& links) {
    if (!links.own_program) return make_error("the program's own file is not known");
    return links.own_program();
}

// After a successful swap: the restart does not come back unless it failed.
Outcome restart_after_install(const InstallLinks& links) {
    if (!links.restart_program) return make_error("the update is installed; start the program again to use it");
    // Even an ok Status counts as a failure here, because returning at all means the program was
    // not replaced; the message then says "no restart".
    Status s = links.restart_program();
    return make_error("the update is installed, but the program could not start again: " +
                      (s ? std::string("no restart") : s.error()));
}

// The scheme is compared case-sensitively, and a bare scheme is refused. A '/', '?', '#' or '@'
// right after it would mean that no host was given.
bool is_https_address(std::string_view address) {
    constexpr std::string_view scheme = "https://";
    if (!address.starts_with(scheme) || address.size() == scheme.size()) return false;
    const char first = address[scheme.size()];
    if (first == '/' || first == '?' || first == '#' || first == '@') return false;
    // The cast matters where char is signed: the UTF-8 byte 0xD8 would be -40 and be refused like
    // a control character.
    for (char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == '\\') return false;
    return true;
}

}  // namespace

Outcome velkor_update_status(const CommandContext& ctx, CommandArgs&) {
    const fs::path folder = app_data_folder();
    const bool automatic = load_prefs(folder).auto_update;
    OrderedJson out = OrderedJson::object();
    // A ready file wins over the pending entry. Otherwise the version is the pending one with
    // ready false, or an empty string when nothing is pending.
    if (std::optional<ReadyUpdate> ready = find_ready_update(folder, command_site(ctx))) {
        out["version"] = ready->version;
        out["ready"] = true;
    } else {
        out["version"] = ctx.state.update->with(
            [](const std::optional<UpdateInfo>& u) { return u ? u->version : std::string(); });
        out["ready"] = false;
    }
    out["auto"] = automatic;
    return Answer::of(out);
}

Outcome velkor_update_progress(const CommandContext&, CommandArgs&) { return Answer::of(update_progress_json()); }

Outcome velkor_set_auto(const CommandContext& ctx, CommandArgs& args) {
    const bool on = args.flag(0);
    const fs::path folder = app_data_folder();
    // The preferences are loaded, changed in one field and saved whole, so the other settings in
    // them survive.
    Prefs prefs = load_prefs(folder);
    prefs.auto_update = on;
    (void)save_prefs(folder, prefs);
    ctx.state.update->with([&](const std::optional<UpdateInfo>& u) {
        // Only switching on with an update pending starts a download. The worker gets its own copy
        // of the info, because `u` is a reference meant for use inside with().
        if (!on || !u) return;
        (void)spawn_worker("update-download", [app = ctx.app, info = *u, folder, site = command_site(ctx)] {
            download_update_in_background(app, info, folder, site);
        });
    });
    return Answer::null();
}

Outcome velkor_update_forget(const CommandContext&, CommandArgs&) {
    std::error_code ec;
    fs::directory_iterator it(update_folder(app_data_folder()), ec);
    // A folder that cannot be opened, such as one that does not exist yet, leaves nothing to
    // remove and is no error.
    if (ec) return Answer::null();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Each file has its own error code, so one that cannot be removed is left and the loop
        // goes on. Subfolders stay, and so does the pending entry in ctx.state.update.
        std::error_code ignored;
        if (!it->is_directory(ignored)) fs::remove(it->path(), ignored);
    }
    return Answer::null();
}

Prepared velkor_update_check(const CommandContext& ctx, CommandArgs&) {
    return BlockingWork([app = ctx.app, update = ctx.state.update, folder = app_data_folder(),
                         site = command_site(ctx)]() -> Outcome {
        Result<std::optional<UpdateInfo>> offered = check_update_manifest(site);
        if (!offered) return make_error(std::string(kUpdateServerUnreachableText));
        // An empty offer is not yet "latest": a file from an earlier download may still wait to be
        // installed, and it is then announced and answered as ready.
        if (!*offered) {
            std::optional<ReadyUpdate> ready = find_ready_update(folder, site);
            if (!ready) {
                OrderedJson out = OrderedJson::object();
                out["latest"] = true;
                out["version"] = product_version();
                return Answer::of(out);
            }
            emit_update_event(*app, ready->version, true);
            return Answer::of(ready_answer(ready->version));
        }
        const UpdateInfo info = **offered;
        // Stored before the download, so that after a failed one the update is still pending and
        // can be shown or installed.
        update->with([&](std::optional<UpdateInfo>& u) { u = info; });
        if (!download_pending_update(info, folder, site))
            return make_error(std::string(kUpdateDownloadFailedStart) + host_name(site.primary) +
                              std::string(kUpdateDownloadFailedEnd));
        emit_update_event(*app, info.version, true);
        return Answer::of(ready_answer(info.version));
    });
}

Prepared velkor_update_install(const CommandContext& ctx, CommandArgs&) {
    std::optional<UpdateInfo> pending = ctx.state.update->copy();
    return BlockingWork([pending = std::move(pending), folder = app_data_folder(), site = command_site(ctx),
                         links = install_links(ctx)]() -> Outcome {
        // Looked up when the work runs, not when the command came in, so a download that finished
        // in between is used.
        std::optional<ReadyUpdate> ready = find_ready_update(folder, site);
        if (!ready && !pending) return make_error("no update");
        Result<fs::path> exe = own_file(links);
        if (!exe) return make_error(exe.error());
        // A ready file is installed from its path; otherwise install_update_now takes the pending
        // info. The test above makes sure that pending holds a value on that branch.
        Result<fs::path> installed =
            ready ? install_update_file(ready->path, *exe, site) : install_update_now(*pending, *exe, site);
        if (!installed) return make_error(installed.error());
        return restart_after_install(links);
    });
}

Prepared install_update(const CommandContext& ctx, CommandArgs&) {
    std::optional<UpdateInfo> pending = ctx.state.update->copy();
    if (!pending) return Outcome(make_error("no update available"));
    if (pending->app_bundle) {
        const std::string page = pending->page;
        // The page text comes from the update info, so it is checked before it reaches the browser
        // opener.
        if (!is_https_address(page)) return Outcome(make_error("could not open " + page + ": not an https address"));
        const BrowserOpener open = layers_of(ctx.state).open_in_browser;
        Status s = open ? open(page) : Status(make_error("no browser"));
        if (!s) return Outcome(make_error("could not open " + page + ": " + s.error()));
        return Outcome(Answer::null());
    }
    return BlockingWork([info = std::move(*pending), site = command_site(ctx), links = install_links(ctx)]() -> Outcome {
        Result<fs::path> exe = own_file(links);
        if (!exe) return make_error(exe.error());
        Result<fs::path> installed = install_update_now(info, *exe, site);
        if (!installed) return make_error(installed.error());
        return restart_after_install(links);
    });
}

}  // namespace quorin
