/*
 * Defines a paired-television loader that ignores its arguments and changes nothing.
 */
#include "app/state/interim_records.h"

namespace quorin::interim {

void load_paired_tvs(LiveState&, const fs::path&) {}

}  // namespace quorin::interim
