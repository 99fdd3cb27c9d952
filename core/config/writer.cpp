/*
 * Writes settings records as JSON in three forms: the indented file text, the compact bridge text
 * and a Json value. Write<T> is specialised per kind of type; the one for records walks the fields
 * through for_each_field and hands each back to Write for its own type. Both texts run through the
 * same code, with TextOut carrying the buffer, the nesting depth and the `pretty` switch that
 * separates them, while the value form builds a tree. The functions at the end pick the form for a
 * given record.
 */
#include "core/config/writer.h"

#include <algorithm>
#include <cmath>

#include "core/config/fields.h"

namespace quorin {
namespace {

// The two text layouts. The file: two-space indentation, one member or
// element per line, exponents with their sign. The bridge: compact, every key
// but an unset optional, exponents without "+".
struct TextOut {
    // Borrowed, not owned: text is appended to it, and the string has to outlive this object.
    std::string& out;
    bool pretty = true;
    int depth = 0;

    // Called before an entry is written. The comma comes from the entry that follows it, so the
    // last one leaves no trailing comma.
    void line_start(bool first) {
        if (!first) out += ',';
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }
    // Opens a container; `body` writes its entries, answering whether it wrote any.
    template <class Body>
    void container(char open, char close, Body&& body) {
        out += open;
        ++depth;
        // The depth is raised before the body so that its line_start calls indent one step
        // further, and lowered again before the closing mark. A list of 1.0 and 2.0 at depth 0
        // gives `[`, two lines indented by two spaces, then `]` on its own line; an empty list
        // stays `[]`.
        const bool any = body();
        --depth;
        if (any && pretty) {
            out += '\n';
            out.append(static_cast<size_t>(depth) * 2, ' ');
        }
        out += close;
    }
    void colon() { out += pretty ? ": " : ":"; }
    void number(double v) {
        if (pretty) append_double(out, v);
        else append_bridge_double(out, v);
    }
};

// A text with nothing to escape goes in as it is; others through the shared escaper.
void append_text(std::string& out, std::string_view s) {
    const bool plain = std::none_of(s.begin(), s.end(), [](char ch) {
        // Where char is signed, bytes from 0x80 up would compare as negative without this cast,
        // and all non-ASCII text would go through the escaper.
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == '"' || c == '\\';
    });
    if (!plain) return append_json_string(out, s);
    out += '"';
    out += s;
    out += '"';
}

// Left undefined, so writing a type with no specialisation does not compile. int64_t has a reader
// kind but no writer here.
template <class T>
struct Write;

// This and to_value deduce T, so containers and records can write nested values without naming
// their type.
template <class T>
void write_text(TextOut& w, const T& v) {
    Write<T>::text(w, v);
}
template <class T>
Json to_value(const T& v) {
    return Write<T>::value(v);
}

template <>
struct Write<std::string> {
    static void text(TextOut& w, const std::string& s) { append_text(w.out, s); }
    static Json value(const std::string& s) { return s; }
};

template <>
struct Write<bool> {
    static void text(TextOut& w, bool b) { w.out += b ? "true" : "false"; }
    static Json value(bool b) { return b; }
};

template <class U>
    requires std::is_unsigned_v<U> && (!std::is_same_v<U, bool>)
struct Write<U> {
    static void text(TextOut& w, U v) { w.out += std::to_string(v); }
    // Widened so that Json stores its unsigned integer form whatever the width of U.
    static Json value(U v) { return static_cast<uint64_t>(v); }
};

template <>
struct Write<double> {
    static void text(TextOut& w, double v) { w.number(v); }
    // Json can hold a NaN or an infinity in memory, so null has to be chosen here to agree with
    // the text forms.
    static Json value(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
};

// An unset optional that gets this far is a null; leaving its key out is decided earlier, by
// F::omitted in the record's writer.
template <class T>
struct Write<std::optional<T>> {
    static void text(TextOut& w, const std::optional<T>& v) {
        if (v) write_text(w, *v);
        else w.out += "null";
    }
    static Json value(const std::optional<T>& v) { return v ? to_value(*v) : Json(nullptr); }
};

template <class T>
void write_list_text(TextOut& w, const T* items, size_t n) {
    w.container('[', ']', [&] {
        for (size_t i = 0; i < n; ++i) {
            w.line_start(i == 0);
            write_text(w, items[i]);
        }
        return n > 0;
    });
}

template <class T>
Json list_value(const T* items, size_t n) {
    // Starts as an explicit array: a default Json is null, so an empty list would otherwise come
    // out as null instead of [].
    Json a = Json::array();
    for (size_t i = 0; i < n; ++i) a.push_back(to_value(items[i]));
    return a;
}

template <size_t N>
struct Write<std::array<double, N>> {
    static void text(TextOut& w, const std::array<double, N>& v) { write_list_text(w, v.data(), N); }
    static Json value(const std::array<double, N>& v) { return list_value(v.data(), N); }
};

template <>
struct Write<Crop> {
    // The reader fills a Crop from the same four positions, so the order here and there has to
    // agree.
    static std::array<double, 4> numbers(const Crop& c) { return {c.x, c.y, c.w, c.h}; }
    static void text(TextOut& w, const Crop& c) { write_text(w, numbers(c)); }
    static Json value(const Crop& c) { return to_value(numbers(c)); }
};

template <class T>
struct Write<std::vector<T>> {
    static void text(TextOut& w, const std::vector<T>& v) { write_list_text(w, v.data(), v.size()); }
    static Json value(const std::vector<T>& v) { return list_value(v.data(), v.size()); }
};

template <class T>
struct Write<TextMap<T>> {
    static void text(TextOut& w, const TextMap<T>& m) {
        w.container('{', '}', [&] {
            bool first = true;
            // The text follows the map's own iteration order; the value form below follows the key
            // order of the Json object.
            for (const auto& [k, v] : m) {
                w.line_start(first);
                first = false;
                append_text(w.out, k);
                w.colon();
                write_text(w, v);
            }
            return !m.empty();
        });
    }
    static Json value(const TextMap<T>& m) {
        Json o = Json::object();
        for (const auto& [k, v] : m) o[k] = to_value(v);
        return o;
    }
};

template <class R>
    requires fields::is_record<R>
struct Write<R> {
    static void text(TextOut& w, const R& r) {
        w.container('{', '}', [&] {
            bool first = true;
            fields::for_each_field<R>([&](auto f) {
                using F = decltype(f);
                // Tested before line_start, so an omitted first member leaves no stray comma. The
                // second argument is true for the bridge form, which writes an empty profile `fx`
                // that the file leaves out.
                if (F::omitted(r, !w.pretty)) return;
                w.line_start(first);
                first = false;
                // The lambda body is instantiated anew for each F, so there is one string per
                // field, and its key is escaped once rather than on each write.
                static const std::string key = json_string(F::key);
                w.out += key;
                w.colon();
                write_text(w, F::get(r));
            });
            // Tells whether something was written, not whether the record has fields: with all
            // members omitted it prints as `{}`.
            return !first;
        });
    }
    static Json value(const R& r) {
        Json o = Json::object();
        fields::for_each_field<R>([&](auto f) {
            using F = decltype(f);
            // Called without the second argument, the omission rule is that of the file, not of
            // the bridge.
            if (!F::omitted(r)) o[std::string(F::key)] = to_value(F::get(r));
        });
        return o;
    }
};

// Appends in the bridge form; what `out` already holds stays in front.
template <class T>
void serialize(const T& v, std::string& out) {
    TextOut w{out, false};
    write_text(w, v);
}

}  // namespace

void append_bridge_double(std::string& out, double v) {
    const size_t start = out.size();
    append_double(out, v);
    // The search starts where this number begins, so an "e+" in earlier text is not touched.
    // "1e+16" becomes "1e16"; a negative exponent such as "1.5e-7" has no match and stays.
    if (size_t e = out.find("e+", start); e != std::string::npos) out.erase(e + 1, 1);
}

// The caller must append exactly one value before asking for the next key, as the comma written
// here takes the previous member to be complete. Two members come out as {"a":1,"b":null}.
std::string& BridgeObjectWriter::key(std::string_view k) {
    if (!first_) out_ += ',';
    first_ = false;
    append_json_string(out_, k);
    out_ += ':';
    return out_;
}

void BridgeObjectWriter::optional_text(std::string_view k, const std::optional<std::string>& v) {
    if (v) text(k, *v);
    else key(k) += "null";
}

// The value reader names refused floats with this, so a change to the bridge's number format
// changes its error texts too.
std::string format_bridge_double(double v) {
    std::string s;
    append_bridge_double(s, v);
    return s;
}

// The reserved 128 bytes are just a start; the string grows as needed. The text ends at the
// closing brace, with no newline after it.
std::string write_config_json(const Config& c) {
    std::string out;
    out.reserve(128);
    TextOut w{out, true};
    write_text(w, c);
    return out;
}

void serialize_config(const Config& c, std::string& out) { serialize(c, out); }
void serialize_area(const Area& a, std::string& out) { serialize(a, out); }
void serialize_style(const Style& s, std::string& out) { serialize(s, out); }
void serialize_area_fx(const AreaFx& f, std::string& out) { serialize(f, out); }
void serialize_fx_defaults(const FxDefaults& f, std::string& out) { serialize(f, out); }
void serialize_shown(const Shown& s, std::string& out) { serialize(s, out); }
void serialize_profile(const Profile& p, std::string& out) { serialize(p, out); }
void serialize_timing(const Timing& t, std::string& out) { serialize(t, out); }
void serialize_profile_opts(const ProfileOpts& o, std::string& out) { serialize(o, out); }
void serialize_velkor_look(const VelkorLook& l, std::string& out) { serialize(l, out); }

Json config_to_json_value(Config c) { return to_value(c); }
// The value reader lays patches over this form and the style form below, so a member omitted here
// is also out of a patch's reach.
Json area_to_json_value(const Area& a) { return to_value(a); }
Json style_to_json_value(const Style& s) { return to_value(s); }
Json fx_defaults_to_json_value(const FxDefaults& f) { return to_value(f); }
Json area_fx_to_json_value(const AreaFx& f) { return to_value(f); }
Json shown_to_json_value(const Shown& s) { return to_value(s); }
Json profile_to_json_value(const Profile& p) { return to_value(p); }
Json timing_to_json_value(const Timing& t) { return to_value(t); }
Json profile_opts_to_json_value(const ProfileOpts& o) { return to_value(o); }
Json velkor_look_to_json_value(const VelkorLook& l) { return to_value(l); }
Json switch_group_to_json_value(const SwitchGroup& g) { return to_value(g); }

}  // namespace quorin
