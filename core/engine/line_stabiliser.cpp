/*
 * Decides when a line read in an area has settled enough to be translated, and sends it off.
 * settle_area_line compares each reading with two lines kept in AreaReadState, the one shown and
 * the candidate to replace it; a candidate that the memory knows, or that held for the stable
 * time, goes to send_line, which builds the job, ends the previous one and queues the new one.
 * Early covers and resets go out along the way, tied to jobs by number. Highlight colours are
 * shared between areas through HighlightMemory, which has its own mutex.
 */
#include "core/engine/line_stabiliser.h"

#include <algorithm>
#include <cmath>

#include "core/base/unicode.h"
#include "core/config/derived.h"
#include "core/engine/step_helpers.h"
#include "core/memory/lookup.h"
#include "core/ocr/box_split.h"
#include "core/ocr/button_icons.h"
#include "core/ocr/english.h"
#include "core/ocr/highlighted_words.h"
#include "core/ocr/row_blocks.h"
#include "core/ocr/text_box.h"
#include "core/ocr/word_heights.h"
#include "core/speaker/subtitle_speakers.h"

namespace quorin {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kSpeakerKeepWindow{500};
// Once an area shows a line, an unknown replacement must hold at least this long, however small
// the stable setting is. Subtitles are exempt.
constexpr milliseconds kShownAreaStableFloor{250};
constexpr seconds kHighlightWatch{2};
// Stands in for the median word height when a reading has no words, so box search and cover still
// get a usable line height.
constexpr uint32_t kNoWordsHeight = 20;
// Used for a reviewed-only area in which no highlight colour has been seen yet.
constexpr const char* kReviewedHighlight = "#ff7da7";

// The picture-derived views of a reading, each worked out at most once and
// never under a lock.
class ReadingViews {
public:
    // Holds a reference, so the reading must outlive the views. Only its picture and words are
    // used here; its text may be swapped beforehand.
    explicit ReadingViews(const AreaReading& r) : r_(r) {}

