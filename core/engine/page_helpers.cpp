/*
 * Filters a script's pages by the player's switches and drops the menu texts whose place in the
 * picture has changed.
 */
#include "core/engine/page_helpers.h"

#include <algorithm>

#include "core/pagescript/page_switches.h"
#include "core/screens/signatures.h"

namespace quorin {

std::vector<std::string> enabled_page_ids(const PageScript& script, const TextMap<bool>& values) {
    const auto& switches = script.switches();
    auto on = [&](const std::string& id) { return id.empty() || switch_is_on(switches, values, id); };
    std::vector<std::string> ids;
    for (const PageInfo& p : script.pages()) {
        // Once a page has parts, they alone decide and its own option is not looked at.
        const bool wanted = p.any_of.empty() ? on(p.option) : std::any_of(p.any_of.begin(), p.any_of.end(), on);
        if (wanted) ids.push_back(p.id);
    }
    return ids;
}

void prune_menu_texts(std::vector<MenuText>& menu, RgbaView picture) {
    std::erase_if(menu, [&](const MenuText& m) { return !signature_matches(picture, m.rect, m.signature); });
}

void prune_menu_texts_keep_items(std::vector<MenuText>& menu, RgbaView picture) {
    // The item test comes first, so an item stays even when its background changes, and its
    // signature is not compared.
    std::erase_if(menu, [&](const MenuText& m) { return !m.item && !signature_matches(picture, m.rect, m.signature); });
}

}  // namespace quorin
