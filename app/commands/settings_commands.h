#pragma once
// The commands that read and replace the settings, and the one way every
// command that changes them saves and announces the change.
#include "app/commands/command_table.h"
#include "app/events/emitter.h"  // settings_payload, announce_settings

namespace quorin {

// Writes the record to config.json and sends its secret-free copy as "config"
// to every window. Runs under the settings lock, which the caller holds (the
// record passed is the shared one).
struct SavedAndSent {
    Status saved;
    Status sent;
};
SavedAndSent save_and_announce(Shell& app, const Config& shared);
// Makes a window the picture source with the overlays over it, uncropped, then
// saves and announces (failures ignored). Under the settings lock, as above.
void capture_window_with_overlays(Shell& app, Config& shared, std::string title);

Outcome get_config(const CommandContext& ctx, CommandArgs& args);
Outcome save_config(const CommandContext& ctx, CommandArgs& args);
Outcome velkor_use_sony(const CommandContext& ctx, CommandArgs& args);
Outcome velkor_set_offline(const CommandContext& ctx, CommandArgs& args);

}  // namespace quorin
