#pragma once
// What the command-line tool modes share: number options, frame files, the
// printed value notation, and the settings, memory, recogniser and translator
// a tool run works with. A tool never writes the settings file or the memory
// store: a desktop instance may be running on the same files.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/obs/obs_messages.h"
#include "app/state/platform_layers.h"
#include "core/base/result.h"
#include "core/config/config.h"
#include "core/frames/frame_hub.h"
#include "core/memory/memory.h"
#include "core/ocr/highlighted_words.h"
#include "core/ocr/recognizer.h"
#include "core/translate/translator.h"

namespace quorin {

// A decimal number: optional sign, digits with an optional point, optional
// exponent; "inf", "infinity" and "nan" in any letter case. Nothing else
// (no white space, no hexadecimal).
std::optional<double> parse_decimal_number(std::string_view text);

// The value after the first argument equal to `name`; the default when the
// option is absent, the last argument, or followed by no number.
double parse_number_option(const std::vector<std::string>& args, std::string_view name, double fallback);

// Writes the frame's first width × height × 4 bytes as a picture in the format
// the extension names (".png"; ".jpg"/".jpeg" at quality 90). "bad frame" for a
// buffer shorter than its size.
Status save_frame_as_png(const Frame& frame, const std::string& path);

// Whole milliseconds since t, for the timings the tool modes print.
int64_t ms_since(std::chrono::steady_clock::time_point t);

// "name (kind)" for each input, in the given order.
std::vector<std::string> format_obs_input_names(const std::vector<ObsInput>& inputs);

// Creates or truncates a file named on the command line and writes the bytes.
Status write_output_file(const std::string& path, std::string_view bytes);

// One line on the standard output: the progress callback that prints.
void print_cli_line(const std::string& text);
// One line on the error stream (usage texts, failures, progress).
void print_cli_error_line(const std::string& text);
// A progress callback that drops every text.
StatusCallback drop_cli_lines();

// The printed notation of values: quoted texts, lists, pairs, optionals.
std::string debug_quoted(std::string_view text);
std::string debug_rect(int64_t x, int64_t y, int64_t w, int64_t h);
std::string debug_none();
std::string debug_some(std::string_view value);
// [("text", Some("#rrggbb")), ...]
std::string debug_segments(const std::vector<Segment>& segments);

// The settings file as it stands: a text that does not read gives the defaults
// with the usual message, and the file stays where it is.
Config read_tool_settings();
// The memory of the settings' target language under their seal key, read
// without taking over or rewriting any file.
TranslationMemory read_tool_memory(const Config& settings);
// A translator state over the data folder's offline model folder.
TranslatorState make_tool_translator();
// The English recogniser from the layer; a missing layer is an error.
Result<TextRecognizerHandle> make_cli_ocr_engine(const RecognizerFactory& make_recognizer);

// Coloured runs as the translation steps and the speaker code take them.
std::vector<Highlight> to_highlights(const std::vector<HighlightRun>& runs);
std::vector<Highlight> to_highlights(const std::vector<Segment>& runs);
std::vector<Segment> to_styled_runs(const std::vector<Highlight>& runs);

// Reviewed answers of the memory only, toned down for the language.
std::optional<Segments> lookup_memory_reviewed(TranslationMemory& memory, std::string_view target_lang,
                                               std::string_view line);

// What one line's translation works with during a tool run.
struct CliTranslation {
    TranslationMemory& memory;
    std::vector<std::string> icons;
    StatusCallback status;
    const Config& settings;
    TranslatorState& state;
};

// Memory first (any source, noted through the callback), then the service.
Result<Segments> translate_line_for_cli(CliTranslation& ctx, std::string_view line,
                                        const std::vector<Highlight>& runs);

// The texts of the segments joined without separator.
std::string joined_texts(const std::vector<Segment>& segments);

}  // namespace quorin
