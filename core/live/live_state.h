#pragma once
// What the translation engine publishes for everyone else: what each read area
// shows, the recognised game page, the phone view, the home-network line list,
// the paired televisions and three flags. One per process, never replaced.
//
// Each part has its own lock, held only to copy, replace, insert or remove: no
// JSON is written to text and no event is emitted under it, and a user holds one
// part's lock at a time. The one nesting: `menu_dictionary` before
// `menu_untranslated`. Where the settings lock is held too, it is taken first.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/guarded.h"
#include "core/base/json.h"
#include "core/base/segment.h"
#include "core/base/image.h"
#include "core/events/emit_event.h"
#include "core/live/tv_registry.h"
#include "core/screens/layout.h"

namespace quorin {

template <class T>
using AreaMap = std::map<std::string, T, std::less<>>;  // keyed by area id, byte order

// Translations of "__menu" texts for one target language.
struct MenuDictionary {
    std::string language;
    std::map<std::string, std::string, std::less<>> translations;  // English text -> translation
};

struct LiveState {
    Guarded<std::optional<Json>> phone_screen_memo;  // engine step: last phone screen seen
    Guarded<std::vector<FrameBox>> mask_boxes;       // blanked out before a picture leaves the program
    Guarded<std::vector<Json>> phone_items;          // the phone readers' remembered items
    Guarded<std::vector<std::string>> menu_untranslated;  // "__menu" texts whose translation came back empty
    Guarded<std::optional<std::string>> lan_error;        // last start failure of the home-network server
    Guarded<MenuDictionary> menu_dictionary;
    // The game page shown now, or null. Shared read-only, so a reader's copy is
    // a counted handle, not the layout's pictures.
    Guarded<std::shared_ptr<const ScreenLayout>> screen;
    Guarded<Json> reason;                 // reason lines of the game page; null before the first page
    Guarded<AreaMap<Json>> area_texts;    // area id -> {"en", "ar"} of the line it shows
    Guarded<AreaMap<Json>> area_reads;    // area id -> {"read", "kept", "sure", "at"}
    Guarded<AreaMap<Json>> shown;         // area id -> JSON of the TranslationMessage it shows
    Guarded<AreaMap<Json>> covers;        // area id -> cover; an object may carry "seq" (a job number)
    Guarded<std::optional<Json>> phone;   // phone and chat view of the built-in game profile
    Guarded<std::optional<Clock::TimePoint>> chat_seen_at;
    Guarded<std::deque<Json>> live_lines;  // LiveLine objects, oldest first, at most kMaxLiveLines
    std::atomic<uint64_t> next_line_id{0};  // last LiveLine id handed out
    Guarded<Json> page_lang;                // target language for the home-network page, e.g. {"code", "rtl"}
    TvRegistry tv_registry;
    std::atomic<bool> page_shown{false};  // read by the overlay windows without a lock
    std::atomic<bool> lan_page_listening{false};
    std::atomic<bool> live_paused{false};
};

using LiveHandle = std::shared_ptr<LiveState>;
// A fresh live state: every part empty, `reason` and `page_lang` null, flags false.
LiveHandle make_live_state();

inline constexpr size_t kMaxLiveLines = 200;

// Appends a LiveLine {"id", "at", "area", "en", "text", "en_segs", "segs"} for
// the home-network page, replacing an entry of the same area and `at`. Nothing
// happens while paused or when the translated text is blank (no id is used).
// The id is taken under the list's lock, so ids follow the list order and a
// reader that has seen id N+1 has had every chance to see N.
void push_live_line(LiveState& live, std::string_view area, std::string_view en,
                    const std::vector<Segment>& en_segments, const std::vector<Segment>& segments, uint64_t at);

// Removes, keeping the order of the rest, every object whose "area" is the text
// `area` and whose "at" is the non-negative integer `at`.
void remove_live_line(std::deque<Json>& lines, std::string_view area, uint64_t at);

// The value form of the shown game page, as the pages draw it; null without one.
// Written after the lock is released.
Json live_screen_value(const LiveState& live);

// Stores (a copy of) or, when absent, removes the area's cover; emits "cover"
// {"area", "cover": value or null} only when the stored value changed.
void set_cover(const EmitEvent& emit, LiveState& live, std::string_view area, const std::optional<Json>& cover);

}  // namespace quorin
