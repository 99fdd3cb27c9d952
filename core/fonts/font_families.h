#pragma once
// The installed font families the main window offers for translated text, and
// for each the target languages its regular face can write. The font library
// only enumerates (a name and a code-point test per family); the rules of
// naming, coverage, order and repeats live here, the same on every system.
#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace quorin {

struct FontFamilyInfo {
    std::string name;
    std::vector<std::string> covers;  // language codes, in coverage-table order
};

// A target language and the code points a face must all have to write it.
struct CoverageRow {
    std::string_view code;
    std::array<char32_t, 3> points{};
    size_t count = 0;  // the first `count` of `points` count

    std::span<const char32_t> test_points() const { return {points.data(), count}; }
};

// Every target language, in the order its codes appear in `covers`.
std::span<const CoverageRow> coverage_table();

using HasCodePoint = std::function<bool(char32_t)>;

// The codes of the rows whose test points `has` answers yes to, in table order.
std::vector<std::string> covered_languages(const HasCodePoint& has);

// One family as the font library lists it: its chosen name and a test on its regular face.
struct FoundFamily {
    std::string name;
    HasCodePoint has;
};

// The family's English name (the first whose language is "en" or "en-…"), else
// its first name; empty when it has none. `langs[i]` is the language of `names[i]`.
std::string english_family_name(std::span<const std::string> names, std::span<const std::string> langs);

// Drops unnamed families and those whose name begins with "@", finds each one's
// coverage, sorts by lower-cased name (byte order, stable) and keeps the first
// of neighbours with byte-identical names.
std::vector<FontFamilyInfo> font_family_list(std::vector<FoundFamily> found);

using FamilyLister = std::function<Result<std::vector<FoundFamily>>()>;

// Never fails: a lister that cannot list gives the empty list.
std::vector<FontFamilyInfo> list_font_families(const FamilyLister& lister);

// [{"name": …, "covers": […]}, …], keys in that order.
OrderedJson font_families_json(const std::vector<FontFamilyInfo>& families);

}  // namespace quorin
