/*
 * Converts layout records to and from JSON through one set of templates driven by a key table per
 * record. A reader hands its value to read_from, which starts from a default record and lets
 * read_value and read_record call each other down the tree. A refused value is thrown as a
 * Refusal, gathers its path on the way up and becomes an error Result in read_from. Writing walks
 * the same tables through write_value, and the choice of JSON type decides the key order. The
 * public functions at the end only fix the record type.
 */
#include "core/screens/layout_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

namespace quorin {
namespace {

// One table per record: its name in errors and its JSON keys in record order.
// The readers and both writers walk these, so no record lists its keys twice.
template <class R>
struct Fields;

// The order of the calls is part of the format: it gives the positions for array input and the key
// order of the text form. A key inserted in the middle shifts every later position. The comma
// operator guarantees left-to-right calls. `Rec` is deduced as const when writing and as non-const
// when reading, so one table serves both.
template <>
struct Fields<Rect> {
    static constexpr std::string_view name = "struct Rect";
    template <class Rec, class F>
    static void each(Rec& r, F&& f) {
        f("x", r.x), f("y", r.y), f("w", r.w), f("h", r.h);
    }
};

// `icon` and `icon_rect` are the optional members here, so they alone may be null in the input; a
// null `text_rect` is refused.
template <>
struct Fields<Button> {
    static constexpr std::string_view name = "struct Button";
    template <class Rec, class F>
    static void each(Rec& r, F&& f) {
        f("en", r.en), f("ar", r.ar), f("icon", r.icon), f("icon_rect", r.icon_rect), f("text_rect", r.text_rect),
            f("more_icons", r.more_icons), f("fg", r.fg), f("beside", r.beside), f("outline", r.outline);
    }
};

// `signature` is left out on purpose, which keeps it out of both directions. Listing it would not
// compile either, since its uint8_t elements have no branch in read_value or write_value.
template <>
struct Fields<Label> {
    static constexpr std::string_view name = "struct Label";
    template <class Rec, class F>
    static void each(Rec& r, F&& f) {
        f("en", r.en), f("ar", r.ar), f("rect", r.rect), f("bg", r.bg), f("fg", r.fg), f("selected", r.selected);
    }
};

template <>
struct Fields<PlayerInfo> {
    static constexpr std::string_view name = "struct PlayerInfo";
    template <class Rec, class F>
    static void each(Rec& r, F&& f) {
        f("en", r.en), f("ar", r.ar), f("rect", r.rect), f("line_h", r.line_h), f("pitch", r.pitch);
    }
};

template <>
struct Fields<CardLine> {
    static constexpr std::string_view name = "struct CardLine";
    template <class Rec, class F>
    static void each(Rec& r, F&& f) {
        f("en", r.en), f("ar", r.ar), f("icon", r.icon), f("h", r.h), f("caps", r.caps);
    }
};

template <>
struct Fields<CardRow> {
    static constexpr std::string_view name = "struct CardRow";
    template <class Rec, class F>
    static void each(Rec& r, F&& f) {
        f("en", r.en), f("ar", r.ar), f("value_en", r.value_en), f("value_ar", r.value_ar),
            f("value_fg", r.value_fg), f("value_icons", r.value_icons);
    }
};

// `sub` and `rows` hold records themselves; read_value and write_value reach their tables through
// the vector branch, so nothing about them is repeated here.
template <>
struct Fields<Card> {
    static constexpr std::string_view name = "struct Card";
    template <class Rec, class F>
    static void each(Rec& r, F&& f) {
        f("rect", r.rect), f("bg", r.bg), f("border", r.border), f("border_h", r.border_h), f("pic", r.pic),
            f("title_en", r.title_en), f("title_ar", r.title_ar), f("title_fixed", r.title_fixed),
            f("title_h", r.title_h), f("text_en", r.text_en), f("text_ar", r.text_ar), f("text_h", r.text_h),
            f("twin", r.twin), f("head_bg", r.head_bg), f("head_en", r.head_en), f("head_ar", r.head_ar),
            f("head_h", r.head_h), f("sub", r.sub), f("rows", r.rows), f("rows_h", r.rows_h);
    }
};

// The key "private" differs from the member `private_` because the former is a C++ keyword.
// `signature` is absent here as well.
template <>
struct Fields<MenuText> {
    static constexpr std::string_view name = "struct MenuText";
    template <class Rec, class F>
    static void each(Rec& r, F&& f) {
        f("en", r.en), f("ar", r.ar), f("rect", r.rect), f("bg", r.bg), f("fg", r.fg), f("line_h", r.line_h),
            f("item", r.item), f("right", r.right), f("lines", r.lines), f("heading", r.heading),
            f("missed", r.missed), f("align", r.align), f("font", r.font), f("size", r.size), f("weight", r.weight),
            f("shadow", r.shadow), f("outline", r.outline), f("wrap", r.wrap), f("fixed", r.fixed),
            f("private", r.private_), f("icons", r.icons);
    }
};

// The root record, with 17 keys. Its two region signatures are not listed, so a layout that was
// just read has them empty until they are taken from a frame.
template <>
struct Fields<ScreenLayout> {
    static constexpr std::string_view name = "struct ScreenLayout";
    template <class Rec, class F>
    static void each(Rec& r, F&& f) {
        f("id", r.id), f("title", r.title), f("title_color", r.title_color), f("title_en", r.title_en),
            f("title_ar", r.title_ar), f("reason", r.reason), f("reason_line_h", r.reason_line_h),
            f("reason_en", r.reason_en), f("buttons", r.buttons), f("buttons_row", r.buttons_row),
            f("labels", r.labels), f("player", r.player), f("menu", r.menu), f("cards", r.cards),
            f("follow", r.follow), f("content_rect", r.content_rect), f("buttons_rect", r.buttons_rect);
    }
};

// True only for types with a Fields specialisation. The primary template is declared but never
// defined, so naming a member of it fails the requirement and gives false instead of a compile
// error.
template <class T>
inline constexpr bool is_record = requires { Fields<T>::name; };

// These two traits let read_value and write_value recognise containers by type and recurse into
// their elements.
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Counts the keys by walking the table over a default record, so the limit for array input follows
// the table by itself. The function-local static does this once per record type, and its
// initialisation is thread-safe.
template <class R>
size_t field_count() {
    static const size_t n = [] {
        size_t count = 0;
        R probe{};
        Fields<R>::each(probe, [&](std::string_view, auto&) { ++count; });
        return count;
    }();
    return n;
}

// ---- Reading ----

// Thrown inside a reading; `where` grows outwards as it passes each level.
struct Refusal {
    // What was found and what was expected; set once, at the throw.
    std::string message;
    // Empty while the refused value is the one being read itself. For a bad x in the third button
    // it becomes "x", then "text_rect.x", "[2].text_rect.x" and at last "buttons[2].text_rect.x".
    std::string where;
};

// Names the found value for an error message. Unsigned and signed integers are fetched separately
// because a large unsigned value does not fit int64_t.
std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + format_double(v.get<double>()) + "`";
        case Json::value_t::string: return "string " + json_string(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        default: return "map";
    }
}

// "buttons" + "[2].text_rect", "title" + "x" -> "title.x".
std::string join_where(std::string_view outer, const std::string& inner) {
    // An empty inner path means the refusal happened at this very level, so no separator is added.
    if (inner.empty()) return std::string(outer);
    return std::string(outer) + (inner[0] == '[' ? "" : ".") + inner;
}

[[noreturn]] void refuse_type(const Json& v, std::string_view expected) {
    throw Refusal{"invalid type: " + describe(v) + ", expected " + std::string(expected), {}};
}

// Declared ahead because read_record and read_value call each other.
template <class T>
void read_value(Json& v, T& out);

// Members that the input does not mention are not touched, so `out` must arrive freshly made for
// the defaults to hold. read_from, the optional branch and the vector branch each see to that.
template <class R>
void read_record(Json& v, R& out) {
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& key = it.key();
            Json& member = it.value();
            bool found = false;
            Fields<R>::each(out, [&](std::string_view name, auto& field) {
                // The table walk cannot be stopped early; once the key is found, the remaining
                // calls return at once.
                if (found || name != key) return;
                found = true;
                try {
                    read_value(member, field);
                } catch (Refusal& r) {
                    // `r` is caught by reference and `throw;` passes the same object on, so the
                    // longer path reaches the next level up.
                    r.where = join_where(key, r.where);
                    throw;
                }
            });
        }
    } else if (v.is_array()) {
        // Five elements for a Rect are refused as too long for its 4; two elements set x and y and
        // leave w and h at 0.
        const size_t n = field_count<R>();
        if (v.size() > n)
            throw Refusal{"invalid length " + std::to_string(v.size()) + ", expected " + std::string(Fields<R>::name) +
                              " with " + std::to_string(n) + " elements",
                          {}};
        size_t i = 0;
        Fields<R>::each(out, [&](std::string_view name, auto& field) {
            if (i < v.size()) {
                try {
                    read_value(v[i], field);
                } catch (Refusal& r) {
                    // The path uses the key's name even for array input, so an error reads the
                    // same for both forms.
                    r.where = join_where(name, r.where);
                    throw;
                }
            }
            // Counts keys past the end of a short array too, since the walk always covers the
            // whole table.
            ++i;
        });
    } else {
        refuse_type(v, Fields<R>::name);
    }
}

