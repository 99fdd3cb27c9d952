// The layout records read from page-script answers and written for the pages
// (value form) and the page reader tool (text form).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include "core/screens/layout_json.h"
#include "tests/screens/layout_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// The text is parsed before the layout reader sees it, so even the refused samples below must be
// valid JSON for the refusal to come from the reader.
Result<ScreenLayout> read(std::string_view text) { return screen_layout_from_value(Json::parse(text)); }

std::string text_form(const ScreenLayout& l) {
    std::string out;
    write_screen_layout_json(l, out);
    return out;
}

// There are two overloads because the two JSON types order keys differently: OrderedJson keeps
// them as written, while Json sorts them. To check the order in a text it has to be parsed as
// OrderedJson, since Json would hide a wrong order.
std::vector<std::string> keys_in_order(const OrderedJson& v) {
    std::vector<std::string> out;
    for (auto it = v.begin(); it != v.end(); ++it) out.push_back(it.key());
    return out;
}

std::vector<std::string> keys_in_order(const Json& v) {
    std::vector<std::string> out;
    for (auto it = v.begin(); it != v.end(); ++it) out.push_back(it.key());
    return out;
}

TEST(LayoutReading, EmptyObjectIsTheDefaultLayout) {
    auto l = read("{}");
    ASSERT_TRUE(l) << l.error();
    EXPECT_EQ(*l, ScreenLayout{});
    // These checks do not depend on what the default layout happens to hold: they state outright
    // that missing optional members stay absent and that the title is a zero rectangle.
    EXPECT_FALSE(l->reason || l->buttons_row || l->player || l->content_rect || l->buttons_rect);
    EXPECT_EQ(l->title, Rect{});
}

