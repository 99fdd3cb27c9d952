#pragma once
// Stand-ins for records that other modules own (frame hub, live state, pending
// update), with only what start-up touches.
// records.h decides which one start-up uses; each goes when its module is in.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quorin::interim {

namespace fs = std::filesystem;

struct LiveState {};
void load_paired_tvs(LiveState& live, const fs::path& tvs_json);

struct FrameHub {
    explicit FrameHub(std::shared_ptr<LiveState> live_state) : live(std::move(live_state)) {}
    const std::shared_ptr<LiveState> live;
};

struct UpdateInfo {
    std::string version, notes, page, app_bundle;
};

}  // namespace quorin::interim
