/*
 * Turns the JSON texts of the two declared lists into C++ records, and such records back into
 * JSON. The Record specialisations tie each key to a member, TextKind<Json> lets a member hold
 * free-form JSON, and read_list runs the reader over a whole text and hands a failure back as an
 * error. The two public readers are read_list for their own record type.
 */
#include "core/pagescript/page_records.h"

#include "core/config/text_reader.h"
#include "core/pagescript/script_json.h"

namespace quorin {

namespace fields {

template <>
struct Record<Rect> {
    static constexpr std::string_view name = "Rect";
    using Fields = List<Field<"x", &Rect::x>, Field<"y", &Rect::y>, Field<"w", &Rect::w>, Field<"h", &Rect::h>>;
    static Rect left_out() { return Rect{}; }
};

template <>
struct Record<PageInfo> {
    static constexpr std::string_view name = "PageInfo";
    using Fields = List<Field<"id", &PageInfo::id>, Field<"option", &PageInfo::option>,
                        Field<"any_of", &PageInfo::any_of>, Field<"hold_ms", &PageInfo::hold_ms>,
                        Field<"end_when_dark", &PageInfo::end_when_dark>, Field<"reread_ms", &PageInfo::reread_ms>,
                        Field<"follow", &PageInfo::follow>, Field<"content", &PageInfo::content>,
                        Field<"buttons", &PageInfo::buttons>>;
    static PageInfo left_out() { return PageInfo{}; }
};

template <>
struct Record<OptionInfo> {
    static constexpr std::string_view name = "OptionInfo";
    using Fields = List<Field<"id", &OptionInfo::id>, Field<"name", &OptionInfo::name>,
                        Field<"about", &OptionInfo::about>, Field<"on", &OptionInfo::on>,
                        Field<"inherits", &OptionInfo::inherits>>;
    static OptionInfo left_out() { return OptionInfo{}; }
};

}  // namespace fields

namespace text_reader {

// Any JSON value, kept as it is.
template <>
struct TextKind<Json> {
    static void read(JsonTextReader& r, Json& out) {
        r.next("a value");
        // skip_value only finds where the value ends; the slice from start to that point is then
        // parsed on its own. In `{"a":1},"on"` the slice is `{"a":1}`.
        const size_t start = r.position();
        r.skip_value();
        std::optional<Json> v = parse_script_json(r.text().substr(start, r.position() - start));
        // fail_after must not return, since the next line dereferences v without a test.
        if (!v) r.fail_after(ReadErrorKind::Syntax, "a value that does not read as JSON");
        out = std::move(*v);
    }
};

}  // namespace text_reader

namespace {

template <class R>
Result<std::vector<R>> read_list(std::string_view text) {
    JsonTextReader r(text);
    ReadResult<std::vector<R>> list = text_reader::catching<std::vector<R>>([&] {
        std::vector<R> out;
        text_reader::TextKind<std::vector<R>>::read(r, out);
        // White space after the array is passed over, then the text has to end: `[] ` reads as an
        // empty list, `[] 1` fails.
        r.skip_ws();
        if (!r.at_end()) r.fail(ReadErrorKind::TrailingElement, "trailing characters");
        return out;
    });
    if (!list) return make_error(list.error().text());
    return std::move(list).value();
}

}  // namespace

Result<std::vector<PageInfo>> read_page_list(std::string_view text) { return read_list<PageInfo>(text); }
Result<std::vector<OptionInfo>> read_switch_list(std::string_view text) { return read_list<OptionInfo>(text); }

// name and about go out as the Json they were read as, so one the list left out shows as null and
// not as a missing key.
Json option_info_value(const OptionInfo& o) {
    return Json{{"id", o.id}, {"name", o.name}, {"about", o.about}, {"on", o.on}, {"inherits", o.inherits}};
}

Json page_list_json(const std::vector<PageInfo>& pages) {
    // Starts as an array so that an empty page list gives `[]` and not null.
    Json out = Json::array();
    for (const PageInfo& p : pages) out.push_back(Json{{"id", p.id}, {"option", p.option}, {"any_of", p.any_of}});
    return out;
}

}  // namespace quorin