// Layouts that read, each with what it must give.
TEST(LayoutReading, AcceptedForms) {
    struct Case {
        const char* name;
        const char* json;
        // Runs after the read has succeeded, so a check may use the layout directly; it still has
        // to make sure that a list has items before indexing into it.
        std::function<void(const ScreenLayout&)> check;
    };
    const std::vector<Case> cases = {
        {"rect array of three leaves h 0", R"({"title":[0.1,0.2,0.3]})",
         [](const ScreenLayout& l) { EXPECT_EQ(l.title, (Rect{0.1, 0.2, 0.3, 0})); }},
        {"null optional is absent", R"({"reason":null,"player":null,"buttons_row":null})",
         [](const ScreenLayout& l) { EXPECT_FALSE(l.reason || l.player || l.buttons_row); }},
        {"whole number as double", R"({"reason_line_h":1})",
         [](const ScreenLayout& l) { EXPECT_EQ(l.reason_line_h, 1.0); }},
        {"exponent and negative doubles", R"({"reason_line_h":-2.5e-3,"title":{"x":1E2}})",
         [](const ScreenLayout& l) {
             // A double accepts every JSON number form: -2.5e-3 reads as -0.0025 and 1E2 as 100.
             // The title gives x alone, and its other parts stay 0.
             EXPECT_EQ(l.reason_line_h, -0.0025);
             EXPECT_EQ(l.title.x, 100.0);
         }},
        {"unknown keys skipped unread, whatever they hold",
         R"({"labels":[{"en":"Map","px":{"deep":[[null]]},"rect":{"x":0.5,"extra":"?"}}],"zz":null})",
         [](const ScreenLayout& l) {
             // The unknown "px" holds nested arrays with a null, and the rectangle has an "extra"
             // text. Neither is looked at, so scripts may add keys of their own at any depth.
             ASSERT_EQ(l.labels.size(), 1u);
             EXPECT_EQ(l.labels[0], (Label{.en = "Map", .rect = {0.5, 0, 0, 0}}));
         }},
        {"keys are case-sensitive", R"({"Title_en":"Wasted","TITLE_EN":"x"})",
         [](const ScreenLayout& l) { EXPECT_EQ(l.title_en, ""); }},
        {"button array of three", R"({"buttons":[["Back","بازگشت","CIRCLE"]]})",
         [](const ScreenLayout& l) {
             // Records may also be written as arrays, filled by position: text, second text, icon.
             // Positions missing at the end keep their defaults, so the order of the members is
             // part of the format.
             ASSERT_EQ(l.buttons.size(), 1u);
             EXPECT_EQ(l.buttons[0], (Button{.en = "Back", .ar = "بازگشت", .icon = "CIRCLE"}));
         }},
        {"icon_rect without icon", R"({"buttons":[{"icon_rect":[0.1,0.1,0.02,0.02]}]})",
         [](const ScreenLayout& l) {
             // The icon and its rectangle are read separately; a rectangle without an icon is not
             // refused.
             EXPECT_FALSE(l.buttons[0].icon);
             EXPECT_EQ(l.buttons[0].icon_rect, (Rect{0.1, 0.1, 0.02, 0.02}));
         }},
        {"menu text as array of three", R"({"menu":[["Map","نقشه",[0.1,0.2,0.3,0.04]]]})",
         [](const ScreenLayout& l) {
             ASSERT_EQ(l.menu.size(), 1u);
             EXPECT_EQ(l.menu[0], (MenuText{.en = "Map", .ar = "نقشه", .rect = {0.1, 0.2, 0.3, 0.04}}));
         }},
        {"menu text from an empty object", R"({"menu":[{}]})",
         [](const ScreenLayout& l) { EXPECT_EQ(l.menu, std::vector<MenuText>(1)); }},
        {"largest u32", R"({"menu":[{"lines":4294967295,"weight":0,"missed":7}]})",
         [](const ScreenLayout& l) {
             // 4294967295 is 2^32 - 1, the largest value the field can hold. The refused forms
             // below try the next number up.
             EXPECT_EQ(l.menu[0].lines, 4294967295u);
             EXPECT_EQ(l.menu[0].missed, 7u);
         }},
        {"line_h whole number", R"({"menu":[{"line_h":1}]})",
         [](const ScreenLayout& l) { EXPECT_EQ(l.menu[0].line_h, 1.0); }},
        {"private key", R"({"menu":[{"private":true}]})",
         [](const ScreenLayout& l) { EXPECT_TRUE(l.menu[0].private_); }},
        {"card array of twenty", R"({"cards":[[[0,0,1,1],"#000","#ff0000",0.01,"","Name","",false,0,"text","",0,true,
              "","Head","",0,[["line"]],[["Rank","","5"]],0.02]]})",
         [](const ScreenLayout& l) {
             // All twenty positions are given, and nested records may be arrays too:
             // ["Rank","","5"] fills the row's en, ar and value_en. Inserting a member in the
             // middle of a record would shift every later position in such answers.
             ASSERT_EQ(l.cards.size(), 1u);
             const Card& c = l.cards[0];
             EXPECT_EQ(c.rect, (Rect{0, 0, 1, 1}));
             EXPECT_EQ(c.border, "#ff0000");
             EXPECT_TRUE(c.twin);
             EXPECT_EQ(c.sub, (std::vector<CardLine>{{.en = "line"}}));
             EXPECT_EQ(c.rows, (std::vector<CardRow>{{.en = "Rank", .value_en = "5"}}));
             EXPECT_EQ(c.rows_h, 0.02);
         }},
        {"player and lists", R"({"player":{"en":["JASON","DAY 3"],"ar":[],"line_h":0.02}})",
         [](const ScreenLayout& l) {
             // The player is optional, so it must be known to be present before it is
             // dereferenced. Its missing rectangle and pitch do not cause a refusal.
             ASSERT_TRUE(l.player);
             EXPECT_EQ(l.player->en, (std::vector<std::string>{"JASON", "DAY 3"}));
             EXPECT_EQ(l.player->line_h, 0.02);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = read(c.json);
        // A failed ASSERT leaves the whole test, so the cases after it do not run; without it, a
        // failed read would be dereferenced on the next line.
        ASSERT_TRUE(l) << l.error();
        c.check(*l);
    }
}

