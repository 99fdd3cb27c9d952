/*
 * Turns a parsed JSON value into a settings record or a scalar, or into an error text naming what
 * was found and what was expected. record_from_value picks the ValueKind for its type; a record's
 * kind looks up its members in a table of field readers, and these call ValueKind again for the
 * field's own type, so the read walks down the value recursively. The first mismatch throws
 * ValueFailure, which unwinds all levels and becomes an error Result at the top. A patch first
 * writes the record out as JSON, swaps members in and reads the whole back by the same rules.
 */
#include "core/config/value_reader.h"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/config/fields.h"
#include "core/config/json_text.h"
#include "core/config/writer.h"

namespace quorin {
namespace {

// Thrown by the readers below and caught in record_from_value. Other exceptions are not turned
// into a Result there.
struct ValueFailure {
    std::string message;
};

// Names the found value for an error text. Arrays and objects are named by kind alone, without
// their contents. A whole float keeps its fraction, so 7.0 refused for a u32 is called floating
// point `7.0`, which tells it apart from integer `7`.
std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        case Json::value_t::number_float: {
            // Not finite only when built in memory: JSON text holds no such number.
            const double d = v.get<double>();
            if (std::isnan(d)) return "floating point `NaN`";
            if (std::isinf(d)) return d < 0 ? "floating point `-inf`" : "floating point `inf`";
            return "floating point `" + format_bridge_double(d) + "`";
        }
        case Json::value_t::string: return describe_string(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        default: return "map";
    }
}

// The callers go on to read v as the expected type right after their check, which holds because
// this never returns.
[[noreturn]] void fail_type(const Json& v, std::string_view expected) {
    throw ValueFailure{invalid_type_message(describe(v), expected)};
}

// Left undefined, so a field whose type has no specialisation fails to compile. A read either
// fills `out` or throws.
template <class T>
struct ValueKind;

template <>
struct ValueKind<std::string> {
    static void read(const Json& v, std::string& out) {
        if (!v.is_string()) fail_type(v, "a string");
        out = v.get_ref<const std::string&>();
    }
};

template <>
struct ValueKind<bool> {
    static void read(const Json& v, bool& out) {
        if (!v.is_boolean()) fail_type(v, "a boolean");
        out = v.get<bool>();
    }
};

// std::is_unsigned_v is true for bool as well, so bool is kept out by name and has its own kind
// above.
template <class U>
    requires std::is_unsigned_v<U> && (!std::is_same_v<U, bool>)
struct ValueKind<U> {
    static constexpr std::string_view expected = sizeof(U) == 2 ? "u16" : sizeof(U) == 4 ? "u32" : "u64";
    static void read(const Json& v, U& out) {
        // A signed integer that is not negative ("-0", or a value built in
        // memory from an int) is an integer like any other.
        const bool integer = v.is_number_integer();
        // is_number_integer holds for both integer forms of the library, so the unsigned form is
        // asked about first: 2^63 fetched as int64_t would turn negative and be refused even for a
        // u64.
        if (integer && (v.is_number_unsigned() || v.get<int64_t>() >= 0)) {
            const uint64_t n = v.is_number_unsigned() ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<int64_t>());
            // Compared in 64 bits before narrowing: 70000 for a uint16_t exceeds 65535 and is
            // refused, where a bare cast would store 4464.
            if (n > std::numeric_limits<U>::max()) throw ValueFailure{invalid_value_message(describe(v), expected)};
            out = static_cast<U>(n);
        } else if (integer) {  // negative
            throw ValueFailure{invalid_value_message(describe(v), expected)};
        } else {
            fail_type(v, expected);
        }
    }
};

template <>
struct ValueKind<int64_t> {
    static void read(const Json& v, int64_t& out) {
        if (v.is_number_unsigned()) {
            const uint64_t n = v.get<uint64_t>();
            // The largest accepted value is 9223372036854775807; one more would wrap to a negative
            // number in the cast below.
            if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                throw ValueFailure{invalid_value_message(describe(v), "i64")};
            out = static_cast<int64_t>(n);
        } else if (v.is_number_integer()) {
            out = v.get<int64_t>();
        } else {
            fail_type(v, "i64");
        }
    }
};

template <>
struct ValueKind<double> {
    static void read(const Json& v, double& out) {
        // Integers pass as well, so 5 reads as 5.0; beyond 2^53 the conversion may round. Null
        // does not pass, although the writer's value form gives null for a double that is not
        // finite.
        if (!v.is_number()) fail_type(v, "f64");
        out = v.get<double>();
    }
};

