#pragma once
// The updater's thread: clears what an earlier swap left, reports a ready
// update and checks the manifest every 12 hours while `update_check` is on
// (at once when the last check saw a version that never arrived).
#include <filesystem>
#include <string_view>

#include "app/shell/shell.h"
#include "app/state/app_state.h"
#include "app/state/platform_layers.h"
#include "core/updater/updater.h"

namespace quorin {

// "velkor-update" {"version", "ready"} to every window.
void emit_update_event(Shell& app, std::string_view version, bool ready);

// One pass of the thread after its start: a due check, the pending update,
// the download ahead when the account's `auto_update` is on, the event.
void updater_pass(Shell& app, const ConfigHandle& config, const UpdateHandle& update,
                  const std::filesystem::path& data_dir, const UpdateSite& site, const Clock& clock);

void run_updater(AppHandle app, ConfigHandle config, UpdateHandle update, std::filesystem::path data_dir,
                 ProgramFinder own_program, std::string update_key);

// The process-wide service with the host choice, checking with `update_key`.
UpdateSite updater_site(const std::string& update_key);

// The background download the automatic-update switch starts.
void download_update_in_background(AppHandle app, UpdateInfo info, std::filesystem::path data_dir, UpdateSite site);

}  // namespace quorin
