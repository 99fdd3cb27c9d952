/*
 * Supplies the shared steps of a command-line tool run: parsing numbers, writing files and console
 * lines, printing values in a fixed notation, and loading the settings, memory and translator.
 * Settings have to be read first, because the memory is opened with the seal key material and
 * target language they hold. A line's translation then borrows all three through a CliTranslation,
 * asks the memory, and goes to the service on a miss. Failures come back as Status or Result
 * values that carry the text to show.
 */
#include "app/tools/cli_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/state/data_folders.h"
#include "core/base/image.h"
#include "core/base/json.h"
#include "core/base/diag.h"
#include "core/base/unicode.h"
#include "core/config/config_file.h"
#include "core/memory/lookup.h"
#include "core/secure/sealed.h"
#include "core/translate/line.h"
#include "core/translate/offline_models.h"
#include "core/translate/pieces.h"
#include "core/translate/protect.h"

namespace quorin {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale: "INF" equals "inf", while
// bytes outside A to Z must match exactly.
bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

// Reads the file's settings but never moves it: the running desktop program
// may be about to save it, and a tool run must not take it away.
class LeaveInPlaceFiles final : public ConfigFiles {
public:
    ReadOutcome read(const std::filesystem::path& path) override { return real_config_files().read(path); }
    MoveOutcome move_no_replace(const std::filesystem::path&, const std::filesystem::path&) override {
        return {MoveStatus::Failed, "tool modes leave the settings file where it is"};
    }
};

}  // namespace

// The file is truncated on opening, so a failure part way leaves a shortened file under that name.
// Empty input skips the loop and leaves an empty file.
Status write_output_file(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return make_error(path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal interrupted the call before a byte was written, so the same range is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The message is built before close, which may overwrite errno.
            std::string err = path + ": " + std::strerror(errno);
            ::close(fd);
            return make_error(err);
        }
        // write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
        // remaining 6 from offset 4.
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result decides success too.
    if (::close(fd) != 0) return make_error(path + ": " + std::strerror(errno));
    return {};
}

namespace {

// The dot stays part of the result: "Shot.PNG" gives ".png".
std::string lower_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

}  // namespace

// Checks the whole text against the accepted form first, then lets from_chars convert it. The sign
// is taken off by hand, as from_chars accepts no leading plus, and is put back at the end:
// "-1.5e3" is converted as "1.5e3" and returned as -1500.
std::optional<double> parse_decimal_number(std::string_view t) {
    std::string_view body = t;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_nocase(body, "inf") || equals_nocase(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equals_nocase(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    size_t i = 0, digits = 0;
    while (i < body.size() && is_digit_char(body[i])) ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit_char(body[i])) ++i, ++digits;
    }
    // One digit on either side of the point is enough, so "5." and ".5" pass and "." does not.
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        size_t j = i + 1;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
        size_t exp_start = j;
        while (j < body.size() && is_digit_char(body[j])) ++j;
        // An exponent mark needs digits after it: "2e" and "2e+" are refused, not read as 2.
        if (j == exp_start) return std::nullopt;
        i = j;
    }
    if (i != body.size()) return std::nullopt;
    double v = 0;
    // from_chars gives ±inf with result_out_of_range for huge exponents; keep that value.
    auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // The same error code covers numbers too large and too small, so strtod tells them apart:
    // "1e-999" becomes 0 and "1e999" becomes infinity.
    if (r.ec == std::errc::result_out_of_range) {
        const bool tiny = std::strtod(std::string(body).c_str(), nullptr) == 0.0;
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

double parse_number_option(const std::vector<std::string>& args, std::string_view name, double fallback) {
    for (size_t i = 0; i < args.size(); ++i) {
        // The first match decides, whatever follows later: "--x 5 --x 7" gives 5 for "--x".
        if (args[i] != name) continue;
        if (i + 1 >= args.size()) return fallback;
        return parse_decimal_number(args[i + 1]).value_or(fallback);
    }
    return fallback;
}

int64_t ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

std::vector<std::string> format_obs_input_names(const std::vector<ObsInput>& inputs) {
    std::vector<std::string> out;
    out.reserve(inputs.size());
    for (const ObsInput& i : inputs) out.push_back(i.name + " (" + i.kind + ")");
    return out;
}

Status save_frame_as_png(const Frame& frame, const std::string& path) {
    const uint64_t w = frame.width, h = frame.height;
    // Dividing the limit finds sizes whose w * h * 4 would wrap round to a small number and pass
    // the buffer check below. Zero width is tested first to avoid dividing by zero.
    if (w != 0 && h > std::numeric_limits<uint64_t>::max() / 4 / w) return make_error("bad frame");
    const uint64_t n = w * h * 4;
    if (frame.pixels.size() < n) return make_error("bad frame");
    // With neither side zero, this limit also keeps width and height within int for the casts
    // below. A 1920 by 1080 frame needs 8,294,400 bytes.
    if (n > static_cast<uint64_t>(std::numeric_limits<int>::max())) return make_error("bad frame");
    std::vector<uint8_t> bytes(frame.pixels.begin(), frame.pixels.begin() + static_cast<std::ptrdiff_t>(n));
    RgbaImage image = RgbaImage::from_bytes(static_cast<int>(w), static_cast<int>(h), std::move(bytes));
    const std::string ext = lower_extension(path);
    // Starts as an error, which stays in place when no branch below knows the extension.
    Result<std::string> encoded = make_error("no picture encoder for \"" + ext + "\" files");
    if (ext == ".png") encoded = encode_png(image);
    else if (ext == ".jpg" || ext == ".jpeg") encoded = encode_jpeg(image, 90);
    if (!encoded) return make_error(encoded.error());
    return write_output_file(path, *encoded);
}

// Text and line end go out in one call, and the flush shows the line at once even when the output
// is a pipe.
void print_cli_line(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void print_cli_error_line(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

StatusCallback drop_cli_lines() {
    return [](const std::string&) {};
}

// Decodes to code points first, so the escapes apply to characters and not to single bytes of a
// UTF-8 sequence.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char32_t c : to_u32(text)) {
        switch (c) {
            // continue moves on to the next character; a break would reach the range test below
            // and escape control characters twice.
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\0': out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFEFF) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += to_utf8(c);
        }
    }
    out += '"';
    return out;
}

std::string debug_rect(int64_t x, int64_t y, int64_t w, int64_t h) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " + std::to_string(h) + ")";
}

