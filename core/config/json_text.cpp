/*
 * Reads JSON text with a cursor that moves forward one token at a time, and turns the first fault
 * into a thrown error with line and column. A caller looks at the next byte with `next`, then
 * calls the reader for that kind of value, which relies on the cursor standing on the value's
 * first byte. Containers are walked by opening a level, asking `more` before each entry and
 * closing the level once it answers false. Cursor and nesting depth are shared by every step, so a
 * skipped value counts against the same depth limit as one that is read. No failure returns to its
 * caller, which is why code after a failing call needs no fallback.
 */
#include "core/config/json_text.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/base/json.h"

namespace quorin {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Writes one code point as 1 to 4 bytes: 0x20AC becomes E2 82 AC. Surrogates must be joined or
// refused beforehand, since they would be encoded here like any other three-byte value.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// strtod under the "C" locale: the process locale (set by the GUI toolkit)
// must not change what a decimal point is.
locale_t c_locale() {
    // Built on the first call and kept for the life of the process, so reading many numbers does
    // not create a locale each time.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Shared by `more` and `skip_value`, so a missing comma reads the same whether the container is
// being read or skipped.
constexpr std::string_view kExpectedCommaBrace = "expected `,` or `}`";
constexpr std::string_view kExpectedCommaBracket = "expected `,` or `]`";

}  // namespace

std::string ReadError::text() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Keeps a string from the settings out of the log by putting its byte count in its place. The
// search finds it only because the message was built with the same `describe_string`; a message
// that quotes the string in another way stays as it is.
std::string ReadError::log_text() const {
    std::string out = text();
    if (found_text) {
        const std::string shown = describe_string(*found_text);
        if (size_t at = out.find(shown); at != std::string::npos)
            out.replace(at, shown.size(), "a string of " + std::to_string(found_text->size()) + " bytes");
    }
    return out;
}

std::string describe_string(std::string_view s) {
    std::string out = "string ";
    append_json_string(out, s);
    return out;
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length_message(size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string duplicate_field_message(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

void JsonTextReader::fail_at(ReadErrorKind kind, std::string message, size_t at,
                             std::optional<std::string> found_text) const {
    at = std::min(at, text_.size());
    ReadError e;
    e.kind = kind;
    e.message = std::move(message);
    std::string_view before = text_.substr(0, at);
    e.line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    size_t nl = before.rfind('\n');
    e.column = nl == std::string_view::npos ? at : at - nl - 1;
    e.found_text = std::move(found_text);
    throw ReadFailure{std::move(e)};
}

// For a fault in the byte under the cursor, which is still unread, hence the one added. At the end
// of the text there is no such byte.
void JsonTextReader::fail(ReadErrorKind kind, std::string message) const {
    fail_at(kind, std::move(message), at_end() ? pos_ : pos_ + 1);
}

// For a fault seen only after its token was read: the cursor is already past it, and adding one
// would blame the following byte.
void JsonTextReader::fail_after(ReadErrorKind kind, std::string message) const {
    fail_at(kind, std::move(message), pos_);
}

void JsonTextReader::skip_ws() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

// Skips white space and shows the next byte without consuming it, so calling it twice in a row
// gives the same byte.
char JsonTextReader::next(std::string_view what) {
    skip_ws();
    if (at_end()) fail(ReadErrorKind::EndOfText, "EOF while parsing " + std::string(what));
    return text_[pos_];
}

void JsonTextReader::open_level() {
    // Tested before counting, so the depth never passes `kMaxDepth`; the fixed array in
    // `skip_value` depends on this.
    if (depth_ >= kMaxDepth) fail(ReadErrorKind::Nesting, "recursion limit exceeded");
    ++depth_;
    ++pos_;
}

void JsonTextReader::close_level() {
    --depth_;
    ++pos_;
}

// True leaves the cursor on the first byte of an entry, false on the closing bracket, which
// `close_level` must then consume. Pass `first` as true only before the first entry: a comma is
// demanded before each later one. In `[1,]` the second call takes the comma, meets the bracket and
// reports a trailing comma.
bool JsonTextReader::more(char close, bool first, std::string_view what) {
    char c = next(what);
    if (c == close) return false;
    if (!first) {
        if (c != ',') fail(ReadErrorKind::Syntax, std::string(close == '}' ? kExpectedCommaBrace : kExpectedCommaBracket));
        ++pos_;
        if (next(what) == close) fail(ReadErrorKind::TrailingComma, "trailing comma");
    }
    return true;
}

// Called once all expected elements are read. A closing bracket is left for `close_level`;
// anything else fails, with `[1,2,]` told apart from a real extra element as in `[1,2,3]`.
void JsonTextReader::end_of_list() {
    char c = next("a list");
    if (c == ']') return;
    if (c == ',') {
        ++pos_;
        if (next("a list") == ']') fail(ReadErrorKind::TrailingComma, "trailing comma");
    }
    fail(ReadErrorKind::TrailingElement, "trailing characters");
}

void JsonTextReader::expect_colon() {
    if (next("an object") != ':') fail(ReadErrorKind::Syntax, "expected `:`");
    ++pos_;
}

// Each digit shifts the value by four bits: "20AC" goes 2, 32, 522, 8364. The cursor ends just
// past the fourth digit.
uint32_t JsonTextReader::read_hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end()) fail(ReadErrorKind::EndOfText, "EOF while parsing a string");
        char c = text_[pos_];
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else fail(ReadErrorKind::Syntax, "invalid escape");
        v = v * 16 + d;
        ++pos_;
    }
    return v;
}

// Reads from just after the opening quote to just after the closing one,
// appending the decoded text to `out` unless it is null.
void JsonTextReader::decode_string(std::string* out) {
    for (;;) {
        size_t run = pos_;
        while (run < text_.size()) {
            // Unsigned, because bytes of multi-byte UTF-8 characters may be negative as plain
            // `char` and would then pass for control characters.
            unsigned char c = static_cast<unsigned char>(text_[run]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++run;
        }
        // Text between escapes is copied in one piece, and its UTF-8 is not checked.
        if (out) out->append(text_.data() + pos_, run - pos_);
        pos_ = run;
        if (at_end()) fail(ReadErrorKind::EndOfText, "EOF while parsing a string");
        char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return;
        }
        if (c != '\\') fail(ReadErrorKind::Syntax, "control character (\\u0000-\\u001F) found while parsing a string");
        ++pos_;
        if (at_end()) fail(ReadErrorKind::EndOfText, "EOF while parsing a string");
        char e = text_[pos_];
        char plain = 0;
        switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                ++pos_;
                uint32_t cp = read_hex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    fail_after(ReadErrorKind::Syntax, "lone trailing surrogate in hex escape");
                // Code points above 0xFFFF come as two escapes, and the second must follow at
                // once. D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    for (char want : {'\\', 'u'}) {
                        if (at_end()) fail(ReadErrorKind::EndOfText, "EOF while parsing a string");
                        if (text_[pos_] != want) fail(ReadErrorKind::Syntax, "lone leading surrogate in hex escape");
                        ++pos_;
                    }
                    uint32_t lo = read_hex4();
                    if (lo < 0xDC00 || lo > 0xDFFF)
                        fail_after(ReadErrorKind::Syntax, "lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                if (out) append_utf8(*out, cp);
                // `read_hex4` has already moved past the escape; the step at the end of the loop
                // would swallow one more byte.
                continue;
            }
            default: fail(ReadErrorKind::Syntax, "invalid escape");
        }
        if (out) *out += plain;
        ++pos_;
    }
}

