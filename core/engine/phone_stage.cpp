/*
 * Each step looks for a phone conversation in the frame and, if that gives no payload, for the
 * chat panel, then stores the result and sends it as the "phone" event when it differs. Both
 * halves write the same slot, live.phone, so a chat payload replaces a phone one. PhoneStageMemory
 * carries what outlives a step: the last title sighting, the last usable geometry, the cached
 * panel read and the contact texts. When neither half gives a payload, the stored one is withdrawn
 * after a short grace time.
 */
#include "core/engine/phone_stage.h"

#include <chrono>
#include <cstdlib>

#include "core/chat/chat_panel.h"
#include "core/config/builtin.h"
#include "core/phone/item_tracking.h"
#include "core/phone/phone_screen.h"
#include "core/phone/picture_utils.h"
#include "core/screens/signatures.h"

namespace quorin {

namespace {

using std::chrono::milliseconds;

constexpr int32_t kPromptedBrightness = 175;
constexpr auto kRectKeptFor = milliseconds(1200);
constexpr auto kConversationKeptFor = milliseconds(3000);
constexpr auto kGeometryKeptFor = milliseconds(1500);
constexpr auto kPayloadKeptFor = milliseconds(300);
constexpr int64_t kChatPanelSlack = 12;  // pixels the panel may move and still be the same read
// Compared with a whole-number mean, so an average difference of 5.9 per byte counts as 5 and
// still passes.
constexpr uint64_t kChatSignatureLimit = 6;

// Negative sides count as 0, and the product is taken in 64 bits so that large sides can't
// overflow.
int64_t area(const PixelRect& r) { return static_cast<int64_t>(std::max(r.w, 0)) * std::max(r.h, 0); }

// A reading that shrinks inside the remembered screen for a moment (a hand or
// a bubble over its edge) keeps the remembered one.
bool keeps_remembered(const PhoneScreenMemo& s, const PixelRect& r, Clock::TimePoint now) {
    const PixelRect overlap = r.intersect(s.rect);
    if (overlap.empty()) return false;
    // At least nine tenths of the new box must lie inside the remembered one, and it must be
    // smaller. With 400 x 800 remembered, 400 x 600 inside it keeps the old box; an equal or
    // larger one replaces it. Keeping doesn't renew s.at, so a screen that really shrank is
    // accepted 1200 ms after the last accepted box.
    return area(overlap) * 10 >= area(r) * 9 && area(r) < area(s.rect) && now - s.at < kRectKeptFor;
}

// Compares the top left corners against a fifth of the current size: at a width of 400, a shift of
// 80 pixels is no move and 81 is one. A change of size alone doesn't count.
bool screen_moved(const PixelRect& before, const PixelRect& now) {
    return std::abs(static_cast<int64_t>(before.x) - now.x) > now.w / 5 ||
           std::abs(static_cast<int64_t>(before.y) - now.y) > now.h / 5;
}

// A contact list drops the conversation; a title keeps it for three seconds,
// through the frames where the title is scrolled away or misread.
bool keeps_read(PhoneStageMemory& memory, const PhoneRead& read, Clock::TimePoint now) {
    bool list = false, title = false;
    for (const PhoneLine& e : read.entries) {
        list = list || (e.disk && !e.title);
        title = title || e.title;
    }
    // The list is tested first, so a read with both a list entry and a title counts as a list. A
    // read with neither passes within the three seconds but doesn't extend them, and without an
    // earlier title it is refused.
    return memory.conversation_seen_at.with([&](std::optional<Clock::TimePoint>& seen) {
        if (list) {
            seen.reset();
            return false;
        }
        if (title) {
            seen = now;
            return true;
        }
        return seen && now - *seen < kConversationKeptFor;
    });
}

struct GeometryInUse {
    std::optional<ScreenQuad> quad;     // "quad"
    std::optional<ScreenQuad> placing;  // rectangles on the screen
};

// Usable geometry is stored and used at once. Otherwise the stored one stands in for 1500 ms,
// ahead of an unusable new one. After that an unusable reading still gives its quad but no
// placing, so rectangles that need the screen's corners are left out.
GeometryInUse geometry_in_use(PhoneStageMemory& memory, const PhoneRead& read, Clock::TimePoint at) {
    return memory.geometry.with([&](std::optional<RememberedGeometry>& kept) -> GeometryInUse {
        if (read.geometry && read.geometry->usable) {
            kept = RememberedGeometry{*read.geometry, at};
            return {read.geometry->quad, read.geometry->placing};
        }
        if (kept && at - kept->at < kGeometryKeptFor) return {kept->geometry.quad, kept->geometry.placing};
        if (read.geometry) return {read.geometry->quad, std::nullopt};
        return {};
    });
}

Json point_json(ScreenPoint p, double w, double h) { return Json::array({p.x / w, p.y / h}); }

// The result holds references into the step and the stage memory, so it must not outlive the
// current step.
ItemLinks item_links(EngineStep& step, const StepContext& ctx, PhoneStageMemory& memory, Clock::TimePoint at) {
    const StepLinks& l = step.links();
    return ItemLinks{ctx.settings.target_lang, *l.memory, *l.live, memory.contacts,
                     MenuQueue{step.queued_menu_texts(), step.job_counter(), l.jobs, at}};
}

// Stores and sends a payload that differs from the stored one. The event goes
// out under the lock, so the stored payload is always the last one sent; its
// text is written before the lock is taken.
void publish(const EmitEvent& emit, std::optional<Json>& stored, Json payload, const EventPayload& event) {
    if (stored && *stored == payload) return;
    stored = std::move(payload);
    if (emit) emit("phone", event);
}

// The phone half; true when it produced a payload.
bool phone_half(EngineStep& step, const StepContext& ctx, PhoneStageMemory& memory, const PhoneReaders& readers) {
    const RgbaView frame = ctx.frame;
    TextRecognizer& ocr = *ctx.recognizer;
    LiveState& live = *step.links().live;
    Clock& clock = step.clock();

    std::optional<PixelRect> found = readers.find_phone_screen(frame);
    if (!found) {
        // Any bright box counts only with the phone's prompts in the corner.
        if (auto r = readers.bright_regions(frame, kPromptedBrightness, false);
            r && find_phone_prompt(readers.ocr_phone_screen(ocr, frame)))
            found = r;
    }
    // False here or below means no phone payload, and the caller goes on to the chat panel.
    if (!found) return false;

    const Clock::TimePoint now = clock.now();
    std::optional<PixelRect> before;
    const PixelRect screen = live.phone_screen_memo.with([&](std::optional<PhoneScreenMemo>& s) {
        // The old box is noted before it can be overwritten; screen_moved needs both.
        if (s) before = s->rect;
        if (s && keeps_remembered(*s, *found, now)) return s->rect;
        s = PhoneScreenMemo{*found, now};
        return *found;
    });
    // Items are tracked relative to the screen's origin, so after a large jump the remembered ones
    // are dropped. Smaller shifts keep them, as does a remembered box, which equals the old one.
    if (before && screen_moved(*before, screen))
        live.phone_items.with([](std::vector<TrackedPhoneItem>& items) { items.clear(); });

    std::optional<PhoneRead> read = readers.read_phone_screen(ocr, frame, screen);
    // An empty read is turned away before keeps_read, so it neither renews nor clears the time of
    // the last title.
    if (!read || read->entries.empty()) return false;
    if (!keeps_read(memory, *read, clock.now())) return false;

    const Clock::TimePoint at = clock.now();
    // The phone half stamps the same time as the chat panel, so payload_step also grants its grace
    // time after the last phone payload.
    live.chat_seen_at.with([&](std::optional<Clock::TimePoint>& v) { v = at; });

    // The entries' rectangles are applied to this picture in frame pixels, so the reading's own
    // copy serves only at exactly the frame's size. It is viewed, not copied: `read` must live
    // until the crops are cut.
    const bool upright = read->picture && read->picture->width() == static_cast<int>(frame.width) &&
                         read->picture->height() == static_cast<int>(frame.height);
    const RgbaView picture = upright ? RgbaView(*read->picture) : frame;
    const double fw = std::max<uint32_t>(frame.width, 1), fh = std::max<uint32_t>(frame.height, 1);

    const double slant = fit_line_angle(read->entries).value_or(0.0);
    const GeometryInUse geometry = geometry_in_use(memory, *read, at);

    Json photos = Json::array();
    for (const PixelRect& r : read->photo_rects)
        if (auto uv = screen_uv(r, geometry.placing)) photos.push_back(Json::array({(*uv)[0], (*uv)[1], (*uv)[2], (*uv)[3]}));
    Json stickers = collect_stickers(geometry.placing, picture, read->sticker_rects);

    // The tracker's result is copied out under the lock, so translating and cropping below don't
    // hold it.
    const std::vector<PhoneLine> shown = live.phone_items.with([&](std::vector<TrackedPhoneItem>& remembered) {
        return track_phone_items(remembered, read->entries, ScreenOrigin{screen.x, screen.y}, at);
    });

    ItemLinks links = item_links(step, ctx, memory, at);
    std::vector<PromptLine> hints = readers.ocr_phone_screen(ocr, frame);
    // The hints were read from the frame itself, so their icons are cut from it, while the pieces
    // use `picture`, which may be the upright copy.
    std::vector<Json> buttons = phone_button_items(links, hints, frame);
    std::vector<Json> pieces = phone_piece_items(links, shown, ItemPictures{picture, geometry.placing});

    bool list = false;
    for (const PhoneLine& e : shown) list = list || (e.disk && !e.title);
    // The last row of the screen: y 100 and height 600 give 699. A height of 0 falls back to the
    // first row.
    const uint32_t bottom = static_cast<uint32_t>(std::max(screen.y + screen.h - 1, screen.y));
    Json quad = nullptr;
    if (geometry.quad) {
        const ScreenQuad& q = *geometry.quad;
        // Corners go clockwise from the top left, as fractions of the frame; "quad" stays null
        // without geometry.
        quad = Json::array({point_json(q.tl, fw, fh), point_json(q.tr, fw, fh), point_json(q.br, fw, fh),
                            point_json(q.bl, fw, fh)});
    }
    Json payload = {
        {"screen", fraction_rect_json(screen, frame.width, frame.height)},
        {"screen_bg", colour_text(sample_box_rows(picture, screen, static_cast<uint32_t>(std::max(screen.y, 0)), bottom))},
        {"pieces", std::move(pieces)},
        {"list", list},
        {"buttons", std::move(buttons)},
        {"turn", read->turn_angle},
        {"slant", slant},
        {"screen_own", read->own_screen ? fraction_rect_json(*read->own_screen, frame.width, frame.height) : Json(nullptr)},
        {"quad", std::move(quad)},
        {"photos", std::move(photos)},
        {"stickers", std::move(stickers)},
    };
    // Must come before the payload is moved into publish, and is built outside the lock to keep
    // the locked part short.
    const EventPayload event(payload);
    live.phone.with([&](std::optional<Json>& stored) { publish(step.links().emit, stored, std::move(payload), event); });
    return true;
}

// Sum of byte differences over the shorter, per byte of the new signature.
uint64_t signature_distance(const RegionSignature& old_sig, const RegionSignature& new_sig) {
    uint64_t sum = 0;
    const size_t n = std::min(old_sig.size(), new_sig.size());
    for (size_t i = 0; i < n; ++i) sum += static_cast<uint64_t>(std::abs(int(old_sig[i]) - int(new_sig[i])));
    return sum / std::max<size_t>(new_sig.size(), 1);
}

bool near_rect(const PixelRect& a, const PixelRect& b) {
    auto near = [](int64_t p, int64_t q) { return std::abs(p - q) <= kChatPanelSlack; };
    return near(a.x, b.x) && near(a.y, b.y) && near(a.w, b.w) && near(a.h, b.h);
}

std::optional<Json> chat_half(EngineStep& step, const StepContext& ctx, PhoneStageMemory& memory,
                              const PhoneReaders& readers, Clock::TimePoint at) {
    const RgbaView frame = ctx.frame;
    const std::optional<PixelRect> panel = readers.find_chat_panel(frame);
    if (!panel) return std::nullopt;
    const double fw = frame.width, fh = frame.height;
    const RegionSignature sig = region_signature(frame, Rect{panel->x / fw, panel->y / fh, panel->w / fw, panel->h / fh});

    // The panel is read again only when it moved or its picture changed; the
    // cache's lock is held through the read, which only this thread waits on.
    const std::optional<ChatPanelReading> message = memory.chat_cache.with([&](ChatPanelCache& cache) {
        // The comparison is with the rectangle and signature of the last actual read, not of the
        // last frame, so slow drift adds up: a panel read at x 100 is reused up to 112 and read
        // again at 113. A read that gave no message is cached too and isn't repeated while the
        // panel looks the same.
        if (cache.signature && near_rect(cache.rect, *panel) && signature_distance(*cache.signature, sig) < kChatSignatureLimit)
            return cache.message;
        cache.message = readers.read_chat_panel(*ctx.recognizer, frame, *panel);
        cache.signature = sig;
        cache.rect = *panel;
        return cache.message;
    });
    if (!message) return std::nullopt;
    ItemLinks links = item_links(step, ctx, memory, at);
    // The translation is looked up on each step, outside the cache, so one that arrives later
    // shows up without reading the panel again.
    auto item = bubble_message_json(links, *message, frame);
    if (!item) return std::nullopt;
    return Json{{"chat", std::move(*item)}};
}

// A payload renews the time even when it equals the stored one and nothing is sent. Without one,
// the stored payload stays for 300 ms: last seen at 1000, it survives a step at 1300 and goes at
// 1301. Clearing the slot makes the null event go out once. The locks of chat_seen_at and
// chat_cache are taken inside that of live.phone, so code elsewhere must not nest them the other
// way round.
void payload_step(EngineStep& step, PhoneStageMemory& memory, std::optional<Json> payload, Clock::TimePoint at) {
    LiveState& live = *step.links().live;
    const std::optional<EventPayload> event = payload ? std::optional<EventPayload>(*payload) : std::nullopt;
    live.phone.with([&](std::optional<Json>& stored) {
        if (payload) {
            live.chat_seen_at.with([&](std::optional<Clock::TimePoint>& v) { v = at; });
            publish(step.links().emit, stored, std::move(*payload), *event);
            return;
        }
        const bool stale = live.chat_seen_at.with(
            [&](const std::optional<Clock::TimePoint>& v) { return !v || at - *v > kPayloadKeptFor; });
        if (!stale || !stored) return;
        stored.reset();
        // Forgetting the panel read makes the next panel be read afresh, even if it looks the
        // same.
        memory.chat_cache.with([](ChatPanelCache& c) { c = ChatPanelCache{}; });
        if (step.links().emit) step.links().emit("phone", Json(nullptr));
    });
}

// True while a payload is stored, however old, or while the remembered screen, title or geometry
// is within its keeping time. These limits must match the ones used where each memory is read,
// hence the shared constants.
bool holds_timed_state(EngineStep& step, PhoneStageMemory& memory, Clock::TimePoint now) {
    LiveState& live = *step.links().live;
    auto within = [now](const std::optional<Clock::TimePoint>& at, Clock::Duration keep) {
        return at && now - *at < keep;
    };
    if (live.phone.with([](const std::optional<Json>& p) { return p.has_value(); })) return true;
    if (live.phone_screen_memo.with([&](const std::optional<PhoneScreenMemo>& s) {
            return within(s ? std::optional(s->at) : std::nullopt, kRectKeptFor);
        }))
        return true;
    if (memory.conversation_seen_at.with(
            [&](const std::optional<Clock::TimePoint>& seen) { return within(seen, kConversationKeptFor); }))
        return true;
    return memory.geometry.with([&](const std::optional<RememberedGeometry>& kept) {
        return within(kept ? std::optional(kept->at) : std::nullopt, kGeometryKeptFor);
    });
}

}  // namespace

PhoneRead phone_read_from_screen_text(PhoneScreenText text) {
    PhoneRead read;
    read.entries = std::move(text.lines);
    read.picture = std::move(text.rotated);
    // Without a separate read outline the plain outline serves for both. Geometry built here is
    // marked usable, so geometry_in_use stores it whenever an outline was found.
    if (text.outline) read.geometry = PhoneGeometry{*text.outline, text.read_outline.value_or(*text.outline), true};
    read.photo_rects = std::move(text.blocks);
    read.sticker_rects = std::move(text.marks);
    read.own_screen = text.screen_box;
    read.turn_angle = text.angle;
    return read;
}

PhoneReaders builtin_phone_readers() {
    PhoneReaders r;
    r.find_phone_screen = [](RgbaView f) { return find_phone_screen(f); };
    r.bright_regions = [](RgbaView f, int32_t t, bool upright) { return bright_regions(f, t, upright); };
    r.ocr_phone_screen = [](TextRecognizer& ocr, RgbaView f) { return ocr_phone_screen(ocr, f); };
    r.read_phone_screen = [](TextRecognizer& ocr, RgbaView f, PixelRect screen) -> std::optional<PhoneRead> {
        // This reader returns a value in every case; a screen without text shows as empty entries,
        // which phone_half checks for.
        return phone_read_from_screen_text(read_phone_screen_text(ocr, f, screen));
    };
    r.find_chat_panel = [](RgbaView f) { return find_chat_panel(f); };
    r.read_chat_panel = [](TextRecognizer& ocr, RgbaView f, PixelRect p) { return read_chat_panel(ocr, f, p); };
    return r;
}

bool run_phone_and_chat_stage(EngineStep& step, const StepContext& ctx, PhoneStageMemory& memory,
                              const PhoneReaders& readers) {
    // Both halves dereference the recognizer and divide by the frame's size without checking
    // again, so they must run only behind this test.
    const bool can_read = ctx.frame.px && ctx.frame.width > 0 && ctx.frame.height > 0 && ctx.recognizer;
    const bool builtin = ctx.game_id == kBuiltinGameId && can_read;
    if (builtin && ctx.settings.phone_text && phone_half(step, ctx, memory, readers)) return true;

    const Clock::TimePoint at = step.clock().now();
    std::optional<Json> chat;
    // An unset phone_bubble follows phone_text; a set one wins, so the chat panel can be read with
    // phone text off.
    if (builtin && ctx.settings.phone_bubble.value_or(ctx.settings.phone_text))
        chat = chat_half(step, ctx, memory, readers, at);
    // Runs even when both halves were skipped, for instance after a change of game or settings, so
    // that an old payload still gets withdrawn.
    payload_step(step, memory, std::move(chat), at);
    return holds_timed_state(step, memory, step.clock().now());
}

std::function<bool(EngineStep&, const StepContext&)> make_phone_and_chat_stage(PhoneReaders readers) {
    // std::function needs a copyable callable, so the memory is shared: copies of one stage use
    // the same memory, while each call of this function starts a new one.
    auto memory = std::make_shared<PhoneStageMemory>();
    return [memory, readers = std::move(readers)](EngineStep& step, const StepContext& ctx) {
        return run_phone_and_chat_stage(step, ctx, *memory, readers);
    };
}

}  // namespace quorin
