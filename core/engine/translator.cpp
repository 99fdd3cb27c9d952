/*
 * Takes one job at a time from two queues and a retry list, translates it and sends the outcome
 * on. step picks the job, translate_job gets the text through speaker_line, and the result ends in
 * file_menu_text for menu texts or in route for the rest. A failure outside the menu area also
 * goes through schedule_retry, and take_due_retry hands it back to step later. The queues and
 * retries have no lock of their own, so add and step belong on one thread, as in run_translator's
 * loop. The free functions at the top mostly build the English side of the message.
 */
#include "core/engine/translator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "core/base/unicode.h"
#include "core/config/derived.h"
#include "core/engine/settings_snapshot.h"
#include "core/engine/speaker_line.h"
#include "core/speaker/text_scan.h"

namespace quorin {

namespace {

constexpr std::string_view kOpen = "\u27E6";
constexpr std::string_view kClose = "\u27E7";
constexpr std::string_view kGamepad = "\U0001F3AE";
// No style marks plain text; apply_colour_runs searches only such segments.
const std::optional<std::string> kUnstyled;

double ms_between(Clock::TimePoint from, Clock::TimePoint to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The icon number inside a placeholder: decimal digits, a leading "+" allowed, 1..count.
std::optional<size_t> icon_number(std::string_view inside, size_t count) {
    if (inside.starts_with('+')) inside.remove_prefix(1);
    if (inside.empty()) return std::nullopt;
    size_t n = 0;
    for (char c : inside) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<size_t>(c - '0');
        // Checked after each digit, so a long number stops early instead of overflowing: with 3
        // icons, "12" passes at 1 and is refused at 12.
        if (n > count) return std::nullopt;
    }
    if (n < 1) return std::nullopt;
    return n;
}

// Where `needle` sits in the segment: exactly, else in lower-cased copies of
// both, when both ends of that match are character boundaries of the segment
// (lower-casing may change a character's length, so offsets are mapped back).
std::optional<std::pair<size_t, size_t>> find_run(std::string_view text, std::string_view needle) {
    if (size_t at = text.find(needle); at != std::string_view::npos) return std::pair{at, at + needle.size()};
    std::string lowered;
    std::map<size_t, size_t> boundary;  // lower-cased offset -> offset in the segment
    for (size_t i = 0; i < text.size();) {
        // Example: if a 2-byte character lower-cases to 3 bytes, the character after it is entered
        // as 3 -> 2.
        boundary.emplace(lowered.size(), i);
        const size_t start = i;
        speaker_text::next_char(text, i);
        lowered += to_lower(text.substr(start, i - start));
    }
    // The end needs an entry too, or a match reaching the end of the segment would be refused.
    boundary.emplace(lowered.size(), text.size());
    const std::string lower_needle = to_lower(needle);
    const size_t at = lowered.find(lower_needle);
    if (at == std::string::npos) return std::nullopt;
    // A match that starts or ends inside the lower-cased form of one character has no entry here.
    // Only the first lower-cased match is considered.
    auto from = boundary.find(at), to = boundary.find(at + lower_needle.size());
    if (from == boundary.end() || to == boundary.end()) return std::nullopt;
    return std::pair{from->second, to->second};
}

}  // namespace

std::vector<std::string> english_words(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view w : split_whitespace(text)) out.emplace_back(w);
    return out;
}

// The whole word must be the placeholder, whatever it encloses; with punctuation attached it stays
// as written.
std::string display_english(std::string_view en) {
    std::string out;
    for (const std::string& w : english_words(en)) {
        if (!out.empty()) out += ' ';
        const bool placeholder = w.size() >= 3 && w.starts_with(kOpen) && w.ends_with(kClose);
        out += placeholder ? std::string(kGamepad) : w;
    }
    return out;
}

std::vector<Segment> split_icon_placeholders(std::string_view text, const std::vector<std::string>& icons) {
    std::vector<Segment> out;
    std::string pending;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find(kOpen, pos);
        // `pos` has not moved, so the append after the loop keeps the remaining text, an unclosed
        // bracket included.
        if (open == std::string_view::npos) break;
        const size_t inside = open + kOpen.size();
        const size_t close = text.find(kClose, inside);
        if (close == std::string_view::npos) break;
        pending.append(text.substr(pos, open - pos));
        if (std::optional<size_t> n = icon_number(text.substr(inside, close - inside), icons.size())) {
            if (!pending.empty()) out.push_back(Segment{std::exchange(pending, {}), kUnstyled});
            // Placeholders count from 1, the vector from 0. The style also keeps colour runs away
            // from this segment.
            out.push_back(Segment{"", "icon:" + icons[*n - 1]});
        } else {
            pending.append(kGamepad);
        }
        pos = close + kClose.size();
    }
    pending.append(text.substr(pos));
    if (!pending.empty()) out.push_back(Segment{std::move(pending), kUnstyled});
    return out;
}

