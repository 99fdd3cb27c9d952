#pragma once
// The bodies of the host functions, each over the call state of this thread
// (call_context.h). None means "no answer": the adapter then gives the
// function's empty answer.
#include <optional>
#include <string>
#include <vector>

#include "core/pagescript/host_function.h"

namespace quorin {

// Pixel measures: (rectangle, options).
std::optional<HostValue> host_pixels(const HostArgs& a);
std::optional<HostValue> host_profile(const HostArgs& a);
std::optional<HostValue> host_run(const HostArgs& a);
std::optional<HostValue> host_runs(const HostArgs& a);
std::optional<HostValue> host_mean(const HostArgs& a);
std::optional<HostValue> host_blobs(const HostArgs& a);
std::optional<HostValue> host_median(const HostArgs& a);
std::optional<HostValue> host_contrast(const HostArgs& a);  // (rectangle, colour, share)
std::optional<HostValue> host_ocr(const HostArgs& a);

// Region signatures: (rectangle), (rectangle, signature), (rectangle).
std::optional<HostValue> host_sig(const HostArgs& a);
std::optional<HostValue> host_same(const HostArgs& a);
std::optional<HostValue> host_letter_height(const HostArgs& a);

// Pictures and icons.
std::optional<HostValue> host_image_add(const HostArgs& a);       // (base64 text)
std::optional<HostValue> host_find(const HostArgs& a);            // (rectangle, key, options)
std::optional<HostValue> host_icon(const HostArgs& a);            // (rectangle, threshold)
std::optional<HostValue> host_game_icon_at(const HostArgs& a);    // (rectangle)
std::optional<HostValue> host_game_icon_scores(const HostArgs& a);
std::optional<HostValue> host_game_icon(const HostArgs& a);       // (name)
struct IconScore;
// The first three candidates as [name, score to three places]; null for a
// score that is not finite.
std::string game_icon_scores_json(const std::vector<IconScore>& candidates);

// Texts and words.
std::optional<HostValue> host_letters(const HostArgs& a);
std::optional<HostValue> host_lang(const HostArgs& a);
std::optional<HostValue> host_similar(const HostArgs& a);
std::optional<HostValue> host_button_word(const HostArgs& a);
std::optional<HostValue> host_tab_word(const HostArgs& a);
std::optional<HostValue> host_menu_item_word(const HostArgs& a);
std::optional<HostValue> host_fix_contractions(const HostArgs& a);

inline constexpr size_t kMaxHostText = 4096;    // bytes of a compared or cleaned text
inline constexpr size_t kMaxLookedUpWord = 256;  // bytes of a looked-up word

}  // namespace quorin
