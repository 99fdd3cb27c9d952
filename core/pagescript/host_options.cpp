/*
 * Turns JSON option texts into typed records. Each entry point hands read_record a lambda that
 * looks at the first character, picks the object form or, where the record has one, the list form,
 * and pulls the fields through OptionText, which wraps the shared JsonTextReader. In both forms a
 * field is known by its index, so the order of a key list and the code that takes the index must
 * change together. A refusal deep inside throws and read_record turns it into none, so no
 * half-filled record gets out.
 */
#include "core/pagescript/host_options.h"

#include <charconv>
#include <limits>

#include "core/config/json_text.h"

namespace quorin {
namespace {

struct Refused {};

// One option text: the shared strict reader plus the value kinds these
// records take. Every refusal throws, and the entry points answer none.
class OptionText {
public:
    explicit OptionText(std::string_view text) : r_(text) {}

    // Looks at the first character of the coming value without taking it, so several tests can be
    // made before one of the readers consumes the value.
    char next() { return r_.next("a value"); }
    // Takes the value when it starts with n, which then has to be the whole word null. Otherwise
    // nothing is consumed and the caller reads the value by its own kind.
    bool null_next() {
        if (next() != 'n') return false;
        r_.read_literal("null");
        return true;
    }

    template <class Int>
    Int integer() {
        const char c = next();
        // Tested before read_number so that a text, list or boolean refuses here.
        if (c != '-' && (c < '0' || c > '9')) throw Refused{};
        const NumberToken t = r_.read_number();
        if (!t.integer) throw Refused{};
        int64_t v = 0;
        // The lexeme is parsed as 64 bits first: a number too large for int64_t sets ec, and a
        // lexeme not consumed to its end refuses too.
        const auto [end, ec] = std::from_chars(t.lexeme.data(), t.lexeme.data() + t.lexeme.size(), v);
        if (ec != std::errc() || end != t.lexeme.data() + t.lexeme.size()) throw Refused{};
        // Compared as int64_t, before the cast could wrap: for uint32_t both -1 and 4294967296
        // refuse. Int must have limits that fit int64_t, so uint64_t would not work here.
        if (v < static_cast<int64_t>(std::numeric_limits<Int>::min()) ||
            v > static_cast<int64_t>(std::numeric_limits<Int>::max()))
            throw Refused{};
        return static_cast<Int>(v);
    }
    template <class Int>
    std::optional<Int> integer_or_null() {
        if (null_next()) return std::nullopt;
        return integer<Int>();
    }

    double number() {
        const char c = next();
        if (c != '-' && (c < '0' || c > '9')) throw Refused{};
        return r_.number_value(r_.read_number());
    }

    bool boolean() {
        const char c = next();
        // The first letter picks the literal and read_literal checks the rest. Null is not taken
        // as false.
        if (c == 't') r_.read_literal("true");
        else if (c == 'f') r_.read_literal("false");
        else throw Refused{};
        return c == 't';
    }

    std::optional<std::string> text_or_null() {
        if (null_next()) return std::nullopt;
        if (next() != '"') throw Refused{};
        return r_.read_string();
    }

    // Exactly N integers in an array.
    template <class Int, size_t N>
    std::array<Int, N> integers() {
        if (next() != '[') throw Refused{};
        r_.open_level();
        std::array<Int, N> out{};
        for (size_t i = 0; i < N; ++i) {
            // more() is false at the closing bracket, so [1,2] refuses here when N is 3.
            if (!r_.more(']', i == 0, "a list")) throw Refused{};
            out[i] = integer<Int>();
        }
        // After N elements the list has to end: [1,2,3,4] refuses here when N is 3.
        if (r_.more(']', false, "a list")) throw Refused{};
        r_.close_level();
        return out;
    }
    template <class Int, size_t N>
    std::optional<std::array<Int, N>> integers_or_null() {
        if (null_next()) return std::nullopt;
        return integers<Int, N>();
    }

