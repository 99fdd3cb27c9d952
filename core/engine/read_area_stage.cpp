#include "core/engine/read_area_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/base/unicode.h"
#include "core/config/derived.h"
#include "core/engine/stacked_subtitles.h"
#include "core/engine/step_helpers.h"
#include "core/ocr/best_pass.h"
#include "core/ocr/box_split.h"
#include "core/ocr/boxed_block.h"
#include "core/ocr/centred_words.h"
#include "core/ocr/english.h"
#include "core/ocr/line_text.h"
#include "core/ocr/prepare.h"
#include "core/ocr/subtitle_rows.h"
#include "core/ocr/text_shape.h"

namespace quorin {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr uint64_t kSubtitleClearFloorMs = 250;
constexpr uint64_t kAreaClearFloorMs = 350;
constexpr milliseconds kRecentSubtitle{400};
constexpr seconds kClockMemory{4};
constexpr int64_t kRememberedBoxSecs = 14;
constexpr size_t kReadingChars = 600;
constexpr std::array<double, 3> kHelpAnchor{1.0 / 60, 4.0 / 15, 0.232};

double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// The reading of one area on its way through the filters.
struct AreaText {
    std::vector<OcrWord> words;
    RgbaView picture;  // the area's last read keeps it; empty when none
    bool sure = true;
    std::string line;
    std::vector<std::string> lines;
    std::optional<PixelRect> box;

    void rebuild() { line = words_to_line_text(words); }
};

bool finite_box(const Area& a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.w) && std::isfinite(a.h);
}

RowSpan span_of(const PixelRect& region) {
    return RowSpan{static_cast<uint32_t>(region.x), static_cast<uint32_t>(region.y), static_cast<uint32_t>(region.right()),
                   static_cast<uint32_t>(region.bottom()), 1};
}

// Whether the memo's picture is what the frame holds in `region` now. On a
// yes the memo moves over to the new frame's pixels when it has an owner, so
// that the older frame can go.
bool same_picture(AreaReadMemo& memo, const PrintedView& frame, const PixelRect& region,
                  const std::shared_ptr<const void>& owner) {
    if (memo.picture.empty() || memo.picture.width != static_cast<uint32_t>(region.w) ||
        memo.picture.height != static_cast<uint32_t>(region.h) ||
        !kept_rows_unchanged(frame, span_of(region), memo.picture.px, memo.prints, memo.picture.stride))
        return false;
    if (owner) {
        memo.picture = frame.pixels.part(region);
        memo.owner = owner;
    }
    return true;
}

// The area's words: those of its last read when the same pixels are cut for
// the same boxes (the recogniser answers the same pixels the same way), else
// read afresh and kept.
AreaText read_words(AreaReadMemo& memo, TextRecognizer& recognizer, const PrintedView& printed,
                    const std::shared_ptr<const void>& owner, const Area& area, const Area& tall, bool subtitle) {
    const RgbaView frame = printed.pixels;
    const Area& cut = subtitle ? tall : area;
    std::optional<PixelRect> region;
    if (!frame.empty() && (!subtitle || finite_box(tall)))
        region = fraction_region_rect(frame.width, frame.height, cut.x, cut.y, cut.w, cut.h);
    const std::array<double, 8> boxes{area.x, area.y, area.w, area.h, tall.x, tall.y, tall.w, tall.h};
    const bool same = memo.valid && memo.recognizer == &recognizer && memo.frame_width == frame.width &&
                      memo.frame_height == frame.height && memo.subtitle == subtitle && memo.boxes == boxes &&
                      memo.region == region && (!region || same_picture(memo, printed, *region, owner));
    if (!same) {
        memo = AreaReadMemo{};
        memo.valid = true;
        memo.recognizer = &recognizer;
        memo.frame_width = frame.width;
        memo.frame_height = frame.height;
        memo.subtitle = subtitle;
        memo.boxes = boxes;
        memo.region = region;
        if (region) {
            memo.picture = frame.part(*region);
            memo.owner = owner;
            if (!owner) {
                auto copy = std::make_shared<const RgbaImage>(packed_copy(memo.picture));
                memo.picture = *copy;
                memo.owner = std::move(copy);
            }
        }
        if (subtitle) {
            StackedRead read = read_stacked_subtitle_area(recognizer, frame, area, tall, memo.picture);
            memo.words = std::move(read.words);
            memo.sure = read.words_flag;
            memo.valid = !read.failed;
        } else if (!memo.picture.empty()) {
            if (auto best = read_words_best_pass(recognizer, memo.picture)) {
                memo.words = std::move(best->words);
                memo.sure = best->agreed;
            } else {
                memo.valid = false;
            }
        }
        // The boxes compare unequal to themselves when one is not a number: never kept.
        if (memo.boxes != boxes) memo.valid = false;
        if (!memo.picture.empty() && prints_of(printed)) memo.prints = *printed.prints;
        memo.line = words_to_line_text(memo.words);
    }
    AreaText t;
    t.words = memo.words;
    t.picture = memo.picture;
    t.sure = memo.sure;
    t.line = memo.line;
    return t;
}

