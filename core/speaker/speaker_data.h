#pragma once
// The built-in text tables, compiled in from core/speaker/data/ (cmake/EmbedText.cmake).
// Each is lines of "English<TAB>Arabic"; lines without a TAB are comments.
#include <string_view>

namespace quorin {

std::string_view speaker_names_text();  // data/names.tsv
std::string_view speaker_roles_text();  // data/roles.tsv
std::string_view sound_cues_text();     // data/sound_cues.tsv

}  // namespace quorin
