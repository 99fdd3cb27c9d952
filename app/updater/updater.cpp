/*
 * Looks for program updates on a thread of its own and tells the windows about them. run_updater
 * reports an update that is already downloaded, then calls updater_pass over and over; a pass
 * checks the manifest when due, stores the offer in the shared update handle, downloads it if the
 * account wants that, and sends the event.
 */
#include "app/updater/updater.h"

#include <chrono>

#include "app/events/emitter.h"
#include "core/velkor/account_files.h"

namespace quorin {

void emit_update_event(Shell& app, std::string_view version, bool ready) {
    OrderedJson payload = OrderedJson::object();
    payload["version"] = std::string(version);
    payload["ready"] = ready;
    (void)emit_update_payload(app, "velkor-update", payload);
}

void updater_pass(Shell& app, const ConfigHandle& config, const UpdateHandle& update,
                  const std::filesystem::path& data_dir, const UpdateSite& site, const Clock& clock) {
    // Read anew on each pass, so a changed switch takes effect without a restart.
    if (!config->with([](const records::Config& c) { return c.update_check; })) return;
    const UpdateMarker marker = read_update_marker(data_dir);
    if (!update_check_due(marker, clock.unix_secs(), find_ready_update(data_dir, site).has_value())) return;
    Result<std::optional<UpdateInfo>> offered = check_update_manifest(site, clock);
    if (!offered) return;  // no marker: the next pass tries again
    const int64_t now = clock.unix_secs();
    // Written even when nothing is offered, with an empty version, so that this check counts for
    // the next due test.
    write_update_marker(data_dir, now < 0 ? 0 : static_cast<uint64_t>(now), *offered ? (*offered)->version : "");
    if (!*offered) return;
    const UpdateInfo info = **offered;
    // Stored before the event goes out, so a window that reacts to it finds the offer in place.
    update->with([&](std::optional<UpdateInfo>& u) { u = info; });
    if (load_prefs(data_dir).auto_update && download_pending_update(info, data_dir, site)) {
        emit_update_event(app, info.version, true);
        return;
    }
    std::optional<ReadyUpdate> ready = find_ready_update(data_dir, site);
    // Also reached after a failed download. An older downloaded version does not count as ready
    // for this offer.
    emit_update_event(app, info.version, ready && ready->version == info.version);
}

UpdateSite updater_site(const std::string& update_key) {
    UpdateSite site = live_update_site();
    if (!update_key.empty()) site.public_key = update_key;
    return site;
}

// Never returns. It wakes every 30 minutes, but update_check_due decides whether a pass goes to
// the network.
void run_updater(AppHandle app, ConfigHandle config, UpdateHandle update, std::filesystem::path data_dir,
                 ProgramFinder own_program, std::string update_key) {
    Clock& clock = system_clock();
    if (own_program)
        if (Result<std::filesystem::path> exe = own_program()) remove_update_leftovers(*exe);
    if (std::optional<ReadyUpdate> ready = find_ready_update(data_dir, updater_site(update_key)))
        emit_update_event(*app, ready->version, true);
    clock.sleep_for(std::chrono::seconds(10));
    for (;;) {
        updater_pass(*app, config, update, data_dir, updater_site(update_key), clock);
        clock.sleep_for(std::chrono::seconds(1800));
    }
}

void download_update_in_background(AppHandle app, UpdateInfo info, std::filesystem::path data_dir, UpdateSite site) {
    // A failed download sends no event.
    if (download_pending_update(info, data_dir, site)) emit_update_event(*app, info.version, true);
}

}  // namespace quorin
