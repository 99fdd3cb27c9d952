#pragma once
// The home-network page's status for the main window: switched on, listening,
// the page's address and its QR code, or why the server could not start.
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/config/config.h"
#include "core/lan_page/lan_address.h"
#include "core/live/live_state.h"

namespace quorin {

struct LanPageStatus {
    bool enabled = false;  // the setting lan_page
    bool running = false;  // the server listens now
    std::optional<std::string> url;
    std::optional<std::string> qr;     // SVG text
    std::optional<std::string> error;  // the last start failure, only while wanted and not running
};

// A QR code (level M, smallest version, 4-module quiet zone) of the text as an
// SVG document at least 180 px wide; nothing when the text cannot be coded.
std::optional<std::string> qr_svg(std::string_view text);

// `settings` is the caller's copy; only the live state's lan_error lock is taken.
LanPageStatus lan_page_qr_svg(const Config& settings, LiveState& live, const LanNetwork& net);
// {enabled, running, url, qr, error}, absent ones null.
OrderedJson lan_status_json(const LanPageStatus& s);

}  // namespace quorin