    const LineIcons* icons() {
        if (r_.picture.empty()) return nullptr;
        if (!icons_) icons_ = find_button_icons_in_line(r_.picture, r_.words);
        return &*icons_;
    }
    const std::vector<TextSegment>& parts() {
        if (!parts_) parts_ = !r_.picture.empty() ? merge_speaker_segments(r_.picture, r_.words) : std::vector<TextSegment>{};
        return *parts_;
    }
    uint32_t median_or_default() const {
        return r_.words.empty() ? kNoWordsHeight : median_height(r_.words);
    }

private:
    const AreaReading& r_;
    std::optional<LineIcons> icons_;
    std::optional<std::vector<TextSegment>> parts_;
};

struct AreaOrigin {
    double left = 0, top = 0, width = 1, height = 1;
};

// Left and top are whole pixels: x = 0.25 on a width of 1919 gives 479.75, cut to 479. NaN counts
// as 0, and a zero frame size becomes 1 because to_frame divides by it.
AreaOrigin area_origin(const Area& a, uint32_t W, uint32_t H) {
    auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    return {std::trunc(unit(a.x) * W), std::trunc(unit(a.y) * H), static_cast<double>(std::max(W, 1u)),
            static_cast<double>(std::max(H, 1u))};
}

// From area pixels to fractions of the frame: x = 96 in an area starting at 480 on a 1920 wide
// frame gives 576 / 1920 = 0.3.
FrameBox to_frame(const PixelRect& r, const AreaOrigin& o) {
    return {(r.x + o.left) / o.width, (r.y + o.top) / o.height, r.w / o.width, r.h / o.height};
}

Json frame_box_json(const std::optional<FrameBox>& b) {
    if (!b) return nullptr;
    return Json::array({(*b)[0], (*b)[1], (*b)[2], (*b)[3]});
}

void send_area_reset(const SettleLinks& links, std::string_view area, uint64_t job, Clock::TimePoint at) {
    (void)links.results.send(ReadingResult{ReadingResult::AreaReset{std::string(area), at, job}});
}

void clear_candidate(AreaReadState& s) {
    s.candidate_text.clear();
    s.candidate_lines.clear();
    s.candidate_since.reset();
}

std::vector<std::string> whitespace_words(std::string_view text) {
    std::vector<std::string> out;
    for (auto w : split_whitespace(text)) out.emplace_back(w);
    return out;
}

// "VIZOR: Get in the car." then "VIZOR: Get in" read as the same line: the
// same speaker, at least half of the candidate's words and all of them its own.
bool same_speaker_shorter(std::string_view line, std::string_view candidate) {
    auto line_rest = line_without_speaker(line);
    auto cand_rest = line_without_speaker(candidate);
    if (!line_rest || !cand_rest) return false;
    // The speaker part is what remains after cutting the rest's length off the end, which relies
    // on the rest being the tail of the line. Folding makes case and punctuation irrelevant.
    const std::string a = fold_alnum_lower(line.substr(0, line.size() - line_rest->size()));
    const std::string b = fold_alnum_lower(candidate.substr(0, candidate.size() - cand_rest->size()));
    if (a.empty() || a != b) return false;
    const auto n_words = whitespace_words(*line_rest);
    const auto m_words = whitespace_words(*cand_rest);
    const size_t n = n_words.size(), m = m_words.size();
    // Two words against a candidate of four pass (2 * 2 >= 4), one word does not. An equal count
    // fails too, as this is only for shortened readings.
    if (!(n > 0 && n < m && 2 * n >= m)) return false;
    return std::all_of(n_words.begin(), n_words.end(),
                       [&](const std::string& w) { return std::find(m_words.begin(), m_words.end(), w) != m_words.end(); });
}

// Reviewed-only areas: the line, its icon form or its rest after the speaker has a reviewed entry.
bool reviewed_for_area(TranslationMemory& m, std::string_view line, const LineIcons* icons) {
    if (memory_hit_is_reviewed(m, line)) return true;
    if (icons && memory_hit_is_reviewed(m, icons->text)) return true;
    auto rest = line_without_speaker(line);
    return rest && memory_hit_is_reviewed(m, *rest);
}

bool all_parts_known(TranslationMemory& m, const std::vector<TextSegment>& parts) {
    // The size check matters for an empty list, for which all_of alone would answer true.
    return parts.size() >= 2 &&
           std::all_of(parts.begin(), parts.end(), [&](const TextSegment& p) { return memory_knows_line(m, p.text); });
}

// Puts a cover over the text before any job exists for it. Without a text rectangle nothing is
// set.
void early_cover(SettleLinks& links, const AreaReading& r, ReadingViews& views, const AreaFx& fx) {
    auto rect = find_button_icons_if_any(!r.picture.empty() ? std::optional<RgbaView>(r.picture) : std::nullopt, r.words);
    if (!rect) return;
    const AreaOrigin o = area_origin(r.area, r.frame_width, r.frame_height);
    const uint32_t median = views.median_or_default();
    std::optional<FrameBox> game_box;
    if (fx.cover_min && !r.picture.empty()) {
        if (auto g = find_text_box_around(r.picture, *rect, median)) game_box = to_frame(*g, o);
    }
    // Number 0 marks a cover still waiting for its job; send_line replaces it with the real
    // number.
    Json cover = {{"seq", 0},
                  {"text_box", frame_box_json(to_frame(*rect, o))},
                  {"game_box", frame_box_json(game_box)},
                  {"line_h", median / o.height}};
    set_cover(links.emit, links.live, r.area.id, cover);
}

void send_line(SettleLinks& links, AreaReadState& s, const AreaReading& r, ReadingViews& views, bool resend) {
    const Config& cfg = links.settings;
    const std::string& id = r.area.id;
    const bool reviewed_only = shared_translation_allowed(cfg, id);
    const AreaFx fx = effective_area_fx(cfg, id);

    // The previous lines are kept aside because the subtitle check further down compares them with
    // the new ones.
    const std::vector<std::string> old_lines = std::exchange(s.shown_lines, s.candidate_lines);
    s.shown_text = s.candidate_text;
    s.same_as_shown_at = r.now;
    s.reset_sent = false;

    // Highlights: read now, else those remembered for the line.
    std::vector<Highlight> highlights;
    if (!r.picture.empty())
        for (auto& run : highlighted_words_text(r.picture, r.words)) highlights.push_back({run.text, run.colour});
    // The memory's own wording is preferred as key, so slightly different readings of one line
    // find the same highlights.
    const std::string key = fold_alnum_lower(
        links.memory.with([&](TranslationMemory& m) { return memory_fuzzy_text(m, s.shown_text); }).value_or(s.shown_text));
    if (!highlights.empty()) {
        links.highlights.remember(key, id, highlights);
    } else if (auto known = links.highlights.recall(key)) {
        highlights = std::move(*known);
    }
    // The watch runs only after a first send without highlights. A re-send ends it, so one line is
    // re-sent at most once for this reason.
    s.highlight_watch_until = (!highlights.empty() || resend) ? std::nullopt : std::optional(r.now + kHighlightWatch);
    if (reviewed_only && highlights.empty()) {
        std::vector<std::string> colours = links.highlights.colours_of(id);
        if (colours.empty()) colours.push_back(kReviewedHighlight);
        // Four entries without text carry only colours, the last one repeating: two colours A and
        // B give A, B, B, B.
        for (size_t i = 0; i < 4; ++i) highlights.push_back({"", colours[std::min(i, colours.size() - 1)]});
    }

    // Controller icons go into the job text unless the memory knows the line without them.
    const LineIcons* icons = views.icons();
    TranslationJob job;
    job.area = id;
    job.en = s.shown_text;
    if (icons && !icons->icons.empty() && !r.subtitle) {
        const bool known = links.memory.with([&](TranslationMemory& m) {
            if (memory_has_line(reviewed_only, m, s.shown_text)) return true;
            auto rest = line_without_speaker(s.shown_text);
            return rest && memory_has_line(reviewed_only, m, *rest);
        });
        if (!known) {
            job.en = icons->text;
            job.icons = icons->icons;
        }
    }
    job.runs = highlights;

    // Bubble areas send one job line per block of rows and leave out blocks with accented letters.
    // Centred areas send their segments instead, but not when icons were put into the job text.
    if (!r.picture.empty() && r.area.bubbles) {
        for (auto& block : group_rows_into_blocks(r.words))
            if (!count_accented_letters(block.text)) job.lines.push_back({block.text, block.weight});
    } else if (!r.picture.empty() && r.area.centered_only && job.icons.empty()) {
        for (const auto& part : views.parts()) job.lines.push_back({part.text, part.weight});
    }

    const AreaOrigin o = area_origin(r.area, r.frame_width, r.frame_height);
    std::optional<FrameBox> text_box, game_box;
    if (icons && icons->box) {
        text_box = to_frame(*icons->box, o);
        if (r.area.placement == "under_text" || (translation_cover_on(cfg) && fx.cover_min)) {
            if (auto g = find_text_box_around(r.picture, *icons->box, views.median_or_default()))
                game_box = to_frame(*g, o);
        }
    }
    // For an area that needs a box, the one delivered with the reading replaces whatever was found
    // around the text.
    if (r.area.needs_box && r.box) game_box = to_frame(*r.box, o);

    const uint64_t number = stamp_job(links.job_counter, links.latest_jobs, job);
    // A re-send keeps the time of the first send; a new line counts from when it became the
    // candidate, not from when it settled.
    const Clock::TimePoint first_seen =
        resend ? s.job_first_seen.value_or(r.now) : s.candidate_since.value_or(r.now);

    // A subtitle that moves up keeps its earlier lines on screen while the new one is translated.
    const bool keeps_line = r.subtitle && std::any_of(s.shown_lines.begin(), s.shown_lines.end(), [&](const auto& a) {
                                return std::any_of(old_lines.begin(), old_lines.end(),
                                                   [&](const auto& b) { return texts_nearly_equal(a, b); });
                            });
    // Must come before the new number is stored, since the reset has to name the job it ends.
    if (!keeps_line && s.job_number != 0) send_area_reset(links, id, s.job_number, resend ? r.now : first_seen);
    s.job_number = number;

    // A median of 27 pixels on a 1080 high frame is 0.025. A reading without words passes 0.
    const double measured = r.words.empty() ? 0.0 : median_height(r.words) / o.height;
    job.line_h = text_sizes_record(links.text_sizes, id, measured);
    s.job_first_seen = first_seen;

    // Only a cover still numbered 0 is taken over by this job; one that already has a number is
    // left alone.
    links.live.covers.with([&](AreaMap<Json>& covers) {
        auto it = covers.find(id);
        if (it != covers.end() && it->second.is_object()) {
            auto seq = it->second.find("seq");
            if (seq != it->second.end() && seq->is_number() && *seq == 0) *seq = number;
        }
    });

    // A re-send reuses the boxes of the first send, so the translation does not move when only its
    // highlights change.
    if (!(resend && s.last_boxes)) s.last_boxes = std::pair{text_box, game_box};
    job.text_box = s.last_boxes->first;
    job.game_box = s.last_boxes->second;
    job.seen_at = first_seen;
    (void)links.jobs.send(std::move(job));
}

}  // namespace

