// The reading rules every settings record shares, checked for each record in
// both readers (the settings text and the JSON values of the pages), and the
// object and array forms of random records, mixed at every depth.
#include <gtest/gtest.h>

#include <random>

#include "tests/config/printers.h"
#include "core/config/bridge_reader.h"
#include "core/config/fields.h"
#include "core/config/value_reader.h"
#include "core/config/writer.h"
#include "tests/config/random_config.h"
#include "tests/config/record_docs.h"

namespace quorin {
namespace {

using test::read_record_text;
using test::RecordDoc;

// Each record kind has its own writer function, so the type picks it at compile time. The last
// branch takes whatever the tests above it do not name, which among RecordKinds is VelkorLook
// alone; a record added to that list needs a branch here too.
template <class R>
Json value_form(const R& r) {
    if constexpr (std::is_same_v<R, Config>) return config_to_json_value(r);
    else if constexpr (std::is_same_v<R, Style>) return style_to_json_value(r);
    else if constexpr (std::is_same_v<R, Area>) return area_to_json_value(r);
    else if constexpr (std::is_same_v<R, AreaFx>) return area_fx_to_json_value(r);
    else if constexpr (std::is_same_v<R, FxDefaults>) return fx_defaults_to_json_value(r);
    else if constexpr (std::is_same_v<R, Profile>) return profile_to_json_value(r);
    else if constexpr (std::is_same_v<R, Timing>) return timing_to_json_value(r);
    else if constexpr (std::is_same_v<R, ProfileOpts>) return profile_opts_to_json_value(r);
    else if constexpr (std::is_same_v<R, Shown>) return shown_to_json_value(r);
    else return velkor_look_to_json_value(r);
}

// The array form made from the object form by the fixed key order. A
// member the object form leaves out is an unset fade (null) or an empty profile
// `fx` ({}).
template <class R>
Json array_form(const R& r) {
    const Json object = value_form(r);
    Json a = Json::array();
    // Each key gives exactly one element, since a skipped one would move all later values a
    // position down. An AreaFx without fade_ms still gets seven elements, with null in the third.
    for (const std::string& key : RecordDoc<R>::keys) {
        if (object.contains(key)) a.push_back(object.at(key));
        else a.push_back(key == "fx" ? Json::object() : Json(nullptr));
    }
    return a;
}

template <class R>
R random_record(test::RandomRecords& random) {
    if constexpr (std::is_same_v<R, Config>) {
        // Keys without an array position keep their left-out values here; the
        // object round trip of random ones is the round-trip test's.
        return test::as_read_from_array(random.config());
    } else {
        R r{};
        random.fill(r);
        return r;
    }
}

template <class R>
class RecordForms : public ::testing::Test {};

using RecordKinds = ::testing::Types<Config, Style, Area, AreaFx, FxDefaults, Profile, Timing, ProfileOpts, Shown,
                                     VelkorLook>;
TYPED_TEST_SUITE(RecordForms, RecordKinds);

TYPED_TEST(RecordForms, EmptyFormsLeaveEveryKeyOut) {
    using R = TypeParam;
    for (const char* text : {"{}", "[]", " \n{ }", "[\t]"}) {
        ReadResult<R> t = read_record_text<R>(text);
        ASSERT_TRUE(t.ok()) << text << ": " << t.error().text();
        EXPECT_EQ(t.value(), RecordDoc<R>::left_out()) << text;
        Result<R> v = record_from_value<R>(Json::parse(text));
        ASSERT_TRUE(v.ok()) << v.error();
        EXPECT_EQ(v.value(), RecordDoc<R>::left_out()) << text;
    }
}

// Reads the same array through both readers and expects the record it was made from. Two swapped
// positions show up as a type error or, where both hold the same type, as unequal records once
// their random values differ.
TYPED_TEST(RecordForms, PositionsFollowTheFixedKeyOrder) {
    using R = TypeParam;
    test::RandomRecords random(31);
    for (int i = 0; i < 40; ++i) {
        const R r = random_record<R>(random);
        const Json array = array_form(r);
        ASSERT_EQ(array.size(), RecordDoc<R>::keys.size());
        ReadResult<R> t = read_record_text<R>(dump_compact(array));
        ASSERT_TRUE(t.ok()) << t.error().text();
        EXPECT_EQ(t.value(), r);
        Result<R> v = record_from_value<R>(array);
        ASSERT_TRUE(v.ok()) << v.error();
        EXPECT_EQ(v.value(), r);
    }
}

// The extra null sits one past the last position and counts as an element although it carries no
// value. The value reader's message gives the whole length: Timing has three keys, so its array of
// four fails with "invalid length 4".
TYPED_TEST(RecordForms, OneElementTooManyFailsEvenWhenNull) {
    using R = TypeParam;
    Json array = array_form(RecordDoc<R>::left_out());
    array.push_back(nullptr);
    ReadResult<R> t = read_record_text<R>(dump_compact(array));
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().kind, ReadErrorKind::TrailingElement);
    Result<R> v = record_from_value<R>(array);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(), "invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
}

TYPED_TEST(RecordForms, KeysAreMatchedWholeAndOnce) {
    using R = TypeParam;
    const std::string& first = RecordDoc<R>::keys.front();
    const std::string value = dump_compact(array_form(RecordDoc<R>::left_out()).at(0));
    // A key given twice fails naming it, even with equal values.
    const std::string twice = "{\"" + first + "\": " + value + ", \"" + first + "\": " + value + "}";
    // Only the text reader can see the repeat, because a parsed JSON object holds one member for
    // each key.
    ReadResult<R> t = read_record_text<R>(twice);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().kind, ReadErrorKind::DuplicateKey);
    EXPECT_EQ(t.error().message, "duplicate field `" + first + "`");
    // The key in capitals and a key of no record are skipped with whatever they hold.
    std::string upper = first;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // For Timing this gives INTERVAL_MS the value 5, which must not reach interval_ms. The key zz
    // stands twice to show that a repeat is refused for known keys only, and its nested value must
    // be skipped whole for the reader to find the next key.
    const std::string others = "{\"" + upper + "\": 5, \"zz\": [{\"a\": [[null, {}]]}], \"zz\": \"again\"}";
    t = read_record_text<R>(others);
    ASSERT_TRUE(t.ok()) << t.error().text();
    EXPECT_EQ(t.value(), RecordDoc<R>::left_out());
    Result<R> v = record_from_value<R>(Json::parse(others));
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v.value(), RecordDoc<R>::left_out());
}

