/*
 * Runs one step of game-page tracking: it settles the script, looks for a page or follows the
 * shown one, and hands a new layout to publish_page_layout. A StageRun lives for one step and
 * collects that layout in `fresh`, while PageStageState carries the shown page, the timers and the
 * menu cache between steps. The order matters: pages the script no longer offers are dropped
 * before any page is followed, and tell_ended runs before the output replaces the shown page. Menu
 * pages compare stored signatures before reading again; ordinary pages go by still_same and their
 * own timings.
 */
#include "core/engine/page_stage.h"

#include <algorithm>

#include "core/base/diag.h"
#include "core/engine/page_helpers.h"
#include "core/engine/page_output.h"
#include "core/engine/screen_page.h"
#include "core/pagescript/call_context.h"
#include "core/pagescript/page_hooks.h"
#include "core/pagescript/page_switches.h"
#include "core/screens/layout_bounds.h"
#include "core/screens/signatures.h"

namespace quorin {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kFirstReread = seconds(10);  // timers start this far back, so a first page is read at once
constexpr auto kMenuReadEvery = seconds(3);
constexpr auto kContentReadEvery = seconds(1);
// With last_reread set back this far, the whole-second count stands at 2, so the three-second read
// comes due 200 ms later.
constexpr auto kRetryAfterFailedReread = milliseconds(2800);
// The same with 2500 ms: 500 ms remain until the count reaches 3.
constexpr auto kRetryAfterFailedRead = milliseconds(2500);

struct StageRun {
    EngineStep& step;
    const StepContext& ctx;
    PageStageState& state;
    Clock::TimePoint now;
    std::optional<ScreenLayout> fresh;  // the new layout for the output

