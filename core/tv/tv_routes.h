#pragma once
// The TV routes of the home-network page server: the TV page and its state
// long poll for paired tokens, "/tv/forget", the offers of waiting TVs and the
// old-browser assets. They come before the live page's routes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/guarded.h"
#include "core/config/config.h"
#include "core/live/live_state.h"
#include "core/net/http_server.h"
#include "core/net/socket.h"

namespace quorin {

// SipHash-1-3 with the all-zero key over the text and one 0xFF byte, as 16
// lower-case hex digits: the page's opaque "has it changed" tag.
uint64_t siphash13_zero_key(std::string_view bytes);
std::string tv_state_tag(std::string_view json_text);

// Whether "/tv" gets the old-browser page (Chrome below 84, older Tizen).
bool wants_legacy_tv_page(std::string_view user_agent);

inline constexpr std::string_view kTvNoChangeReply =
    "HTTP/1.1 204 No Content\r\nCache-Control: no-store\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Answers a built-in page asset by name (404 "not found" for one the program lacks).
using TvAssetSender = std::function<void(Socket& connection, std::string_view name)>;

struct TvRouteContext {
    std::shared_ptr<Guarded<Config>> config;
    std::shared_ptr<LiveState> live;
    TvAssetSender asset;
};

// The state held back until it differs from the tag `h`, or 204 after a second.
void serve_tv_state(const TvRouteContext& ctx, Socket& connection, std::string_view token, std::string_view h);

// True when one of the TV routes answered (the connection is then closed).
bool route_tv_request(const TvRouteContext& ctx, const HttpServerRequest& req, Socket& connection);

}  // namespace quorin
