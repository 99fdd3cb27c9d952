#pragma once
// The engine's private copy of the settings. Each engine step and each
// translated job takes one under the settings lock, lets the lock go at once and
// reads only the copy, so a command's change arrives whole at the next step or
// job and no engine thread holds the settings lock across its work.
#include "core/base/guarded.h"
#include "core/config/config.h"

namespace quorin {

// A complete, independent copy; the caller holds the settings lock.
Config snapshot_config(const Config& settings);
// Locks, copies, unlocks: the only work done under the lock is the copy.
Config snapshot_config(const Guarded<Config>& settings);

}  // namespace quorin
