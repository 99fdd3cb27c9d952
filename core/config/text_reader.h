/*
 * Reads JSON text directly into records, choosing the code for each value from the static type of
 * its target. A record reader takes the opening bracket and hands over to an object or array body,
 * which calls the field readers by index; those lead back to the same choice for the member type,
 * down to strings, numbers and flags. All share one reader's position and nesting depth, so each
 * must stop just behind its value. Failures are thrown up through the levels and become a result
 * in `catching`.
 */
#pragma once
// The settings text reader's value kinds and record forms, shared by every
// record read straight from JSON text: a record with a field table
// (`fields::Record<R>`) reads in its object form (unknown keys skipped, a
// repeated key fails, left-out keys take the record's left-out values) or its
// array form (positions), chosen by its opening bracket. Other modules add
// their records by specialising `fields::Record` and, for member types of
// their own, `TextKind`.
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/config/fields.h"
#include "core/config/json_text.h"

namespace quorin::text_reader {

using Kind = ReadErrorKind;

inline bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }

// How each member type is read from the text; records dispatch on their form.
template <class T>
struct TextKind;

template <>
struct TextKind<std::string> {
    static void read(JsonTextReader& r, std::string& out) {
        if (r.next("a value") != '"') r.fail_type("a string");
        out = r.read_string();
    }
};

template <>
struct TextKind<bool> {
    static void read(JsonTextReader& r, bool& out) {
        char c = r.next("a value");
        if (c == 't') {
            r.read_literal("true");
            out = true;
        } else if (c == 'f') {
            r.read_literal("false");
            out = false;
        } else {
            r.fail_type("a boolean");
        }
    }
};

template <class U>
    requires std::is_unsigned_v<U> && (!std::is_same_v<U, bool>)
struct TextKind<U> {
    static constexpr std::string_view expected = sizeof(U) == 2 ? "u16" : sizeof(U) == 4 ? "u32" : "u64";

    static void read(JsonTextReader& r, U& out) {
        if (!starts_number(r.next("a value"))) r.fail_type(expected);
        NumberToken t = r.read_number();
        // A number is judged by how it is written: `5.0` is refused as a wrong type although its
        // value is whole.
        if (!t.integer) r.fail_after(Kind::InvalidType, invalid_type_message(r.describe_number(t), expected));
        uint64_t v = 0;
        bool too_big = false;
        for (char c : t.lexeme.substr(t.negative ? 1 : 0)) {
            const uint64_t d = static_cast<uint64_t>(c - '0');
            // Tests before multiplying whether `v * 10 + d` still fits 64 bits. With v =
            // 1844674407370955161 the digit 5 gives the maximum and passes, while 6 sets the flag.
            // After that `v` may wrap, so only the flag tells.
            if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) too_big = true;
            v = v * 10 + d;
        }
        // `-0` is taken as 0, any other negative fails; for u16, 65535 passes and 65536 does not.
        if (too_big || (t.negative && v != 0) || v > std::numeric_limits<U>::max())
            r.fail_after(Kind::InvalidValue, invalid_value_message(r.describe_number(t), expected));
        out = static_cast<U>(v);
    }
};

template <>
struct TextKind<double> {
    static void read(JsonTextReader& r, double& out) {
        if (!starts_number(r.next("a value"))) r.fail_type("f64");
        out = r.number_value(r.read_number());
    }
};

template <class T>
struct TextKind<std::optional<T>> {
    static void read(JsonTextReader& r, std::optional<T>& out) {
        if (r.next("a value") == 'n') {
            r.read_literal("null");
            out.reset();
            return;
        }
        T v{};
        TextKind<T>::read(r, v);
        out = std::move(v);
    }
};

// Exactly N numbers.
template <size_t N>
void read_numbers(JsonTextReader& r, std::array<double, N>& out) {
    static const std::string expected = "an array of length " + std::to_string(N);
    if (r.next("a value") != '[') r.fail_type(expected);
    r.open_level();
    for (size_t i = 0; i < N; ++i) {
        // The index is also the count read so far: `[1,2]` for four numbers stops here at i = 2
        // and reports length 2.
        if (!r.more(']', i == 0, "a list")) r.fail(Kind::Length, invalid_length_message(i, expected));
        TextKind<double>::read(r, out[i]);
    }
    r.end_of_list();
    r.close_level();
}

template <size_t N>
struct TextKind<std::array<double, N>> {
    static void read(JsonTextReader& r, std::array<double, N>& out) { read_numbers(r, out); }
};

template <>
struct TextKind<Crop> {
    static void read(JsonTextReader& r, Crop& out) {
        std::array<double, 4> v{};
        read_numbers(r, v);
        out = Crop{v[0], v[1], v[2], v[3]};
    }
};