// Picks the rule by the member's C++ type. There is no conversion between kinds: the string "1" is
// not a number and 0 is not a boolean.
template <class T>
void read_value(Json& v, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) refuse_type(v, "a string");
        // Moves the text out, leaving the JSON value spent. The type check comes before it, so
        // describe still sees the value whole when it is refused.
        out = std::move(v.get_ref<std::string&>());
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) refuse_type(v, "a boolean");
        out = v.get<bool>();
    } else if constexpr (std::is_same_v<T, double>) {
        // Integers are accepted too: 1 reads as 1.0.
        if (!v.is_number()) refuse_type(v, "f64");
        out = v.get<double>();
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        // Only a number written without fraction or exponent; "-0" reads as 0.
        if (!v.is_number_integer()) refuse_type(v, "u32");
        // Unsigned values pass up to 4294967295, and 4294967296 is refused. A value stored as
        // signed passes only when it is 0, so -1 is refused.
        const bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()
                                                 : v.get<int64_t>() == 0;
        if (!fits) throw Refusal{"invalid value: " + describe(v) + ", expected u32", {}};
        out = v.is_number_unsigned() ? static_cast<uint32_t>(v.get<uint64_t>()) : 0;
    } else if constexpr (IsOptional<T>::value) {
        if (v.is_null()) {
            out.reset();
        } else {
            // The member is created first so that a record inside it starts from its defaults.
            out.emplace();
            read_value(v, *out);
        }
    } else if constexpr (IsVector<T>::value) {
        if (!v.is_array()) refuse_type(v, "a sequence");
        out.clear();
        out.reserve(v.size());  // bounded by the elements present
        for (size_t i = 0; i < v.size(); ++i) {
            try {
                // The element is added before it is read. If reading it is refused, the
                // half-filled list goes no further, because read_from drops the whole result.
                read_value(v[i], out.emplace_back());
            } catch (Refusal& r) {
                r.where = join_where("[" + std::to_string(i) + "]", r.where);
                throw;
            }
        }
    } else {
        // A member type with neither a branch above nor a table stops the build here.
        static_assert(is_record<T>);
        read_record(v, out);
    }
}

