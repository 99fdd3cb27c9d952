#pragma once
// Stand-ins for the screen-layout module until it is in: the layout record as
// far as the page hooks read and complete it, its reader and value writer, and
// the bounding and region-signature steps (no signatures yet: every region
// counts as unchanged). Names and signatures are the real module's, so its
// headers replace this one; only core/pagescript includes it.
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/base/image.h"

namespace quorin {

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

struct Button {
    std::string en;
};
struct Label {
    std::string en;
};
struct MenuText {
    bool private_ = false;
};
struct Card {
    std::string title_en, text_en, head_en;
    size_t rows = 0;
};
struct PlayerInfo {
    std::vector<std::string> en;
};

struct ScreenLayout {
    std::string id;
    Rect title;
    std::string title_en, title_ar, reason_en;
    std::vector<Button> buttons;
    std::vector<Label> labels;
    std::optional<PlayerInfo> player;
    std::vector<MenuText> menu;
    std::vector<Card> cards;
    std::string follow;
    std::optional<Rect> content_rect, buttons_rect;
    Json rest = Json::object();  // every other member, written back unchanged
};

Result<ScreenLayout> screen_layout_from_value(Json value);
Json screen_layout_to_value(const ScreenLayout& layout);
void sanitise_layout(ScreenLayout& layout);
bool layout_has_no_text(const std::vector<Card>& cards);
void attach_region_signatures(RgbaView frame, ScreenLayout& layout);
Json layout_regions_still_same(RgbaView frame, const ScreenLayout& layout);

}  // namespace quorin
