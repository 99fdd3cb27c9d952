#pragma once
// The shared handles every command and worker thread works on. Commands reach
// them through the shell's managed state, threads through the set-up hook;
// both see the same records.
#include <memory>
#include <optional>

#include "app/state/frame_saver_status.h"
#include "app/state/platform_layers.h"
#include "app/state/records.h"
#include "core/base/guarded.h"

namespace quorin {

class DubAheadQueue;  // app/dub/dub_ahead.h

using ConfigHandle = std::shared_ptr<Guarded<records::Config>>;
using HubHandle = std::shared_ptr<records::FrameHub>;
using FrameSaverHandle = std::shared_ptr<FrameSaverStatus>;
using MemoryHandle = std::shared_ptr<Guarded<records::TranslationMemory>>;
using UpdateHandle = std::shared_ptr<Guarded<std::optional<records::UpdateInfo>>>;
using DubAheadHandle = std::shared_ptr<DubAheadQueue>;

struct AppState {
    ConfigHandle config;
    HubHandle hub;  // also carries the live state
    FrameSaverHandle frame_saver;
    MemoryHandle memory;
    UpdateHandle update;
    DubAheadHandle dub_ahead;  // the requests of the one worker that fetches voices ahead
    LayersHandle layers;  // the Linux layers start-up chose
};

// The state's layers, or a record with every layer missing when it has none.
const PlatformLayers& layers_of(const AppState& state);

}  // namespace quorin