// Subtitle rows from the bottom, else raised ones; false when the area is to be
// left alone this step (the raised rows only repeat the line just shown).
bool take_subtitle_rows(AreaText& t, const AreaReadState& s, Clock::TimePoint now) {
    const double bottom = t.picture.height;
    const bool english = bottom_rows_look_english(t.words, bottom);
    if (auto rows = collect_subtitle_rows_from_bottom(t.words, bottom); !rows.empty()) {
        t.words = std::move(rows);
    } else {
        auto raised = collect_subtitle_rows_raised(t.words, bottom);
        if (raised.empty() && !english) {
            t.words.clear();
        } else {
            const bool recent = s.last_text_at && now - *s.last_text_at < kRecentSubtitle && !s.shown_text.empty();
            if (recent) {
                if (raised.empty()) return false;
                const std::string part = fold_alnum_lower(words_to_line_text(raised));
                if (!part.empty() && fold_alnum_lower(s.shown_text).find(part) != std::string::npos) return false;
            }
            t.words = std::move(raised);
        }
    }
    t.rebuild();
    t.lines = line_texts(t.words, 0, line_count(t.words));
    return true;
}

// Empties the line of a clock reading, and of a short reading of the words that
// stood beside the clock in the last 4 s.
void drop_clock_line(ReadAreaState& state, std::string& line, Clock::TimePoint now) {
    std::vector<std::string> words;
    for (auto w : split_whitespace(line)) words.emplace_back(w);
    if (std::any_of(words.begin(), words.end(), [](const std::string& w) { return is_clock_time(w); })) {
        std::string rest;
        for (const auto& w : drop_clock_times(words)) rest += (rest.empty() ? "" : " ") + w;
        state.clock_words = to_lower(rest);
        state.clock_until = now + kClockMemory;
        line.clear();
        return;
    }
    if (!state.clock_words) return;
    if (now >= state.clock_until) {
        state.clock_words.reset();
        return;
    }
    if (words.size() > 3) return;
    const std::string lowered = to_lower(line);
    const auto lower = split_whitespace(lowered);
    if (lower.empty() || char_count(lower.front()) < 2) return;
    for (auto w : split_whitespace(*state.clock_words))
        if (w == lower.front()) {
            line.clear();
            return;
        }
}