// A record is read from an object or an array; the four kinds of value here must fail in both
// readers with the same words. For Style and null that is "invalid type: null, expected struct
// Style".
TYPED_TEST(RecordForms, OtherValuesNameTheRecord) {
    using R = TypeParam;
    const std::string expected = "struct " + std::string(fields::Record<R>::name);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"big\"", "string \"big\""}, {"null", "null"}, {"5", "integer `5`"}, {"true", "boolean `true`"}};
    for (const auto& [text, found] : cases) {
        const std::string message = "invalid type: " + found + ", expected " + expected;
        ReadResult<R> t = read_record_text<R>(text);
        ASSERT_FALSE(t.ok()) << text;
        EXPECT_EQ(t.error().kind, ReadErrorKind::InvalidType);
        EXPECT_EQ(t.error().message, message);
        Result<R> v = record_from_value<R>(Json::parse(text));
        ASSERT_FALSE(v.ok()) << text;
        EXPECT_EQ(v.error(), message);
    }
}

// Random records with every nested record in a form of its own: an object
// that leaves out some members at their left-out value, or an array cut short
// where the rest is at its left-out value.
class MixedForms {
public:
    explicit MixedForms(uint64_t seed) : rng_(seed) {}

    // Calls itself for whatever is nested, so each record inside an optional, map or list tosses
    // its own coin. std::string is kept out of the list branch because it too has size() and
    // indexing, and would come out as an array of its characters.
    template <class T>
    Json of(const T& v) {
        if constexpr (fields::is_record<T>) {
            return coin() ? object(v) : array(v);
        } else if constexpr (std::is_same_v<T, Crop>) {
            return Json::array({v.x, v.y, v.w, v.h});
        } else if constexpr (requires { v.has_value(); }) {
            return v ? of(*v) : Json(nullptr);
        } else if constexpr (requires { typename T::mapped_type; }) {
            Json o = Json::object();
            for (const auto& [k, e] : v) o[k] = of(e);
            return o;
        } else if constexpr (requires { v.size(); v[0]; } && !std::is_same_v<T, std::string>) {
            Json a = Json::array();
            for (const auto& e : v) a.push_back(of(e));
            return a;
        } else {
            return Json(v);
        }
    }

private:
    template <class R>
    Json object(const R& r) {
        const R left = RecordDoc<R>::left_out();
        Json o = Json::object();
        fields::for_each_field<R>([&](auto f) {
            using F = decltype(f);
            if constexpr (F::readable) {
                // A member is dropped only when it equals what the reader fills in for a missing
                // key, and then on half the tosses. The measure is this record's left-out value: a
                // Profile's style is compared with the style of builtin_gta6_profile(), not with
                // default_style().
                if (F::get(r) == F::get(left) && coin()) return;
                o[std::string(F::key)] = of(F::get(r));
            }
        });
        return o;
    }

