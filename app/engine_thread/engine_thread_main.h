#pragma once
// The engine thread the start-up starts: creates the text recogniser, then
// steps the engine over the newest frame for the life of the process.
#include "app/shell/shell.h"
#include "app/state/app_state.h"
#include "app/state/platform_layers.h"
#include "core/engine/engine_handles.h"

namespace quorin {

// `handles` is what it creates its engine from; without a recogniser (or when
// `make_recognizer` fails) the engine does not run and the status says why.
void engine_thread_main(AppHandle app, EngineHandles handles, HubHandle hub, RecognizerFactory make_recognizer);

}  // namespace quorin
