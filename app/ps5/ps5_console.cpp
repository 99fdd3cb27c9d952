#include "app/ps5/ps5_console.h"

#include "core/base/files.h"
#include "core/base/json.h"

namespace quorin {

namespace {

template <class F>
void each_field(Ps5Console& c, F&& f) {
    f("host", c.host);
    f("nickname", c.nickname);
    f("mac", c.mac);
    f("online_id", c.online_id);
    f("regist_key_hex", c.regist_key_hex);
    f("morning", c.morning);
    f("account", c.account);
}

}  // namespace

Ps5Console load_ps5_consoles(const std::filesystem::path& data_folder) {
    Ps5Console out;
    Result<std::string> text = read_file(data_folder / kPs5ConsoleFileName);
    if (!text) return out;
    Json j = Json::parse(*text, nullptr, false);
    if (!j.is_object()) return out;
    each_field(out, [&](const char* key, std::string& value) {
        auto it = j.find(key);
        if (it != j.end() && it->is_string()) value = it->get<std::string>();
    });
    return out;
}

Status save_ps5_consoles(const std::filesystem::path& data_folder, const Ps5Console& console) {
    OrderedJson j = OrderedJson::object();
    Ps5Console copy = console;
    each_field(copy, [&](const char* key, std::string& value) { j[key] = value; });
    return write_file_atomically(data_folder / kPs5ConsoleFileName, dump_compact(j));
}

}  // namespace quorin