// Areas that need the game's text box: only the words inside it count.
void keep_boxed_text(AreaText& t, AreaReadState& s, const Area& area, RgbaView frame, Clock::TimePoint now) {
    const uint32_t W = frame.width, H = frame.height;
    std::optional<std::array<double, 3>> anchor = area.box_anchor;
    if (!anchor && area.id == "help") anchor = kHelpAnchor;
    const auto left = static_cast<int64_t>(unit(area.x) * W), top = static_cast<int64_t>(unit(area.y) * H);
    std::optional<RgbaView> picture;
    if (!t.picture.empty()) picture = t.picture;

    if (anchor) {
        auto rel = [](double v, int64_t origin) {
            const int64_t p = std::isfinite(v) ? std::llround(v) - origin : 0;
            return static_cast<uint32_t>(std::clamp<int64_t>(p, 0, UINT32_MAX));
        };
        const double aw = (*anchor)[2] * W;
        BoxAnchor at{rel((*anchor)[0] * W, left), rel((*anchor)[1] * H, top),
                     static_cast<uint32_t>(std::isfinite(aw) ? std::clamp(aw, 0.0, 4294967295.0) : 0.0)};
        auto block = find_boxed_text_block(t.words, at);
        if (!block) {
            s.anchor_block_at.reset();
            t.line.clear();
            return;
        }
        const std::pair<uint32_t, uint32_t> pos =
            block->words.empty() ? std::pair{0u, 0u} : std::pair{block->words[0].x, block->words[0].y};
        const bool same_block = s.anchor_block_at &&
                                std::abs(int64_t{pos.first} - s.anchor_block_at->first) <= 3 &&
                                std::abs(int64_t{pos.second} - s.anchor_block_at->second) <= 3;
        s.anchor_block_at = pos;
        const PixelRect block_rect{static_cast<int>(block->x), static_cast<int>(block->y), static_cast<int>(block->w),
                                   static_cast<int>(block->h)};
        std::optional<BoxedText> split;
        if (picture) split = split_text_by_boxes(*picture, block->words, std::nullopt);
        const bool confirmed = split && std::abs(split->box_rect.x - block_rect.x) < 13 &&
                               std::abs(split->box_rect.y - block_rect.y) <= 12;
        if (confirmed) {
            s.box_rect = split->box_rect;
            s.box_at = now;
            s.box_text = words_to_line_text(block->words);
            t.words = block->words;
            t.rebuild();
            t.box = split->box_rect;
        } else if (same_block) {
            t.words = block->words;
            t.rebuild();
            t.box = (s.box_at && texts_nearly_equal(t.line, s.box_text)) ? s.box_rect : block_rect;
        } else {
            t.line.clear();
        }
        if (is_mostly_capitals(t.line) || !looks_like_sentence(t.line)) t.line.clear();
        return;
    }

    const bool remembered = s.box_at && std::chrono::duration_cast<seconds>(now - *s.box_at).count() <= kRememberedBoxSecs;
    std::optional<BoxedText> split;
    if (picture) split = split_text_by_boxes(*picture, t.words, remembered ? std::optional(s.box_rect) : std::nullopt);
    if (!split) {
        t.line.clear();
        return;
    }
    const std::string boxed_line = words_to_line_text(split->words);
    if (split->box_found) {
        s.box_rect = split->box_rect;
        s.box_at = now;
        s.box_text = boxed_line;
    } else {
        std::vector<uint32_t> rows;
        for (const auto& w : split->words)
            if (std::find(rows.begin(), rows.end(), w.line) == rows.end()) rows.push_back(w.line);
        if (!texts_nearly_equal(boxed_line, s.box_text) && rows.size() < 2) {
            t.line.clear();
            return;
        }
    }
    t.words = std::move(split->words);
    t.rebuild();
    t.box = split->box_rect;
    if (is_mostly_capitals(t.line)) t.line.clear();
}

Json reading_record(std::string_view raw, std::string_view kept, bool sure, const Clock& clock) {
    return {{"read", take_chars(raw, kReadingChars)},
            {"kept", take_chars(kept, kReadingChars)},
            {"sure", sure},
            {"at", std::max<int64_t>(clock.unix_secs(), 0)}};
}

}  // namespace

Clock::Duration area_clear_floor(bool subtitle, uint64_t clear_after_ms) {
    return milliseconds(std::max(clear_after_ms, subtitle ? kSubtitleClearFloorMs : kAreaClearFloorMs));
}

