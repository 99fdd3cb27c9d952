#pragma once
// Pairing a TV from the PC with the code it shows: an offered TV settles a
// confirmation left in the registry with its next offer; a TV found on the home
// network is called directly on its app port.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/http_client.h"
#include "core/live/tv_registry.h"

namespace quorin {

enum class TvConnectError { wrong_code, too_many, no_answer };
std::string_view tv_connect_error_text(TvConnectError e);

inline constexpr std::string_view kOfferedPrefix = "offered:";
inline constexpr uint16_t kTvAppPort = 8792;

// A TV's app is on the home network: no proxy, a quick connect, small answers.
HttpClientOptions tv_app_client_options(std::chrono::milliseconds total);

// The ASCII digits of the typed code.
std::string clean_pair_code(std::string_view typed);
// A dotted-decimal IPv4 address in 10/8, 172.16/12, 192.168/16 or 169.254/16.
bool private_ipv4(std::string_view address);

struct TvConnectOptions {
    // Where "a.b.c.d:8792" is really dialled; tests send it to a loopback fake.
    std::function<std::string(std::string_view address)> dial;
    Clock* clock = &system_clock();
};

struct TvConnectResult {
    std::optional<std::string> name;  // the TV's name on success
    TvConnectError error = TvConnectError::no_answer;
};

// Blocks up to about 12 s (offered TV) or 5 s (direct); a success is stored before it answers.
TvConnectResult connect_tv_device(TvRegistry& reg, std::string_view address, std::string_view code,
                                  std::string_view pc, std::string_view pc_name, const TvConnectOptions& opts = {});

// COMPUTERNAME, else HOSTNAME, else "PC".
std::string pc_device_name();

}  // namespace quorin