// Each of these refuses the whole layout; the error names what was expected.
TEST(LayoutReading, RefusedForms) {
    struct Case {
        const char* json;
        // A part of the message, not all of it. Many cases name the path of the bad value, which
        // is how a script's author finds it among many items.
        const char* in_error;
    };
    // Some rules show up only by comparing cases. Null is refused for a plain member, though it
    // means absent for an optional one. Whole-number fields refuse 1e2, because it parses as a
    // floating number, while doubles accept integers. An empty array is a valid record: in the
    // sample with "menu":[[]] the error comes from the card after it. An array may be too short
    // but not too long, as with 22 values for the 21 of a menu text.
    const std::vector<Case> cases = {
        {R"([1,2])", "expected a string at `id`"},  // the array form, by position
        {R"("layout")", "expected struct ScreenLayout"},
        {R"({"title":[1,2,3,4,5]})", "invalid length 5, expected struct Rect with 4 elements"},
        {R"({"title":null})", "invalid type: null, expected struct Rect at `title`"},
        {R"({"buttons":null})", "invalid type: null"},
        {R"({"buttons":[{"en":null}]})", "at `buttons[0].en`"},
        {R"({"reason_line_h":null})", "null, expected f64"},
        {R"({"reason_line_h":"1"})", "string \"1\", expected f64"},
        {R"({"buttons":[{"beside":1}]})", "integer `1`, expected a boolean"},
        {R"({"title":{"x":true}})", "expected f64 at `title.x`"},
        {R"({"buttons":[{},{},{"text_rect":"r"}, {}]})", "at `buttons[2].text_rect`"},
        {R"({"labels":{}})", "expected a sequence"},
        {R"({"menu":[[0,1]]})", "at `menu[0].en`"},
        {R"({"menu":[[]],"cards":[{"rect":null}]})", "at `cards[0].rect`"},
        {R"({"menu":[["","",[0,0,0,0],"","",0,false,false,0,false,0,"","",0,0,false,"","",false,false,[],1]]})",
         "invalid length 22, expected struct MenuText with 21 elements"},
        {R"({"menu":[{"lines":1.5}]})", "floating point `1.5`, expected u32"},
        {R"({"menu":[{"lines":1e2}]})", "expected u32"},
        {R"({"menu":[{"lines":-1}]})", "invalid value: integer `-1`, expected u32"},
        {R"({"menu":[{"weight":4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"menu":[{"missed":"2"}]})", "expected u32"},
        {R"({"menu":[{"rect":null}]})", "at `menu[0].rect`"},
        {R"({"menu":[{"icons":null}]})", "at `menu[0].icons`"},
        {R"({"menu":[{"icons":["ok",3]}]})", "at `menu[0].icons[1]`"},
        {R"({"cards":[{"sub":null}]})", "at `cards[0].sub`"},
        {R"({"cards":[{"rows":null}]})", "at `cards[0].rows`"},
        {R"({"cards":[{"title_en":null}]})", "at `cards[0].title_en`"},
        {R"({"cards":[{"rows":[{"value_icons":null}]}]})", "at `cards[0].rows[0].value_icons`"},
        {R"({"cards":[{"sub":[{"caps":"yes"}]}]})", "at `cards[0].sub[0].caps`"},
        {R"({"cards":[{"sub":[[1]]}]})", "at `cards[0].sub[0].en`"},
        {R"({"cards":[{"sub":[7]}]})", "expected struct CardLine"},
        {R"({"cards":[{"rows":[true]}]})", "expected struct CardRow"},
        {R"({"cards":[null]})", "expected struct Card at `cards[0]`"},
        {R"({"menu":[null]})", "expected struct MenuText"},
        {R"({"labels":[[]],"player":{"en":null}})", "at `player.en`"},
        {R"({"player":4})", "expected struct PlayerInfo"},
        {R"({"labels":["Map"]})", "expected struct Label"},
        {R"({"buttons":[0]})", "expected struct Button"},
        {R"({"buttons":[{"more_icons":[null]}]})", "at `buttons[0].more_icons[0]`"},
        {R"({"buttons":[{"icon":5}]})", "at `buttons[0].icon`"},
    };
    for (const Case& c : cases) {
        auto l = read(c.json);
        // The error may be read only when there is no value, so a form that is wrongly accepted
        // has to stop the test here.
        ASSERT_FALSE(l) << c.json;
        EXPECT_NE(l.error().find(c.in_error), std::string::npos) << c.json << " → " << l.error();
    }
}

