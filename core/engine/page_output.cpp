/*
 * Turns a freshly read page layout into the one the outputs show. publish_page_layout drives the
 * steps in a fixed order: private texts leave, menu texts are translated, translations of the
 * shown page and the menu cache are merged in, and the remaining texts are looked up. What no
 * source knows goes to the translator as a job, and the layout is published without it for now. A
 * page that opens also resets the read areas. The result is compared with state.shown, which is
 * replaced only when something differs.
 */
#include "core/engine/page_output.h"

#include <algorithm>
#include <cmath>

#include "core/base/unicode.h"
#include "core/memory/lookup.h"
#include "core/ocr/english.h"
#include "core/screens/layout_bounds.h"
#include "core/screens/layout_json.h"
#include "core/screens/signatures.h"
#include "core/screens/word_tables.h"
#include "core/translate/protect.h"

namespace quorin {

namespace {

// Bundles what the helpers of one publish_page_layout call share. It holds references, so it must
// not outlive that call; the single time in now stamps each job and reset of the call.
struct OutputRun {
    EngineStep& step;
    const StepContext& ctx;
    PageStageState& state;
    Clock::TimePoint now;
    bool queued_any = false;

    LiveState& live() { return *step.links().live; }

    // Sends a text once for as long as it stays in the step's set of asked texts; a second meeting
    // in the same layout sends nothing. The number comes straight from the counter without
    // stamp_job, because job_is_latest accepts kMenuArea jobs without a map entry.
    void queue_menu_job(const std::string& text) {
        auto& asked = step.queued_menu_texts();
        if (text.empty() || asked.contains(text)) return;
        asked.insert(text);
        TranslationJob job;
        job.area = std::string(kMenuArea);
        job.en = text;
        job.seen_at = now;
        job.job = ++step.job_counter();
        (void)step.links().jobs.send(std::move(job));  // a translator that has ended drops it
    }
};

bool has_lower_case_letter(std::string_view text) {
    for (char32_t c : to_u32(text))
        if (is_lower(c)) return true;
    return false;
}

bool has_letter(std::string_view text) {
    for (char32_t c : to_u32(text))
        if (is_letter(c)) return true;
    return false;
}

size_t word_count(std::string_view text) { return split_whitespace(text).size(); }

const std::string* selected_label(const ScreenLayout& l) {
    for (const Label& x : l.labels)
        if (x.selected) return &x.en;
    return nullptr;
}

// Two layouts without a selected label count as the same; one with and one without do not.
bool same_selected_label(const ScreenLayout& a, const ScreenLayout& b) {
    const std::string *x = selected_label(a), *y = selected_label(b);
    return (!x && !y) || (x && y && *x == *y);
}

// The exact look-up comes first; only when it fails are all entries scanned, and the first nearly
// equal one wins.
std::optional<std::string> dictionary_translation(const MenuDictionary& d, std::string_view en) {
    if (auto it = d.translations.find(en); it != d.translations.end()) return it->second;
    for (const auto& [text, tr] : d.translations)
        if (texts_nearly_equal(text, en)) return tr;
    return std::nullopt;
}

// Private texts leave the layout; their places are blanked out of pictures that leave the program.
void take_private_texts(OutputRun& run, ScreenLayout& layout) {
    std::vector<FrameBox> boxes;
    for (const MenuText& m : layout.menu)
        if (m.private_) boxes.push_back({m.rect.x, m.rect.y, m.rect.w, m.rect.h});
    // The list is replaced, not extended, and the boxes are collected before the erase because the
    // rectangles go with the texts.
    run.live().mask_boxes.with([&](std::vector<FrameBox>& b) { b = std::move(boxes); });
    std::erase_if(layout.menu, [](const MenuText& m) { return m.private_; });
}

// Tries the sources in turn: fixed text, exact word table, similar table word, dictionary, memory.
// If all fail, m.ar stays as it was and a job is queued.
void translate_menu_text(OutputRun& run, MenuText& m) {
    if (m.fixed) {
        if (m.ar.empty()) m.ar = m.en;
        return;
    }
    const std::string trimmed = trim(m.en);
    const bool bracketed = trimmed.starts_with("<");
    // A plain line of more than three words, such as "Press any key to continue" with five, skips
    // the exact table and starts at the similar search. An exact hit also replaces the English
    // with the table's spelling.
    const bool long_line = !m.item && !m.heading && word_count(m.en) > 3;
    if (!long_line && !bracketed) {
        if (auto w = find_menu_word(m.en)) {
            m.en = w->word;
            m.ar = w->translation;
            return;
        }
    }
    std::optional<std::string> tr = find_menu_word_similar(m.en);
    // The dictionary's lock is released before the memory's is taken. translate_layout_texts nests
    // them the other way round, so holding both here could deadlock.
    if (!tr)
        tr = run.live().menu_dictionary.with(
            [&](const MenuDictionary& d) { return dictionary_translation(d, m.en); });
    if (!tr)
        tr = run.step.links().memory->with([&](TranslationMemory& mem) { return page_memory_translation(mem, m.en); });
    if (tr) {
        // "< Low >" gets its translation between brackets again; a text with only the opening
        // bracket gets the bare translation.
        m.ar = bracketed && trimmed.ends_with(">") ? "< " + *tr + " >" : *tr;
        return;
    }
    const auto& asked = run.step.queued_menu_texts();
    if (asked.contains(m.en)) return;
    // A near match of a text already asked sends no job, so small differences between readings do
    // not each cost a translation.
    for (const std::string& a : asked)
        if (texts_nearly_equal(a, m.en)) return;
    run.queue_menu_job(m.en);
}

// The vertical tolerance is a quarter of the smaller height: with 0.04 and 0.05 it is 0.01. A
// height of 0 borrows the other's, and the floor of 0.001 keeps the tolerance above zero when both
// are missing.
bool same_place(const MenuText& n, const MenuText& s) {
    const double nh = n.rect.h > 0 ? n.rect.h : s.rect.h, sh = s.rect.h > 0 ? s.rect.h : n.rect.h;
    return std::fabs(n.rect.x - s.rect.x) < 0.01 &&
           std::fabs(n.rect.y - s.rect.y) < 0.25 * std::max(std::min(nh, sh), 0.001);
}

// On a menu page the shown page's translations stay with the texts that are still there.
void carry_over(OutputRun& run, ScreenLayout& layout, const ScreenLayout& shown) {
    for (MenuText& n : layout.menu) {
        // A highlighted item keeps the rectangle of this reading in both branches below; other
        // texts can take the shown one, so they do not shift with small differences between
        // readings.
        const bool highlighted = n.item && to_lower(n.bg) == "#ffffff";
        // The strong match also needs an unchanged picture at the shown place, so sharing words is
        // enough for the text, and the shown record is taken whole.
        auto whole = std::find_if(shown.menu.begin(), shown.menu.end(), [&](const MenuText& s) {
            return same_place(n, s) && !s.ar.empty() && s.icons.size() >= n.icons.size() &&
                   texts_share_words(s.en, n.en) && signature_matches(run.ctx.frame, s.rect, s.signature);
        });
        if (whole != shown.menu.end()) {
            const Rect own = n.rect;
            n = *whole;
            if (highlighted) n.rect = own;
            continue;
        }
        // The weaker match does without the picture but needs nearly equal text, and takes over
        // single fields only.
        auto near = std::find_if(shown.menu.begin(), shown.menu.end(),
                                 [&](const MenuText& s) { return same_place(n, s) && texts_nearly_equal(s.en, n.en); });
        if (near == shown.menu.end()) continue;
        // Translation and icons move as a pair. With two icons read and one shown, both stay as
        // read.
        if (!near->ar.empty() && n.icons.size() <= near->icons.size()) {
            n.ar = near->ar;
            n.icons = near->icons;
        }
        n.right = near->right;
        if (!highlighted && n.bg == near->bg) n.rect = near->rect;
    }
}

bool cached_place_taken(const ScreenLayout& layout, const MenuText& c) {
    return std::any_of(layout.menu.begin(), layout.menu.end(), [&](const MenuText& m) {
        return std::fabs(m.rect.x - c.rect.x) < 0.03 &&
               std::fabs(m.rect.y - c.rect.y) < 0.6 * std::max(std::min(m.rect.h, c.rect.h), 0.001);
    });
}

void follow_menu_cache(OutputRun& run, ScreenLayout& layout) {
    const RgbaView frame = run.ctx.frame;
    const Rect content = menu_content_rect(layout);
    // If the frame no longer agrees with the layout's own content signature, the cache is neither
    // used nor updated.
    if (count_changed_signature_cells(frame, content, layout.content_signature)) return;
    auto& cache = run.state.menu_cache;
    const std::string key = menu_cache_key(layout.id, layout);
    auto entry = std::find_if(cache.begin(), cache.end(), [&](const CachedMenu& c) {
        // An entry without a signature matches by key alone. One key can have several entries with
        // different content.
        return c.key == key && (c.signature.empty() || !count_changed_signature_cells(frame, content, c.signature));
    });
    if (entry == cache.end()) {
        cache.push_back(CachedMenu{key, layout.content_signature, layout.menu});
        // The entry stored first is dropped; a hit does not move an entry back in the queue.
        if (cache.size() > kMenuCacheSize) cache.pop_front();
        return;
    }
    // Brings back texts this reading missed, provided they are translated, their place is free and
    // the picture there still matches.
    for (const MenuText& c : entry->menu)
        if (!c.ar.empty() && !cached_place_taken(layout, c) && signature_matches(frame, c.rect, c.signature))
            layout.menu.push_back(c);
    entry->signature = layout.content_signature;
    // The merged menu is stored, so texts just brought back are available next time too.
    entry->menu = layout.menu;
}

// Titles, card texts, labels, buttons and player lines, under the memory's
// mutex and, inside it, the dictionary's lock.
void translate_layout_texts(OutputRun& run, ScreenLayout& layout) {
    bool missing = false;
    run.step.links().memory->with([&](TranslationMemory& mem) {
        run.live().menu_dictionary.with([&](const MenuDictionary& d) {
            auto lookup = [&](const std::string& text) -> std::optional<std::string> {
                const std::string key = page_text_key(text);
                if (auto it = d.translations.find(key); it != d.translations.end()) return it->second;
                if (auto t = page_memory_translation(mem, text)) return t;
                if (key != text)
                    if (auto t = page_memory_translation(mem, key)) return t;
                // missing is set even when the text was asked earlier and no new job goes out, so
                // texts_pending holds until a translation is found.
                run.queue_menu_job(key);
                missing = true;
                return std::nullopt;
            };
            // A translation equal to the English counts as missing, since that is what word leaves
            // when it finds none.
            auto wanted = [](const std::string& en, const std::string& ar) {
                return !en.empty() && (ar.empty() || ar == en);
            };
            // Titles and card texts stay empty without a translation; the rest show their English.
            auto text = [&](const std::string& en, std::string& ar) {
                if (!wanted(en, ar)) return;
                if (auto t = lookup(en)) ar = *t;
            };
            auto word = [&](const std::string& en, std::string& ar) {
                if (!wanted(en, ar)) return;
                ar = lookup(en).value_or(en);
            };
            text(layout.title_en, layout.title_ar);
            for (Card& c : layout.cards) {
                if (c.title_fixed) {
                    if (c.title_ar.empty()) c.title_ar = c.title_en;
                } else {
                    text(c.title_en, c.title_ar);
                }
                text(c.text_en, c.text_ar);
                text(c.head_en, c.head_ar);
                for (CardLine& l : c.sub) text(l.en, l.ar);
                for (CardRow& r : c.rows) {
                    text(r.en, r.ar);
                    size_t letters = 0;
                    for (char32_t ch : to_u32(r.value_en)) letters += is_letter(ch) ? 1 : 0;
                    // A value needs two letters to be looked up: "12 m" is left alone, "3 left" is
                    // not.
                    if (letters > 1) text(r.value_en, r.value_ar);
                }
            }
            for (Label& l : layout.labels) word(l.en, l.ar);
            for (Button& b : layout.buttons) word(b.en, b.ar);
            if (layout.player) {
                PlayerInfo& p = *layout.player;
                // Keeps ar parallel to en, so both can be indexed by i; translations already
                // present stay.
                p.ar.resize(p.en.size());
                for (size_t i = 0; i < p.en.size(); ++i) {
                    if (!has_letter(p.en[i]))
                        p.ar[i] = p.en[i];
                    else
                        word(p.en[i], p.ar[i]);
                }
            }
        });
    });
    // Written on each call, so it clears once all is found. Jobs from translate_menu_text are not
    // counted.
    run.state.texts_pending = missing;
}

// Kind "__title_", id "map" and script version 3 give "__title_map@3", so sizes recorded under one
// script version are not mixed with another's.
std::string text_size_key(std::string_view kind, const ScreenLayout& layout, const PageStageState& st) {
    return std::string(kind) + layout.id + "@" + std::to_string(st.script ? st.script->version() : 0);
}

// A page replaces whatever the read areas showed: their lines go, and jobs still queued for them are dropped.
void reset_read_areas(OutputRun& run) {
    const StepLinks& links = run.step.links();
    uint64_t& counter = run.step.job_counter();
    for (auto& [id, s] : run.step.read_areas().areas) {
        // Sent before forget_area_line, which drops the job number the message needs.
        if (s.job_number != 0) (void)links.results.send(ReadingResult{ReadingResult::AreaReset{id, run.now, s.job_number}});
        forget_area_line(s);
        // A number no job carries: with the counter at 7 and the area's last job 5, the map gets 8
        // and job 5 fails job_is_latest.
        const uint64_t n = ++counter;
        links.latest_jobs->with([&](LatestJobMap& m) { m[id] = n; });
    }
    (void)links.results.send(ReadingResult{ReadingResult::ResetAll{counter}});
}

void note_new_page(OutputRun& run, ScreenLayout& layout, const ScreenLayout* shown) {
    TextSizeStore& sizes = run.step.text_sizes();
    if (layout.follow != "menu" && (!shown || layout.reason_en != shown->reason_en))
        layout.reason_line_h = text_sizes_record(sizes, text_size_key("__reason_", layout, run.state), layout.reason_line_h);
    // The rest runs only when no page was shown before.
    if (shown) return;
    if (layout.follow != "menu" && layout.title.h > 0) {
        const double r = text_sizes_record(sizes, text_size_key("__title_", layout, run.state), layout.title.h);
        if (r > 0) {
            // Keeps the title's middle in place: height 0.06 with a recorded 0.04 moves y down by
            // 0.01.
            layout.title.y += (layout.title.h - r) * 0.5;
            layout.title.h = r;
        }
    }
    run.state.last_reread = run.now;
    reset_read_areas(run);
    run.state.seen_at.reset();
}

void queue_reason(OutputRun& run, const ScreenLayout& layout) {
    const StepLinks& links = run.step.links();
    // Cleared before the empty check, so a page without a reason also removes the previous one.
    run.live().reason.with([](Json& r) { r = Json::array(); });
    if (layout.reason_en.empty()) return;
    TranslationJob job;
    job.area = std::string(kScreenReasonArea);
    job.en = layout.reason_en;
    job.seen_at = run.now;
    // Unlike menu jobs this one is recorded, so a newer reason overtakes one still queued.
    stamp_job(run.step.job_counter(), *links.latest_jobs, job);
    (void)links.jobs.send(std::move(job));
}

}  // namespace

std::optional<std::string> page_memory_translation(TranslationMemory& memory, std::string_view text) {
    std::optional<MemoryHit> hit = memory_lookup(memory, text, {}, {});
    if (!hit) return std::nullopt;
    std::string joined;
    for (const Segment& s : hit->segments) joined += s.text;
    // A stored translation that lost tokens of the line is treated as unknown, which lets the
    // caller ask for a new one.
    if (joined.empty() || !keeps_line_tokens(text, joined)) return std::nullopt;
    return joined;
}

// Gives a text without lower-case letters the key of its capitalised form: "NEW GAME" becomes "New
// Game". Double and trailing spaces survive as empty words, and working on code points keeps a
// multi-byte first letter whole.
std::string page_text_key(std::string_view text) {
    if (has_lower_case_letter(text)) return std::string(text);
    std::string key;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::u32string w = to_u32(to_lower(text.substr(start, end - start)));
        if (start > 0) key += ' ';
        if (!w.empty()) key += to_upper(to_utf8(w.front())) + to_utf8(std::u32string_view(w).substr(1));
        start = end + 1;
    }
    return key;
}

