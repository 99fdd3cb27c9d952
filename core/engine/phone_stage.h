#pragma once
// The phone and chat stage of the built-in game profile: between the game-page
// stage and the read areas, it finds the in-game phone (or else the chat
// panel), reads it, turns what it read into one "phone" payload, keeps that in
// the live state and sends it to the pages when it changed. A payload stays
// 300 ms after the last step that produced one, so a missed frame does not
// make the view blink.
#include <functional>
#include <optional>
#include <vector>

#include "core/base/clock.h"
#include "core/base/guarded.h"
#include "core/base/image.h"
#include "core/chat/chat_reading.h"
#include "core/engine/engine_step.h"
#include "core/engine/phone_items.h"
#include "core/ocr/recognizer.h"
#include "core/phone/phone_line.h"
#include "core/phone/prompt_corner.h"
#include "core/phone/screen_outline.h"
#include "core/phone/slanted_text.h"
#include "core/screens/layout.h"

namespace quorin {

// The screen's corners as the reader found them: `quad` in the frame (what the
// pages draw), `placing` in the picture that was read (where the entries'
// rectangles lie). Not `usable`: shown, but not used to place rectangles.
struct PhoneGeometry {
    ScreenQuad quad;
    ScreenQuad placing;
    bool usable = false;
};

// One reading of the phone screen, as the stage uses it.
struct PhoneRead {
    std::vector<PhoneLine> entries;     // screen order, in the pixels of `picture`
    std::optional<RgbaImage> picture;   // the frame turned back upright, of the frame's size
    std::optional<PhoneGeometry> geometry;
    std::vector<PixelRect> photo_rects;    // large filled blocks
    std::vector<PixelRect> sticker_rects;  // small near-square marks
    std::optional<PixelRect> own_screen;   // the screen box as the reader tightened it
    double turn_angle = 0;
};

PhoneRead phone_read_from_screen_text(PhoneScreenText text);

// The readers the stage calls; tests script them.
struct PhoneReaders {
    std::function<std::optional<PixelRect>(RgbaView)> find_phone_screen;
    std::function<std::optional<PixelRect>(RgbaView, int32_t threshold, bool upright)> bright_regions;
    std::function<std::vector<PromptLine>(TextRecognizer&, RgbaView)> ocr_phone_screen;
    std::function<std::optional<PhoneRead>(TextRecognizer&, RgbaView, PixelRect)> read_phone_screen;
    std::function<std::optional<PixelRect>(RgbaView)> find_chat_panel;
    std::function<std::optional<ChatPanelReading>(TextRecognizer&, RgbaView, PixelRect)> read_chat_panel;
};
PhoneReaders builtin_phone_readers();

// The chat panel's last reading and the picture it was read from.
struct ChatPanelCache {
    std::optional<RegionSignature> signature;  // none: nothing read yet
    PixelRect rect;
    std::optional<ChatPanelReading> message;
};

struct RememberedGeometry {
    PhoneGeometry geometry;
    Clock::TimePoint at{};
};

// What the stage carries from step to step besides the live state. Only the
// engine thread touches it; each part has its own lock all the same, in the
// order the items and the payload step take them.
struct PhoneStageMemory {
    Guarded<std::optional<Clock::TimePoint>> conversation_seen_at;  // a read last showed a conversation title
    Guarded<std::optional<RememberedGeometry>> geometry;
    Guarded<ChatPanelCache> chat_cache;
    Guarded<ContactTextMemory> contacts;
};

// True while what the stage keeps could change with time alone: a payload to
// drop, or a screen, conversation or outline still remembered.
bool run_phone_and_chat_stage(EngineStep& step, const StepContext& ctx, PhoneStageMemory& memory,
                              const PhoneReaders& readers);

// The stage as the engine step's seam, with a memory of its own.
std::function<bool(EngineStep&, const StepContext&)> make_phone_and_chat_stage(
    PhoneReaders readers = builtin_phone_readers());

}  // namespace quorin
