/*
 * Both forms end in clone_config; the guarded one calls the plain one inside its lock.
 */
#include "core/engine/settings_snapshot.h"

#include "core/config/copies.h"

namespace quorin {

Config snapshot_config(const Config& settings) { return clone_config(settings); }

Config snapshot_config(const Guarded<Config>& settings) {
    return settings.with([](const Config& c) { return snapshot_config(c); });
}

}  // namespace quorin