    // Drops the page from the state and from the live output together. References to *state.shown
    // dangle afterwards, so the follow functions don't touch the page again after calling it.
    void clear() {
        state.shown.reset();
        clear_screen_parts(step.links().emit, *step.links().live, *step.links().latest_jobs);
    }
};

void load_script(StageRun& run, const PageScriptLoader& load, uint64_t generation, uint32_t attempts) {
    PageStageState& st = run.state;
    // Set before loading, so the retry pause also counts from a load that fails.
    st.load_at = run.now;
    st.load_attempts = attempts;
    // Cached menus were read by the old script and may not fit the new one.
    st.menu_cache.clear();
    st.script.reset();  // the old runtime goes before the new one is made
    Result<PageScript> loaded = load(run.ctx.game_id, run.step.links().data_dir);
    if (loaded) {
        st.script = std::move(*loaded);
        if (diag_enabled(DiagSwitch::Debug)) {
            std::string ids;
            for (const PageInfo& p : st.script->pages()) ids += (ids.empty() ? "" : ", ") + p.id;
            debug_line("pages", run.ctx.game_id + " script (" + st.script->source() + "): " + ids);
        }
    } else {
        debug_line("pages", run.ctx.game_id + ": " + loaded.error());
    }
    // Recorded after a failure too; otherwise follow_script would take the same game and
    // generation for a change at every step.
    st.script_game = run.ctx.game_id;
    st.script_generation = generation;
}

void follow_script(StageRun& run, const PageScriptLoader& load) {
    PageStageState& st = run.state;
    const uint64_t n = page_script_generation().load();
    const bool changed = run.ctx.game_id != st.script_game || n != st.script_generation;
    // Retries while no script is loaded: up to three, at least 30 seconds apart. A new game or
    // generation puts the count back to 0.
    if (!st.script && st.load_attempts < kMaxScriptLoadAttempts && run.now - st.load_at >= kScriptRetryPause) {
        if (changed) return load_script(run, load, n, 0);
        // A downloaded script that failed to load may load later (a file still being written).
        const auto paths = page_script_paths(run.step.links().data_dir, run.ctx.game_id);
        // With an error_code, a check that fails gives false instead of throwing.
        std::error_code ec;
        if (paths && std::filesystem::exists(paths->first, ec)) load_script(run, load, n, st.load_attempts + 1);
        return;
    }
    if (changed) load_script(run, load, n, 0);
}

std::optional<ScreenLayout> reread_page(StageRun& run, std::string_view id, bool append) {
    PageScript& script = *run.state.script;
    const ScreenLayout& shown = *run.state.shown;
    // Without a "reread" hook the page goes through the full present and read pass. Either way the
    // result can be empty, and the caller decides what stays on screen.
    std::optional<ScreenLayout> l =
        page_has_hook(script, id, "reread")
            ? reread_page_layout(script, id, run.ctx.frame_ref, run.ctx.recognizer, shown)
            : check_page_present(script, id, run.ctx.frame_ref, run.ctx.recognizer);
    if (l && append) append_menu_texts(run.ctx.frame, *l, shown);
    return l;
}

bool still_same(StageRun& run) {
    const ScreenLayout& shown = *run.state.shown;
    // No answer from the script counts as not the same.
    return page_still_same(*run.state.script, shown.id, run.ctx.frame_ref, run.ctx.recognizer, shown)
        .value_or(false);
}

void follow_ordinary_page(StageRun& run) {
    PageStageState& st = run.state;
    PageScript& script = *st.script;
    // The page is known here, because run_game_page_stage has already cleared one that the script
    // doesn't have.
    const PageInfo info = *find_page_info(script, st.shown->id);
    const bool same = still_same(run);
    auto read_again = [&]() -> std::optional<ScreenLayout> {
        std::optional<Json> present = page_present_answer(script, info.id, run.ctx.frame_ref, run.ctx.recognizer);
        if (!present) return std::nullopt;
        return read_page_layout(script, info.id, run.ctx.frame_ref, run.ctx.recognizer, *present);
    };

    // With neither time set, the page is replaced or dropped in the very step it changes.
    if (info.hold_ms == 0 && info.reread_ms == 0) {
        if (same) return;
        if (auto l = read_again())
            run.fresh = std::move(l);
        else
            run.clear();
        return;
    }
    // seen_at is the last match, and the hold runs from there. With hold_ms 500 and a last match
    // at 0 ms, the page stays for a step at 500 ms and goes at 501 ms.
    if (same || !st.seen_at) st.seen_at = run.now;
    if (same) {
        if (info.reread_ms == 0 || run.now - st.last_reread < milliseconds(info.reread_ms)) return;
        // Moved on before reading, so a failed read also waits the full reread_ms while the old
        // layout stays.
        st.last_reread = run.now;
        if (auto l = read_again()) {
            merge_reread_layout(*l, *st.shown);
            run.fresh = std::move(l);
        }
        return;
    }
    // Where the page asks for it, a dark frame ends it without waiting for the hold.
    if ((info.end_when_dark && frame_is_dark(run.ctx.frame)) || run.now - *st.seen_at > milliseconds(info.hold_ms)) {
        run.clear();
        st.seen_at.reset();
    }
}

void follow_menu_page(StageRun& run) {
    PageStageState& st = run.state;
    if (!st.script || !page_script_has_page(*st.script, st.shown->id)) return run.clear();
    const ScreenLayout& shown = *st.shown;
    const RgbaView frame = run.ctx.frame;

    // Signatures first: the script is asked again only when they or the timers call for it.
    const bool labels_match = std::all_of(shown.labels.begin(), shown.labels.end(), [&](const Label& l) {
        return signature_matches(frame, l.rect, l.signature);
    });
    // Labels and the button area count as items too, so a change in them leads to a read as
    // quickly as a changed menu text.
    const bool items_changed =
        std::any_of(shown.menu.begin(), shown.menu.end(),
                    [&](const MenuText& m) { return !signature_matches(frame, m.rect, m.signature); }) ||
        !labels_match || !signature_matches(frame, shown.buttons_rect.value_or(Rect{}), shown.buttons_signature);
    const Rect content = menu_content_rect(shown);
    const bool content_changed = count_changed_signature_cells(frame, content, shown.content_signature);
    // Whole seconds, rounded down: 2.9 s gives 2, so `s <= 2` and `s >= 3` part at exactly three
    // seconds.
    const int64_t s = std::chrono::duration_cast<seconds>(run.now - st.last_reread).count();
    // Holds back a single case: only the content changed and less than three seconds have passed.
    // Moving content is then read at most once a second.
    const bool gate = s >= 3 || items_changed || !content_changed || run.now - st.last_menu_read >= kContentReadEvery;

    std::optional<CachedMenu> entry;
    if (items_changed || content_changed) {
        const CachedMenu* found = find_cached_menu(st.menu_cache, menu_cache_key(shown.id, shown), frame, content);
        // An entry with the shown signature is the screen already up and brings nothing new. The
        // copy lets its texts be moved out below while the cache keeps its own.
        if (found && found->signature != shown.content_signature) entry = *found;
    }
    const PageInfo* info = find_page_info(*st.script, shown.id);
    const uint64_t hold = info ? info->hold_ms : 0;
    const bool append = hold != 0;

    // On a menu page seen_at marks when the mismatch began, not the last match. During the hold
    // nothing is read and the old layout stays.
    if (!still_same(run)) {
        if (hold == 0) return run.clear();
        if (!st.seen_at) st.seen_at = run.now;
        if (run.now - *st.seen_at > milliseconds(hold)) {
            run.clear();
            st.seen_at.reset();
        }
        return;
    }
    // One matching step ends the count, so separate short gaps don't add up to the hold.
    st.seen_at.reset();
    if (entry) {
        ScreenLayout l = shown;
        l.menu = std::move(entry->menu);
        l.content_signature = std::move(entry->signature);
        // Showing a cached menu also puts off the three-second read.
        st.last_reread = run.now;
        run.fresh = std::move(l);
    } else if (s <= 2 && items_changed && !labels_match) {
        // Another tab: show what is still there and read the page afresh at the next step.
        ScreenLayout l = shown;
        prune_menu_texts(l.menu, frame);
        // Ten seconds back makes s at least 3 at the next step, which leads to the read branch
        // unless a cached menu fits first.
        st.last_reread = run.now - kFirstReread;
        run.fresh = std::move(l);
    } else if (s <= 2 && items_changed) {
        st.last_reread = st.last_menu_read = run.now;
        if (auto l = reread_page(run, shown.id, append)) {
            run.fresh = std::move(l);
        } else {
            // The reread gave nothing: keep the layout, its texts pruned against the frame, and
            // try again in 200 ms.
            ScreenLayout kept = shown;
            prune_menu_texts_keep_items(kept.menu, frame);
            st.last_reread = run.now - kRetryAfterFailedReread;
            run.fresh = std::move(kept);
        }
    } else if ((items_changed || content_changed || s >= 3) && gate) {
        st.last_reread = st.last_menu_read = run.now;
        // With other labels the shown layout is no basis for a reread, so the page is read from
        // the start.
        std::optional<ScreenLayout> l = labels_match ? reread_page(run, shown.id, append)
                                                     : check_page_present(*st.script, shown.id, run.ctx.frame_ref,
                                                                          run.ctx.recognizer);
        if (l)
            run.fresh = std::move(l);
        else
            st.last_reread = run.now - kRetryAfterFailedRead;
    } else if (st.texts_pending || std::any_of(shown.menu.begin(), shown.menu.end(),
                                               [](const MenuText& m) { return m.ar.empty(); })) {
        run.fresh = shown;  // translations that came back since are filled in
    }
}

void tell_ended(StageRun& run) {
    PageStageState& st = run.state;
    // A page found in this step is still in `fresh`, since publishing comes later; `shown` is
    // empty then.
    std::optional<std::string> current;
    if (st.shown)
        current = st.shown->id;
    else if (run.fresh)
        current = run.fresh->id;
    if (st.last_page_id && st.last_page_id != current && st.script &&
        page_has_hook(*st.script, *st.last_page_id, "ended"))
        (void)call_page_hook(*st.script, *st.last_page_id, "ended", run.ctx.frame_ref, nullptr, nullptr);
    st.last_page_id = std::move(current);
}

}  // namespace