// The readers for single records and lists can be called on their own and must refuse the same
// things. A rectangle reader given null fails, because null stands for absent only where the
// member holding the rectangle is optional.
TEST(LayoutReading, NestedReadersShareTheRules) {
    EXPECT_EQ(*rect_from_value(Json::array({1, 2})), (Rect{1, 2, 0, 0}));
    EXPECT_FALSE(rect_from_value(Json(nullptr)));
    EXPECT_EQ(card_line_list_from_value(Json::array({Json::object()}))->size(), 1u);
    EXPECT_FALSE(card_row_list_from_value(Json::object()));
    EXPECT_EQ(menu_text_list_from_value(Json::array())->size(), 0u);
    auto b = button_from_value(Json{{"en", "Back"}, {"outline", true}});
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->outline);
}

// Nothing is left out for being empty: absent optionals are written as null and empty lists as [].
// A page can therefore rely on each key being there.
TEST(LayoutWriting, DefaultLayoutWritesEverySeventeenKeys) {
    const Json v = screen_layout_to_value(ScreenLayout{});
    const Json expected = Json::parse(R"({
        "id":"", "title":{"h":0.0,"w":0.0,"x":0.0,"y":0.0}, "title_color":"", "title_en":"", "title_ar":"",
        "reason":null, "reason_line_h":0.0, "reason_en":"", "buttons":[], "buttons_row":null, "labels":[],
        "player":null, "menu":[], "cards":[], "follow":"", "content_rect":null, "buttons_rect":null})");
    EXPECT_EQ(v, expected);
    EXPECT_EQ(v.size(), 17u);
    // The text form is parsed back merely to count its top-level keys; the golden files check its
    // values and layout.
    EXPECT_EQ(keys_in_order(Json::parse(text_form(ScreenLayout{}))).size(), 17u);
}

// The value form sorts its keys (h, w, x, y), while the text form keeps the record order (x, y, w,
// h). Readers of either go by key, but the golden files depend on this order.
TEST(LayoutWriting, KeyOrderOfTheTwoForms) {
    const Rect r{0.1, 0.2, 0.3, 0.4};
    EXPECT_EQ(keys_in_order(rect_to_value(r)), (std::vector<std::string>{"h", "w", "x", "y"}));
    std::string text;
    write_rect_json(r, text);
    EXPECT_EQ(keys_in_order(OrderedJson::parse(text)), (std::vector<std::string>{"x", "y", "w", "h"}));
    // Fixes the spacing as well: two spaces for each level and no line break at the end.
    EXPECT_EQ(text, "{\n  \"x\": 0.1,\n  \"y\": 0.2,\n  \"w\": 0.3,\n  \"h\": 0.4\n}");
}

// The counts add up to the whole card: 10 texts, 5 numbers, 2 flags and 2 lists make 19, and the
// rectangle is the twentieth.
TEST(LayoutWriting, EmptyCardHasTwentyKeys) {
    const Json v = card_to_value(*card_from_value(Json::object()));
    EXPECT_EQ(v.size(), 20u);
    int texts = 0, zeros = 0, falses = 0, arrays = 0;
    for (const auto& [k, m] : v.items()) {
        // A member raises its counter only if it has the right type and is empty, zero or false as
        // well. A default that changed would lower a count, not just alter a value.
        if (m.is_string()) texts += m == "";
        else if (m.is_number()) zeros += m == 0;
        else if (m.is_boolean()) falses += m == false;
        else if (m.is_array()) arrays += m.empty();
    }
    EXPECT_EQ(texts, 10);
    EXPECT_EQ(zeros, 5);
    EXPECT_EQ(falses, 2);
    EXPECT_EQ(arrays, 2);
    EXPECT_EQ(v["rect"], (Json{{"h", 0.0}, {"w", 0.0}, {"x", 0.0}, {"y", 0.0}}));
    std::string text;
    write_card_json(Card{}, text);
    EXPECT_EQ(keys_in_order(OrderedJson::parse(text)),
              (std::vector<std::string>{"rect", "bg", "border", "border_h", "pic", "title_en", "title_ar",
                                        "title_fixed", "title_h", "text_en", "text_ar", "text_h", "twin", "head_bg",
                                        "head_en", "head_ar", "head_h", "sub", "rows", "rows_h"}));
}

