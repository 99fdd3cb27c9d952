#pragma once
// Page and layout operations of the game-page stage: which declared pages the
// player's switches leave on, and the trimming of a shown menu to the texts
// still on screen. No state, no locks.
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/config/config.h"
#include "core/pagescript/page_script.h"
#include "core/screens/layout.h"

namespace quorin {

// The ids of the script's pages that are switched on, in the script's order: a
// page with parts while any of them is on (an empty part id counts as on),
// else while its own switch is on or it has none.
std::vector<std::string> enabled_page_ids(const PageScript& script, const TextMap<bool>& values);

// Keeps the menu texts whose stored signature still matches the picture.
void prune_menu_texts(std::vector<MenuText>& menu, RgbaView picture);
// The same, keeping the items whatever their signature says.
void prune_menu_texts_keep_items(std::vector<MenuText>& menu, RgbaView picture);

}  // namespace quorin
