// The host functions of the page API, in their registration order.
#include "core/pagescript/call_context.h"
#include "core/pagescript/host_bodies.h"
#include "core/pagescript/host_function.h"
#include "core/pagescript/page_switches.h"

namespace quorin {
namespace {

std::optional<HostValue> frame_width(const HostArgs&) {
    const Frame* f = call_frame();
    if (!f) return std::nullopt;
    return int64_t{f->width};
}

std::optional<HostValue> frame_height(const HostArgs&) {
    const Frame* f = call_frame();
    if (!f) return std::nullopt;
    return int64_t{f->height};
}

std::optional<HostValue> switch_on(const HostArgs& args) { return switch_on_for_call(args.text(0)); }

std::vector<HostFunction> make_table() {
    constexpr HostArg T = HostArg::Text;
    constexpr HostArg N = HostArg::Number;
    const std::string empty_text;
    const std::string null_text = "null";
    const std::string no_list = "[]";
    return {
        {"__w", {}, true, int64_t{0}, frame_width},
        {"__h", {}, true, int64_t{0}, frame_height},
        {"__pixels", {T, T}, true, std::string(R"({"count":0,"box":null,"median":null})"), host_pixels},
        {"__ocr", {T, T}, true, std::string(R"({"text":"","words":[]})"), host_ocr},
        {"__profile", {T, T}, true, no_list, host_profile},
        {"__run", {T, T}, true, int64_t{0}, host_run},
        {"__mean", {T, T}, true, 0.0, host_mean},
        {"__blobs", {T, T}, true, no_list, host_blobs},
        {"__icon", {T, N}, true, std::monostate{}, host_icon},
        {"__game_icon_at", {T}, true, empty_text, host_game_icon_at},
        {"__game_icon_scores", {T}, true, no_list, host_game_icon_scores},
        {"__letters", {T}, true, empty_text, host_letters},
        {"__lang", {}, false, empty_text, host_lang},
        {"__game_icon", {T}, false, empty_text, host_game_icon},
        {"__similar", {T, T}, true, false, host_similar},
        {"__button_word", {T}, true, null_text, host_button_word},
        {"__runs", {T, T}, true, no_list, host_runs},
        {"__median", {T, T}, true, null_text, host_median},
        {"__contrast", {T, T, N}, true, null_text, host_contrast},
        {"__image_add", {T}, true, empty_text, host_image_add},
        {"__find", {T, T, T}, true, null_text, host_find},
        {"__sig", {T}, true, empty_text, host_sig},
        {"__same", {T, T}, true, false, host_same},
        {"__letter_height", {T}, true, int64_t{0}, host_letter_height},
        {"__tab_word", {T}, true, null_text, host_tab_word},
        {"__menu_item_word", {T}, true, null_text, host_menu_item_word},
        {"__switch_on", {T}, false, false, switch_on},
        {"__fix_contractions", {T}, true, empty_text, host_fix_contractions, true},
    };
}

}  // namespace

std::span<const HostFunction> host_function_table() {
    static const std::vector<HostFunction> table = make_table();
    return table;
}

}  // namespace quorin
