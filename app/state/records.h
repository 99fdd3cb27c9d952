#pragma once
// The records start-up builds AppState from. Each pair of lines names either the
// owning module's record or its stand-in (interim_records.h) until that module is in.
#include "app/state/interim_records.h"
#include "core/config/config.h"
#include "core/config/config_file.h"
#include "core/frames/frame_hub.h"
#include "core/live/live_state.h"
#include "core/memory/memory.h"
#include "core/updater/updater.h"

namespace quorin::records {

using Config = ::quorin::Config;
using ::quorin::load_config_file;
using ::quorin::save_config_file;

using TranslationMemory = ::quorin::TranslationMemory;
using ::quorin::load_memory;

using LiveState = ::quorin::LiveState;
using ::quorin::make_live_state;
using interim::load_paired_tvs;

using FrameHub = ::quorin::FrameHub;

using UpdateInfo = ::quorin::UpdateInfo;

}  // namespace quorin::records