void HighlightMemory::remember(const std::string& line_key, std::string_view area,
                               const std::vector<Highlight>& highlights) {
    std::lock_guard lock(mutex);
    // The whole map is dropped once it has grown past the limit, which bounds it without tracking
    // age. Colours per area are kept apart and survive this.
    if (by_line.size() > kMaxLines) by_line.clear();
    by_line[line_key] = highlights;
    std::vector<std::string> colours;
    for (const auto& h : highlights) colours.push_back(h.colour);
    area_colours[std::string(area)] = std::move(colours);
}

// Answers a copy made under the lock, so the caller may change it freely.
std::optional<std::vector<Highlight>> HighlightMemory::recall(std::string_view line_key) {
    std::lock_guard lock(mutex);
    auto it = by_line.find(line_key);
    if (it == by_line.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> HighlightMemory::colours_of(std::string_view area) {
    std::lock_guard lock(mutex);
    auto it = area_colours.find(area);
    return it == area_colours.end() ? std::vector<std::string>{} : it->second;
}

HighlightMemory& process_highlight_memory() {
    static auto* memory = new HighlightMemory;  // never destroyed: worker threads outlive exit
    return *memory;
}

bool memory_hit_is_reviewed(TranslationMemory& m, std::string_view line) {
    auto hit = memory_lookup(m, line, {}, {});
    return hit && hit->source == "reviewed";
}

bool memory_knows_line(TranslationMemory& m, std::string_view line) {
    if (memory_has(m, line)) return true;
    // When a speaker is recognised, the rest alone decides; stripping the tag is tried only for
    // lines where none was.
    if (auto rest = line_without_speaker(line)) return memory_has(m, *rest);
    const std::string stripped = strip_speaker_tag(line);
    return memory_has(m, stripped);
}

bool memory_has_line(bool reviewed_only, TranslationMemory& m, std::string_view line) {
    return reviewed_only ? memory_hit_is_reviewed(m, line) : memory_has(m, line);
}

std::optional<std::string> memory_translation_text(TranslationMemory& m, std::string_view line) {
    auto hit = memory_lookup(m, line, {}, {});
    if (!hit) return std::nullopt;
    std::string text;
    for (const auto& seg : hit->segments) text += seg.text;
    return trim(text);
}

bool readings_equal(std::string_view a, const std::vector<std::string>& a_lines, std::string_view b,
                    const std::vector<std::string>& b_lines) {
    // Without line lists on both sides the whole texts are compared. With them, two lines against
    // three differ even if the joined texts are close.
    if (a_lines.empty() || b_lines.empty()) return texts_nearly_equal(a, b);
    if (a_lines.size() != b_lines.size()) return false;
    for (size_t i = 0; i < a_lines.size(); ++i)
        if (!texts_nearly_equal(a_lines[i], b_lines[i])) return false;
    return true;
}

// Ends both the shown line and the candidate. The time of the last text, the reset flag and the
// last boxes are left as they are.
void forget_area_line(AreaReadState& s) {
    s.shown_text.clear();
    s.shown_lines.clear();
    clear_candidate(s);
    s.job_first_seen.reset();
    s.job_number = 0;
    s.highlight_watch_until.reset();
}

// Takes the reading by value because its text may be replaced by the candidate's. The steps build
// on each other: shown line first, then candidate, then readiness, then the gates before sending.
void settle_area_line(SettleLinks& links, AreaReadState& s, AreaReading r) {
    const std::string& id = r.area.id;
    const Config& cfg = links.settings;
    // Set again below only while a candidate still waits, since the engine step shortens its sleep
    // by it.
    s.ready_at.reset();

    if (r.line.empty()) {
        // Empty readings do not move last_text_at, so with a floor of 600 ms a gap of 500 changes
        // nothing and one of 700 clears the line.
        const bool floor_passed = s.last_text_at && r.now - *s.last_text_at > r.clear_floor;
        if (!s.shown_text.empty()) {
            if (!floor_passed) return;
            // The reset carries the time text was last read, not the time the floor ran out.
            send_area_reset(links, id, s.job_number, *s.last_text_at);
            forget_area_line(s);
            set_cover(links.emit, links.live, id, std::nullopt);
        } else if (!s.candidate_text.empty() && floor_passed) {
            clear_candidate(s);
            set_cover(links.emit, links.live, id, std::nullopt);
        }
        return;
    }

    // The old time is needed below to judge how recent the fuller reading with the speaker was.
    const std::optional<Clock::TimePoint> previous_text_at = std::exchange(s.last_text_at, r.now);

    // Still the shown line? A different one that lasts past the floor clears the shown translation.
    if (readings_equal(r.line, r.lines, s.shown_text, s.shown_lines)) {
        s.same_as_shown_at = r.now;
    } else if (!r.subtitle && s.job_number != 0 && !s.reset_sent && s.same_as_shown_at &&
               r.now - *s.same_as_shown_at > r.clear_floor) {
        // The shown text and job number stay, so the flag is what keeps later readings from
        // sending the same reset again.
        send_area_reset(links, id, s.job_number, *s.same_as_shown_at);
        s.reset_sent = true;
    }

    // A speaker name the OCR lost for a moment stays.
    if (auto rest = line_without_speaker(s.candidate_text); rest && texts_nearly_equal(*rest, r.line)) {
        // Taking over the candidate with its speaker keeps candidate_since running, where the bare
        // line could count as a new candidate.
        r.line = s.candidate_text;
        r.lines = s.candidate_lines;
    }

    bool same = readings_equal(r.line, r.lines, s.candidate_text, s.candidate_lines);
    if (!same && previous_text_at && r.now - *previous_text_at <= kSpeakerKeepWindow &&
        same_speaker_shorter(r.line, s.candidate_text)) {
        same = true;
        r.line = s.candidate_text;
        r.lines = s.candidate_lines;
    }

    ReadingViews views(r);
    const bool cover_on = translation_cover_on(cfg);
    const bool reviewed_only = shared_translation_allowed(cfg, id);
    const AreaFx fx = effective_area_fx(cfg, id);

    if (!same) {
        // With covers on, the area's effects and placement decide; with them off, only a subtitle
        // whose area has its own switch gets an early cover.
        const bool wanted = cover_on ? (fx.cover_early && r.area.placement != "under_text")
                                     : (r.subtitle && area_cover_switch(cfg, id));
        if (wanted && !readings_equal(r.line, r.lines, s.shown_text, s.shown_lines)) {
            // Stays true when covers are off in general: the subtitle case covers without asking
            // the memory.
            bool known = true;
            if (cover_on) {
                // Icons and segments are worked out here because the lambda below runs under the
                // memory lock.
                const LineIcons* icons = reviewed_only ? views.icons() : nullptr;
                const std::vector<TextSegment>* parts = (!reviewed_only && !r.picture.empty()) ? &views.parts() : nullptr;
                known = links.memory.with([&](TranslationMemory& m) {
                    if (reviewed_only) return reviewed_for_area(m, r.line, icons);
                    return memory_knows_line(m, r.line) || (parts && all_parts_known(m, *parts));
                });
            }
            if (known) early_cover(links, r, views, fx);
        }
        // A new candidate restarts the stable time, so text that keeps changing is not sent until
        // it holds or the memory knows it.
        s.candidate_text = r.line;
        s.candidate_lines = r.lines;
        s.candidate_since = r.now;
    }

    const bool candidate_is_shown = readings_equal(s.candidate_text, s.candidate_lines, s.shown_text, s.shown_lines);

    // A highlighted word found soon after a send re-sends the line with it.
    bool resend = false;
    if (s.highlight_watch_until) {
        if (r.now < *s.highlight_watch_until) {
            resend = !s.shown_text.empty() && candidate_is_shown && !r.picture.empty() &&
                     !highlighted_words_text(r.picture, r.words).empty();
        } else {
            s.highlight_watch_until.reset();
        }
    }
    // The shown line read again sends nothing, and only a reviewed-only area's
    // gate below could still change the cover; the memory and icon questions
    // of readiness are skipped for it.
    if (candidate_is_shown && !resend && !(reviewed_only && !same && cover_on)) return;

    // Ready: known to the memory, or unchanged for the stable time.
    bool ready = false;
    if (!candidate_is_shown) {
        const LineIcons* icons = (!r.picture.empty() && !r.subtitle) ? views.icons() : nullptr;
        const bool icon_form = icons && !icons->icons.empty();
        const std::vector<TextSegment>* parts = (r.subtitle && !r.picture.empty()) ? &views.parts() : nullptr;
        const bool known = links.memory.with([&](TranslationMemory& m) {
            return (icon_form && memory_knows_line(m, icons->text)) || memory_knows_line(m, s.candidate_text) ||
                   (parts && all_parts_known(m, *parts));
        });
        // An unsure reading needs three times as long: 150 ms become 450. With a line already
        // shown, 60 ms become 250.
        Clock::Duration stable = milliseconds(r.sure ? links.stable_ms : 3 * links.stable_ms);
        if (!r.subtitle && !s.shown_text.empty()) stable = std::max<Clock::Duration>(stable, kShownAreaStableFloor);
        // A known line is ready at its first reading. An unknown one needs a later reading that
        // still matches, so time alone does not make it ready.
        ready = known || (same && s.candidate_since && r.now - *s.candidate_since >= stable);
        if (!ready && s.candidate_since) s.ready_at = *s.candidate_since + stable;
    }

    if (!r.subtitle && !resend && !s.shown_text.empty() && ready && !candidate_is_shown) {
        const bool misread = links.memory.with([&](TranslationMemory& m) {
            const std::string a = fold_alnum_lower(s.candidate_text);
            if (!s.reset_sent) {
                if (auto stored = memory_fuzzy_text(m, s.candidate_text)) {
                    const std::string f = fold_alnum_lower(*stored);
                    // A candidate that is only close to a stored line may be a garbled reading of
                    // the shown one. At distance 3 from the shown line and 1 from the stored one
                    // it counts as misread, since 3 <= 1 + 2; at distance 4 it does not.
                    if (a != f && edit_distance(a, fold_alnum_lower(s.shown_text)) <= edit_distance(a, f) + 2)
                        return true;
                }
            }
            auto mine = memory_translation_text(m, s.candidate_text);
            auto shown = memory_translation_text(m, s.shown_text);
            // Two readings with the same stored translation would put the same text on screen, so
            // a new job would bring nothing.
            return mine && shown && *mine == *shown;
        });
        if (misread) {
            // Going back to the shown line lets the next good reading count as unchanged, while a
            // repeat of the misread one starts over as a new candidate.
            s.candidate_text = s.shown_text;
            s.candidate_lines = s.shown_lines;
            s.same_as_shown_at = r.now;
            return;
        }
    }

    if (reviewed_only) {
        const LineIcons* line_icons = views.icons();
        const bool reviewed =
            links.memory.with([&](TranslationMemory& m) { return reviewed_for_area(m, s.candidate_text, line_icons); });
        if (!reviewed) {
            // The cover may have been put up for an earlier line. It is taken off at the first
            // reading of the new one, not again at each repeat.
            if (!same && cover_on) set_cover(links.emit, links.live, id, std::nullopt);
            return;
        }
    }

    if ((ready && !candidate_is_shown) || resend) send_line(links, s, r, views, resend);
}

}  // namespace quorin
