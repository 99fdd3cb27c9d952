/*
 * Builds one fully populated layout from fixed literals, afresh on each call, so a test can alter
 * its copy without affecting others. The values are compared byte for byte with golden files, and
 * the signature tests rely on the follow value, the content rectangle and the missing buttons
 * rectangle. Changing a value here can therefore mean changing both. Signatures are left empty
 * because the written forms do not carry them.
 */
#pragma once
// A pause-menu layout that uses every record and member kind, as a script of
// the built-in game answers it (after translation): shared by the golden text
// forms, the bounding tests and the drawing test.
#include "core/screens/layout.h"

namespace quorin::test {

// A 1 x 1 PNG.
inline const char* const kTinyPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

inline ScreenLayout full_layout() {
    ScreenLayout l;
    l.id = "pause_map";
    l.title = {0.35, 0.08, 0.3, 0.06};
    l.title_color = "#ffffff";
    l.title_en = "MAP";
    l.title_ar = "نقشه";
    l.reason = Rect{0.3, 0.16, 0.4, 0.03};
    l.reason_line_h = 0.025;
    l.reason_en = "Choose a place to set a waypoint.";
    Button back{.en = "Back", .ar = "بازگشت", .icon = kTinyPng, .icon_rect = Rect{0.80, 0.92, 0.02, 0.03},
                .text_rect = {0.823, 0.925, 0.04, 0.025}, .fg = "#ffffff"};
    // This button names its icon and has no icon rectangle, where the first has a picture and a
    // place for it. The quotes in its text make the writer escape them.
    Button mark{.en = "Set \"Waypoint\"", .ar = "نشانه‌گذاری", .icon = "CROSS", .icon_rect = std::nullopt,
                .text_rect = {0.66, 0.925, 0.1, 0.025}, .more_icons = {kTinyPng}, .fg = "#9a9a9a", .beside = true,
                .outline = true};
    l.buttons = {back, mark};
    l.buttons_row = Rect{0.6, 0.91, 0.35, 0.05};
    l.labels = {Label{.en = "MAP", .ar = "نقشه", .rect = {0.1, 0.02, 0.08, 0.04}, .bg = "#e0e0e0", .fg = "#000000",
                      .selected = true},
                Label{.en = "BRIEF", .ar = "خلاصه", .rect = {0.19, 0.02, 0.08, 0.04}, .fg = "#ffffff"}};
    l.player = PlayerInfo{.en = {"JASON", "DAY 3  09:41"}, .ar = {"جیسون", "روز ۳  ۰۹:۴۱"},
                          .rect = {0.8, 0.03, 0.15, 0.06}, .line_h = 0.022, .pitch = 0.03};
    MenuText item{.en = "Safehouse", .ar = "خانهٔ امن", .rect = {0.12, 0.3, 0.2, 0.035}, .bg = "rgba(0,0,0,0.6)",
                  .fg = "#ffffff", .line_h = 0.03, .item = true, .lines = 1};
    // Together with the item above, this text gives nearly every menu member a value other than
    // its default, so a member lost in writing shows up in the golden text.
    MenuText free_form{.en = "Press ⟦1⟧ to zoom", .ar = "برای بزرگ‌نمایی ⟦1⟧ را بزنید", .rect = {0.12, 0.8, 0.4, 0.04},
                       .bg = "transparent", .line_h = 0.028, .right = true, .lines = 2, .heading = true,
                       .missed = 3, .align = "center", .font = "title", .size = 1.1, .weight = 700, .shadow = true,
                       .outline = "#000000", .wrap = "yes", .fixed = true, .icons = {kTinyPng}};
    MenuText hidden{.en = "PlayerName_77", .rect = {0.5, 0.5, 0.1, 0.02}, .private_ = true};
    l.menu = {item, free_form, hidden};
    Card card;
    card.rect = {0.6, 0.3, 0.3, 0.25};
    card.bg = "linear-gradient(#101010, #202020)";
    card.border = "#ffcc00";
    card.border_h = 0.004;
    card.pic = kTinyPng;
    card.title_en = "Vice Beach";
    card.title_fixed = true;
    card.title_h = 0.03;
    // The text holds a single backslash, which has to come out doubled in JSON.
    card.text_en = "Sun, sand and \\ a backslash.";
    card.text_h = 0.02;
    card.twin = true;
    card.head_bg = "#333333";
    card.head_en = "LUCIA";
    card.head_h = 0.018;
    card.sub = {CardLine{.en = "2 MISSIONS", .ar = "۲ مأموریت", .icon = kTinyPng, .h = 0.015, .caps = true}};
    // One row has a value as text and the other as icons, so both kinds appear in the output.
    card.rows = {CardRow{.en = "Reward", .ar = "پاداش", .value_en = "$5,000", .value_fg = "#00ff00"},
                 CardRow{.en = "Rank", .value_icons = {kTinyPng, kTinyPng}}};
    card.rows_h = 0.016;
    l.cards = {card};
    l.follow = "menu";
    l.content_rect = Rect{0.1, 0.25, 0.8, 0.6};
    // Left absent on purpose, so that the written form also contains a null rectangle.
    l.buttons_rect = std::nullopt;
    return l;
}

}  // namespace quorin::test
