/*
 * Two independent tests: one runs a small page script and checks which page ids stay enabled for
 * given switch overrides, the other checks which menu texts survive when the picture under their
 * rectangles has changed.
 */
#include "core/engine/page_helpers.h"

#include <gtest/gtest.h>

#include "core/screens/signatures.h"
#include "tests/pagescript/script_fixture.h"

namespace quorin {
namespace {

TEST(PageHelpers, EnabledPageIdsFollowTheSwitches) {
    PageScript script = test::load_script(R"(
        pages.option({id: "a", on: false}); pages.option({id: "b"}); pages.option({id: "c", on: false});
        const p = (id, extra) => pages.add(Object.assign({id, present() { return null; }}, extra));
        p("parts_one_on", {anyOf: ["a", "b"]});
        p("parts_all_off", {anyOf: ["a", "c"]});
        p("parts_with_empty", {anyOf: ["c", ""]});
        p("no_switch", {});
        p("own_off", {option: "a"});
        p("own_on", {option: "b"});
        p("parts_beat_own", {option: "b", anyOf: ["c"]});
        p("undeclared_switch", {option: "zz"});)");
    // With no overrides the declared defaults hold: a and c are off, b is on. An empty id in anyOf
    // and an undeclared option both leave the page enabled, while anyOf outranks option:
    // parts_beat_own goes, since c is off, although b is on.
    EXPECT_EQ(enabled_page_ids(script, {}),
              (std::vector<std::string>{"parts_one_on", "parts_with_empty", "no_switch", "own_on", "undeclared_switch"}));
    // Overrides replace the defaults, so a is on and b off: parts_all_off and own_off come in,
    // own_on goes.
    EXPECT_EQ(enabled_page_ids(script, {{"a", true}, {"b", false}}),
              (std::vector<std::string>{"parts_one_on", "parts_all_off", "parts_with_empty", "no_switch", "own_off",
                                        "undeclared_switch"}));
}

TEST(PageHelpers, PruneMenuTextsByTheirSignatures) {
    RgbaImage picture(200, 100, {90, 90, 90, 255});
    const Rect here{0.1, 0.1, 0.3, 0.3}, there{0.6, 0.6, 0.3, 0.3};
    const RegionSignature grey = region_signature(RgbaView(picture), here);
    RgbaImage white(200, 100, {250, 250, 250, 255});
    // Taken from the white picture, so over the grey one (90 against 250) it counts as changed.
    const RegionSignature bright = region_signature(RgbaView(white), there);
    auto text = [](std::string en, Rect rect, bool item, RegionSignature signature) {
        MenuText m;
        m.en = std::move(en);
        m.rect = rect;
        m.item = item;
        m.signature = std::move(signature);
        return m;
    };
    const std::vector<MenuText> menu = {
        text("kept", here, false, grey),
        text("changed item", there, true, bright),
        text("changed", there, false, bright),
        text("no signature", there, false, {}),
    };
    auto names = [](const std::vector<MenuText>& m) {
        std::vector<std::string> out;
        for (const MenuText& t : m) out.push_back(t.en);
        return out;
    };
    std::vector<MenuText> a = menu, b = menu;
    prune_menu_texts(a, RgbaView(picture));
    EXPECT_EQ(names(a), (std::vector<std::string>{"kept", "no signature"}));
    // An item stays even when its picture changed; a text without a signature stays in both
    // variants, as there is nothing to compare.
    prune_menu_texts_keep_items(b, RgbaView(picture));
    EXPECT_EQ(names(b), (std::vector<std::string>{"kept", "changed item", "no signature"}));
}

}  // namespace
}  // namespace quorin
