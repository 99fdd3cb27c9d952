#pragma once
// Two judgements on recognised text: does it hold at least one word that
// reads as English rather than OCR noise, and are two readings the same text
// up to a few slips.
#include <string>
#include <string_view>

namespace quorin {

// True when some token reads as English, or when the text has no token at all.
// Reads the OCR word lists under their reader lock.
bool looks_like_english_text(std::string_view text);

// Case-insensitive; lengths within 15 % and similarity above 0.85. An empty
// text is never nearly equal to anything.
bool texts_nearly_equal(std::string_view a, std::string_view b);
// The same test on texts already lower-cased, as code points (tables that
// compare one text with many keep their entries in this form).
bool lowered_texts_nearly_equal(std::u32string_view a, std::u32string_view b);

}  // namespace quorin
