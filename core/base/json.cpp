/*
 * Reads JSON text under a nesting limit and writes JSON values back as text in its own number
 * format. Both parse functions share one template, which passes the library's parse events through
 * a depth counter into the library's own value builder. The dump functions share one recursive
 * writer, which sends strings through append_json_string and floating-point numbers through
 * append_double. The writer goes one call deeper per level, so the depth of the value decides how
 * much stack it takes.
 */
#include "core/base/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quorin {
namespace {

// Builds the value through the library's own builder and stops the parse at
// the first bracket past the limit, so a deep text never becomes a deep value.
template <class J>
class DepthLimitedBuilder {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    // dom_ builds straight into root, so root must outlive this object. The false tells the
    // library's builder not to throw on a parse error.
    DepthLimitedBuilder(J& root, int max_depth) : dom_(root, false), max_depth_(max_depth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
    bool string(string_t& v) { return dom_.string(v); }
    bool binary(binary_t& v) { return dom_.binary(v); }
    // open() runs first, so a refused bracket never reaches dom_.
    bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
    bool key(string_t& v) { return dom_.key(v); }
    // Leaving a container gives its level back, so siblings do not add up: "[[],[]]" peaks at
    // depth 2.
    bool end_object() { --depth_; return dom_.end_object(); }
    bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
    bool end_array() { --depth_; return dom_.end_array(); }
    // Returning false ends the parse. The text is copied because the exception belongs to the
    // parser.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // With max_depth 2, the third bracket of "[[[" finds depth_ at 2 and is refused. The parser
    // then stops without calling parse_error, so this message is the one reported.
    bool open() {
        if (depth_ >= max_depth_) {
            error_ = "nesting deeper than " + std::to_string(max_depth_) + " levels";
            return false;
        }
        ++depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<J> dom_;
    int max_depth_;
    int depth_ = 0;
    std::string error_;
};

template <class J>
Result<J> parse_limited(std::string_view text, int max_depth) {
    J value;
    DepthLimitedBuilder<J> builder(value, max_depth);
    // Strict: the whole text is one value.
    if (!J::sax_parse(text.begin(), text.end(), &builder, J::input_format_t::json, true) || !builder.error().empty()) {
        // Dropped here, on the caller's stack: the partial value is at most max_depth deep.
        return make_error(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    }
    return value;
}

}  // namespace

Result<Json> parse_json_limited(std::string_view text, int max_depth) { return parse_limited<Json>(text, max_depth); }

Result<OrderedJson> parse_ordered_json_limited(std::string_view text, int max_depth) {
    return parse_limited<OrderedJson>(text, max_depth);
}

void append_double(std::string& out, double v) {
    // JSON has no spelling for NaN or the infinities.
    if (!std::isfinite(v)) { out += "null"; return; }
    // v == 0 holds for both zeros, so the sign has to come from signbit.
    if (v == 0) { out += std::signbit(v) ? "-0.0" : "0.0"; return; }
    char buf[64];
    // Scientific shortest form gives the digits and the exponent directly.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // to_chars writes no terminator; the length comes from r.ptr.
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    bool neg = false;
    if (s.front() == '-') { neg = true; s.remove_prefix(1); }
    size_t epos = s.find('e');
    std::string digits;
    for (char c : s.substr(0, epos))
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int e = 0;
    // from_chars accepts a minus but not a plus, so a '+' is stepped over first.
    std::from_chars(s.data() + epos + 1 + (s[epos + 1] == '+' ? 1 : 0), s.data() + s.size(), e);
    const int n = static_cast<int>(digits.size());
    if (neg) out += '-';
    // The value is d.ddd times ten to the power e, so e places the decimal point among the n
    // digits.
    if (e >= -5 && e <= 15) {
        if (e < 0) {
            // 0.00123 has digits "123" and e = -3: two zeros follow the point.
            out += "0.";
            out.append(static_cast<size_t>(-e - 1), '0');
            out += digits;
        } else if (e <= n - 2) {
            // The point falls inside the digits: 12.5 has "125" and e = 1, so two digits go before
            // it.
            out.append(digits, 0, static_cast<size_t>(e + 1));
            out += '.';
            out.append(digits, static_cast<size_t>(e + 1));
        } else {
            // All digits lie before the point: 1200 has "12" and e = 3, so two zeros are added and
            // ".0" marks it as floating-point.
            out += digits;
            out.append(static_cast<size_t>(e - n + 1), '0');
            out += ".0";
        }
    } else {
        // 1.5e-7 comes out as written here; to_chars pads the exponent to "e-07", and printing it
        // from the integer drops that zero.
        out += digits[0];
        if (n > 1) { out += '.'; out.append(digits, 1); }
        out += 'e';
        out += e < 0 ? '-' : '+';
        out += std::to_string(e < 0 ? -e : e);
    }
}

std::string format_double(double v) {
    std::string s;
    append_double(s, v);
    return s;
}

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    // Unsigned matters: as negative chars, the bytes of non-ASCII text would pass the c < 0x20
    // test and be escaped.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    char b[8];
                    std::snprintf(b, sizeof b, "\\u%04x", c);
                    out += b;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

std::string json_string(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

namespace {

// Writes v at the given depth without indenting its first line; the caller has already placed the
// cursor. Children get depth + 1, and the closing bracket returns to depth.
template <class J>
void write_value(std::string& out, const J& v, int depth, bool pretty) {
    auto newline = [&](int d) {
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<size_t>(d) * 2, ' ');
    };
    switch (v.type()) {
        case nlohmann::json::value_t::object: {
            if (v.empty()) { out += "{}"; return; }
            out += '{';
            bool first = true;
            // Members come in the container's own order, so the same code writes sorted keys for
            // Json and insertion order for OrderedJson.
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                append_json_string(out, it.key());
                out += pretty ? ": " : ":";
                write_value(out, it.value(), depth + 1, pretty);
            }
            newline(depth);
            out += '}';
            return;
        }
        case nlohmann::json::value_t::array: {
            if (v.empty()) { out += "[]"; return; }
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                write_value(out, e, depth + 1, pretty);
            }
            newline(depth);
            out += ']';
            return;
        }
        case nlohmann::json::value_t::string:
            append_json_string(out, v.template get_ref<const std::string&>());
            return;
        case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; return;
        case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<int64_t>()); return;
        // Unsigned values keep their own path because those above the int64_t maximum, such as
        // 18446744073709551615, would not survive the signed one.
        case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<uint64_t>()); return;
        case nlohmann::json::value_t::number_float: append_double(out, v.template get<double>()); return;
        // Null lands here, and so would a binary value, which JSON text cannot express.
        default: out += "null"; return;
    }
}

}  // namespace

std::string dump_pretty(const Json& v) { std::string s; write_value(s, v, 0, true); return s; }
std::string dump_pretty(const OrderedJson& v) { std::string s; write_value(s, v, 0, true); return s; }
std::string dump_compact(const Json& v) { std::string s; write_value(s, v, 0, false); return s; }
std::string dump_compact(const OrderedJson& v) { std::string s; write_value(s, v, 0, false); return s; }

}  // namespace quorin
