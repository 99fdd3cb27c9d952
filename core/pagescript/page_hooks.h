#pragma once
// The program's side of the page hooks: one call of a page's `present`,
// `read`, `reread`, `same` or `ended` (or the script's recognizer) under the
// call budgets, and the turning of a read answer into a screen layout. All on
// the thread that loaded the script; no locks.
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/frames/frame_hub.h"
#include "core/ocr/recognizer.h"
#include "core/screens/layout.h"
#include "core/screens/layout_bounds.h"
#include "core/screens/layout_json.h"
#include "core/pagescript/page_records.h"
#include "core/pagescript/page_script.h"

namespace quorin {

// Answer texts past this many bytes are dropped unread.
inline constexpr size_t kMaxHookAnswerBytes = 2u << 20;

// The hook's answer; null when the call failed, its answer was too long or was
// not JSON (a failure is printed under QUORIN_APP_DEBUG).
Json call_page_hook(PageScript& script, std::string_view page_id, std::string_view hook,
                    const std::shared_ptr<const Frame>& frame, TextRecognizer* recognizer, const Json& arg);

// `present` with null: none for null and false, else the answer (0 and "" count).
std::optional<Json> page_present_answer(PageScript& script, std::string_view page_id,
                                        const std::shared_ptr<const Frame>& frame, TextRecognizer* recognizer);
// `read` with the present answer, as a layout.
std::optional<ScreenLayout> read_page_layout(PageScript& script, std::string_view page_id,
                                             const std::shared_ptr<const Frame>& frame, TextRecognizer* recognizer,
                                             const Json& present_answer);
// `reread` with {old: the last layout, unchanged: which of its regions still look the same}.
std::optional<ScreenLayout> reread_page_layout(PageScript& script, std::string_view page_id,
                                               const std::shared_ptr<const Frame>& frame,
                                               TextRecognizer* recognizer, const ScreenLayout& last);
// `same` with the last layout: its boolean answer, none for any other.
std::optional<bool> page_still_same(PageScript& script, std::string_view page_id,
                                    const std::shared_ptr<const Frame>& frame, TextRecognizer* recognizer,
                                    const ScreenLayout& last);
// The recognizer when the script set one, else `present` of each page in turn.
bool any_page_recognized(PageScript& script, const std::shared_ptr<const Frame>& frame,
                         TextRecognizer* recognizer);

// Whether the declared page's object has a function under the hook's name;
// false for an undeclared page without running anything.
bool page_has_hook(PageScript& script, std::string_view page_id, std::string_view hook);
// An expression under a call's budgets, with no frame; false for any failure.
bool page_script_eval_bool(PageScript& script, std::string_view expression);
bool page_script_has_page(const PageScript& script, std::string_view page_id);
const PageInfo* find_page_info(const PageScript& script, std::string_view page_id);

// A read or reread answer as a layout: read, bounded, refused when it has
// nothing to show, given the page's id and, for a page that declares a
// following mode, its mode and regions, then the region signatures of `frame`.
std::optional<ScreenLayout> layout_from_page_answer(const std::vector<PageInfo>& pages, std::string_view page_id,
                                                    std::string_view hook, const Frame* frame, Json answer);

}  // namespace quorin