// Runs are applied in order, each searching again from the first segment. Pieces that already have
// a style are passed over, so a second run with the same text colours the next place. A run's text
// must lie within one segment to be found.
std::vector<Segment> apply_colour_runs(std::vector<Segment> segments, const std::vector<ColourRun>& runs) {
    for (const ColourRun& run : runs) {
        const std::string needle = trim(run.text);
        // An empty needle would match at offset 0 and insert an empty piece.
        if (needle.empty()) continue;
        for (size_t i = 0; i < segments.size(); ++i) {
            if (segments[i].style) continue;
            const std::optional<std::pair<size_t, size_t>> at = find_run(segments[i].text, needle);
            if (!at) continue;
            // Taken out before the erase below destroys the segment. For "Take the Sword now" and
            // the run "sword" the match is 9 to 14, giving "Take the ", "Sword" and " now", with
            // the original capitals kept.
            const std::string text = std::move(segments[i].text);
            std::vector<Segment> parts;
            if (at->first > 0) parts.push_back(Segment{text.substr(0, at->first), kUnstyled});
            parts.push_back(Segment{text.substr(at->first, at->second - at->first), run.colour});
            if (at->second < text.size()) parts.push_back(Segment{text.substr(at->second), kUnstyled});
            segments.erase(segments.begin() + static_cast<ptrdiff_t>(i));
            segments.insert(segments.begin() + static_cast<ptrdiff_t>(i), parts.begin(), parts.end());
            break;
        }
    }
    return segments;
}

// A monotonic instant has no date, so its age is subtracted from the present wall time: at 1000000
// ms, an instant 250 ms old gives 999750. An instant in the future counts as now.
uint64_t instant_to_unix_ms(const Clock& clock, Clock::TimePoint instant) {
    const int64_t now_ms = clock.unix_ms();
    const Clock::Duration elapsed = std::max(clock.now() - instant, Clock::Duration::zero());
    const int64_t elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (now_ms < 0 || elapsed_ms > now_ms) return 0;
    return static_cast<uint64_t>(now_ms - elapsed_ms);
}

// `status_` is built from the member `handles_`, since the parameter has been moved from by then.
// This relies on `handles_` being declared before `status_`.
Translator::Translator(ResultSender results, EngineHandles handles, LatestJobs latest_jobs, LineServices& services,
                       Clock& clock, TimingSink record_timing)
    : results_(std::move(results)),
      handles_(std::move(handles)),
      latest_jobs_(std::move(latest_jobs)),
      services_(services),
      clock_(clock),
      record_timing_(std::move(record_timing)),
      status_(forward_status_text(handles_.emit)) {}

void Translator::add(TranslationJob job) {
    (job.area == kMenuArea ? menu_ : ordinary_).push_back(std::move(job));
}

// Overtaken retries are counted as well; they can only cause an early wake-up, after which
// take_due_retry drops them.
std::optional<Clock::Duration> Translator::until_retry() const {
    std::optional<Clock::Duration> soonest;
    const Clock::TimePoint now = clock_.now();
    for (const Retry& r : retries_) {
        const Clock::Duration left = r.due > now ? r.due - now : Clock::Duration::zero();
        if (!soonest || left < *soonest) soonest = left;
    }
    return soonest;
}

std::optional<Translator::Retry> Translator::take_due_retry() {
    // Dropped before the choice, so an overtaken line can't be picked as the earliest.
    std::erase_if(retries_, [&](const Retry& r) { return !job_is_latest(*latest_jobs_, r.job); });
    const Clock::TimePoint now = clock_.now();
    auto due = std::min_element(retries_.begin(), retries_.end(),
                                [](const Retry& a, const Retry& b) { return a.due < b.due; });
    if (due == retries_.end() || due->due > now) return std::nullopt;
    // The entry leaves the list here; if the line fails again, step has to schedule it anew.
    Retry r = std::move(*due);
    retries_.erase(due);
    return r;
}