// The only place that catches a Refusal for good. Records filled before the refusal are discarded
// with `out`, so a caller gets a complete value or an error. The " at" part is left off when the
// outermost value itself was refused.
template <class T>
Result<T> read_from(Json value) {
    T out{};
    try {
        read_value(value, out);
    } catch (Refusal& r) {
        return make_error(r.where.empty() ? r.message : r.message + " at `" + r.where + "`");
    }
    return out;
}

// ---- Writing ----

template <class J, class T>
J write_value(const T& v) {
    if constexpr (std::is_same_v<T, double>) {
        // JSON has no form for NaN or infinity. The null written instead is not accepted back for
        // a plain double, only for optional members.
        return std::isfinite(v) ? J(v) : J(nullptr);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        // Widened so that the number is stored as unsigned, the kind read_value accepts over the
        // full uint32_t range.
        return J(static_cast<uint64_t>(v));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
        return J(v);
    } else if constexpr (IsOptional<T>::value) {
        // An absent member still yields a value, so its key is written with null instead of being
        // dropped.
        return v ? write_value<J>(*v) : J(nullptr);
    } else if constexpr (IsVector<T>::value) {
        J out = J::array();
        for (const auto& e : v) out.push_back(write_value<J>(e));
        return out;
    } else {
        static_assert(is_record<T>);
        J out = J::object();
        Fields<T>::each(v, [&](std::string_view key, const auto& field) {
            // Keys are added in table order. OrderedJson keeps that order, while Json sorts them.
            out.emplace(std::string(key), write_value<J>(field));
        });
        return out;
    }
}

