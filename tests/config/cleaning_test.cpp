/*
 * Feeds bad and borderline settings to the cleaning functions and pins the repaired values. The
 * profile, area and style normalizers change the record in place, while crops and font names come
 * back as new values. In a record, numbers past a limit move to that limit, but NaN and infinity
 * take a fallback. Areas and switches with unusable names are dropped, and an unusable crop comes
 * back empty.
 */
#include <gtest/gtest.h>

#include "tests/config/printers.h"

#include <cmath>
#include <limits>

#include "core/config/cleaning.h"

namespace quorin {
namespace {

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

Area area_with_id(std::string id) {
    Area a = default_area();
    a.id = std::move(id);
    return a;
}

TEST(Cleaning, ProfileAreasNeedUsableUniqueIds) {
    Profile p;
    // Three of the eight survive, in their order. Of a repeated id the first area stays, 32
    // characters still pass, and a space, an empty id or a non-ASCII letter drops the area.
    p.areas = {area_with_id("a"), area_with_id("a"), area_with_id("b c"), area_with_id(""),
               area_with_id(std::string(33, 'x')), area_with_id("Help-2_x"), area_with_id(std::string(32, 'y')),
               area_with_id("é")};
    normalize_profile(p);
    ASSERT_EQ(p.areas.size(), 3u);
    EXPECT_EQ(p.areas[0].id, "a");
    EXPECT_EQ(p.areas[1].id, "Help-2_x");
    EXPECT_EQ(p.areas[2].id, std::string(32, 'y'));
}

TEST(Cleaning, ProfileSwitchesFontsAndTiming) {
    Profile p;
    // Switch names are stricter than area ids: the capitals and hyphens that pass in "Help-2_x"
    // drop the entry here.
    p.pages.more = {{"Cover", true}, {"cover_2", true}, {"a-b", true}, {"", true}, {std::string(33, 'k'), true}};
    p.pages.title_font = "Arial; color:red";
    p.pages.text_font = "  Cairo ";
    normalize_profile(p);
    EXPECT_EQ(p.pages.more, (TextMap<bool>{{"cover_2", true}}));
    EXPECT_EQ(p.pages.title_font, "Lalezar");
    EXPECT_EQ(p.pages.text_font, "Cairo");

    // In the first row 1 rises to 16, 5000 falls to 1500 and 10 rises to 50. A zero is left as it
    // is, not raised to the lower limit.
    const std::vector<std::pair<Timing, Timing>> timings = {
        {{1, 5000, 10}, {16, 1500, 50}},
        {{0, 0, 0}, {0, 0, 0}},
        {{2000, 80, 9000}, {1000, 80, 3000}},
    };
    for (const auto& [in, out] : timings) {
        p.timing = in;
        normalize_profile(p);
        EXPECT_EQ(p.timing, out);
    }
}

TEST(Cleaning, AreaNumbersAndWords) {
    Area a = default_area();
    a.x = -0.2;
    a.w = 1.7;
    a.h = kNaN;
    a.out_y = kInf;
    a.out_w = 0.001;
    a.font_scale = 10;
    a.placement = "Above";
    a.text_pos = "top-left";
    a.background = "url(x)";
    a.out_valign = std::string(33, 'a');
    normalize_area(a);
    EXPECT_EQ(a.x, 0.0);
    EXPECT_EQ(a.w, 1.0);
    EXPECT_EQ(a.h, 0.1);
    EXPECT_EQ(a.out_y, 0.0);
    EXPECT_EQ(a.out_w, 0.005);
    EXPECT_EQ(a.font_scale, 3.0);
    EXPECT_EQ(a.placement, "above");
    EXPECT_EQ(a.text_pos, "top-left");
    EXPECT_EQ(a.background, "");
    EXPECT_EQ(a.out_valign, "");

    // The 10 above was cut to the upper limit, 3.0; NaN has no nearest limit and becomes 1.0.
    a.font_scale = kNaN;
    a.style = Style{};
    a.style->font_size = 4;
    normalize_area(a);
    EXPECT_EQ(a.font_scale, 1.0);
    EXPECT_EQ(a.style->font_size, 10.0);
}

TEST(Cleaning, AreaNames) {
    struct Case {
        std::string in, out;
    };
    // Control and direction characters go before the length is counted, so the name that starts
    // with a tab keeps all sixty m. The limit is in characters, not bytes: after 59 p one two-byte
    // Arabic letter still fits. A name with nothing left takes the id.
    const std::vector<Case> cases = {
        {std::string(70, 'n'), std::string(60, 'n')},
        {"a\tb\nc", "abc"},
        {"\t" + std::string(60, 'm') + "z", std::string(60, 'm')},
        {"   ", "the-id"},
        {"  x  ", "x"},
        {"a\u202eb\u2066c", "abc"},
        {std::string(59, 'p') + "خبر", std::string(59, 'p') + "خ"},
    };
    for (const Case& c : cases) {
        Area a = area_with_id("the-id");
        a.name = c.in;
        normalize_area(a);
        EXPECT_EQ(a.name, c.out) << c.in;
    }
}

TEST(Cleaning, FontNames) {
    struct Case {
        std::string in, out;
    };
    // Apart from trimmed outer blanks, a font name is taken whole or refused whole: U+202E, which
    // an area name merely loses, empties the result here.
    const std::vector<Case> cases = {
        {"Noto Sans Arabic", "Noto Sans Arabic"},
        {"  Tajawal\t", "Tajawal"},
        {"Arial; color:red", ""},
        {"Evil\u202eFont", ""},
        {"a\"b", ""},
        {"a\\b", ""},
        {"{x}", ""},
        {"<b>", ""},
        {"", ""},
        {"   ", ""},
        {std::string(64, 'f'), std::string(64, 'f')},
        {std::string(65, 'f'), ""},
        {"Ba'al, Sans-Serif", "Ba'al, Sans-Serif"},
        {"وزیر", "وزیر"},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_font_name(c.in), c.out) << c.in;
}

TEST(Cleaning, StyleColoursAndRanges) {
    Style s;
    s.font_family = "Arial; color:red";
    s.text_color = "#FFF";
    s.bg_color = "white";
    s.outline_color = "#0a0B0c";
    s.font_size = 4;
    s.line_height = 3;
    s.outline_width = kInf;
    s.bg_opacity = -1;
    s.padding = 31;
    s.radius = kNaN;
    normalize_style(s);
    EXPECT_EQ(s.font_family, "Segoe UI");
    EXPECT_EQ(s.text_color, "#ffffff");
    EXPECT_EQ(s.bg_color, "#000000");
    EXPECT_EQ(s.outline_color, "#0a0B0c");
    EXPECT_EQ(s.font_size, 10.0);
    EXPECT_EQ(s.line_height, 2.2);
    EXPECT_EQ(s.outline_width, 0.0);
    EXPECT_EQ(s.bg_opacity, 0.0);
    EXPECT_EQ(s.padding, 30.0);
    EXPECT_EQ(s.radius, 10.0);
    for (const char* bad : {"#12345", "#1234567", "123456#", "#12345g", "rgb(0,0,0)"}) EXPECT_FALSE(is_hex_colour(bad));
    EXPECT_TRUE(is_hex_colour("#aBc123"));
}

TEST(Cleaning, Crops) {
    struct Case {
        Crop in;
        std::optional<Crop> out;
    };
    // The corner is limited first, then the size is cut to the room left: y 2 becomes 0.95 and its
    // height 1 - 0.95. A negative x moves to 0 without shortening the width. The subtractions are
    // spelled out because 1 - 0.9 is not exactly 0.1 in doubles.
    const std::vector<Case> cases = {
        {{0.001, 0.001, 0.999, 0.999}, std::nullopt},
        {{0.9, 0.0, 0.5, 0.5}, Crop{0.9, 0.0, 1 - 0.9, 0.5}},
        {{0.5, 0.5, 0.01, 0.5}, std::nullopt},
        {{0.001, 0.5, 0.999, 0.3}, Crop{0.001, 0.5, 0.999, 0.3}},
        {{0.1, 0.1, 0.5, kInf}, std::nullopt},
        {{-1, 2, 0.5, 0.5}, Crop{0.0, 0.95, 0.5, 1 - 0.95}},
        {{-1, 0.2, 0.5, 0.5}, Crop{0.0, 0.2, 0.5, 0.5}},
        {{0.1, 0.2, 0.3, 0.4}, Crop{0.1, 0.2, 0.3, 0.4}},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_crop(c.in), c.out) << c.in.x << " " << c.in.y;
}

}  // namespace
}  // namespace quorin