template <class T>
struct ValueKind<std::optional<T>> {
    static void read(const Json& v, std::optional<T>& out) {
        if (v.is_null()) {
            out.reset();
            return;
        }
        // Read into a temporary, so a failure in T leaves `out` as it was.
        T t{};
        ValueKind<T>::read(v, t);
        out = std::move(t);
    }
};

// Elements are checked before the length, so a bad element is reported ahead of a wrong count. For
// N = 4, ["a"] fails on the string, [1, 2] fails at i = 2 with length 2, and [1, 2, 3, 4, 5] reads
// four numbers and then fails with length 5. Slots read before a failure stay overwritten.
template <size_t N>
void read_numbers(const Json& v, std::array<double, N>& out) {
    static const std::string expected = "an array of length " + std::to_string(N);
    if (!v.is_array()) fail_type(v, expected);
    for (size_t i = 0; i < N; ++i) {
        // Has to come before v[i]: the JSON library's const operator[] does not check an array
        // index.
        if (i >= v.size()) throw ValueFailure{invalid_length_message(v.size(), expected)};
        ValueKind<double>::read(v[i], out[i]);
    }
    if (v.size() > N) throw ValueFailure{invalid_length_message(v.size(), "fewer elements in array")};
}

template <size_t N>
struct ValueKind<std::array<double, N>> {
    static void read(const Json& v, std::array<double, N>& out) { read_numbers(v, out); }
};

template <>
struct ValueKind<Crop> {
    static void read(const Json& v, Crop& out) {
        std::array<double, 4> n{};
        read_numbers(v, n);
        out = Crop{n[0], n[1], n[2], n[3]};
    }
};

template <class T>
struct ValueKind<std::vector<T>> {
    static void read(const Json& v, std::vector<T>& out) {
        if (!v.is_array()) fail_type(v, "a sequence");
        // Sized up front, so the elements are read in place. T cannot be bool here:
        // std::vector<bool> hands out proxies that do not bind to bool&.
        std::vector<T> list(v.size());
        for (size_t i = 0; i < v.size(); ++i) ValueKind<T>::read(v[i], list[i]);
        out = std::move(list);
    }
};

template <class T>
struct ValueKind<TextMap<T>> {
    static void read(const Json& v, TextMap<T>& out) {
        if (!v.is_object()) fail_type(v, "a map");
        // One bad entry discards the whole map built so far, and `out` keeps its old content.
        TextMap<T> map;
        for (auto it = v.begin(); it != v.end(); ++it) {
            T t{};
            ValueKind<T>::read(it.value(), t);
            map.emplace(it.key(), std::move(t));
        }
        out = std::move(map);
    }
};

template <class R>
using FieldReader = void (*)(const Json&, R&);

// One plain function per readable field, built on first use and then kept. The position in this
// table is the field's number throughout: key_index answers with it, `seen` is indexed by it and
// array elements are matched by it, so these orders have to stay the same. The lambdas capture
// nothing, which lets them convert to function pointers.
template <class R>
const std::vector<FieldReader<R>>& field_readers() {
    static const auto fns = fields::readable_functions<R, FieldReader<R>>([](auto f) -> FieldReader<R> {
        using F = decltype(f);
        return [](const Json& v, R& out) { ValueKind<typename F::Type>::read(v, F::get(out)); };
    });
    return fns;
}

// An object's members come in ascending key order, so with several bad ones
// the first in that order is reported. Only a second name can meet its field
// twice. The array form starts from the left-out record; the object form fills
// what it did not see once it has been read whole.
template <class R>
    requires fields::is_record<R>
struct ValueKind<R> {
    // Chooses what an absent member means: an error when all fields are required, otherwise the
    // left-out value.
    static constexpr bool required = fields::all_required<R>;

