#pragma once
// The game-page stage: the first stage of every step with a frame. It keeps
// the active game's page script loaded (again whenever the game or the script
// generation moves), looks for a declared page while none is shown, follows
// the shown one while it stays (re-reading it when its regions or timers say
// so), drops it when it goes, tells the script when a page ended, and hands
// every new or changed layout to the game-page output.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/engine/engine_step.h"
#include "core/pagescript/page_script.h"
#include "core/pagescript/script_source.h"
#include "core/screens/layout.h"

namespace quorin {

inline constexpr size_t kMenuCacheSize = 16;
inline constexpr uint32_t kMaxScriptLoadAttempts = 3;
inline constexpr std::chrono::seconds kScriptRetryPause{30};

// A menu screen seen before: "<page id>/<first selected label>", the fine
// signature of its content and its menu texts with their translations.
struct CachedMenu {
    std::string key;
    RegionSignature signature;
    std::vector<MenuText> menu;
};

// What the stage and the output carry from step to step (engine thread only).
struct PageStageState {
    bool started = false;  // the timers below are set at the first step
    std::optional<ScreenLayout> shown;
    std::optional<PageScript> script;
    std::string script_game;
    uint64_t script_generation = std::numeric_limits<uint64_t>::max();  // no generation: the first step loads
    uint32_t load_attempts = 0;  // failed loads in a row while no script is loaded
    Clock::TimePoint load_at{};
    std::optional<std::string> last_page_id;  // the page the previous step ended with
    // Ordinary page: when it was last the same; menu page: when it stopped being the same.
    std::optional<Clock::TimePoint> seen_at;
    Clock::TimePoint last_reread{};
    Clock::TimePoint last_menu_read{};
    std::deque<CachedMenu> menu_cache;  // oldest first
    std::string cache_language;         // the menu cache holds translations of this language
    bool texts_pending = false;         // a text of the shown page waits for its translation
};

// `present` with null, then `read` with its answer.
std::optional<ScreenLayout> check_page_present(PageScript& script, std::string_view page_id,
                                               const std::shared_ptr<const Frame>& frame, TextRecognizer* recognizer);

// The first entry of the key whose signature is empty or differs from the
// same rectangle of the frame in fewer than 3 cells.
const CachedMenu* find_cached_menu(const std::deque<CachedMenu>& cache, std::string_view key, RgbaView frame,
                                   const Rect& content);
// "<page id>/<English text of the first selected label>", nothing after the "/" without one.
std::string menu_cache_key(std::string_view page_id, const ScreenLayout& layout);
// The layout's content rectangle, the whole frame without one.
Rect menu_content_rect(const ScreenLayout& layout);

// One run of the stage; true while a page is shown after it.
bool run_game_page_stage(EngineStep& step, const StepContext& ctx, PageStageState& state,
                         const PageScriptLoader& load);

// The stage as the engine step's seam, with a state of its own.
std::function<bool(EngineStep&, const StepContext&)> make_game_page_stage(PageScriptLoader load = load_page_script);

}  // namespace quorin
