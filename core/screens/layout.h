#pragma once
// The layout of a recognised game screen, as a page script answers it: titles,
// reason text, buttons, labels, player panel, menu texts and cards. Every
// rectangle is a fraction of the frame (x and widths of its width, y and
// heights of its height). Plain values; this header needs nothing but the
// standard library, so every module can hold a layout.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorin {

// Grey levels of a frame region, one byte a cell, row by row: 144 bytes (24 x 6)
// or 2,048 (64 x 32). Empty means no signature.
using RegionSignature = std::vector<uint8_t>;

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

struct Button {
    std::string en;
    std::string ar;
    std::optional<std::string> icon;  // a picture, or a stored controller icon's name
    std::optional<Rect> icon_rect;    // may be known without a picture
    Rect text_rect;
    std::vector<std::string> more_icons;
    std::string fg;
    bool beside = false;   // each translation beside its own word (buttons in a column)
    bool outline = false;  // carried unchanged
    bool operator==(const Button&) const = default;
};

struct Label {
    std::string en;
    std::string ar;
    Rect rect;
    std::string bg;
    std::string fg;
    bool selected = false;
    RegionSignature signature;  // never in JSON
    bool operator==(const Label&) const = default;
};

struct PlayerInfo {
    std::vector<std::string> en;
    std::vector<std::string> ar;  // the panel is drawn only when this has lines
    Rect rect;
    double line_h = 0;
    double pitch = 0;  // top of one line to the top of the next
    bool operator==(const PlayerInfo&) const = default;
};

struct CardLine {
    std::string en;
    std::string ar;
    std::string icon;
    double h = 0;
    bool caps = false;
    bool operator==(const CardLine&) const = default;
};

struct CardRow {
    std::string en;
    std::string ar;
    std::string value_en;  // empty when the value is icons only
    std::string value_ar;
    std::string value_fg;
    std::vector<std::string> value_icons;
    bool operator==(const CardRow&) const = default;
};

struct Card {
    Rect rect;
    std::string bg;
    std::string border;
    double border_h = 0;
    std::string pic;
    std::string title_en;
    std::string title_ar;
    bool title_fixed = false;  // a name that is never translated
    double title_h = 0;
    std::string text_en;
    std::string text_ar;
    double text_h = 0;
    bool twin = false;
    std::string head_bg;
    std::string head_en;
    std::string head_ar;
    double head_h = 0;
    std::vector<CardLine> sub;
    std::vector<CardRow> rows;
    double rows_h = 0;
    bool operator==(const Card&) const = default;
};

struct MenuText {
    std::string en;
    std::string ar;  // empty: not drawn, the game's own text stays visible
    Rect rect;
    std::string bg;
    std::string fg;
    double line_h = 0;
    bool item = false;
    bool right = false;
    uint32_t lines = 0;
    bool heading = false;
    uint32_t missed = 0;  // the script's own count, carried unchanged
    std::string align;
    std::string font;
    double size = 0;
    uint32_t weight = 0;
    bool shadow = false;
    std::string outline;
    std::string wrap;
    bool fixed = false;
    bool private_ = false;            // key "private": never translated or drawn
    std::vector<std::string> icons;  // pictures for the markers ⟦1⟧, ⟦2⟧ … in `ar`
    RegionSignature signature;       // never in JSON
    bool operator==(const MenuText&) const = default;
};

struct ScreenLayout {
    std::string id;
    Rect title;
    std::string title_color;
    std::string title_en;
    std::string title_ar;
    std::optional<Rect> reason;
    double reason_line_h = 0;  // one line of the reason; 0: the height of `reason`
    std::string reason_en;
    std::vector<Button> buttons;
    std::optional<Rect> buttons_row;
    std::vector<Label> labels;
    std::optional<PlayerInfo> player;
    std::vector<MenuText> menu;
    std::vector<Card> cards;
    std::string follow;  // "menu": followed while up, read again when part of it changes
    std::optional<Rect> content_rect;
    std::optional<Rect> buttons_rect;
    RegionSignature content_signature;  // fine; never in JSON
    RegionSignature buttons_signature;  // coarse; never in JSON
    bool operator==(const ScreenLayout&) const = default;
};

}  // namespace quorin