// A zero `last_wait` means a first failure. The waits run 2, 4, 8, 16 and then 30 s, because 32 is
// capped.
void Translator::schedule_retry(TranslationJob job, Clock::Duration last_wait) {
    const Clock::Duration wait =
        last_wait == Clock::Duration::zero() ? kFirstRetryWait : std::min(last_wait * 2, kLongestRetryWait);
    // Must come before the push, which moves `job` away and would otherwise have its own entry
    // erased.
    std::erase_if(retries_, [&](const Retry& r) { return r.job.area == job.area; });
    retries_.push_back(Retry{std::move(job), clock_.now() + wait, wait});
}

bool Translator::step() {
    TranslationJob job;
    Clock::Duration waited = Clock::Duration::zero();
    if (!ordinary_.empty()) {
        job = std::move(ordinary_.front());
        ordinary_.pop_front();
    } else if (!menu_.empty()) {
        job = std::move(menu_.back());  // the newest menu text first
        menu_.pop_back();
    } else if (std::optional<Retry> retry = take_due_retry()) {
        job = std::move(retry->job);
        // Handed to schedule_retry on another failure, so that the wait doubles instead of
        // starting over.
        waited = retry->wait;
    } else {
        return false;
    }
    if (!job_is_latest(*latest_jobs_, job)) return true;  // overtaken: no output at all

    // One copy serves the whole job, so the language checks below compare against the language
    // this translation was made for.
    const Config settings = snapshot_config(*handles_.config);
    const bool menu = job.area == kMenuArea;
    const Clock::TimePoint start = clock_.now();
    JobResult r = translate_job(job, settings);
    const Clock::TimePoint done = clock_.now();
    // Counted from when the line was seen, so queueing and retry waits are included; the translate
    // timing covers translate_job alone.
    const double ready_ms = std::max(0.0, ms_between(job.seen_at, done));
    if (record_timing_) {
        record_timing_(kTimingTranslate, ms_between(start, done));
        if (!menu) record_timing_(kTimingReady, ready_ms);
    }
    handles_.memory->with([&](TranslationMemory& m) {
        // The shared memory may hold another language than this job's settings; its counts are
        // then left alone.
        if (m.lang == settings.target_lang) memory_count_line(m, r.cached, ready_ms);
    });

    // Menu texts leave here, without a message to the pages and without a retry.
    if (menu) {
        file_menu_text(job, r, settings);
        return true;
    }

    TranslationMessage m;
    m.text_box = job.text_box;
    m.game_box = job.game_box;
    m.area = job.area;
    m.line_h = job.line_h;
    m.en = display_english(job.en);
    if (job.lines.size() < 2) {
        m.en_segments = split_icon_placeholders(job.en, job.icons);
    } else {
        for (size_t i = 0; i < job.lines.size(); ++i) {
            if (i > 0) m.en_segments.push_back(Segment{"\n", kUnstyled});
            m.en_segments.push_back(Segment{job.lines[i].text, kUnstyled});
        }
    }
    // Runs after the split, so that icon segments already have their style and can't be coloured.
    m.en_segments = apply_colour_runs(std::move(m.en_segments), job.runs);
    if (r.translation) {
        // Empties the segments in `r`; ready_text below reads only its flags.
        m.segments = std::move(*r.translation);
        m.cached = r.cached;
        m.stats = r.cached ? ready_text(r, ready_ms) : lines_text(settings) + " · " + ready_text(r, ready_ms);
    } else {
        m.error = r.translation.error();
        m.stats = lines_text(settings);
        // Passes a copy, because route still needs the job. The error is shown now, and again
        // after each failed retry.
        schedule_retry(job, waited);
    }
    m.at = instant_to_unix_ms(clock_, job.seen_at);
    route(job, std::move(m), settings);
    return true;
}

