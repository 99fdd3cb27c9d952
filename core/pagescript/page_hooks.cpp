/*
 * Runs the hook functions of a script's pages and turns their JSON answers into values and screen
 * layouts. Each hook call goes through `call_page_hook`, where a failure of any kind becomes null,
 * so the callers treat a broken hook like one that answered null. `read` and `reread` answers go
 * on through `layout_from_page_answer`, which attaches region signatures from the frame; a later
 * `reread` compares its own frame with that last layout. Plain expressions go through
 * `page_script_eval_bool` instead, which opens a call without a frame and turns failures into
 * false.
 */
#include "core/pagescript/page_hooks.h"

#include <algorithm>
#include <string>

#include "core/base/diag.h"
#include "core/base/unicode.h"
#include "core/pagescript/call_context.h"
#include "core/pagescript/script_json.h"

namespace quorin {
namespace {

constexpr std::string_view kTag = "pages";

// The switch is tested first, so the line is not put together when debugging is off.
void debug_hook_line(std::string_view page_id, std::string_view hook, std::string_view text) {
    if (!diag_enabled(DiagSwitch::Debug)) return;
    debug_line(kTag, std::string(page_id) + "." + std::string(hook) + ": " + std::string(text));
}

// The caller's frame when its pixels can be read whole.
const Frame* readable_frame(const std::shared_ptr<const Frame>& frame) {
    // The size is worked out in 64 bits, because width x height x 4 can wrap in 32 and let a short
    // buffer pass. The pointer returned is borrowed and lasts only as long as someone holds the
    // shared frame.
    if (!frame || frame->width == 0 || frame->height == 0) return nullptr;
    if (frame->pixels.size() < uint64_t{frame->width} * frame->height * 4) return nullptr;
    return frame.get();
}

RgbaView view_of(const Frame& f) { return RgbaView(f.pixels.data(), f.width, f.height); }

bool blank(const std::string& s) { return trim(s).empty(); }

// A title rectangle with a width is enough to count as something to show, even without title text;
// the negated test treats a NaN width as none. A menu counts as empty when all its entries are
// private, or when it has none.
bool nothing_to_show(const ScreenLayout& l) {
    return !(l.title.w > 0) && blank(l.title_en) && blank(l.title_ar) && blank(l.reason_en) && l.buttons.empty() &&
           l.labels.empty() && std::all_of(l.menu.begin(), l.menu.end(), [](const MenuText& m) { return m.private_; }) &&
           layout_has_no_text(l.cards) && (!l.player || l.player->en.empty());
}

// Without a readable frame no region can be compared: none counts as unchanged.
Json regions_not_compared(const ScreenLayout& l) {
    // `buttons` is one flag for the whole group, while `labels` and `menu` hold one flag per entry
    // of the layout, so a script can index them alongside `old`.
    return Json{{"buttons", false},
                {"labels", Json(std::vector<bool>(l.labels.size(), false))},
                {"menu", Json(std::vector<bool>(l.menu.size(), false))}};
}

// An unreadable frame does not stop the hook from being called: the layout then comes back without
// new signatures.
std::optional<ScreenLayout> layout_hook(PageScript& script, std::string_view page_id, std::string_view hook,
                                        const std::shared_ptr<const Frame>& frame, TextRecognizer* recognizer,
                                        const Json& arg) {
    Json answer = call_page_hook(script, page_id, hook, frame, recognizer, arg);
    return layout_from_page_answer(script.pages(), page_id, hook, readable_frame(frame), std::move(answer));
}

}  // namespace

Json call_page_hook(PageScript& script, std::string_view page_id, std::string_view hook,
                    const std::shared_ptr<const Frame>& frame, TextRecognizer* recognizer, const Json& arg) {
    // Starts as an error and is replaced only when the script call returns. The try block also
    // covers fetching the frame and writing the argument, so an exception from either ends as a
    // null answer too.
    Result<std::string> text = make_error("an app helper failed");
    try {
        std::shared_ptr<const Frame> seen = frame_for_call(frame);
        const std::string arg_text = dump_compact(arg);
        // Lives only to the end of the try block, so the call is closed before its answer is
        // measured and parsed.
        OpenCall open(script, PageCall{std::move(seen), recognizer});
        text = js_call_page_function(script, page_id, hook, arg_text);
    } catch (...) {
        text = make_error("an app helper failed");
    }
    if (!text) {
        debug_hook_line(page_id, hook, text.error());
        return nullptr;
    }
    // The length is checked before parsing, so an oversized answer (over 2,097,152 bytes) costs no
    // parse.
    if (text->size() > kMaxHookAnswerBytes) {
        debug_hook_line(page_id, hook, "a result of " + std::to_string(text->size()) + " bytes: ignored");
        return nullptr;
    }
    // Text that is not JSON gives the same null as a script answering null; callers cannot tell
    // them apart.
    return parse_script_json(*text).value_or(nullptr);
}

std::optional<Json> page_present_answer(PageScript& script, std::string_view page_id,
                                        const std::shared_ptr<const Frame>& frame, TextRecognizer* recognizer) {
    Json answer = call_page_hook(script, page_id, "present", frame, recognizer, nullptr);
    // A failed call arrives as null, so a page whose `present` breaks counts as not present.
    if (answer.is_null() || answer == Json(false)) return std::nullopt;
    return answer;
}

std::optional<ScreenLayout> read_page_layout(PageScript& script, std::string_view page_id,
                                             const std::shared_ptr<const Frame>& frame, TextRecognizer* recognizer,
                                             const Json& present_answer) {
    return layout_hook(script, page_id, "read", frame, recognizer, present_answer);
}

std::optional<ScreenLayout> reread_page_layout(PageScript& script, std::string_view page_id,
                                               const std::shared_ptr<const Frame>& frame,
                                               TextRecognizer* recognizer, const ScreenLayout& last) {
    const Frame* readable = readable_frame(frame);
    // `last` should be the layout as `layout_from_page_answer` returned it, since its regions are
    // compared with this frame. Without a readable frame the script is still asked, with every
    // region marked as changed.
    Json arg = {{"old", screen_layout_to_value(last)},
                {"unchanged", readable ? layout_regions_still_same(view_of(*readable), last) : regions_not_compared(last)}};
    return layout_hook(script, page_id, "reread", frame, recognizer, arg);
}

std::optional<bool> page_still_same(PageScript& script, std::string_view page_id,
                                    const std::shared_ptr<const Frame>& frame, TextRecognizer* recognizer,
                                    const ScreenLayout& last) {
    Json answer = call_page_hook(script, page_id, "same", frame, recognizer, screen_layout_to_value(last));
    // None and false are different answers: none means the hook failed or gave no boolean. Callers
    // must look inside the optional, as testing it alone is true for an answer of false.
    if (!answer.is_boolean()) return std::nullopt;
    return answer.get<bool>();
}

bool any_page_recognized(PageScript& script, const std::shared_ptr<const Frame>& frame,
                         TextRecognizer* recognizer) {
    // The script's own recognizer is called with an empty page id and decides alone: a failure or
    // any answer but `true` means no, and the pages are not tried afterwards.
    if (page_script_eval_bool(script, "__has_recognizer()"))
        return call_page_hook(script, "", "recognize", frame, recognizer, nullptr) == Json(true);
    // Stops at the first page that is present, so the pages after it are not run.
    for (const PageInfo& p : script.pages())
        if (page_present_answer(script, p.id, frame, recognizer)) return true;
    return false;
}

bool page_has_hook(PageScript& script, std::string_view page_id, std::string_view hook) {
    if (!page_script_has_page(script, page_id)) return false;
    // Both names go in as JSON strings, so a quote or backslash in them stays part of the name
    // instead of ending the literal.
    const std::string expression = "(() => { const p = __pages.get(" + json_string(page_id) +
                                   "); return p !== undefined && typeof p[" + json_string(hook) +
                                   "] === \"function\"; })()";
    return page_script_eval_bool(script, expression);
}

// False can mean a false expression or a failed one, so `page_has_hook` also says no when the
// script breaks.
bool page_script_eval_bool(PageScript& script, std::string_view expression) {
    try {
        OpenCall open(script, std::nullopt);
        return js_eval_bool(script, expression);
    } catch (...) {
        return false;
    }
}

bool page_script_has_page(const PageScript& script, std::string_view page_id) {
    return find_page_info(script, page_id) != nullptr;
}

// The pointer leads into the script's own page list and must not be kept past a change to that
// list.
const PageInfo* find_page_info(const PageScript& script, std::string_view page_id) {
    for (const PageInfo& p : script.pages())
        if (p.id == page_id) return &p;
    return nullptr;
}

// The order matters: the emptiness test has to see the layout after `sanitise_layout`, and the
// signatures come last, once the page's declared regions are filled in. `frame` may be null, which
// only skips the signatures.
std::optional<ScreenLayout> layout_from_page_answer(const std::vector<PageInfo>& pages, std::string_view page_id,
                                                    std::string_view hook, const Frame* frame, Json answer) {
    if (answer.is_null()) return std::nullopt;
    Result<ScreenLayout> read = screen_layout_from_value(std::move(answer));
    if (!read) {
        debug_hook_line(page_id, hook, "not a layout: " + read.error());
        return std::nullopt;
    }
    ScreenLayout layout = std::move(*read);
    sanitise_layout(layout);
    if (nothing_to_show(layout)) {
        debug_hook_line(page_id, hook, "a layout with nothing to show: ignored");
        return std::nullopt;
    }
    // Set from the page that was asked, whatever id the answer carried.
    layout.id = std::string(page_id);
    auto info = std::find_if(pages.begin(), pages.end(), [&](const PageInfo& p) { return p.id == page_id; });
    // The declared mode replaces the answer's own, but declared regions only fill gaps: a
    // rectangle the hook gave is kept. A page missing from the list, or one without a mode, leaves
    // all three as answered.
    if (info != pages.end() && !info->follow.empty()) {
        layout.follow = info->follow;
        if (!layout.content_rect) layout.content_rect = info->content;
        if (!layout.buttons_rect) layout.buttons_rect = info->buttons;
    }
    if (frame) attach_region_signatures(view_of(*frame), layout);
    return layout;
}

}  // namespace quorin
