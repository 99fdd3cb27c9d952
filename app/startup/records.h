#pragma once
// The records start-up builds AppState from. Each pair of lines names either the
// owning module's record or its stand-in (interim_records.h) until that module is in.
#include "app/startup/interim_records.h"

namespace quorin::records {

using Config = interim::Config;
using interim::load_config_file;
using interim::save_config_file;

using TranslationMemory = interim::TranslationMemory;
using interim::load_memory;

using LiveState = interim::LiveState;
using interim::load_paired_tvs;

using FrameHub = interim::FrameHub;

using UpdateInfo = interim::UpdateInfo;

}  // namespace quorin::records
