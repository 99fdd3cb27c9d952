#pragma once
// Words that must reach the screen unchanged (game brand words, trade-marked
// names, web addresses) travel through the services as "[N]" placeholders and
// come back wrapped in U+2066 / U+2069; and the tone-down of a few words.
#include <string>
#include <string_view>
#include <vector>

#include "core/base/segment.h"

namespace quorin {

struct ProtectedLine {
    std::string placeholder_text;     // the line with "[N]" in place of each protected word
    std::vector<std::string> tokens;  // token N replaces placeholder N
};

ProtectedLine protected_tokens(std::string_view line);

// Every token of the line occurs in the candidate (isolates removed, case-sensitive).
bool keeps_line_tokens(std::string_view line, std::string_view candidate);

// Puts each token back in place of "[N]", "]N[" and their Arabic-Indic forms.
void restore_tokens(std::vector<Segment>& segments, const std::vector<std::string>& tokens);

// The tone-down table applied to every segment that is not an icon.
std::vector<Segment> tone_down_words(std::string_view target_lang, std::vector<Segment> segments);

}  // namespace quorin
