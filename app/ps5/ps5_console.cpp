/*
 * Keeps one console record as a JSON file in the data folder. One field table drives both loading
 * and saving, so key names and the choice of sealed fields agree in both directions. Sealed fields
 * are closed on the way out and opened on the way in. A missing or malformed file loads as an
 * empty record, not as an error.
 */
#include "app/ps5/ps5_console.h"

#include <set>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/secure/sealed.h"

namespace quorin {

namespace {

// Hands f the JSON key, the field itself and whether it is sealed. A renamed key no longer finds
// its value in files already saved.
template <class F>
void each_field(Ps5Console& c, F&& f) {
    f("host", c.host, false);
    f("nickname", c.nickname, false);
    f("mac", c.mac, false);
    f("online_id", c.online_id, false);
    f("regist_key_hex", c.regist_key_hex, true);
    f("morning", c.morning, true);
    f("account", c.account, false);
}

// Sealing and opening must use the same label, for example "velkor-ps5/morning".
std::string seal_label(const char* key) { return std::string("velkor-ps5/") + key; }

// nlohmann keeps the last of two equal keys without a word; the file counts
// as unreadable then.
bool has_key_twice(std::string_view text) {
    bool twice = false;
    std::set<std::string> keys;
    Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 1 is the outermost object; repeats inside nested values are ignored.
        if (event == Json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
            twice = true;
        return true;
    };
    const Json ignored = Json::parse(text, watch, false);
    (void)ignored;
    return twice;
}

}  // namespace

Ps5Console load_ps5_consoles(const std::filesystem::path& data_folder) {
    Result<std::string> text = read_file(data_folder / kPs5ConsoleFileName);
    if (!text) return {};
    Result<Json> j = parse_json_limited(*text);
    if (!j || !j->is_object() || has_key_twice(*text)) return {};
    Ps5Console out;
    bool readable = true;
    each_field(out, [&](const char* key, std::string& value, bool sealed) {
        auto it = j->find(key);
        if (it == j->end()) return;
        // One field of the wrong type voids the whole record, while an absent key just leaves its
        // field empty.
        if (!it->is_string()) {
            readable = false;
            return;
        }
        value = it->get<std::string>();
        // A value that can't be opened is kept as it stands in the file.
        if (sealed && !value.empty())
            if (std::optional<std::string> plain = open_secret(seal_label(key), value)) value = std::move(*plain);
    });
    return readable ? out : Ps5Console{};
}

Status save_ps5_consoles(const std::filesystem::path& data_folder, const Ps5Console& console) {
    OrderedJson j = OrderedJson::object();
    Ps5Console copy = console;
    each_field(copy, [&](const char* key, std::string& value, bool sealed) {
        // An empty value is written unsealed, matching the load, which opens only non-empty ones.
        j[key] = sealed && !value.empty() ? seal_secret(seal_label(key), value) : value;
    });
    return write_file_atomically(data_folder / kPs5ConsoleFileName, dump_compact(j));
}

void forget_ps5_console(const std::filesystem::path& data_folder) {
    std::error_code ec;
    // The error_code form does not throw on a file system error.
    std::filesystem::remove(data_folder / kPs5ConsoleFileName, ec);
}

}  // namespace quorin
