/*
 * Reads a screen layout from a JSON value into a typed record and writes it back. The reader fills
 * the typed fields from the known keys, then moves the whole source value into rest; the writer
 * starts from a copy of rest and sets the texts and rectangles over it. Buttons, labels, menu,
 * cards and player are written as rest holds them, so a change to those typed lists does not reach
 * the output. Wrong kinds throw inside the helpers and come out as an error result.
 */
#include "core/pagescript/interim_layout.h"

#include <stdexcept>

#include "core/base/unicode.h"

namespace quorin {
namespace {

// Carries the message that screen_layout_from_value returns as its error.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Builds texts such as "invalid type: number, expected a string".
[[noreturn]] void refuse(const Json& v, const char* expected) {
    throw Refused(std::string("invalid type: ") + v.type_name() + ", expected " + expected);
}

std::string text_of(const Json& v) {
    if (!v.is_string()) refuse(v, "a string");
    return v.get<std::string>();
}

// Takes [x, y, w, h] or an object with those keys. Parts not given stay 0, so [10,20] has no width
// or height, and other keys are ignored; a null part refuses.
Rect rect_of(const Json& v) {
    Rect r;
    double* parts[] = {&r.x, &r.y, &r.w, &r.h};
    auto number = [](const Json& n) {
        if (!n.is_number()) refuse(n, "f64");
        return n.get<double>();
    };
    if (v.is_array()) {
        // Keeps the index below within the four entries of parts.
        if (v.size() > 4) throw Refused("invalid length " + std::to_string(v.size()) + ", expected struct Rect");
        for (size_t i = 0; i < v.size(); ++i) *parts[i] = number(v[i]);
    } else if (v.is_object()) {
        const char* keys[] = {"x", "y", "w", "h"};
        for (int i = 0; i < 4; ++i)
            if (auto it = v.find(keys[i]); it != v.end()) *parts[i] = number(*it);
    } else {
        refuse(v, "struct Rect");
    }
    return r;
}

// Null means no rectangle, while an empty object or list gives one of all zeros.
std::optional<Rect> optional_rect(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return rect_of(v);
}

// Returns its argument by reference, so the value must outlive the loop that walks it.
const Json& list_of(const Json& v) {
    if (!v.is_array()) refuse(v, "a sequence");
    return v;
}

// Writes the keys that rect_of reads, so a rectangle survives the round trip.
Json rect_value(const Rect& r) { return Json{{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}}; }
Json optional_rect_value(const std::optional<Rect>& r) { return r ? rect_value(*r) : Json(nullptr); }

bool blank(const std::string& s) { return trim(s).empty(); }

}  // namespace

Result<ScreenLayout> screen_layout_from_value(Json value) {
    if (!value.is_object()) return make_error(std::string("invalid type: ") + value.type_name() +
                                              ", expected struct ScreenLayout");
    try {
        ScreenLayout l;
        // Keys that do not occur leave their fields at the defaults; none is required.
        for (auto& [key, v] : value.items()) {
            if (key == "id") l.id = text_of(v);
            else if (key == "title") l.title = rect_of(v);
            else if (key == "title_en") l.title_en = text_of(v);
            else if (key == "title_ar") l.title_ar = text_of(v);
            else if (key == "reason_en") l.reason_en = text_of(v);
            else if (key == "follow") l.follow = text_of(v);
            else if (key == "content_rect") l.content_rect = optional_rect(v);
            else if (key == "buttons_rect") l.buttons_rect = optional_rect(v);
            else if (key == "buttons") {
                // An element without "en" still adds an empty entry, so indices match the source
                // list. contains() has to come first, as [] on a const Json needs the key to
                // exist.
                for (const Json& b : list_of(v)) l.buttons.push_back({b.is_object() && b.contains("en") ? text_of(b["en"]) : ""});
            } else if (key == "labels") {
                for (const Json& b : list_of(v)) l.labels.push_back({b.is_object() && b.contains("en") ? text_of(b["en"]) : ""});
            } else if (key == "menu") {
                for (const Json& m : list_of(v)) {
                    // A "private" that is missing or not a boolean counts as false and does not
                    // refuse. The is_object test guards the iterator comparison.
                    auto p = m.is_object() ? m.find("private") : m.end();
                    l.menu.push_back({m.is_object() && p != m.end() && p->is_boolean() && p->get<bool>()});
                }
            } else if (key == "cards") {
                for (const Json& c : list_of(v)) {
                    Card card;
                    if (c.is_object()) {
                        if (c.contains("title_en")) card.title_en = text_of(c["title_en"]);
                        if (c.contains("text_en")) card.text_en = text_of(c["text_en"]);
                        if (c.contains("head_en")) card.head_en = text_of(c["head_en"]);
                        // Just the number of rows is kept here; their content stays in rest.
                        if (c.contains("rows")) card.rows = list_of(c["rows"]).size();
                    }
                    l.cards.push_back(std::move(card));
                }
            } else if (key == "player") {
                // Null leaves player absent; another value makes it present, with no lines when it
                // has no "en".
                if (!v.is_null()) {
                    PlayerInfo p;
                    if (v.is_object() && v.contains("en"))
                        for (const Json& line : list_of(v["en"])) p.en.push_back(text_of(line));
                    l.player = std::move(p);
                }
            } else {
                continue;
            }
        }
        // Moved after the loop, because key and v refer into value until then.
        l.rest = std::move(value);
        return l;
    } catch (const Refused& e) {
        return make_error(e.what());
    } catch (const Json::exception& e) {
        return make_error(e.what());
    }
}

Json screen_layout_to_value(const ScreenLayout& l) {
    // A rest that is no object is replaced by an empty one, so the member writes below work.
    Json v = l.rest.is_object() ? l.rest : Json::object();
    v["id"] = l.id;
    v["title"] = rect_value(l.title);
    v["title_en"] = l.title_en;
    v["title_ar"] = l.title_ar;
    v["reason_en"] = l.reason_en;
    v["follow"] = l.follow;
    v["content_rect"] = optional_rect_value(l.content_rect);
    v["buttons_rect"] = optional_rect_value(l.buttons_rect);
    // Lists already in rest stay as read; missing ones become [], so the four keys are present in
    // the output.
    for (const char* list : {"buttons", "labels", "menu", "cards"})
        if (!v.contains(list)) v[list] = Json::array();
    if (!v.contains("player")) v["player"] = nullptr;
    return v;
}

void sanitise_layout(ScreenLayout&) {}

// True for an empty list too. One row is enough to count as text, even when the card's three texts
// are blank.
bool layout_has_no_text(const std::vector<Card>& cards) {
    for (const Card& c : cards)
        if (!blank(c.title_en) || !blank(c.text_en) || !blank(c.head_en) || c.rows > 0) return false;
    return true;
}

void attach_region_signatures(RgbaView, ScreenLayout&) {}

Json layout_regions_still_same(RgbaView, const ScreenLayout& l) {
    // One flag for each label and menu entry, in list order: two labels give [true,true], none
    // gives [].
    return Json{{"buttons", true},
                {"labels", Json(std::vector<bool>(l.labels.size(), true))},
                {"menu", Json(std::vector<bool>(l.menu.size(), true))}};
}

}  // namespace quorin