std::string JsonTextReader::read_string() {
    ++pos_;
    std::string out;
    decode_string(&out);
    return out;
}

// A key without escapes is returned as a view into the text, with no copy. Otherwise the view
// points into `scratch` and holds only until that string is changed or reused for the next key.
std::string_view JsonTextReader::read_key(std::string& scratch) {
    size_t start = pos_ + 1;
    size_t end = start;
    while (end < text_.size()) {
        unsigned char c = static_cast<unsigned char>(text_[end]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++end;
    }
    if (end < text_.size() && text_[end] == '"') {
        pos_ = end + 1;
        return text_.substr(start, end - start);
    }
    scratch.clear();
    // Starts again from the opening quote, so escapes and faults in keys are handled exactly as in
    // other strings.
    pos_ = start;
    decode_string(&scratch);
    return scratch;
}

// Checks the grammar and keeps the written form, without computing a value. `integer` tells how
// the number is written: 1e5 has it false although its value is whole. The lexeme is a view into
// the text.
NumberToken JsonTextReader::read_number() {
    NumberToken t;
    size_t start = pos_;
    auto digits = [&] {
        while (!at_end() && is_digit(text_[pos_])) ++pos_;
    };
    auto need_digit = [&] {
        if (at_end()) fail(ReadErrorKind::EndOfText, "EOF while parsing a value");
        if (!is_digit(text_[pos_])) fail(ReadErrorKind::Syntax, "invalid number");
    };
    if (text_[pos_] == '-') {
        t.negative = true;
        ++pos_;
    }
    need_digit();
    // A leading zero must stand alone: 0.5 and -0 pass, 01 fails.
    if (text_[pos_] == '0') {
        ++pos_;
        if (!at_end() && is_digit(text_[pos_])) fail(ReadErrorKind::Syntax, "invalid number");
    } else {
        digits();
    }
    t.integer = true;
    if (!at_end() && text_[pos_] == '.') {
        t.integer = false;
        ++pos_;
        need_digit();
        digits();
    }
    if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        t.integer = false;
        ++pos_;
        if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        need_digit();
        digits();
    }
    t.lexeme = text_.substr(start, pos_ - start);
    return t;
}

