#pragma once
// The pieces of a subtitle line besides the spoken words: the speaker's name in front
// (JASON: Let's go, often drawn in the character's colour), sound descriptions in
// brackets ([laughs]) and a note on the spoken language (In Spanish: Vámonos). The
// translator translates the words alone, then puts these back in the target language.
//
// Callers use them in this order: parse_bracket_speaker; then segment_speaker_line with
// the line's colour runs; then find_line_speaker, accepted when is_speaker_name or
// is_speaker_role holds (with default_speaker_colour); then speaker_prefix on the rest,
// known_speaker_colour, speaker_name_in_language, speaker_label or speaker_parts, and
// split_name_prefix to put the bracket groups back.
//
// Pure functions over read-only tables; safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/segment.h"

namespace quorin {

struct SpeakerSplit {
    std::string name;                   // as it will be shown
    std::optional<std::string> colour;  // "#rrggbb"
    std::string_view rest;              // into the caller's line
};

// The inner texts of the accepted bracket groups, trimmed, in line order, and the line
// without them (its words joined by single spaces).
struct BracketTags {
    std::vector<std::string> leading;
    std::vector<std::string> after_speaker;
    std::vector<std::string> other;
    std::string text;
};

struct LanguageNote {
    std::string language;
    std::string_view rest;  // into the caller's line
};

struct LineSpeaker {
    std::string name;
    std::string_view rest;  // into the caller's line
};

inline constexpr const char* kDefaultSpeakerColour = "#f2f2f2";
inline constexpr const char* kBracketTagColour = "#b9b9b9";

std::optional<BracketTags> parse_bracket_speaker(std::string_view line);
// groups: the leading, then the after-speaker, then the other groups (in the caller their
// target-language texts); segments: the translated line's segments.
std::vector<Segment> split_name_prefix(const std::vector<std::string>& groups, size_t leading_count,
                                       size_t after_speaker_count, bool has_speaker_label,
                                       const std::vector<Segment>& segments);

std::optional<SpeakerSplit> segment_speaker_line(std::string_view line, const std::vector<Segment>& runs);
// Compound names written without their hyphen or apostrophe ("Dre Quan:"); results always
// carry a colour.
std::optional<SpeakerSplit> split_speaker_text(std::string_view line, const std::vector<Segment>& runs);
std::optional<LineSpeaker> find_line_speaker(std::string_view line);
std::optional<LanguageNote> speaker_prefix(std::string_view text);
std::optional<std::string_view> line_without_speaker(std::string_view line);
std::string strip_speaker_tag(std::string_view line);
std::string trim_speaker_colon(std::string_view text);
// A compound dictionary name in its written form (DREQUAN → Dre'Quan), else the name.
std::string speaker_words(std::string_view name);
bool is_speaker_role(std::string_view name);
std::string known_speaker_colour(std::string_view name, std::string_view colour);
std::string default_speaker_colour();

std::vector<Segment> speaker_label(std::string_view name, std::string_view colour, const std::vector<Segment>& segments);
std::vector<Segment> speaker_parts(std::string_view name, const std::vector<Segment>& segments);
std::vector<Segment> format_speaker_label(const std::vector<Segment>& runs, std::string_view name);

// True when the text begins with a speaker: a tag, or a known name followed by a mark.
bool starts_with_speaker(std::string_view text);

}  // namespace quorin