std::string debug_none() { return "None"; }
std::string debug_some(std::string_view value) { return "Some(" + std::string(value) + ")"; }

std::string debug_segments(const std::vector<Segment>& segments) {
    std::string out = "[";
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i) out += ", ";
        const Segment& s = segments[i];
        out += "(" + debug_quoted(s.text) + ", " + (s.style ? debug_some(debug_quoted(*s.style)) : debug_none()) + ")";
    }
    return out + "]";
}

// Each call reads the file again, so two calls can differ if it is saved in between. Keep the
// returned value where one consistent set is needed.
Config read_tool_settings() {
    LeaveInPlaceFiles files;
    return load_config_file(config_file_path(), files, system_clock());
}

TranslationMemory read_tool_memory(const Config& settings) {
    // The store opens only under the material it was sealed with: the settings' own.
    if (Status set = set_seal_key_material({settings.seal_key_constant, settings.seal_key_label}); !set)
        diag_line("memory", set.error() + " The built-in seal key is used.");
    // The key material must be set before this read. A refusal above is only logged, and the read
    // still goes ahead.
    return read_memory(translation_db_folder(), settings.target_lang);
}

TranslatorState make_tool_translator() { return new_translator_state(offline_model_dir(data_paths().data_dir)); }

Result<TextRecognizerHandle> make_cli_ocr_engine(const RecognizerFactory& make_recognizer) {
    if (!make_recognizer) return make_error("no text recogniser");
    return make_recognizer();
}

std::vector<Highlight> to_highlights(const std::vector<HighlightRun>& runs) {
    std::vector<Highlight> out;
    for (const HighlightRun& r : runs) out.push_back({r.text, r.colour});
    return out;
}

std::vector<Highlight> to_highlights(const std::vector<Segment>& runs) {
    std::vector<Highlight> out;
    // Highlight has no optional colour, so a run without a style gets a fallback. Converting back
    // with to_styled_runs therefore gives a present style, not nullopt.
    for (const Segment& r : runs) out.push_back({r.text, r.style.value_or("")});
    return out;
}

std::vector<Segment> to_styled_runs(const std::vector<Highlight>& runs) {
    std::vector<Segment> out;
    for (const Highlight& r : runs) out.push_back({r.text, r.colour});
    return out;
}

std::optional<Segments> lookup_memory_reviewed(TranslationMemory& memory, std::string_view target_lang,
                                               std::string_view line) {
    std::optional<MemoryHit> hit = memory_lookup(memory, line, {}, {});
    // nullopt means either no match or a match from another source; a caller cannot tell which.
    if (!hit || hit->source != "reviewed") return std::nullopt;
    return tone_down_words(target_lang, std::move(hit->segments));
}

Result<Segments> translate_line_for_cli(CliTranslation& ctx, std::string_view line, const std::vector<Highlight>& runs) {
    if (std::optional<MemoryHit> hit = memory_lookup(ctx.memory, line, ctx.icons, to_styled_runs(runs))) {
        report_status(ctx.status, "From memory (" + hit->source + ")");
        // A stored answer still passes through the piece translation with this line's runs before
        // its words are toned down. The service result further down is returned as it comes.
        Segments pieces = translate_pieces(ctx.state, ctx.settings, std::move(hit->segments), runs, ctx.status);
        return tone_down_words(ctx.settings.target_lang, std::move(pieces));
    }
    return translate_line_by_service(ctx.state, ctx.settings, line, runs, ctx.icons, ctx.status);
}

std::string joined_texts(const std::vector<Segment>& segments) {
    std::string out;
    for (const Segment& s : segments) out += s.text;
    return out;
}

}  // namespace quorin
