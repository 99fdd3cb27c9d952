#pragma once
// The records start-up builds AppState from, each named by its owning module.
#include "core/config/config.h"
#include "core/config/config_file.h"
#include "core/frames/frame_hub.h"
#include "core/live/live_state.h"
#include "core/memory/memory.h"
#include "core/tv/tv_registry_ops.h"
#include "core/updater/updater.h"

namespace quorin::records {

using Config = ::quorin::Config;
using ::quorin::load_config_file;
using ::quorin::save_config_file;

using TranslationMemory = ::quorin::TranslationMemory;
using ::quorin::load_memory;

using LiveState = ::quorin::LiveState;
using ::quorin::make_live_state;
using ::quorin::load_paired_tvs;

using FrameHub = ::quorin::FrameHub;

using UpdateInfo = ::quorin::UpdateInfo;

}  // namespace quorin::records
