#pragma once
// A line through a classic service with its colours and icons: the icon
// markers come out of the line, highlights and the words before icons are
// translated alongside, and the answers tell which translated words take a
// colour and after which word each icon goes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/config/config.h"
#include "core/translate/translator.h"

namespace quorin {

struct IconMarker {
    uint64_t number = 0;
    std::optional<std::string> word_before;  // the last ordinary word before it, cleaned and lower-cased
    bool at_end = false;                     // only markers (or nothing) follow
    bool operator==(const IconMarker&) const = default;
};

struct LineIcons {
    std::vector<std::string> words;  // the ordinary words, in order
    std::vector<IconMarker> markers;  // sorted by number, line order among equals
};

// Splits a line whose icons are written U+27E6 N U+27E7 (1 <= N <= icon_count).
LineIcons read_icon_markers(std::string_view line, size_t icon_count);

// Puts each icon after the translated word that matches the word before its
// marker. `lookups` maps a looked-up word to the word keys of its translation.
std::vector<Segment> place_icons(const std::vector<Segment>& coloured, const std::vector<IconMarker>& markers,
                                 const std::vector<std::string>& icons,
                                 const std::unordered_map<std::string, std::vector<std::string>>& lookups,
                                 bool arabic);

Result<Segments> translate_with_classic_service(TranslatorState& state, const Config& settings, std::string_view line,
                                                const std::vector<Highlight>& highlights,
                                                const std::vector<std::string>& icons, const StatusCallback& status);

}  // namespace quorin
