#pragma once
// Stand-ins for what other modules own (the paired-TV list), with only what
// start-up touches.
// records.h decides which one start-up uses; each goes when its module is in.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quorin {
struct LiveState;
}

namespace quorin::interim {

namespace fs = std::filesystem;

void load_paired_tvs(LiveState& live, const fs::path& tvs_json);

}  // namespace quorin::interim
