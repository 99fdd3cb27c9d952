/*
 * Keeps a layout within fixed limits and ties it to the pixels it was read from. sanitise_layout
 * edits lists, pictures and rectangles in place; attach_region_signatures then stores a signature
 * for each menu text and label rectangle. layout_regions_still_same and append_menu_texts compare
 * a later frame with those signatures at the same rectangles, so bounding has to come before
 * attaching: a rectangle clamped afterwards would no longer be the region its signature describes.
 * Merging a re-read layout and comparing words use no frame at all.
 */
#include "core/screens/layout_bounds.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/base/unicode.h"
#include "core/ocr/text_shape.h"
#include "core/screens/signatures.h"

namespace quorin {
namespace {

// Drops entries from the tail, so the first `most` survive; a shorter list is not padded.
template <class T>
void cut(std::vector<T>& list, size_t most) {
    if (list.size() > most) list.resize(most);
}

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// The finite test comes first because std::clamp would let a NaN through. Infinity also becomes 0
// rather than the nearer bound: w = inf gives 0, while w = 5 gives 2.
void clamp_rect(Rect& r) {
    for (double* v : {&r.x, &r.y, &r.w, &r.h}) *v = std::clamp(finite_or_zero(*v), -1.0, 2.0);
}

void clamp_rect(std::optional<Rect>& r) {
    if (r) clamp_rect(*r);
}

// The comparisons are strict, so rectangles that only share an edge do not overlap: with a.x = 0,
// a.w = 0.5 and b.x = 0.5, the test 0.5 > 0.5 fails.
bool overlap(const Rect& a, const Rect& b) {
    return a.x + a.w > b.x && a.x < b.x + b.w && a.y + a.h > b.y && a.y < b.y + b.h;
}

}  // namespace

// The size limit includes the prefix, and the 22-byte prefix alone passes.
bool is_picture_text(std::string_view text) {
    return text.size() >= kPngDataUrlPrefix.size() && text.size() <= kMaxPictureTextBytes &&
           text.starts_with(kPngDataUrlPrefix);
}

void keep_png_data_urls(std::vector<std::string>& texts) {
    std::erase_if(texts, [](const std::string& t) { return !is_picture_text(t); });
}

void sanitise_layout(ScreenLayout& layout) {
    cut(layout.menu, 300);
    for (MenuText& m : layout.menu) {
        // Filtering before cutting keeps refused texts from using up places: of ten icons with
        // three refused, the other seven all stay.
        keep_png_data_urls(m.icons);
        cut(m.icons, 8);
    }
    cut(layout.labels, 48);
    cut(layout.cards, 8);
    for (Card& card : layout.cards) {
        if (!is_picture_text(card.pic)) card.pic.clear();
        cut(card.sub, 8);
        cut(card.rows, 16);
        for (CardLine& line : card.sub)
            if (!is_picture_text(line.icon)) line.icon.clear();
        for (CardRow& row : card.rows) {
            keep_png_data_urls(row.value_icons);
            cut(row.value_icons, 8);
        }
    }
    // Button icons may name a stored controller icon, so only their size counts.
    cut(layout.buttons, 16);
    for (Button& b : layout.buttons) {
        if (b.icon && b.icon->size() > kMaxPictureTextBytes) b.icon.reset();
        std::erase_if(b.more_icons, [](const std::string& t) { return t.size() > kMaxPictureTextBytes; });
        cut(b.more_icons, 4);
    }
    if (layout.player) {
        cut(layout.player->en, 8);
        cut(layout.player->ar, 8);
    }

    clamp_rect(layout.title);
    clamp_rect(layout.reason);
    clamp_rect(layout.buttons_row);
    clamp_rect(layout.content_rect);
    clamp_rect(layout.buttons_rect);
    for (Button& b : layout.buttons) {
        clamp_rect(b.text_rect);
        clamp_rect(b.icon_rect);
    }
    for (Label& l : layout.labels) clamp_rect(l.rect);
    for (Card& c : layout.cards) clamp_rect(c.rect);
    for (MenuText& m : layout.menu) {
        clamp_rect(m.rect);
        m.line_h = finite_or_zero(m.line_h);
        m.size = finite_or_zero(m.size);
    }
    if (layout.player) clamp_rect(layout.player->rect);
    layout.reason_line_h = finite_or_zero(layout.reason_line_h);
}

// An empty list also gives true.
bool layout_has_no_text(const std::vector<Card>& cards) {
    return std::all_of(cards.begin(), cards.end(), [](const Card& c) {
        return trim(c.title_en).empty() && trim(c.text_en).empty() && trim(c.head_en).empty() && c.rows.empty();
    });
}

void attach_region_signatures(RgbaView frame, ScreenLayout& layout) {
    for (MenuText& m : layout.menu) m.signature = region_signature(frame, m.rect);
    for (Label& l : layout.labels) l.signature = region_signature(frame, l.rect);
    // For a page that follows no menu, the content and buttons signatures are left as they were.
    if (layout.follow != "menu") return;
    // Without a content rectangle the whole frame is the content.
    layout.content_signature = region_signature_fine(frame, layout.content_rect.value_or(Rect{0, 0, 1, 1}));
    // A rectangle without area counts as no buttons and gets an empty signature.
    const bool has_buttons = layout.buttons_rect && layout.buttons_rect->w > 0 && layout.buttons_rect->h > 0;
    layout.buttons_signature = has_buttons ? region_signature(frame, *layout.buttons_rect) : RegionSignature{};
}

Json layout_regions_still_same(RgbaView frame, const ScreenLayout& layout) {
    Json menu = Json::array(), labels = Json::array();
    // The answers keep list order, so entry i belongs to menu[i] or labels[i].
    for (const MenuText& m : layout.menu) menu.push_back(signature_matches(frame, m.rect, m.signature));
    for (const Label& l : layout.labels) labels.push_back(signature_matches(frame, l.rect, l.signature));
    // When no menu is followed, the buttons are reported as unchanged without looking at the
    // frame.
    const bool buttons = layout.follow != "menu" ||
                         signature_matches(frame, layout.buttons_rect.value_or(Rect{}), layout.buttons_signature);
    return Json{{"buttons", buttons}, {"labels", std::move(labels)}, {"menu", std::move(menu)}};
}

void merge_reread_layout(ScreenLayout& target, const ScreenLayout& source) {
    if (target.reason_en.empty()) {
        target.reason = source.reason;
        target.reason_line_h = source.reason_line_h;
        target.reason_en = source.reason_en;
    }
    if (target.buttons.empty()) {
        target.buttons = source.buttons;
        target.buttons_row = source.buttons_row;
    }
    // Only the title's rectangle is taken over; its texts and colour stay the target's.
    target.title = source.title;
    // A reason whose text differs keeps its newly read rectangle and line height.
    if (target.reason_en == source.reason_en) {
        target.reason = source.reason;
        target.reason_line_h = source.reason_line_h;
    }
    // Buttons pair up by index once the counts agree. Icon and rectangles come from the source,
    // while the texts and colours stay the target's.
    if (target.buttons.size() == source.buttons.size()) {
        for (size_t i = 0; i < target.buttons.size(); ++i) {
            target.buttons[i].icon = source.buttons[i].icon;
            target.buttons[i].icon_rect = source.buttons[i].icon_rect;
            target.buttons[i].text_rect = source.buttons[i].text_rect;
        }
        target.buttons_row = source.buttons_row;
    }
}

void append_menu_texts(RgbaView frame, ScreenLayout& target, const ScreenLayout& earlier) {
    if (&target == &earlier) {
        // Appending grows the very list being walked: walk a copy.
        const ScreenLayout copy = earlier;
        // The copy has its own address, so this recurses only once.
        append_menu_texts(frame, target, copy);
        return;
    }
    const size_t own = target.menu.size();  // appended texts are not tested against each other
    for (const MenuText& m : earlier.menu) {
        // A text without a signature cannot be checked against the frame, so it is left out.
        if (m.signature.empty() || !signature_matches(frame, m.rect, m.signature)) continue;
        // The range is rebuilt on each pass because push_back may move the list's storage; the
        // count `own` stays valid where an iterator would not.
        const bool covered = std::any_of(target.menu.begin(), target.menu.begin() + static_cast<ptrdiff_t>(own),
                                         [&](const MenuText& t) { return overlap(m.rect, t.rect); });
        if (!covered) target.menu.push_back(m);
    }
}

namespace {

// Reduced words longer than one byte: a single ASCII letter is noise, a single
// letter of another script is a word.
std::set<std::string> reduced_words(std::string_view text) {
    // A set, so a repeated word counts once.
    std::set<std::string> out;
    for (std::string_view word : split_whitespace(text))
        if (std::string w = letters_lower(word); w.size() > 1) out.insert(std::move(w));
    return out;
}

}  // namespace

bool texts_share_words(std::string_view a, std::string_view b) {
    const std::set<std::string> wa = reduced_words(a), wb = reduced_words(b);
    // With no words left on either side there is nothing to count, so the whole reduced texts must
    // be equal.
    if (wa.empty() || wb.empty()) return letters_lower(a) == letters_lower(b);
    const size_t common = static_cast<size_t>(
        std::count_if(wa.begin(), wa.end(), [&](const std::string& w) { return wb.count(w) > 0; }));
    // At least half of the smaller set must be shared. For sets of 3 and 5 words, two in common
    // pass (4 >= 3) and one does not (2 >= 3).
    return 2 * common >= std::min(wa.size(), wb.size());
}

}  // namespace quorin
