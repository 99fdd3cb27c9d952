/*
 * Keeps preferences and an account name as two small JSON files in a folder the caller names.
 * Preferences are read in one pass by a streaming reader, whose failures travel as ReadFailure up
 * to read_prefs_json and become "nothing" there; load_prefs turns that into defaults. The account
 * name goes through the general JSON parser instead, where a failure is a result to test and not
 * an exception. Saving builds the whole text first and hands it to the atomic write.
 */
#include "core/velkor/account_files.h"

#include <array>
#include <limits>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/config/json_text.h"

namespace quorin {

namespace {

using Kind = ReadErrorKind;

// The first character decides which literal is demanded. The function ends in fail_type with no
// return after it, so it relies on that call leaving by an exception.
bool read_bool(JsonTextReader& r) {
    const char c = r.next("a value");
    if (c == 't') {
        r.read_literal("true");
        return true;
    }
    if (c == 'f') {
        r.read_literal("false");
        return false;
    }
    r.fail_type("a boolean");
}

uint32_t read_u32(JsonTextReader& r) {
    const char c = r.next("a value");
    // A minus sign is let through here so that -5 is read as a number and refused below as a bad
    // value, not as a wrong type.
    if (c != '-' && (c < '0' || c > '9')) r.fail_type("u32");
    NumberToken t = r.read_number();
    if (!t.integer || t.negative) r.fail_after(Kind::InvalidValue, "expected u32");
    uint64_t v = 0;
    for (char d : t.lexeme) {
        v = v * 10 + static_cast<uint64_t>(d - '0');
        // Testing after every digit keeps v small enough that the next multiplication cannot
        // overflow 64 bits. 4294967295 passes; 4294967296 is refused at its last digit.
        if (v > std::numeric_limits<uint32_t>::max()) r.fail_after(Kind::InvalidValue, "expected u32");
    }
    return static_cast<uint32_t>(v);
}

std::string read_text(JsonTextReader& r) {
    if (r.next("a value") != '"') r.fail_type("a string");
    return r.read_string();
}

// The position of a key is its number in read_prefs_field and its place in the array form, so a
// reordering changes how stored arrays are read.
constexpr std::array<std::string_view, 5> kPrefsKeys = {"auto_update", "ps5_resolution", "ps5_fps", "fps30_done",
                                                        "ps5_app"};

void read_prefs_field(JsonTextReader& r, size_t i, Prefs& p) {
    switch (i) {
        case 0: p.auto_update = read_bool(r); break;
        case 1: p.ps5_resolution = read_u32(r); break;
        case 2: p.ps5_fps = read_u32(r); break;
        case 3: p.fps30_done = read_bool(r); break;
        // Takes index 4; callers keep i below the size of kPrefsKeys. A further key needs a case
        // of its own, or its value would land in ps5_app.
        default: p.ps5_app = read_text(r); break;
    }
}

std::filesystem::path prefs_path(const std::filesystem::path& folder) { return folder / kPrefsFileName; }
std::filesystem::path account_path(const std::filesystem::path& folder) { return folder / kAccountFileName; }

}  // namespace

std::string write_prefs_json(const Prefs& p) {
    // The ordered object keeps the order of insertion, so these assignments fix the order of the
    // keys in the file.
    OrderedJson j = OrderedJson::object();
    j["auto_update"] = p.auto_update;
    j["ps5_resolution"] = p.ps5_resolution;
    j["ps5_fps"] = p.ps5_fps;
    j["fps30_done"] = p.fps30_done;
    j["ps5_app"] = p.ps5_app;
    return dump_compact(j);
}

std::optional<Prefs> read_prefs_json(std::string_view text) {
    try {
        JsonTextReader r(text);
        Prefs p;
        const char c = r.next("a value");
        if (c == '{') {
            r.open_level();
            std::array<bool, kPrefsKeys.size()> seen{};
            std::string scratch;
            for (bool first = true; r.more('}', first, "an object"); first = false) {
                if (r.peek() != '"') r.fail(Kind::Syntax, "key must be a string");
                const std::string_view key = r.read_key(scratch);
                // The search leaves i at kPrefsKeys.size() for an unknown key, which the tests
                // below use as the "not ours" mark.
                size_t i = 0;
                while (i < kPrefsKeys.size() && kPrefsKeys[i] != key) ++i;
                // Refused before the second value is read. Unknown keys have no slot in seen, so
                // they may repeat.
                if (i < kPrefsKeys.size() && seen[i]) r.fail_after(Kind::DuplicateKey, duplicate_field_message(key));
                r.expect_colon();
                if (i == kPrefsKeys.size()) {
                    // The value still has to be consumed, or the reader would not stand at the
                    // next comma or the closing brace.
                    r.skip_value();
                    continue;
                }
                seen[i] = true;
                read_prefs_field(r, i, p);
            }
            r.close_level();
        } else if (c == '[') {
            r.open_level();
            // A short list stops early and leaves the rest at the defaults: [false,720] sets
            // auto_update and ps5_resolution, while ps5_fps stays 30.
            for (size_t i = 0; i < kPrefsKeys.size(); ++i) {
                if (!r.more(']', i == 0, "a list")) break;
                read_prefs_field(r, i, p);
            }
            r.end_of_list();
            r.close_level();
        } else {
            r.fail_type("struct Prefs");
        }
        r.skip_ws();
        if (!r.at_end()) r.fail(Kind::TrailingElement, "trailing characters");
        return p;
    } catch (const ReadFailure&) {
        // Fields already stored in p are dropped with it, so a caller never gets a half-read set.
        return std::nullopt;
    }
}

Prefs load_prefs(const std::filesystem::path& data_folder) {
    Result<std::string> text = read_file(prefs_path(data_folder));
    if (!text) return {};
    std::optional<Prefs> p = read_prefs_json(*text);
    if (!p) return {};
    // False has to be in the file itself, since a missing key leaves the default true. The flag is
    // set before the save, so the next load keeps whatever the user chose since. If the save
    // fails, the values still apply to this run and the move is made again at the next load.
    if (!p->fps30_done) {
        p->ps5_resolution = 1080;
        p->ps5_fps = 30;
        p->fps30_done = true;
        (void)save_prefs(data_folder, *p);
    }
    return *p;
}

Status save_prefs(const std::filesystem::path& data_folder, const Prefs& prefs) {
    return write_file_atomically(prefs_path(data_folder), write_prefs_json(prefs));
}

Account load_account(const std::filesystem::path& data_folder) {
    Result<std::string> text = read_file(account_path(data_folder));
    if (!text) return {};
    Result<Json> j = parse_json_limited(*text);
    if (!j || !j->is_object()) return {};
    auto name = j->find("name");
    if (name == j->end() || !name->is_string()) return {};
    return Account{name->get<std::string>()};
}

Status save_account(const std::filesystem::path& data_folder, std::string_view name) {
    // The quotes and escapes around the name have to come from json_string; none are written here.
    return write_file_atomically(account_path(data_folder), "{\"name\":" + json_string(name) + "}");
}

Status remove_account(const std::filesystem::path& data_folder) {
    std::error_code ec;
    // The error_code form does not throw, and for a missing file it returns false with ec clear,
    // so a second removal succeeds too.
    std::filesystem::remove(account_path(data_folder), ec);
    if (ec) return make_error(ec.message());
    return {};
}

}  // namespace quorin
