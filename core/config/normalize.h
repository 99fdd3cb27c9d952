#pragma once
// Brings a settings record into the one shape the rest of the program relies
// on: value sets, crops, the built-in and custom profiles, the one-time
// visibility changes, the active profile's working copy and the effects table.
// Idempotent; changes the record in place and cannot fail.
#include "core/config/config.h"

namespace quorin {

void normalize_config(Config& c);

}  // namespace quorin