    // Calls field(i) for each key found at index i of `keys`; unknown keys
    // are skipped, a key twice refuses.
    template <size_t N, class F>
    void object(const std::array<std::string_view, N>& keys, F&& field) {
        // The caller has already seen the opening brace through next(); it is not tested again
        // here. Keys that are missing are not reported, so a record that needs them all must check
        // that itself.
        r_.open_level();
        std::array<bool, N> seen{};
        std::string scratch;
        for (bool first = true; r_.more('}', first, "an object"); first = false) {
            if (r_.peek() != '"') throw Refused{};
            const std::string_view key = r_.read_key(scratch);
            size_t i = 0;
            while (i < N && keys[i] != key) ++i;
            r_.expect_colon();
            // An unknown key leaves before the seen test, so it may appear twice without refusing.
            if (i == N) {
                r_.skip_value();
                continue;
            }
            // Tested before field(i) runs, so a second value never overwrites the first.
            if (seen[i]) throw Refused{};
            seen[i] = true;
            field(i);
        }
        r_.close_level();
    }

    // Calls element(i) for each of at most N elements.
    template <class F>
    void array(size_t n, F&& element) {
        r_.open_level();
        size_t i = 0;
        for (; r_.more(']', i == 0, "a list"); ++i) {
            // Reached when more() has found another element, so element n + 1 refuses while a
            // shorter or empty list passes.
            if (i == n) throw Refused{};
            element(i);
        }
        r_.close_level();
    }