std::optional<ScreenLayout> check_page_present(PageScript& script, std::string_view page_id,
                                               const std::shared_ptr<const Frame>& frame, TextRecognizer* recognizer) {
    std::optional<Json> present = page_present_answer(script, page_id, frame, recognizer);
    if (!present) return std::nullopt;
    return read_page_layout(script, page_id, frame, recognizer, *present);
}

const CachedMenu* find_cached_menu(const std::deque<CachedMenu>& cache, std::string_view key, RgbaView frame,
                                   const Rect& content) {
    // The oldest fitting entry wins. The pointer leads into the cache and is good only as long as
    // the entry stays there.
    for (const CachedMenu& c : cache)
        if (c.key == key && (c.signature.empty() || !count_changed_signature_cells(frame, content, c.signature)))
            return &c;
    return nullptr;
}

std::string menu_cache_key(std::string_view page_id, const ScreenLayout& layout) {
    std::string key = std::string(page_id) + "/";
    // On page "shop" with the label "Weapons" selected, the key is "shop/Weapons".
    for (const Label& l : layout.labels)
        if (l.selected) return key + l.en;
    return key;
}

Rect menu_content_rect(const ScreenLayout& layout) { return layout.content_rect.value_or(Rect{0, 0, 1, 1}); }

bool run_game_page_stage(EngineStep& step, const StepContext& ctx, PageStageState& state,
                         const PageScriptLoader& load) {
    StageRun run{step, ctx, state, step.clock().now(), std::nullopt};
    // The step's frame is published and never written: the script's checks
    // that several pages share are compared once a step.
    const SteadyFrame steady(ctx.frame_ref, true);
    if (!state.started) {
        state.started = true;
        state.load_at = run.now;
        state.last_reread = state.last_menu_read = run.now - kFirstReread;
    }
    // The step forgot the page (no frames for a while, another language).
    if (state.shown && !step.page_shown()) state.shown.reset();
    // Cached texts are translations, so a new target language makes them useless.
    if (state.cache_language != ctx.settings.target_lang) {
        state.cache_language = ctx.settings.target_lang;
        state.menu_cache.clear();
    }

    follow_script(run, load);
    std::vector<std::string> enabled;
    if (state.script) {
        enabled = enabled_page_ids(*state.script, ctx.settings.profile_opts.more);
        set_call_switches(*state.script, ctx.settings.profile_opts);
    }
    // Pages that the settings switch off go as well. The search below can then find another page
    // in the same step.
    if (state.shown && (!state.script || !find_page_info(*state.script, state.shown->id) ||
                        std::find(enabled.begin(), enabled.end(), state.shown->id) == enabled.end()))
        run.clear();

    if (enabled.empty()) {
        if (state.shown) run.clear();
    } else if (!state.shown) {
        // The order of the enabled ids is the priority: the first page that can be read wins.
        for (const std::string& id : enabled) {
            if ((run.fresh = check_page_present(*state.script, id, ctx.frame_ref, ctx.recognizer))) break;
        }
    } else if (state.shown->follow != "menu") {
        follow_ordinary_page(run);
    } else {
        follow_menu_page(run);
    }

    // Has to come before publishing, which moves `fresh` away and changes `shown`.
    tell_ended(run);
    if (run.fresh) publish_page_layout(step, ctx, state, std::move(*run.fresh));
    return state.shown.has_value();
}

std::function<bool(EngineStep&, const StepContext&)> make_game_page_stage(PageScriptLoader load) {
    // std::function needs a copyable callable; through the shared pointer its copies work on the
    // same state.
    auto state = std::make_shared<PageStageState>();
    return [state, load = std::move(load)](EngineStep& step, const StepContext& ctx) {
        return run_game_page_stage(step, ctx, *state, load);
    };
}

}  // namespace quorin