// With fewer than two lines the whole text goes out at once, with its icons. Otherwise the lines
// are joined by "\n" segments, and one failed line makes the whole result an error, the last error
// being the one reported.
Translator::JobResult Translator::translate_job(const TranslationJob& job, const Config& settings) {
    if (job.lines.size() < 2) {
        LineTranslation t =
            speaker_line(services_, settings, *handles_.memory, job.en, job.icons, job.runs, status_);
        return {std::move(t.translation), t.cached, t.stored};
    }
    // One line at a time, without the icons; a failing line does not stop the others.
    std::vector<Segment> joined;
    std::optional<std::string> error;
    bool cached = true, stored = true;
    for (size_t i = 0; i < job.lines.size(); ++i) {
        const JobLine& line = job.lines[i];
        if (i > 0) joined.push_back(Segment{"\n", kUnstyled});
        LineTranslation t = speaker_line(services_, settings, *handles_.memory, line.text, {}, job.runs, status_);
        if (!t.translation) {
            error = t.translation.error();
            continue;
        }
        cached = cached && t.cached;
        // Lines from the memory don't count against `stored`: one cached line plus one newly saved
        // line gives cached false, stored true.
        if (!t.cached) stored = stored && t.stored;
        for (Segment& s : *t.translation) {
            // Only unstyled pieces are dimmed, so a doubtful line keeps its colours.
            if (line.confidence < kDimBelowConfidence && !s.style) s.style = "dim";
            joined.push_back(std::move(s));
        }
    }
    if (error) return {make_error(*error), false, false};
    return {std::move(joined), cached, !cached && stored};
}

// The cost is added for two engines only, with four decimals: 12 lines at 0.01234 read "12 lines,
// $0.0123".
std::string Translator::lines_text(const Config& settings) const {
    const ServiceFigures figures = services_.figures();
    std::string out = std::to_string(figures.lines_sent) + " lines";
    if (settings.engine == "claude" || settings.engine == "openai") {
        char cost[64];
        std::snprintf(cost, sizeof cost, ", $%.4f", figures.llm_cost);
        out += cost;
    }
    return out;
}

std::string Translator::ready_text(const JobResult& r, double ready_ms) const {
    const std::string ms = std::to_string(std::llround(ready_ms));
    if (r.cached) return "memory hit · ready " + ms + " ms after the English";
    // Only a line that really went into the memory says so.
    return "ready " + ms + " ms after the English" + (r.stored ? " · saved to memory" : "");
}

// Filed under the raw `job.en`, not the display form. A failed or blank translation puts the text
// on the untranslated list instead, with no check for duplicates.
void Translator::file_menu_text(const TranslationJob& job, const JobResult& r, const Config& settings) {
    const std::string text = r.translation ? segment_texts(*r.translation) : std::string();
    handles_.live->menu_dictionary.with([&](MenuDictionary& dictionary) {
        // After a language change the result is discarded, and the text isn't listed as
        // untranslated either.
        if (dictionary.language != settings.target_lang) return;
        if (!trim(text).empty()) {
            dictionary.translations[job.en] = text;
            return;
        }
        handles_.live->menu_untranslated.with([&](std::vector<std::string>& untranslated) {
            untranslated.push_back(job.en);
        });
    });
}

void Translator::route(const TranslationJob& job, TranslationMessage m, const Config& settings) {
    // Tested first, so a failed reason line leaves the stored reason as it was.
    if (m.error) {
        handles_.emit("translation", overlay_message_json(m));
        return;
    }
    if (m.area == kScreenReasonArea) {
        Json reason = segments_json(m.segments);
        handles_.live->reason.with([&](Json& r) { r = std::move(reason); });
        push_live_line(*handles_.live, kScreenReasonArea, m.en, m.en_segments, m.segments, m.at);
        handles_.emit("translation", overlay_message_json(m));
        return;
    }
    const AreaFx fx = effective_area_fx(settings, m.area);
    // Without a setting of its own, only the subtitles area stacks upwards; `follow` further needs
    // the area's cover switch.
    const bool stack_up = fx.stack_up.value_or(m.area == "subtitles");
    const bool follow = stack_up && area_cover_switch(settings, m.area);
    // `m` is moved here, so its area has to be read before this point.
    results_.send(ReadingResult{ReadingResult::Line{std::move(m), job.seen_at, job.job, stack_up, follow}});
}

void run_translator(JobReceiver& jobs, Translator& translator) {
    for (;;) {
        if (!translator.has_queued()) {
            const std::optional<Clock::Duration> retry = translator.until_retry();
            std::optional<TranslationJob> job = retry ? jobs->recv_for(*retry) : jobs->recv();
            // No job means a timeout or a closed channel. A timeout falls through to step, which
            // takes the due retry; a closed channel ends the loop, and retries still waiting are
            // given up.
            if (job) translator.add(std::move(*job));
            else if (jobs->disconnected()) return;
        }
        // Taken in before each step, so a fresh ordinary job goes ahead of menu texts already
        // queued.
        for (TranslationJob& job : jobs->drain()) translator.add(std::move(job));
        translator.step();
    }
}

}  // namespace quorin
