#pragma once
// Carrying a settings record forward from older defaults, one step per version.
#include "core/config/config.h"

namespace quorin {

// Runs the steps for the record's `defaults_version` and raises it to 7;
// true when the record was below 7. A version of 7 or more is left alone.
bool migrate_config_by_version(Config& c);

}  // namespace quorin