// What a script adds for itself must not reach the pages, and signatures are internal to the
// program. Both are checked in both written forms.
TEST(LayoutWriting, UnknownKeysAndSignaturesNeverComeOut) {
    auto l = read(R"({"menu":[{"en":"Map","script_box":[1,2]}],"labels":[{"en":"Tab"}],"mine":1})");
    ASSERT_TRUE(l);
    // The signatures are filled by hand, because the reader leaves them empty and an empty one
    // might be missing from the output for that reason alone.
    l->menu[0].signature = RegionSignature(144, 7);
    l->labels[0].signature = RegionSignature(144, 9);
    l->content_signature = RegionSignature(2048, 1);
    l->buttons_signature = RegionSignature(144, 2);
    const std::string compact = dump_compact(screen_layout_to_value(*l));
    const std::string text = text_form(*l);
    // Searching the whole text catches a key at any depth, and "signature" also matches
    // content_signature and buttons_signature.
    for (const std::string* s : {&compact, &text}) {
        for (const char* gone : {"script_box", "mine", "signature"}) EXPECT_EQ(s->find(gone), std::string::npos) << gone;
    }
    EXPECT_EQ(menu_text_to_value(l->menu[0]).size(), 21u);
}

// JSON has no NaN or infinity, so the writer puts null in their place. The parts of a rectangle
// are plain numbers and refuse null, so the whole layout then fails to read. Such values have to
// be removed before writing if the result is to be read again.
TEST(LayoutWriting, NonFiniteNumbersAreNullAndDoNotReadBack) {
    ScreenLayout l;
    l.title = {std::nan(""), 0.5, std::numeric_limits<double>::infinity(), 0.1};
    const Json v = screen_layout_to_value(l);
    EXPECT_TRUE(v["title"]["x"].is_null());
    EXPECT_TRUE(v["title"]["w"].is_null());
    EXPECT_EQ(v["title"]["y"], 0.5);
    const std::string text = text_form(l);
    EXPECT_NE(text.find("\"x\": null"), std::string::npos) << text;
    EXPECT_FALSE(screen_layout_from_value(v));
    EXPECT_FALSE(read(text));
}

// ---- Round trips of random layouts ----

class Generator {
public:
    // The seed decides everything that follows, so a failing layout comes up again on the next run
    // with the same standard library.
    explicit Generator(uint32_t seed) : rng_(seed) {}

