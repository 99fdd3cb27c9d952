#pragma once
// The picture reading test: one read area of one still picture through the
// reading and translation steps, every step's finding printed.
#include <string>
#include <vector>

#include "app/tools/cli_common.h"
#include "core/base/result.h"
#include "core/ocr/row_segments.h"

namespace quorin {

// The line's speaker and language notes and its translation, as parts.
// Notes go to `ctx.status`.
Result<Segments> print_speakers(CliTranslation& ctx, std::string_view line, const std::vector<Highlight>& runs);

// The parts of a read line: with two segments or more, each segment alone (no
// icons) with a line feed between them and "dim" for the smaller ones where a
// part has no style of its own; else the line as one, with ctx's icons.
Result<Segments> translate_read_line(CliTranslation& ctx, std::string_view line,
                                     const std::vector<TextSegment>& segments, const std::vector<Highlight>& runs);

// Plain parts as they are, icons as U+1F3AE, other styled parts in brackets.
std::string format_test_image_line(const std::vector<Segment>& parts);

// Median of the word heights (the upper middle of an even count); 20 without words.
uint32_t text_line_height(const std::vector<OcrWord>& words);

// The "--region x,y,w,h" override: exactly four numbers, else none.
std::optional<Crop> region_override(const std::vector<std::string>& args);

// The whole tool: prints to the standard output (debug words to the error stream).
Status run_test_image(const std::vector<std::string>& args, const std::string& picture_path,
                      const std::string& area_id, const RecognizerFactory& make_recognizer);

}  // namespace quorin
