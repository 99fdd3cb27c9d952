/*
 * Runs one pass of the engine from settings to sleep time. tick_shared first brings the memory and
 * the published language in line with the settings, since the stages that follow work from them.
 * Without a frame or recogniser it only counts the absence; otherwise the game-page stage goes
 * first, and a shown page ends the pass before the phone-and-chat and read-area stages. What must
 * outlive a pass (read areas, job counter, queued menu texts, page flag) sits in members, and
 * waits_on_time reads part of it to tell the engine loop whether it may idle until a new frame.
 */
#include "core/engine/engine_step.h"

#include <algorithm>

#include "core/config/derived.h"
#include "core/engine/screen_page.h"
#include "core/engine/settings_snapshot.h"
#include "core/screens/word_tables.h"
#include "core/translate/languages.h"

namespace quorin {

namespace {

using std::chrono::milliseconds;

constexpr uint64_t kMinReadPeriodMs = 16;
constexpr std::chrono::milliseconds kMinReadyWait{2};
constexpr uint64_t kMinPagePeriodMs = 30;
constexpr uint64_t kMaxPageFps = 60;
// Short gaps in the frames do not clear the areas: at least this long must pass, even when the
// clear-after setting is smaller.
constexpr uint64_t kNoFrameFloorMs = 250;

// A period of 100 ms with 40 ms spent leaves 60; an overrun leaves zero, so the sleep is never
// negative.
Clock::Duration remaining(Clock::Duration period, Clock::Duration took) {
    return took >= period ? Clock::Duration::zero() : period - took;
}

}  // namespace

// Initialisers run in declaration order and the parameters are moved from first, so the later ones
// read links_, seams_ and clock_ instead.
EngineStep::EngineStep(StepLinks links, StepSeams seams)
    : links_(std::move(links)),
      seams_(std::move(seams)),
      clock_(seams_.clock ? seams_.clock : &system_clock()),
      retry_sweep_at_(clock_->now()),
      text_sizes_(text_sizes_load(links_.data_dir / kTextSizesFile)) {}

void EngineStep::clear_page() {
    page_shown_ = false;
    clear_screen_parts(links_.emit, *links_.live, *links_.latest_jobs);
}

// last_target_lang_ starts empty, so the first step with a language set goes through the whole
// change as well.
void EngineStep::follow_target_language(const Config& settings) {
    const std::string& lang = settings.target_lang;
    if (lang == last_target_lang_) return;
    last_target_lang_ = lang;

    const LanguageInfo& row = language_by_code(lang);
    links_.live->page_lang.with([&](Json& v) { v = Json{{"code", std::string(row.code)}, {"rtl", row.rtl}}; });
    links_.memory->with([&](TranslationMemory& m) {
        if (m.lang != lang) memory_reload(m, lang);
    });
    queued_menu_texts_.clear();
    links_.live->menu_dictionary.with([&](MenuDictionary& d) {
        d.language = lang;
        d.translations.clear();
    });
    links_.live->menu_untranslated.with([](std::vector<std::string>& v) { v.clear(); });
    if (page_shown_) clear_page();
    // Every area is read and translated afresh; the reset of all areas below
    // ends their jobs too.
    for (auto& [id, s] : read_.areas) forget_area_line(s);
    (void)links_.results.send(ReadingResult{ReadingResult::ResetAll{job_counter_}});
}

void EngineStep::sweep_menu_retries(Clock::TimePoint now) {
    if (now - retry_sweep_at_ < kMenuRetrySweep) return;
    retry_sweep_at_ = now;
    // The exchange empties the list under its lock; a text added afterwards waits for the next
    // sweep. Leaving queued_menu_texts_ is what lets a text be queued again.
    auto texts = links_.live->menu_untranslated.with([](std::vector<std::string>& v) { return std::exchange(v, {}); });
    for (const auto& t : texts) {
        if (auto it = queued_menu_texts_.find(t); it != queued_menu_texts_.end()) queued_menu_texts_.erase(it);
    }
}

void EngineStep::forget_areas_without_frames() {
    if (page_shown_) clear_page();
    for (auto& [id, s] : read_.areas) {
        // Needs no_frame_since_ set, which the caller sees to. After the first pass the job
        // numbers are 0, so repeated calls send no more resets.
        if (s.job_number != 0)
            (void)links_.results.send(
                ReadingResult{ReadingResult::AreaReset{id, s.last_text_at.value_or(*no_frame_since_), s.job_number}});
        s = AreaReadState{};
    }
    // Their last reads point into the last frame: without a source that frame would stay held.
    read_.last_reads.clear();
}

bool EngineStep::waits_on_time() const {
    // The phone and chat readers keep timers of their own.
    if (page_shown_ || read_.clock_words || phone_stage_waits_) return true;
    return std::any_of(read_.areas.begin(), read_.areas.end(), [](const auto& kv) {
        const AreaReadState& s = kv.second;
        return !s.candidate_text.empty() || !s.shown_text.empty() || s.job_number != 0 || s.highlight_watch_until;
    });
}

Clock::Duration EngineStep::tick(const Frame* frame, TextRecognizer* recognizer) {
    if (!frame) return tick_shared(nullptr, recognizer);
    if (seams_.game_page_stage) return tick_shared(std::make_shared<const Frame>(*frame), recognizer);
    // Aliasing an empty owner gives a non-null pointer with a use count of 0 that frees nothing,
    // so the caller's frame must live until this returns.
    return tick_shared(std::shared_ptr<const Frame>(std::shared_ptr<const Frame>(), frame), recognizer);
}

Clock::Duration EngineStep::tick_shared(std::shared_ptr<const Frame> frame_ref, TextRecognizer* recognizer) {
    const Frame* frame = frame_ref.get();
    StepContext ctx;
    ctx.settings = snapshot_config(*links_.config);
    ctx.started = clock_->now();
    ctx.timing = effective_timing(ctx.settings);

    links_.memory->with([&](TranslationMemory& m) {
        if (m.shared_translations == ctx.settings.shared_translations) return;
        m.shared_translations = ctx.settings.shared_translations;
        memory_reload(m, std::string(m.lang));
    });
    follow_target_language(ctx.settings);
    sweep_menu_retries(ctx.started);
    ctx.game_id = active_game_id(ctx.settings);
    set_active_layout_key(ctx.game_id, ctx.settings.target_lang);

    // Measures at the moment of the call: with a 100 ms interval and 30 ms spent it answers 70,
    // and an interval of 5 counts as 16.
    auto read_period = [&] {
        const Clock::Duration took = clock_->now() - ctx.started;
        if (seams_.record_read_timing)
            seams_.record_read_timing(std::chrono::duration<double, std::milli>(took).count());
        return remaining(milliseconds(std::max(kMinReadPeriodMs, ctx.timing.interval_ms)), took);
    };

    if (!frame || !recognizer) {
        if (!no_frame_since_) no_frame_since_ = ctx.started;
        const auto floor = milliseconds(std::max(ctx.timing.clear_after_ms, kNoFrameFloorMs));
        if (ctx.started - *no_frame_since_ >= floor) forget_areas_without_frames();
        return read_period();
    }

    ctx.frame = frame_view(*frame);
    ctx.frame_ref = std::move(frame_ref);
    ctx.recognizer = recognizer;
    text_sizes_apply_resolution(text_sizes_, frame->width, frame->height);

    if (seams_.game_page_stage) page_shown_ = seams_.game_page_stage(*this, ctx);
    if (page_shown_) {
        no_frame_since_.reset();
        const uint64_t fps = std::min<uint64_t>(ctx.settings.capture_fps, kMaxPageFps);
        // At 30 fps a frame lasts 33 ms, so an interval of 100 gives a 33 ms period; at 60 fps the
        // 16 ms are raised to 30. A rate of 0 counts as 1 to avoid dividing by zero.
        const uint64_t frame_ms = 1000 / std::max<uint64_t>(fps, 1);
        const auto period = milliseconds(std::max(kMinPagePeriodMs, std::min(ctx.timing.interval_ms, frame_ms)));
        return remaining(period, clock_->now() - ctx.started);
    }

    if (seams_.phone_and_chat_stage) phone_stage_waits_ = seams_.phone_and_chat_stage(*this, ctx);

    SettleLinks settle{ctx.settings,   ctx.timing.stable_ms, links_.emit,
                       *links_.live,   *links_.memory,       links_.jobs,
                       links_.results, *links_.latest_jobs,  job_counter_,
                       text_sizes_,    seams_.highlights ? *seams_.highlights : process_highlight_memory()};
    // A frame lent by `tick` has no owner here (an alias of nothing): the areas
    // then copy what they read instead of pointing into it.
    std::shared_ptr<const void> owner;
    if (ctx.frame_ref.use_count() > 0) owner = ctx.frame_ref;
    run_read_area_stage(settle, read_,
                        ReadAreaInput{ctx.frame, *recognizer, ctx.timing.clear_after_ms, *clock_, frame->prints,
                                      std::move(owner)});
    no_frame_since_.reset();
    // A line that waits only on its stable time is looked at again when that
    // is up, not up to a read interval later.
    Clock::Duration sleep = read_period();
    const Clock::TimePoint now = clock_->now();
    // With 70 ms left and a line ready in 40, the sleep is 40; a line already due still waits 2 ms
    // rather than spinning.
    for (const auto& [id, s] : read_.areas)
        if (s.ready_at) sleep = std::min(sleep, std::max<Clock::Duration>(*s.ready_at - now, kMinReadyWait));
    return sleep;
}

}  // namespace quorin