    ScreenLayout layout() {
        ScreenLayout l;
        l.id = text();
        l.title = rect();
        l.title_color = text();
        l.title_en = text();
        l.title_ar = text();
        l.reason = maybe([&] { return rect(); });
        l.reason_line_h = number();
        l.reason_en = text();
        l.buttons = list([&] { return button(); });
        l.buttons_row = maybe([&] { return rect(); });
        l.labels = list([&] {
            // The last, empty member is the label's signature. It has to stay empty, because no
            // written form carries it and the layout read back would otherwise differ.
            return Label{text(), text(), rect(), text(), text(), flag(), {}};
        });
        l.player = maybe([&] {
            return PlayerInfo{list([&] { return text(); }), list([&] { return text(); }), rect(), number(), number()};
        });
        l.menu = list([&] { return menu_text(); });
        l.cards = list([&] { return card(); });
        // "menu" and "Menu" are both offered because their case matters elsewhere; here either
        // must come back exactly as it was.
        l.follow = pick<std::string>({"", "menu", "Menu", text()});
        l.content_rect = maybe([&] { return rect(); });
        l.buttons_rect = maybe([&] { return rect(); });
        return l;
    }

private:
    // The list must not be empty: size() - 1 would wrap around to a huge index.
    template <class T>
    T pick(std::vector<T> from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng_)];
    }
    bool flag() { return rng_() % 2 == 0; }
    // Both ends of the 32-bit range are offered by name, since random numbers alone would hardly
    // ever hit them.
    uint32_t whole() { return pick<uint32_t>({0, 1, 500, 4294967295u, static_cast<uint32_t>(rng_())}); }
    // Every branch gives a finite number, because NaN and infinity are written as null and would
    // not read back. The mix covers whole numbers, ordinary fractions and extremes, so it tests
    // whether numbers are written with enough digits to return exactly.
    double number() {
        switch (rng_() % 6) {
            case 0: return 0.0;
            case 1: return std::uniform_real_distribution<double>(-1, 2)(rng_);
            // The exponent runs from -1000 to 999, which gives very small and very large values
            // but stays below the limit of a double.
            case 2: return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng_), static_cast<int>(rng_() % 2000) - 1000);
            // The raw number is widened to 64 bits before 2^31 is taken away, so the result can be
            // negative. It ranges from -2^31 to 2^31 - 1 and is always whole, which tests doubles
            // written without a fraction.
            case 3: return static_cast<double>(static_cast<int64_t>(rng_()) - (1LL << 31));
            case 4: return pick<double>({std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                                         std::numeric_limits<double>::denorm_min(), -0.0, 1e16, 1e-6, 0.1});
            default: return std::uniform_real_distribution<double>(0, 1)(rng_);
        }
    }
    std::string text() {
        // The pieces aim at JSON escaping: quotes, backslashes, control characters and letters
        // outside ASCII. The zero byte needs its explicit length, because a string built from "\0"
        // alone would be empty.
        static const std::vector<std::string> pieces = {
            "", "a", "Map", " ", "نقشه", "\"", "\\", "\n", "\t", std::string("\x01", 1), std::string("\0", 1),
            "⟦1⟧", "💥", "/", "\x7f", "data:image/png;base64,iVBORw0KGgo="};
        std::string out;
        // Joins up to three pieces, so special characters also meet each other, and the text is
        // empty at least one time in four.
        for (size_t n = rng_() % 4; n > 0; --n) out += pick(pieces);
        return out;
    }
    // Values in braces are evaluated from left to right, unlike function arguments, so the random
    // numbers go to the same members with every compiler.
    Rect rect() { return {number(), number(), number(), number()}; }
    template <class F>
    auto maybe(F f) -> std::optional<decltype(f())> {
        // The value is made only when it is needed. An absent member therefore uses up a single
        // random number.
        if (flag()) return std::nullopt;
        return f();
    }
    template <class F>
    auto list(F f) -> std::vector<decltype(f())> {
        std::vector<decltype(f())> out;
        // Gives zero to three items, so empty lists come up regularly.
        for (size_t n = rng_() % 4; n > 0; --n) out.push_back(f());
        return out;
    }
    // Filled by position, so the order must match the members of Button. Swapping two members of
    // the same type would still compile and just mix up the values.
    Button button() {
        return {text(), text(), maybe([&] { return text(); }), maybe([&] { return rect(); }), rect(),
                list([&] { return text(); }), text(), flag(), flag()};
    }
    // Members are set by name here, so one added to MenuText later keeps its default until a line
    // is added, and the round trip would not notice that it gets lost. The signature is left
    // empty, as it is not written.
    MenuText menu_text() {
        MenuText m;
        m.en = text(), m.ar = text(), m.rect = rect(), m.bg = text(), m.fg = text(), m.line_h = number();
        m.item = flag(), m.right = flag(), m.lines = whole(), m.heading = flag(), m.missed = whole();
        m.align = text(), m.font = text(), m.size = number(), m.weight = whole(), m.shadow = flag();
        m.outline = text(), m.wrap = text(), m.fixed = flag(), m.private_ = flag();
        m.icons = list([&] { return text(); });
        return m;
    }
    Card card() {
        Card c;
        c.rect = rect(), c.bg = text(), c.border = text(), c.border_h = number(), c.pic = text();
        c.title_en = text(), c.title_ar = text(), c.title_fixed = flag(), c.title_h = number();
        c.text_en = text(), c.text_ar = text(), c.text_h = number(), c.twin = flag(), c.head_bg = text();
        c.head_en = text(), c.head_ar = text(), c.head_h = number();
        // The card's lines and rows are filled by position, unlike the card itself, so their
        // member order matters here.
        c.sub = list([&] { return CardLine{text(), text(), text(), number(), flag()}; });
        c.rows = list([&] { return CardRow{text(), text(), text(), text(), text(), list([&] { return text(); })}; });
        c.rows_h = number();
        return c;
    }

    std::mt19937 rng_;
};

