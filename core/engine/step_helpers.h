#pragma once
// Small text operations of the engine step: the folded forms in which it
// compares lines, clock times, per-line texts and the speaker-aware split of a
// read into the parts that are looked up one by one. No state, no locks.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/image.h"
#include "core/ocr/recognizer.h"
#include "core/ocr/row_segments.h"

namespace quorin {

// Letters and digits only, lower-cased with the full mapping.
std::string fold_alnum_lower(std::string_view text);
// The text split at white space, each word lower-cased then folded; empty words dropped.
std::vector<std::string> folded_words(std::string_view text);
// Adds each word, trimmed of non-letters and non-digits at both ends, unless it
// is then empty or one byte long.
void insert_trimmed_words(std::string_view text, std::set<std::string, std::less<>>& out);

// One or two digits, ":" and two digits, once the characters other than digits
// and ":" are trimmed from both ends: "9:41", "(12:05)", but not "1:23:45".
bool is_clock_time(std::string_view word);
std::vector<std::string> drop_clock_times(const std::vector<std::string>& words);

// The line text of the words of each line number first .. end - 1.
std::vector<std::string> line_texts(const std::vector<OcrWord>& words, uint32_t first, uint32_t end);
// One more than the highest line number of the words; 0 without words.
uint32_t line_count(const std::vector<OcrWord>& words);

// Appends "{k}" for each k from first to last.
void append_placeholders(std::string& text, uint32_t first, uint32_t last);

// The read's row segments with each speaker's following segments of about the
// same height joined to its line; unchanged when no segment begins with a
// speaker; empty unless two or more remain.
std::vector<TextSegment> merge_speaker_segments(RgbaView picture, const std::vector<OcrWord>& words);

// At least two alphabetic characters between U+00C0 and U+024F: a line that is
// not English.
bool count_accented_letters(std::string_view text);

}  // namespace quorin
