/*
 * Gives each key a steady text size although single readings vary. The first five valid readings
 * of a key are collected and their median is locked; after that the caller gets the locked value
 * until five outliers in a row on the same side replace it with their median. Locked sizes and the
 * resolution are kept in a JSON file, written at each new lock or change of resolution, while
 * collected readings live only in memory. A new resolution must be applied before readings taken
 * at it are recorded, or they mix with the old ones.
 */
#include "core/engine/text_sizes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/json.h"
#include "core/config/json_text.h"

namespace quorin {

namespace {

constexpr size_t kLockAfter = 5;
// Relative to the locked size: with 0.040 locked, 0.044 is 10 percent off and ordinary, 0.050 is
// 25 percent off and an outlier.
constexpr double kOutlier = 0.15;

// The finite test also refuses NaN and infinity, which would upset the sorting and the ratios
// later on.
bool valid_height(double x) { return std::isfinite(x) && x > 0 && x <= 0.5; }

// The element at n / 2 of a sorted copy: the upper median.
double upper_median(std::vector<double> v) {
    // The vector is taken by value, so the caller's readings keep their order. Of four sorted
    // values the third is returned.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using Locked = std::map<std::string, double, std::less<>>;
using Res = std::optional<std::pair<uint32_t, uint32_t>>;

double read_double(JsonTextReader& r) {
    const char c = r.next("a value");
    if (c != '-' && (c < '0' || c > '9')) r.fail_type("f64");
    return r.number_value(r.read_number());
}

uint32_t read_u32(JsonTextReader& r) {
    const char c = r.next("a value");
    if (c < '0' || c > '9') r.fail_type("u32");
    const NumberToken t = r.read_number();
    const double v = r.number_value(t);
    // A sign is refused above by the first character; here fractions and values from 4294967296 up
    // are refused before the cast.
    if (!t.integer || v > std::numeric_limits<uint32_t>::max())
        r.fail_after(ReadErrorKind::InvalidValue, invalid_value_message(r.describe_number(t), "u32"));
    return static_cast<uint32_t>(v);
}

Locked read_locked(JsonTextReader& r) {
    if (r.next("a value") != '{') r.fail_type("a map");
    r.open_level();
    Locked out;
    std::string scratch;
    for (bool first = true; r.more('}', first, "an object"); first = false) {
        std::string key(r.read_key(scratch));
        r.expect_colon();
        const double v = read_double(r);
        // A key given twice refuses the whole file, since neither value can be preferred.
        if (!out.emplace(key, v).second) r.fail(ReadErrorKind::DuplicateKey, duplicate_field_message(key));
    }
    r.close_level();
    return out;
}

Res read_res(JsonTextReader& r) {
    if (r.next("a value") == 'n') {
        r.read_literal("null");
        return std::nullopt;
    }
    if (r.peek() != '[') r.fail_type("an array of length 2");
    r.open_level();
    uint32_t v[2];
    for (int i = 0; i < 2; ++i) {
        // A list that ends early is reported with the count of numbers read so far.
        if (!r.more(']', i == 0, "a list"))
            r.fail(ReadErrorKind::Length, invalid_length_message(i, "an array of length 2"));
        v[i] = read_u32(r);
    }
    r.end_of_list();
    r.close_level();
    return std::pair{v[0], v[1]};
}

// {"locked": ..., "res": ...} or [locked] or [locked, res]; throws ReadFailure.
std::pair<Locked, Res> read_size_lock(std::string_view text) {
    JsonTextReader r(text);
    std::optional<Locked> locked;
    Res res;
    // A flag of its own, because a "res" of null leaves `res` empty and a second "res" could not
    // be told from the first.
    bool res_seen = false;
    const char c = r.next("a value");
    if (c == '{') {
        r.open_level();
        std::string scratch;
        for (bool first = true; r.more('}', first, "an object"); first = false) {
            const std::string key(r.read_key(scratch));
            r.expect_colon();
            if (key == "locked") {
                if (locked) r.fail(ReadErrorKind::DuplicateKey, duplicate_field_message(key));
                locked = read_locked(r);
            } else if (key == "res") {
                if (res_seen) r.fail(ReadErrorKind::DuplicateKey, duplicate_field_message(key));
                res_seen = true;
                res = read_res(r);
            } else {
                // An unknown key is passed over, but its value has to be read past to reach the
                // next key.
                r.skip_value();
            }
        }
        r.close_level();
        // "res" may be absent, "locked" may not.
        if (!locked) r.fail(ReadErrorKind::Syntax, "missing field `locked`");
    } else if (c == '[') {
        r.open_level();
        if (!r.more(']', true, "a list")) r.fail(ReadErrorKind::Length, invalid_length_message(0, "SizeLock"));
        locked = read_locked(r);
        if (r.more(']', false, "a list")) res = read_res(r);
        r.end_of_list();
        r.close_level();
    } else {
        r.fail_type("SizeLock");
    }
    r.skip_ws();
    if (!r.at_end()) r.fail(ReadErrorKind::TrailingElement, "trailing characters");
    return {std::move(*locked), res};
}

}  // namespace

TextSizeStore text_sizes_load(const std::filesystem::path& path) {
    TextSizeStore store;
    store.path = path;
    auto text = read_file(path);
    if (!text) return store;
    try {
        auto [locked, res] = read_size_lock(*text);
        // Unusable heights are dropped one by one and the rest of the file still counts; a dropped
        // key collects readings afresh.
        std::erase_if(locked, [](const auto& e) { return !valid_height(e.second); });
        store.locked = std::move(locked);
        store.res = res;
    } catch (const ReadFailure&) {
        // A refused file counts as missing.
    }
    return store;
}

std::string text_sizes_json(const TextSizeStore& store) {
    OrderedJson doc = OrderedJson::object();
    doc["locked"] = OrderedJson::object();
    for (const auto& [k, v] : store.locked) doc["locked"][k] = v;
    // A store without a resolution writes null, which read_res reads back as none.
    doc["res"] = store.res ? OrderedJson::array({store.res->first, store.res->second}) : OrderedJson();
    return dump_pretty(doc);
}

void text_sizes_save(TextSizeStore& store, FileOps& ops) {
    if (!store.path) return;
    // Failures are ignored: the store stays as it is and the next save tries again.
    (void)write_file_atomically(*store.path, text_sizes_json(store), ops);
}

double text_sizes_record(TextSizeStore& store, std::string_view key, double x, FileOps& ops) {
    auto locked = store.locked.find(key);
    // An invalid reading changes nothing: the caller gets the locked size, or 0 when the key has
    // none yet.
    if (!valid_height(x)) return locked != store.locked.end() ? locked->second : 0.0;

    if (locked != store.locked.end()) {
        const double l = locked->second;
        const double d = x / l - 1;
        auto& run = store.pending[std::string(key)];
        // The run holds consecutive outliers on one side of the locked size. An ordinary reading
        // empties it, and so does an outlier on the other side, which then starts a new run: after
        // 0.050 four times against 0.040, a 0.041 means counting from zero.
        if (std::fabs(d) < kOutlier) {
            run.clear();
        } else if (!run.empty() && std::signbit(run.back() / l - 1) != std::signbit(d)) {
            run.clear();
        }
        if (std::fabs(d) >= kOutlier) run.push_back(x);
        if (run.size() < kLockAfter) return l;
        // The exchange also empties the pending run, so the next outliers are counted against the
        // new size.
        const double m = upper_median(std::exchange(run, {}));
        locked->second = m;
        text_sizes_save(store, ops);
        return m;
    }

    auto& seen = store.samples[std::string(key)];
    seen.push_back(x);
    // Before the lock the caller gets the median so far: 0.03 alone gives 0.03, and 0.03 with 0.05
    // gives 0.05, the upper one.
    const double m = upper_median(seen);
    if (seen.size() < kLockAfter) return m;
    store.locked[std::string(key)] = m;
    text_sizes_save(store, ops);
    return m;
}

bool text_sizes_apply_resolution(TextSizeStore& store, uint32_t width, uint32_t height, FileOps& ops) {
    if (width == 0 || height == 0) return false;
    // An unchanged resolution keeps everything. A store that has no resolution yet goes on and is
    // cleared like one whose resolution changed.
    if (store.res && *store.res == std::pair{width, height}) return false;
    // The three maps go together: a leftover sample or pending outlier from the old resolution
    // would count towards a lock at the new one.
    store.locked.clear();
    store.samples.clear();
    store.pending.clear();
    store.res = std::pair{width, height};
    text_sizes_save(store, ops);
    return true;
}

}  // namespace quorin