void publish_page_layout(EngineStep& step, const StepContext& ctx, PageStageState& state, ScreenLayout layout) {
    OutputRun run{step, ctx, state, step.clock().now()};
    // Points into state.shown, so it is valid only until the assignment at the end.
    const ScreenLayout* shown = state.shown ? &*state.shown : nullptr;

    if (!layout.menu.empty()) {
        // Comes before the loop, so private texts are neither looked up nor queued.
        take_private_texts(run, layout);
        for (MenuText& m : layout.menu) translate_menu_text(run, m);
    }
    if (shown && shown->id == layout.id && shown->follow == "menu" && same_selected_label(layout, *shown))
        carry_over(run, layout, *shown);
    if (layout.follow == "menu") follow_menu_cache(run, layout);
    translate_layout_texts(run, layout);
    // Must precede queue_reason: on a new page its ResetAll makes jobs up to the current counter
    // stale, and the reason's job needs a later number.
    note_new_page(run, layout, shown);

    if (shown && layout == *shown) return;  // unchanged: nothing is published
    if (!shown || layout.reason_en != shown->reason_en) queue_reason(run, layout);
    auto published = std::make_shared<const ScreenLayout>(layout);
    Json value = screen_layout_to_value(*published);
    std::shared_ptr<const ScreenLayout> replaced;  // released after the lock
    run.live().screen.with([&](std::shared_ptr<const ScreenLayout>& s) { replaced = std::exchange(s, published); });
    step.links().emit("screen", value);
    // Set only after the layout is stored, so the flag does not announce a page that is not there
    // yet.
    run.live().page_shown.store(true);
    state.shown = std::move(layout);
}

}  // namespace quorin
