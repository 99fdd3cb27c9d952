#pragma once
// The strict one-pass JSON text reader that every settings record reader
// shares: RFC 8259 syntax, white space exactly space/tab/LF/CR, a nesting
// limit of 127 open brackets (skipped values included), and errors that carry
// their kind and the line and byte column where reading stopped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorin {

enum class ReadErrorKind {
    EndOfText,        // the text ends where more is needed
    InvalidType,      // a value of another JSON kind than expected
    InvalidValue,     // an integer outside its kind
    DuplicateKey,     // a record key given twice in one object
    TrailingElement,  // more than a record array or fixed list holds, or text after the record
    TrailingComma,    // a comma right before a closing bracket
    Length,           // a fixed list of numbers that closes early
    Nesting,          // more than 127 brackets open
    Syntax,           // malformed JSON
};

struct ReadError {
    ReadErrorKind kind = ReadErrorKind::Syntax;
    std::string message;  // without the position
    size_t line = 1;      // from 1
    size_t column = 0;    // bytes into the line up to where reading stopped
    // A found text value, kept out of `log_text` (it may be a key or a password).
    std::optional<std::string> found_text;

    std::string text() const;      // "<message> at line L column C"
    std::string log_text() const;  // the same with a found text shown by its length only
};

// Thrown by the reader core; the record readers' public entries turn it into a result.
struct ReadFailure {
    ReadError error;
};

template <class T>
class [[nodiscard]] ReadResult {
public:
    ReadResult(T value) : value_(std::move(value)) {}
    ReadResult(ReadError e) : error_(std::move(e)) {}
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }
    const ReadError& error() const { return error_; }

private:
    std::optional<T> value_;
    ReadError error_;
};

// A JSON number as written.
struct NumberToken {
    std::string_view lexeme;
    bool negative = false;
    bool integer = false;  // no fraction, no exponent
};

class JsonTextReader {
public:
    static constexpr int kMaxDepth = 127;

    explicit JsonTextReader(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    size_t position() const { return pos_; }
    int depth() const { return depth_; }
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skip_ws();
    // Skips white space and answers the next character; at the end of the text
    // fails with the end-of-text error naming `what` ("a value", "an object" ...).
    char next(std::string_view what);

    // Consumes "{" or "[" at the position and opens one level of nesting.
    void open_level();
    // Consumes the closing bracket at the position and closes the level.
    void close_level();

    // Separators inside an object or array whose opening bracket was taken:
    // true when an entry follows (after any comma), false at `close` (not taken).
    bool more(char close, bool first, std::string_view what);
    // After the last element of a record array or fixed list: "]" must follow.
    void end_of_list();
    void expect_colon();

    // A JSON string at the position (which holds '"'). `read_key` answers a view
    // into the text when the string has no escapes, else a view of `scratch`.
    std::string read_string();
    std::string_view read_key(std::string& scratch);
    NumberToken read_number();
    double number_value(const NumberToken& t) const;
    // "integer `5`" or "floating point `5.0`", as found values are named in errors.
    std::string describe_number(const NumberToken& t) const;
    void read_literal(std::string_view word);  // "true", "false" or "null"
    // Reads over any well-formed value, iteratively, counting its brackets
    // against the nesting limit.
    void skip_value();

    // Errors at the position (the byte there counts as read when one is there).
    [[noreturn]] void fail(ReadErrorKind kind, std::string message) const;
    [[noreturn]] void fail_after(ReadErrorKind kind, std::string message) const;
    // The invalid-type error for the value at the position, named after what it
    // is: a scalar is read to its end first (a malformed one fails with its own
    // syntax error), an array or object is named by its opening bracket.
    [[noreturn]] void fail_type(std::string_view expected);

private:
    [[noreturn]] void fail_at(ReadErrorKind kind, std::string message, size_t at,
                              std::optional<std::string> found_text = std::nullopt) const;
    void decode_string(std::string* out);
    void skip_string();
    uint32_t read_hex4();

    std::string_view text_;
    size_t pos_ = 0;
    int depth_ = 0;
};

// Descriptions of found values, shared by the text and value readers.
std::string describe_string(std::string_view s);  // string "..."
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(size_t n, std::string_view expected);
std::string duplicate_field_message(std::string_view key);

}  // namespace quorin