    template <class R>
    Json array(const R& r) {
        const R left = RecordDoc<R>::left_out();
        Json a = Json::array();
        std::vector<bool> at_left_out;
        fields::for_each_field<R>([&](auto f) {
            using F = decltype(f);
            // Keys without a position cannot be written in this form. For Config this loses
            // nothing, as random_record has already put them at their left-out values.
            if constexpr (F::positional) {
                a.push_back(of(F::get(r)));
                at_left_out.push_back(F::get(r) == F::get(left));
            }
        });
        // Elements go only from the end, because removing one further in would shift the rest. The
        // first value that differs, or the first failed toss, stops the cut: with the flags true,
        // false, true, true at most two elements go.
        while (!at_left_out.empty() && at_left_out.back() && coin()) {
            at_left_out.pop_back();
            a.erase(a.size() - 1);
        }
        return a;
    }

    bool coin() { return (rng_() & 1) != 0; }
    std::mt19937_64 rng_;
};

TYPED_TEST(RecordForms, MixedFormsOfRandomRecordsReadAlike) {
    using R = TypeParam;
    test::RandomRecords random(47);
    MixedForms mixed(53);
    for (int i = 0; i < 60; ++i) {
        const R r = random_record<R>(random);
        const Json forms = mixed.of(r);
        const std::string text = dump_compact(forms);
        ReadResult<R> t = read_record_text<R>(text);
        ASSERT_TRUE(t.ok()) << t.error().text() << "\n" << text;
        ASSERT_EQ(t.value(), r) << text;
        Result<R> v = record_from_value<R>(Json::parse(text));
        ASSERT_TRUE(v.ok()) << v.error() << "\n" << text;
        ASSERT_EQ(v.value(), r) << text;
        // Config is also read the way a page's save_config call hands it over, as the member
        // "config" of an arguments object, so the mixed forms must be accepted there too.
        if constexpr (std::is_same_v<R, Config>) {
            const Json args = {{"config", Json::parse(text)}};
            Result<Config> arg = deserialize_config_arg("save_config", "config", ArgPayload::of(args));
            ASSERT_TRUE(arg.ok()) << arg.error();
            ASSERT_EQ(arg.value(), r);
        }
    }
}

}  // namespace
}  // namespace quorin