// Builds the whole ordered tree first and then appends its text; what `out` already holds stays in
// front.
template <class T>
void write_text(const T& v, std::string& out) {
    out += dump_pretty(write_value<OrderedJson>(v));
}

}  // namespace

// The readers take their argument by value and move it on, because read_value empties the strings
// it reads. A caller that still needs its JSON passes a copy.
Result<ScreenLayout> screen_layout_from_value(Json value) { return read_from<ScreenLayout>(std::move(value)); }
Result<Rect> rect_from_value(Json value) { return read_from<Rect>(std::move(value)); }
Result<Button> button_from_value(Json value) { return read_from<Button>(std::move(value)); }
Result<Label> label_from_value(Json value) { return read_from<Label>(std::move(value)); }
Result<PlayerInfo> player_info_from_value(Json value) { return read_from<PlayerInfo>(std::move(value)); }
Result<Card> card_from_value(Json value) { return read_from<Card>(std::move(value)); }
Result<CardLine> card_line_from_value(Json value) { return read_from<CardLine>(std::move(value)); }
Result<CardRow> card_row_from_value(Json value) { return read_from<CardRow>(std::move(value)); }
Result<MenuText> menu_text_from_value(Json value) { return read_from<MenuText>(std::move(value)); }
// The list readers expect an array at the top, so an error path starts with the index, as in
// "[1].text_rect.x". An empty array gives an empty list.
Result<std::vector<Button>> button_list_from_value(Json value) {
    return read_from<std::vector<Button>>(std::move(value));
}
Result<std::vector<Label>> label_list_from_value(Json value) {
    return read_from<std::vector<Label>>(std::move(value));
}
Result<std::vector<Card>> card_list_from_value(Json value) { return read_from<std::vector<Card>>(std::move(value)); }
Result<std::vector<CardLine>> card_line_list_from_value(Json value) {
    return read_from<std::vector<CardLine>>(std::move(value));
}
Result<std::vector<CardRow>> card_row_list_from_value(Json value) {
    return read_from<std::vector<CardRow>>(std::move(value));
}
Result<std::vector<MenuText>> menu_text_list_from_value(Json value) {
    return read_from<std::vector<MenuText>>(std::move(value));
}

// The value forms use Json, so keys come out sorted, not in table order.
Json screen_layout_to_value(const ScreenLayout& layout) { return write_value<Json>(layout); }
Json rect_to_value(const Rect& rect) { return write_value<Json>(rect); }
Json button_to_value(const Button& button) { return write_value<Json>(button); }
Json label_to_value(const Label& label) { return write_value<Json>(label); }
Json player_info_to_value(const PlayerInfo& player) { return write_value<Json>(player); }
Json card_to_value(const Card& card) { return write_value<Json>(card); }
Json card_line_to_value(const CardLine& line) { return write_value<Json>(line); }
Json card_row_to_value(const CardRow& row) { return write_value<Json>(row); }
Json menu_text_to_value(const MenuText& text) { return write_value<Json>(text); }

// The text forms go through OrderedJson and therefore follow the tables; reordering a table
// changes this output.
void write_screen_layout_json(const ScreenLayout& layout, std::string& out) { write_text(layout, out); }
void write_rect_json(const Rect& rect, std::string& out) { write_text(rect, out); }
void write_button_json(const Button& button, std::string& out) { write_text(button, out); }
void write_label_json(const Label& label, std::string& out) { write_text(label, out); }
void write_player_info_json(const PlayerInfo& player, std::string& out) { write_text(player, out); }
void write_card_json(const Card& card, std::string& out) { write_text(card, out); }
void write_card_line_json(const CardLine& line, std::string& out) { write_text(line, out); }
void write_card_row_json(const CardRow& row, std::string& out) { write_text(row, out); }
void write_menu_text_json(const MenuText& text, std::string& out) { write_text(text, out); }

}  // namespace quorin