    static void read(const Json& v, R& out) {
        const auto& readers = field_readers<R>();
        if (v.is_object()) {
            const auto& index = fields::key_index<R>();
            // Built aside and moved over at the end, so a failure on a member leaves `out`
            // unchanged.
            R r{};
            std::array<bool, fields::Record<R>::Fields::readable> seen{};
            for (auto it = v.begin(); it != v.end(); ++it) {
                const int i = index.find(it.key());
                // An unknown key is passed over without an error, unlike a surplus element in the
                // array form.
                if (i < 0) continue;
                const auto at = static_cast<size_t>(i);
                if (seen[at]) throw ValueFailure{duplicate_field_message(index.keys[at])};
                seen[at] = true;
                readers[at](it.value(), r);
            }
            if constexpr (required) {
                // Runs after the present members were read, so a bad value is reported before a
                // missing one. Among several missing fields the first in table order is named, not
                // the first in key order.
                for (size_t i = 0; i < seen.size(); ++i)
                    if (!seen[i]) throw ValueFailure{"missing field `" + std::string(index.keys[i]) + "`"};
            } else {
                fields::take_left_out(r, seen);
            }
            out = std::move(r);
        } else if (v.is_array()) {
            R r = start_of_array();
            // Key-only fields close the list, so the first `positions` readers are the positions.
            constexpr size_t positions = fields::Record<R>::Fields::positional;
            // Stops at the shorter of the two lengths. With positions = 3, an array of 2 fills two
            // fields; the third keeps its left-out value, or the length 2 is an error if all
            // fields are required. An array of 4 reads three and then fails on its length.
            for (size_t i = 0; i < v.size() && i < positions; ++i) readers[i](v[i], r);
            if constexpr (required) {
                if (v.size() < positions)
                    throw ValueFailure{invalid_length_message(v.size(), fields::Record<R>::too_few)};
            }
            if (v.size() > positions)
                throw ValueFailure{invalid_length_message(v.size(), "fewer elements in array")};
            out = std::move(r);
        } else {
            fail_type(v, fields::struct_name<R>());
        }
    }

    // The `if constexpr` keeps left_out from being instantiated for a record whose fields are all
    // required.
    static R start_of_array() {
        if constexpr (required) return R{};
        else return fields::Record<R>::left_out();
    }
};

// The given record is not changed. A patch key takes effect only if the value form holds it;
// others are dropped silently. The read back checks the untouched members too: a double that is
// not finite became null on the way out, and a plain double refuses null, so such a record gives
// nullopt unless the patch replaces the member holding it.
template <class R, class ToValue>
std::optional<R> patch_record(const R& record, const Json& patch, ToValue to_value) {
    if (!patch.is_object()) return std::nullopt;
    Json value = to_value(record);
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        auto slot = value.find(it.key());
        if (slot != value.end()) *slot = it.value();  // whole values: a style is replaced, not merged
    }
    Result<R> back = record_from_value<R>(value);
    if (!back) return std::nullopt;
    return std::move(back).value();
}

}  // namespace

template <class R>
Result<R> record_from_value(const Json& v) {
    try {
        R out{};
        ValueKind<R>::read(v, out);
        return out;
    } catch (ValueFailure& f) {
        return make_error(std::move(f.message));
    }
}

// The template is defined in this source, not in the header, so other sources can use it just for
// the types listed here; a type left out shows up as a link error.
template Result<Config> record_from_value<Config>(const Json&);
template Result<Style> record_from_value<Style>(const Json&);
template Result<Area> record_from_value<Area>(const Json&);
template Result<AreaFx> record_from_value<AreaFx>(const Json&);
template Result<FxDefaults> record_from_value<FxDefaults>(const Json&);
template Result<Profile> record_from_value<Profile>(const Json&);
template Result<Timing> record_from_value<Timing>(const Json&);
template Result<ProfileOpts> record_from_value<ProfileOpts>(const Json&);
template Result<Shown> record_from_value<Shown>(const Json&);
template Result<VelkorLook> record_from_value<VelkorLook>(const Json&);
template Result<PreviewArea> record_from_value<PreviewArea>(const Json&);
template Result<std::string> record_from_value<std::string>(const Json&);
template Result<bool> record_from_value<bool>(const Json&);
template Result<uint32_t> record_from_value<uint32_t>(const Json&);
template Result<int64_t> record_from_value<int64_t>(const Json&);

Result<Style> style_from_value(const Json& v) { return record_from_value<Style>(v); }
Result<Area> area_from_value(const Json& v) { return record_from_value<Area>(v); }
Result<Profile> profile_from_value(const Json& v) { return record_from_value<Profile>(v); }
Result<Timing> timing_from_value(const Json& v) { return record_from_value<Timing>(v); }
Result<ProfileOpts> profile_opts_from_value(const Json& v) { return record_from_value<ProfileOpts>(v); }
Result<FxDefaults> fx_defaults_from_value(const Json& v) { return record_from_value<FxDefaults>(v); }

std::optional<Area> patch_area_with_json(const Area& area, const Json& patch) {
    return patch_record(area, patch, area_to_json_value);
}

std::optional<Style> patch_style_with_json(const Style& style, const Json& patch) {
    return patch_record(style, patch, style_to_json_value);
}

}  // namespace quorin
