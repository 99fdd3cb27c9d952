#pragma once
// What the start-up hands the engine thread, and the engine thread a copy of
// to the translator thread: the data paths and shared handles to the settings,
// the live state, the translation memory and the event sink.
#include <memory>

#include "core/base/data_paths.h"
#include "core/base/guarded.h"
#include "core/config/config.h"
#include "core/engine/events.h"
#include "core/live/live_state.h"
#include "core/memory/memory.h"

namespace quorin {

struct EngineHandles {
    DataPaths paths;
    std::shared_ptr<Guarded<Config>> config;
    LiveHandle live;
    std::shared_ptr<Guarded<TranslationMemory>> memory;
    EmitEvent emit;
};

}  // namespace quorin