void retain_area_states(AreaMap<AreaReadState>& areas, const std::vector<Area>& settings_areas,
                        const ResultSender& results, Clock::TimePoint now) {
    for (auto it = areas.begin(); it != areas.end();) {
        const bool kept = std::any_of(settings_areas.begin(), settings_areas.end(),
                                      [&](const Area& a) { return a.enabled && a.id == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        if (it->second.job_number != 0)
            (void)results.send(ReadingResult{ReadingResult::AreaReset{it->first, now, it->second.job_number}});
        it = areas.erase(it);
    }
}

void run_read_area_stage(SettleLinks& links, ReadAreaState& state, const ReadAreaInput& in) {
    const Config& cfg = links.settings;
    const uint32_t W = in.frame.width, H = in.frame.height;

    retain_area_states(state.areas, cfg.areas, links.results, in.clock.now());
    std::erase_if(state.last_reads, [&](const auto& kept) { return !state.areas.contains(kept.first); });

    const auto phone = state.areas.find("phone");
    const bool phone_shows = phone != state.areas.end() && !phone->second.shown_text.empty();

    std::optional<std::string> centred_text;
    double centred_top = 0;
    for (const Area& a : cfg.areas) {
        if (!a.enabled || !a.centered_only) continue;
        if (auto it = state.areas.find(a.id); it != state.areas.end()) {
            centred_text = to_lower(it->second.shown_text) + " " + it->second.candidate_text;
            centred_top = unit(a.y);
        }
        break;
    }

    auto tall_switch = cfg.profile_opts.more.find("subtitle_tall");
    const bool stretch = tall_switch == cfg.profile_opts.more.end() || tall_switch->second;

    for (const Area& settings_area : cfg.areas) {
        if (!settings_area.enabled) continue;
        const Clock::TimePoint now = in.clock.now();
        const AreaFx fx = effective_area_fx(cfg, settings_area.id);
        const bool subtitle = fx.stack_up ? *fx.stack_up : settings_area.id == "subtitles";
        const Area tall = tall_subtitle_area(settings_area, stretch);
        const Area& area = subtitle ? tall : settings_area;
        AreaReadState& s = state.areas[area.id];

        AreaText t = read_words(state.last_reads[area.id], in.recognizer, PrintedView{in.frame, &in.prints},
                                in.frame_owner, settings_area, tall, subtitle);
        const std::string raw = t.line;

        if (area.centered_only && !t.words.empty()) {
            auto kept = keep_centred_words(t.words, unit(area.x) * W, W);
            if (kept.size() != t.words.size()) {
                t.words = std::move(kept);
                t.rebuild();
            }
        }

        if (subtitle && !t.picture.empty() && !t.words.empty() && !take_subtitle_rows(t, s, now)) continue;

        if (area.bubbles && !t.words.empty() && centred_text) {
            const double dy = (centred_top - unit(area.y)) * H;
            auto centre = [](const OcrWord& w) { return w.y + w.h / 2.0; };
            const bool reaches = std::any_of(t.words.begin(), t.words.end(), [&](const OcrWord& w) { return centre(w) >= dy; });
            if (reaches && !trim(*centred_text).empty()) {
                std::erase_if(t.words, [&](const OcrWord& w) { return centre(w) >= dy; });
                t.rebuild();
            }
        }

        if ((area.centered_only && is_short_caps_label(t.line)) || (!area.centered_only && is_button_prompt_text(t.line)) ||
            count_accented_letters(t.line) || (area.id == "mission_card" && phone_shows))
            t.line.clear();

        if (!area.centered_only && !area.bubbles && !t.line.empty()) drop_clock_line(state, t.line, now);
        if (area.needs_box && !t.line.empty()) keep_boxed_text(t, s, area, in.frame, now);
        if (!looks_like_english_text(t.line)) t.line.clear();

        if (!raw.empty()) {
            Json record = reading_record(raw, t.line, t.sure, in.clock);
            links.live.area_reads.with([&](AreaMap<Json>& reads) { reads[area.id] = std::move(record); });
        }

        AreaReading reading{.area = area,
                            .subtitle = subtitle,
                            .clear_floor = area_clear_floor(subtitle, in.clear_after_ms),
                            .line = std::move(t.line),
                            .lines = std::move(t.lines),
                            .words = std::move(t.words),
                            .picture = t.picture,
                            .sure = t.sure,
                            .box = t.box,
                            .frame_width = W,
                            .frame_height = H,
                            .now = now};
        settle_area_line(links, s, std::move(reading));
    }
    // Past its four seconds the clock memory drops no line any more; forgetting
    // it now rather than at the next line read lets an idle engine wait for frames.
    if (state.clock_words && in.clock.now() >= state.clock_until) state.clock_words.reset();
}

}  // namespace quorin