template <class T>
struct TextKind<std::vector<T>> {
    static void read(JsonTextReader& r, std::vector<T>& out) {
        if (r.next("a value") != '[') r.fail_type("a sequence");
        r.open_level();
        std::vector<T> list;
        for (bool first = true; r.more(']', first, "a list"); first = false) {
            // The element is added first and read in place; the finished list replaces `out` only
            // after the closing bracket, so old contents are not appended to.
            list.emplace_back();
            TextKind<T>::read(r, list.back());
        }
        r.close_level();
        out = std::move(list);
    }
};

template <class T>
struct TextKind<TextMap<T>> {
    static void read(JsonTextReader& r, TextMap<T>& out) {
        if (r.next("a value") != '{') r.fail_type("a map");
        r.open_level();
        TextMap<T> map;
        for (bool first = true; r.more('}', first, "an object"); first = false) {
            if (r.peek() != '"') r.fail(Kind::Syntax, "key must be a string");
            std::string key = r.read_string();
            r.expect_colon();
            T v{};
            TextKind<T>::read(r, v);
            map.insert_or_assign(std::move(key), std::move(v));  // a repeated key: the later value
        }
        r.close_level();
        out = std::move(map);
    }
};

template <class R>
using FieldReader = void (*)(JsonTextReader&, R&);

// Built once per record type, and usable as plain function pointers because the lambdas capture
// nothing. Entry i must belong to key i of `key_index`, as the object reader uses one index for
// both.
template <class R>
const std::vector<FieldReader<R>>& field_readers() {
    static const auto fns = fields::readable_functions<R, FieldReader<R>>([](auto f) -> FieldReader<R> {
        using F = decltype(f);
        return [](JsonTextReader& r, R& out) { TextKind<typename F::Type>::read(r, F::get(out)); };
    });
    return fns;
}

// Entries up to the closing brace, which stays unread.
template <class R>
R read_object_body(JsonTextReader& r) {
    const auto& index = fields::key_index<R>();
    const auto& readers = field_readers<R>();
    R out{};
    std::array<bool, fields::Record<R>::Fields::readable> seen{};
    std::string scratch;
    for (bool first = true; r.more('}', first, "an object"); first = false) {
        if (r.peek() != '"') r.fail(Kind::Syntax, "key must be a string");
        const int i = index.find(r.read_key(scratch));
        // Checked before the colon and value, so the error position is right behind the repeated
        // key. Only known keys are tracked; a repeated unknown key is skipped each time.
        if (i >= 0 && seen[static_cast<size_t>(i)])
            r.fail_after(Kind::DuplicateKey, duplicate_field_message(index.keys[static_cast<size_t>(i)]));
        r.expect_colon();
        if (i < 0) {
            r.skip_value();
            continue;
        }
        seen[static_cast<size_t>(i)] = true;
        readers[static_cast<size_t>(i)](r, out);
    }
    // Fields whose key never came get their left-out values here. An explicit `null` counts as
    // given, so it is marked as seen.
    fields::take_left_out(out, seen);
    return out;
}

// Elements by position; the closing bracket, or what stands after the last
// position, stays unread.
template <class R>
R read_array_body(JsonTextReader& r) {
    const auto& readers = field_readers<R>();
    // Starts from the left-out values and overwrites by position, so `[]` yields them all and a
    // short list keeps them for the rest. Moving a positional field in the table changes what
    // stored arrays mean.
    R out = fields::Record<R>::left_out();
    // Key-only fields close the list, so the first `positional` readers are the positions.
    for (size_t i = 0; i < fields::Record<R>::Fields::positional; ++i) {
        if (!r.more(']', i == 0, "a list")) break;
        readers[i](r, out);
    }
    return out;
}

template <class R>
    requires fields::is_record<R>
struct TextKind<R> {
    static void read(JsonTextReader& r, R& out) {
        char c = r.next("a value");
        if (c == '{') {
            r.open_level();
            out = read_object_body<R>(r);
            r.close_level();
        } else if (c == '[') {
            r.open_level();
            out = read_array_body<R>(r);
            r.end_of_list();
            r.close_level();
        } else {
            r.fail_type(fields::struct_name<R>());
        }
    }
};

// Only read failures are turned into results; other exceptions, such as running out of memory,
// pass through.
template <class R, class Fn>
ReadResult<R> catching(Fn&& fn) {
    try {
        return fn();
    } catch (ReadFailure& f) {
        return std::move(f.error);
    }
}

// Does not look at what follows the record, and does not rewind the reader after a failure.
template <class R>
ReadResult<R> read_one(JsonTextReader& r) {
    return catching<R>([&] {
        R out{};
        TextKind<R>::read(r, out);
        return out;
    });
}

}  // namespace quorin::text_reader