// Each layout takes three ways back: through the value directly, through the value written as
// compact text, and through the text form. The second can fail where the first does not, for
// example when a number or a character is damaged in writing.
TEST(LayoutRoundTrip, RandomLayoutsReadBackEqual) {
    Generator gen(20240601);
    for (int i = 0; i < 300; ++i) {
        const ScreenLayout l = gen.layout();
        const Json value = screen_layout_to_value(l);
        auto from_value = screen_layout_from_value(value);
        ASSERT_TRUE(from_value) << from_value.error();
        EXPECT_EQ(*from_value, l) << dump_compact(value);
        // The value form as the pages receive it, as text.
        auto from_compact = read(dump_compact(value));
        ASSERT_TRUE(from_compact) << from_compact.error();
        EXPECT_EQ(*from_compact, l) << dump_compact(value);
        const std::string text = text_form(l);
        auto from_text = read(text);
        ASSERT_TRUE(from_text) << from_text.error();
        EXPECT_EQ(*from_text, l) << text;
        // The text form lists the keys in record order, the value form sorts them.
        EXPECT_EQ(keys_in_order(OrderedJson::parse(text)).front(), "id");
        EXPECT_EQ(keys_in_order(value).front(), "buttons");
    }
}

// The comparison of layouts includes signatures, so a layout that has been signed does not equal
// itself after a round trip. Clearing the three set here makes both equal again, which shows that
// nothing else was lost.
TEST(LayoutRoundTrip, SignaturesComeBackEmpty) {
    ScreenLayout l = test::full_layout();
    l.menu[0].signature = RegionSignature(144, 3);
    l.labels[0].signature = RegionSignature(144, 4);
    l.content_signature = RegionSignature(2048, 5);
    auto back = screen_layout_from_value(screen_layout_to_value(l));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->menu[0].signature.empty() && back->labels[0].signature.empty() &&
                back->content_signature.empty());
    EXPECT_NE(*back, l) << "signatures take part in the comparison";
    l.menu[0].signature.clear();
    l.labels[0].signature.clear();
    l.content_signature.clear();
    EXPECT_EQ(*back, l);
}

// ---- Golden text forms ----

std::string golden(const std::string& name) {
    // Opened in binary so that line ends are compared as they are stored. A file that cannot be
    // opened gives an empty text, which makes the comparison fail instead of stopping the test.
    std::ifstream in(test::source_path("tests/screens/golden/" + name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LayoutGolden, TextAndValueForms) {
    struct Case {
        const char* file;
        // The text is produced while the table is being built, so all three forms are written
        // before the first comparison.
        std::string written;
    };
    const std::vector<Case> cases = {
        {"default_layout.json", text_form(ScreenLayout{})},
        {"full_layout.json", text_form(test::full_layout())},
        // The value form as the pages receive it: keys sorted at every level.
        {"full_layout_value.json", dump_pretty(screen_layout_to_value(test::full_layout()))},
    };
    for (const Case& c : cases) {
        // The writers end without a line break but the stored files have one, so it is added here.
        const std::string out = c.written + "\n";
        EXPECT_EQ(out, golden(c.file)) << c.file << " (written to the artifacts folder)";
        // On a difference, the new output is saved under the golden file's name, so that the two
        // can be compared or, after an intended change of format, the file replaced. A matching
        // form writes nothing.
        if (out != golden(c.file)) std::ofstream(test::artifacts_dir() / c.file, std::ios::binary) << out;
    }
}

}  // namespace
}  // namespace quorin
