#pragma once
// The game-page output: fills in the translations of a new layout from the
// layout word tables, the translations that came back, the shown page, the
// menu cache and the memory (queueing "__menu" jobs for the rest), resets the
// read areas when a page is first shown, and publishes the layout to the live
// state and as "screen", only when it differs from the page shown.
#include <optional>
#include <string>
#include <string_view>

#include "core/base/guarded.h"
#include "core/engine/engine_step.h"
#include "core/engine/page_stage.h"
#include "core/memory/memory.h"
#include "core/screens/layout.h"

namespace quorin {

// The memory's translation of a page text: its segments joined, given only
// when not empty and keeping the text's protected words. The caller holds the
// memory's mutex.
std::optional<std::string> page_memory_translation(TranslationMemory& memory, std::string_view text);

// The key a page text is looked up under: the text when it has a lower-case
// letter, else each space-separated word capitalised ("NEW GAME" -> "New Game").
std::string page_text_key(std::string_view text);

// Translates and publishes `layout` (the shown page is `state.shown`), which
// then becomes the shown page unless it equals it.
void publish_page_layout(EngineStep& step, const StepContext& ctx, PageStageState& state, ScreenLayout layout);

}  // namespace quorin