    // Refuses trailing content, such as a second value after the record.
    void finish() {
        r_.skip_ws();
        if (!r_.at_end()) throw Refused{};
    }

private:
    JsonTextReader r_;
};

// Runs read, then finish, and hands the record out when both pass. Other exceptions, such as a
// failed allocation, go through to the caller.
template <class T, class F>
std::optional<T> read_record(std::string_view text, F&& read) {
    try {
        OptionText t(text);
        T out = read(t);
        t.finish();
        return out;
    } catch (const Refused&) {
        return std::nullopt;
    } catch (const ReadFailure&) {
        return std::nullopt;
    }
}

// The positions are the case numbers in read_px_opts. Positions 4 to 12, from r to gb, must also
// keep the order of its ranges array.
constexpr std::array<std::string_view, 15> kPxKeys = {"step", "median", "axis", "gap",    "r",
                                                      "g",    "b",      "bright", "low", "spread",
                                                      "rg",   "rb",     "gb",   "near", "tol"};

// Takes field i, which is a place in the key list of read_ocr_opts or in its list form.
void read_ocr_field(OptionText& t, size_t i, OcrOpts& o) {
    switch (i) {
        case 0: o.scale = t.integer_or_null<uint32_t>(); break;
        case 1: o.shrink = t.integer_or_null<uint32_t>(); break;
        case 2: o.isolate = t.integer_or_null<uint32_t>(); break;
        case 3: {
            // Null and unknown names both give CatmullRom; a value that is not a text refuses the
            // record.
            const auto f = t.text_or_null();
            o.filter = !f ? OcrFilter::CatmullRom
                       : *f == "triangle" ? OcrFilter::Triangle
                       : *f == "lanczos"  ? OcrFilter::Lanczos3
                                          : OcrFilter::CatmullRom;
            break;
        }
        case 4: {
            const auto p = t.text_or_null();
            o.brightest = p && *p == "brightest";
            break;
        }
        case 5: o.boost = t.integer_or_null<int32_t>(); break;
        // Unlike the fields above, raw does not accept null.
        default: o.raw = t.boolean(); break;
    }
}

std::vector<double> read_scales(OptionText& t) {
    if (t.next() != '[') throw Refused{};
    std::vector<double> out;
    // The largest size_t as limit leaves the number of scales open; an empty list gives no scales.
    t.array(std::numeric_limits<size_t>::max(), [&](size_t) { out.push_back(t.number()); });
    return out;
}

// Only min may be null, and then it is absent; null for scales or step refuses the record.
void read_find_field(OptionText& t, size_t i, FindOpts& o) {
    if (i == 0) o.scales = read_scales(t);
    else if (i == 1) o.step = t.integer<uint32_t>();
    else if (t.null_next()) o.min.reset();
    else o.min = t.number();
}

void read_median_field(OptionText& t, size_t i, MedianOpts& o) {
    if (i == 0) o.step_x = t.integer_or_null<uint32_t>();
    else if (i == 1) o.step_y = t.integer_or_null<uint32_t>();
    else o.exclude = t.integers_or_null<int64_t, 4>();
}

}  // namespace

// Keeps the step within 1 to 64, so a loop that advances by it moves on: 0 gives 1, 200 gives 64.
uint32_t grid_step(std::optional<uint32_t> step) {
    if (!step || *step == 0) return 1;
    return *step > 64 ? 64 : *step;
}

std::optional<PxOpts> read_px_opts(std::string_view text) {
    return read_record<PxOpts>(text, [](OptionText& t) {
        PxOpts o;
        if (t.next() != '{') throw Refused{};
        PixelRule& rule = o.rule;
        // Points into o.rule, indexed by key position less 4: for "bright" at position 7 this is
        // ranges[3], rule.bright.
        std::optional<IntRange>* ranges[] = {&rule.r,      &rule.g,  &rule.b,  &rule.bright, &rule.low,
                                             &rule.spread, &rule.rg, &rule.rb, &rule.gb};
        t.object(kPxKeys, [&](size_t i) {
            switch (i) {
                case 0: o.step = t.integer_or_null<uint32_t>(); return;
                case 1: o.median = t.boolean(); return;
                case 2: {
                    const auto axis = t.text_or_null();
                    // Null or another text means per row; it does not refuse.
                    o.per_column = axis && *axis == "cols";
                    return;
                }
                case 3: o.gap = t.integer_or_null<uint32_t>(); return;
                case 13: rule.near = t.integers_or_null<int32_t, 3>(); return;
                case 14: rule.tol = t.integer_or_null<int32_t>(); return;
                default: {
                    // A null pair leaves the condition absent. The order of the two bounds is not
                    // checked, so [9,3] is stored as it is.
                    const auto pair = t.integers_or_null<int32_t, 2>();
                    *ranges[i - 4] = pair ? std::optional<IntRange>(IntRange{(*pair)[0], (*pair)[1]}) : std::nullopt;
                }
            }
        });
        return o;
    });
}

std::optional<MedianOpts> read_median_opts(std::string_view text) {
    return read_record<MedianOpts>(text, [](OptionText& t) {
        MedianOpts o;
        // A list may stop early and the remaining fields keep their defaults: [2] sets step_x to 2
        // and leaves step_y and exclude absent.
        const char c = t.next();
        if (c == '{')
            t.object(std::array<std::string_view, 3>{"step_x", "step_y", "exclude"},
                     [&](size_t i) { read_median_field(t, i, o); });
        else if (c == '[')
            t.array(3, [&](size_t i) { read_median_field(t, i, o); });
        else
            throw Refused{};
        return o;
    });
}

std::optional<Rgb> read_rgb(std::string_view text) {
    return read_record<Rgb>(text, [](OptionText& t) {
        // The parts may be any int32_t, not just 0 to 255: [300,0,-1] is read as given.
        std::array<int32_t, 3> v{};
        const char c = t.next();
        if (c == '[') {
            v = t.integers<int32_t, 3>();
        } else if (c == '{') {
            // object() does not tell which keys were missing, so they are noted here;
            // {"r":1,"g":2} is refused below instead of giving b as 0.
            std::array<bool, 3> seen{};
            t.object(std::array<std::string_view, 3>{"r", "g", "b"}, [&](size_t i) {
                v[i] = t.integer<int32_t>();
                seen[i] = true;
            });
            if (!(seen[0] && seen[1] && seen[2])) throw Refused{};
        } else {
            throw Refused{};
        }
        return Rgb{v[0], v[1], v[2]};
    });
}

std::optional<OcrOpts> read_ocr_opts(std::string_view text) {
    return read_record<OcrOpts>(text, [](OptionText& t) {
        OcrOpts o;
        // The key order below gives the indices of read_ocr_field. [2,null,null,"triangle"] sets
        // scale to 2 and the filter to Triangle; the rest keeps its defaults.
        const char c = t.next();
        if (c == '{')
            t.object(std::array<std::string_view, 7>{"scale", "shrink", "isolate", "filter", "prep", "boost", "raw"},
                     [&](size_t i) { read_ocr_field(t, i, o); });
        else if (c == '[')
            t.array(7, [&](size_t i) { read_ocr_field(t, i, o); });
        else
            throw Refused{};
        return o;
    });
}

std::optional<FindOpts> read_find_opts(std::string_view text) {
    return read_record<FindOpts>(text, [](OptionText& t) {
        FindOpts o;
        // [[1,0.5],2] gives the scales 1 and 0.5, step 2 and no min.
        const char c = t.next();
        if (c == '{')
            t.object(std::array<std::string_view, 3>{"scales", "step", "min"},
                     [&](size_t i) { read_find_field(t, i, o); });
        else if (c == '[')
            t.array(3, [&](size_t i) { read_find_field(t, i, o); });
        else
            throw Refused{};
        return o;
    });
}

}  // namespace quorin