double JsonTextReader::number_value(const NumberToken& t) const {
    // `strtod_l` needs a terminating zero, which a view into the text lacks.
    std::string buf(t.lexeme);
    errno = 0;
    double v = strtod_l(buf.c_str(), nullptr, c_locale());
    // ERANGE is also set for numbers too small to represent, so infinity is tested too: 1e400
    // fails, while 1e-400 is accepted as a value at or near zero.
    if (errno == ERANGE && std::isinf(v)) fail_after(ReadErrorKind::Syntax, "number out of range");
    return v;
}

// Integers are quoted as written, so even one too large for any integer type is shown exactly.
std::string JsonTextReader::describe_number(const NumberToken& t) const {
    if (t.integer) return "integer `" + std::string(t.lexeme) + "`";
    return "floating point `" + format_double(number_value(t)) + "`";
}

// Stops at the first wrong letter, so the column points at it. What follows the word is left to
// the next step: in `truex` the x fails there.
void JsonTextReader::read_literal(std::string_view word) {
    for (char w : word) {
        if (at_end()) fail(ReadErrorKind::EndOfText, "EOF while parsing a value");
        if (text_[pos_] != w) fail(ReadErrorKind::Syntax, "expected ident");
        ++pos_;
    }
}

void JsonTextReader::skip_string() {
    ++pos_;
    decode_string(nullptr);
}

// Reads the unwanted value first, so that the message can name it and the column falls after it.
// For an object or list only the opening bracket is consumed. Malformed text reports its own fault
// instead of a wrong type.
void JsonTextReader::fail_type(std::string_view expected) {
    char c = next("a value");
    switch (c) {
        case '{': ++pos_; fail_after(ReadErrorKind::InvalidType, invalid_type_message("map", expected));
        case '[': ++pos_; fail_after(ReadErrorKind::InvalidType, invalid_type_message("sequence", expected));
        case '"': {
            std::string s = read_string();
            // The string goes along separately so that `log_text` can find and hide it.
            fail_at(ReadErrorKind::InvalidType, invalid_type_message(describe_string(s), expected), pos_, s);
        }
        case 't': read_literal("true"); fail_after(ReadErrorKind::InvalidType, invalid_type_message("boolean `true`", expected));
        case 'f': read_literal("false"); fail_after(ReadErrorKind::InvalidType, invalid_type_message("boolean `false`", expected));
        case 'n': read_literal("null"); fail_after(ReadErrorKind::InvalidType, invalid_type_message("null", expected));
        default: break;
    }
    if (c == '-' || is_digit(c)) {
        NumberToken t = read_number();
        fail_after(ReadErrorKind::InvalidType, invalid_type_message(describe_number(t), expected));
    }
    fail(ReadErrorKind::Syntax, "expected value");
}

// Checks the skipped value's syntax in full but not for repeated keys. It loops over a stack of
// awaited closers instead of calling itself, so deep nesting uses no extra call stack.
void JsonTextReader::skip_value() {
    char closers[kMaxDepth];
    int open = 0;
    auto key_and_colon = [&] {
        if (next("an object") != '"') fail(ReadErrorKind::Syntax, "key must be a string");
        skip_string();
        expect_colon();
    };
    for (;;) {
        char c = next("a value");
        if (c == '{' || c == '[') {
            open_level();
            closers[open++] = c == '{' ? '}' : ']';
            // An empty container is closed at once and then counts as a finished value; otherwise
            // the loop goes round for its first entry.
            if (next(c == '{' ? "an object" : "a list") != closers[open - 1]) {
                if (c == '{') key_and_colon();
                continue;  // the first entry's value
            }
            close_level();
            --open;
        } else if (c == '"') {
            skip_string();
        } else if (c == 't') {
            read_literal("true");
        } else if (c == 'f') {
            read_literal("false");
        } else if (c == 'n') {
            read_literal("null");
        } else if (c == '-' || is_digit(c)) {
            (void)read_number();
        } else {
            fail(ReadErrorKind::Syntax, "expected value");
        }
        // After a value: close what ends here, or step to the next entry.
        for (;;) {
            // One value may end several containers: in `{"a":[1]}` the 1 is followed by both
            // closers, and the stack empties here. Text after the outermost value is left unread.
            if (open == 0) return;
            const char close = closers[open - 1];
            const std::string_view what = close == '}' ? "an object" : "a list";
            char d = next(what);
            if (d == close) {
                close_level();
                --open;
                continue;
            }
            if (d != ',')
                fail(ReadErrorKind::Syntax, std::string(close == '}' ? kExpectedCommaBrace : kExpectedCommaBracket));
            ++pos_;
            if (next(what) == close) fail(ReadErrorKind::TrailingComma, "trailing comma");
            if (close == '}') key_and_colon();
            break;
        }
    }
}

}  // namespace quorin
