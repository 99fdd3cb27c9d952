/*
 * Registers this computer with a console by running the remote-play client as a child process and
 * reading the JSON file it leaves behind. The number and the address are checked first, then the
 * shared work lock is taken and held to the end, so no installation swaps the program folder
 * meanwhile. A good result becomes a stored console record; anything else becomes a text for the
 * player.
 */
#include "app/ps5/ps5_pairing.h"

#include <fcntl.h>
#include <unistd.h>

#include "app/ps5/ps5_discovery.h"
#include "app/ps5/ps5_texts.h"
#include "app/ps5/remote_play_client.h"
#include "core/base/files.h"
#include "core/base/json.h"

namespace quorin {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> text_of(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

Result<Ps5Console> pair_ps5(const fs::path& data_folder, const std::string& host, const std::string& online_id,
                            const std::string& account, const std::string& pin, Clock& clock) {
    // Other characters are dropped before the count, so "1234 5678" passes as 12345678.
    std::string digits;
    for (char c : pin)
        if (c >= '0' && c <= '9') digits.push_back(c);
    if (digits.size() != 8) return make_error(std::string(kPinDigitsText));
    // The address goes to the client's command line as it stands.
    if (!is_dotted_ipv4(host)) return make_error(std::string(kBadHostText));

    std::lock_guard one_at_a_time(client_work_mutex());
    const fs::path result_file = data_folder / "chiaki-regist.json";
    std::error_code ec;
    // A result left by an earlier run would otherwise be read as this run's answer.
    fs::remove(result_file, ec);
    // Readable by the owner alone. A failed open gives -1, and the pairing goes on with that.
    const int log = open((data_folder / "chiaki-regist.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    Result<ClientCommand> command = remote_play_client_command(data_folder);
    if (!command) {
        if (log >= 0) close(log);
        return make_error(command.error());
    }
    command->args = {"--ps5", "--host", host, "--accountid", account, "--pin", digits, "--out", result_file.string(),
                     "regist"};
    Result<int> pid = start_client_process(*command, log);
    if (log >= 0) close(log);
    if (!pid) return make_error(std::string(kClientStartFailedText) + pid.error());
    if (!wait_client_process(*pid, clock, std::chrono::seconds(80))) end_client_process(*pid);

    Result<std::string> text = read_file(result_file);
    // The file can hold the keys, so it goes as soon as it is read, before the outcome is known.
    fs::remove(result_file, ec);
    if (!text) return make_error(std::string(kClientNoAnswerText));
    Result<Json> parsed = parse_json_limited(*text);
    // Unreadable JSON becomes an empty object, which has no "ok" and no "error" and so ends in the
    // general failure text.
    const Json result = parsed && parsed->is_object() ? *parsed : Json::object();

    auto ok = result.find("ok");
    if (ok != result.end() && ok->is_boolean() && ok->get<bool>()) {
        Ps5Console c;
        c.host = host;
        c.nickname = text_of(result, "nickname").value_or("PS5");
        c.mac = text_of(result, "mac").value_or("");
        c.online_id = online_id;
        c.regist_key_hex = text_of(result, "regist_key_hex").value_or("");
        c.morning = text_of(result, "morning").value_or("");
        c.account = account;
        // An empty registration key would make the saved record count as unpaired, so a success
        // without both keys is refused.
        if (c.regist_key_hex.empty() || c.morning.empty()) return make_error(std::string(kNoKeysText));
        if (Status saved = save_ps5_consoles(data_folder, c); !saved)
            return make_error(std::string(kPairSaveFailedText) + saved.error());
        return c;
    }
    const std::string error = text_of(result, "error").value_or("");
    if (error == "args") return make_error(std::string(kPairArgsText));
    if (error == "timeout") return make_error(std::string(kPairTimeoutText));
    return make_error(std::string(kPairFailedText));
}

}  // namespace quorin
