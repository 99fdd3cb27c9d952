// The page list and the switch list as a loaded script hands them over.
#include <gtest/gtest.h>

#include "core/pagescript/page_records.h"

namespace quorin {
namespace {

// Fields this helper doesn't take keep PageInfo's own defaults, so a case built with it also
// checks that the reader left the unmentioned ones alone.
PageInfo page(std::string id, std::string option = "", std::vector<std::string> any_of = {}, uint64_t hold_ms = 0) {
    PageInfo p;
    p.id = std::move(id);
    p.option = std::move(option);
    p.any_of = std::move(any_of);
    p.hold_ms = hold_ms;
    return p;
}

// A record reads from an object or from an array. Array values go by place: id, option, any_of,
// hold_ms, end_when_dark, reread_ms, follow, content, buttons. A short array leaves the rest at
// their defaults, and a rectangle of two values, [0.5,0.25], gets 0 for the other two.
TEST(PageList, RecordsAndTheirDefaults) {
    struct Case {
        const char* text;
        std::vector<PageInfo> pages;
    } cases[] = {
        {"[]", {}},
        {R"([{"id":"wasted"}])", {page("wasted")}},
        {R"([["pause","pause_menu"]])", {page("pause", "pause_menu")}},
        {R"([{"id":"a","unknown":{"deep":[1,{"x":null}]},"hold_ms":0}] )", {page("a")}},
        {R"([{"buttons":null,"content":{"x":0.1},"follow":"menu","reread_ms":250,"end_when_dark":true,
              "hold_ms":18446744073709551615,"any_of":["x","y"],"option":"o","id":"b"}])",
         {PageInfo{"b", "o", {"x", "y"}, 18446744073709551615u, true, 250, "menu", Rect{0.1, 0, 0, 0}, std::nullopt}}},
        {R"([["c","",[],1,false,2,"",[0.5,0.25],[1,2,3,4]]])",
         {PageInfo{"c", "", {}, 1, false, 2, "", Rect{0.5, 0.25, 0, 0}, Rect{1, 2, 3, 4}}}},
    };
    for (const Case& c : cases) {
        auto got = read_page_list(c.text);
        ASSERT_TRUE(got) << c.text << ": " << got.error();
        EXPECT_EQ(*got, c.pages) << c.text;
    }
}

// Whole numbers must be written as such: 1e3 is refused although it equals 1000, and
// 18446744073709551616 is one above the largest uint64_t, which the test above accepts.
TEST(PageList, RefusedLists) {
    const char* refused[] = {
        R"([{"id":"a","id":"b"}])",                           // a key twice
        R"([{"id":"a","content":{"x":0.1,"x":0.2}}])",        // twice inside a rectangle
        R"([["a","","",0,false,0,"",null,null,"tenth"]])",    // ten values
        R"([{"hold_ms":1.5}])", R"([{"hold_ms":-1}])", R"([{"reread_ms":1e3}])",
        R"([{"hold_ms":18446744073709551616}])",
        R"([{"id":null}])", R"([{"option":5}])", R"([{"any_of":"x"}])", R"([{"any_of":[1]}])",
        R"([{"end_when_dark":1}])", R"([{"content":[1,2,3,4,5]}])", R"([{"content":"x"}])",
        R"([{"content":{"x":null}}])",
        R"(["a"])", R"([5])", R"({"id":"a"})", R"([] [])", R"([{"id":"a"},])", "",
    };
    for (const char* text : refused) EXPECT_FALSE(read_page_list(text)) << text;
    // Columns count from 1, and column 15 is the closing quote of the second "id", where the
    // repeated key has just been read.
    auto twice = read_page_list(R"([{"id":"a","id":"b"}])");
    EXPECT_EQ(twice.error(), "duplicate field `id` at line 1 column 15");
}

// Array order here is id, name, about, on, inherits, and an empty array is a record of defaults.
// The name and about take any JSON value and keep it, even a number or null.
TEST(SwitchList, RecordsAndTheirDefaults) {
    auto got = read_switch_list(R"([
        {"id":"a","name":{"fa":"نقشه","en":"Map"},"about":"One line","on":true,"inherits":"b"},
        {"id":"c","extra":[1,2]},
        ["d","Name",null,true],
        [],
        {"name":[1,{"z":2,"a":1}],"about":7}
    ])");
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 5u);
    const auto& o = *got;
    EXPECT_EQ(o[0], (OptionInfo{"a", Json{{"en", "Map"}, {"fa", "نقشه"}}, "One line", true, "b"}));
    EXPECT_EQ(o[1], (OptionInfo{"c", nullptr, nullptr, false, ""})) << "a missing on reads as off";
    EXPECT_EQ(o[2], (OptionInfo{"d", "Name", nullptr, true, ""}));
    EXPECT_EQ(o[3], OptionInfo{});
    // The script gave z before a; the order of an object's members makes no difference to the
    // comparison.
    EXPECT_EQ(o[4].name, Json::parse(R"([1,{"a":1,"z":2}])"));
    EXPECT_EQ(o[4].about, Json(7));

    // Null is fine for a name but not for inherits, and six values are one more than a switch has.
    const char* refused[] = {
        R"([{"id":"a","on":true,"on":false}])", R"([["a",null,null,true,"",6]])", R"([{"on":"yes"}])",
        R"([{"id":5}])", R"([{"inherits":null}])", R"(["a"])", R"([{"name":[[[[}])",
    };
    for (const char* text : refused) EXPECT_FALSE(read_switch_list(text)) << text;
    EXPECT_TRUE(read_switch_list(R"([{"id":"a","on":true,"on":false}])").error().starts_with("duplicate field `on`"));
}

TEST(SwitchList, TheValueOfASwitchKeepsWhatTheScriptGave) {
    OptionInfo o{"map", Json{{"fa", "نقشه"}, {"en", "Map"}}, "", true, "pause"};
    EXPECT_EQ(dump_compact(option_info_value(o)),
              R"({"about":"","id":"map","inherits":"pause","name":{"en":"Map","fa":"نقشه"},"on":true})");
    // The hold of 5 ms is set on the page but does not appear in the written list.
    EXPECT_EQ(dump_compact(page_list_json({page("p", "sw", {"a", "b"}, 5)})),
              R"([{"any_of":["a","b"],"id":"p","option":"sw"}])");
}

}  // namespace
}  // namespace quorin
