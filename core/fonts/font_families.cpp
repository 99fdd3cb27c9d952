/*
 * Turns the families a font library enumerates into the list the pages get. list_font_families
 * runs the lister and passes its result to font_family_list, which cleans the names, asks
 * covered_languages about each face, then sorts and removes repeats; font_families_json writes the
 * outcome. english_family_name stands beside that path and picks one name out of a family's
 * several. No state is kept between calls.
 */
#include "core/fonts/font_families.h"

#include <algorithm>
#include <utility>

#include "core/base/diag.h"
#include "core/base/unicode.h"

namespace quorin {

namespace {

// A third point left at 0 is not counted: "ar" gets count 2, so test_points() leaves the 0 out,
// while "ur" gets 3.
constexpr CoverageRow row(std::string_view code, char32_t a, char32_t b, char32_t c = 0) {
    return {code, {a, b, c}, c == 0 ? size_t{2} : size_t{3}};
}

// Letters a writer of the language cannot do without and that fonts made for
// neighbouring languages tend to lack (gaf for Persian, yeh barree for Urdu…).
constexpr CoverageRow kCoverage[] = {
    row("ar", 0x0639, 0x0644),
    row("ur", 0x0639, 0x06D2, 0x0679),
    row("fa", 0x0639, 0x067E, 0x06AF),
    row("hi", 0x0915, 0x093F),
    row("mr", 0x0915, 0x0933),
    row("bn", 0x0995, 0x09BF),
    row("ta", 0x0B95, 0x0BBF),
    row("te", 0x0C15, 0x0C3F),
    row("th", 0x0E01, 0x0E33),
    row("el", 0x03B1, 0x03A9),
    row("uk", 0x0436, 0x0456, 0x0457),
    row("vi", 0x01A1, 0x1EA1, 0x1EBF),
    row("tr", 0x011F, 0x0131, 0x015F),
    row("cs", 0x0159, 0x016F, 0x010D),
    row("ro", 0x0219, 0x021B, 0x0103),
    row("id", 0x0061, 0x0067),
    row("ms", 0x0061, 0x0067),
    row("nl", 0x0061, 0x00EB),
    row("fil", 0x0061, 0x00F1),
    row("sw", 0x0061, 0x0067),
};

// Matches the whole primary tag in either case: "en", "EN" and "en-US" pass, "eng" fails on its
// third character.
bool is_english(std::string_view lang) {
    if (lang.size() < 2) return false;
    std::string head = to_lower(lang.substr(0, 2));
    return head == "en" && (lang.size() == 2 || lang[2] == '-' || lang[2] == '_');
}

}  // namespace

std::span<const CoverageRow> coverage_table() { return kCoverage; }

std::vector<std::string> covered_languages(const HasCodePoint& has) {
    std::vector<std::string> codes;
    for (const CoverageRow& r : kCoverage) {
        auto pts = r.test_points();
        // One missing point is enough to leave the language out.
        if (std::all_of(pts.begin(), pts.end(), [&](char32_t c) { return has(c); })) codes.emplace_back(r.code);
    }
    return codes;
}

std::string english_family_name(std::span<const std::string> names, std::span<const std::string> langs) {
    if (names.empty()) return {};
    // Stops at the shorter list, so a name without a language can be chosen only as the first name
    // below.
    for (size_t i = 0; i < names.size() && i < langs.size(); ++i)
        if (is_english(langs[i])) return names[i];
    return names.front();
}

std::vector<FontFamilyInfo> font_family_list(std::vector<FoundFamily> found) {
    struct Keyed {
        std::string key;
        FontFamilyInfo info;
    };
    std::vector<Keyed> rows;
    rows.reserve(found.size());
    for (FoundFamily& f : found) {
        // Names reach the pages as JSON text, which must be valid UTF-8.
        std::string name = to_utf8(to_u32(f.name));
        if (name.empty() || name.front() == '@') continue;
        // A family that came without a test is still listed, with no languages.
        std::vector<std::string> covers = f.has ? covered_languages(f.has) : std::vector<std::string>{};
        // Made before the next line moves the name away.
        std::string key = to_lower(name);
        rows.push_back({std::move(key), {std::move(name), std::move(covers)}});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    // Compares exact names, not keys: "Arial" and "ARIAL" share a key and both stay. Of two
    // neighbouring "Arial" rows the one listed first stays, because the sort is stable.
    auto end = std::unique(rows.begin(), rows.end(), [](const Keyed& a, const Keyed& b) { return a.info.name == b.info.name; });
    std::vector<FontFamilyInfo> out;
    out.reserve(static_cast<size_t>(end - rows.begin()));
    for (auto it = rows.begin(); it != end; ++it) out.push_back(std::move(it->info));
    return out;
}

std::vector<FontFamilyInfo> list_font_families(const FamilyLister& lister) {
    if (!lister) return {};
    Result<std::vector<FoundFamily>> found = lister();
    // A failed listing leaves a diagnostic line, while an unset lister gives the empty list
    // silently.
    if (!found) {
        diag_line("fonts", "cannot list the installed fonts: " + found.error());
        return {};
    }
    return font_family_list(std::move(*found));
}

OrderedJson font_families_json(const std::vector<FontFamilyInfo>& families) {
    OrderedJson out = OrderedJson::array();
    for (const FontFamilyInfo& f : families) {
        OrderedJson o = OrderedJson::object();
        o["name"] = f.name;
        o["covers"] = f.covers;
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace quorin
