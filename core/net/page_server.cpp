#include "core/net/page_server.h"

#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "core/base/diag.h"
#include "core/base/ui_assets.h"

namespace quorin {

bool start_connection_thread(std::atomic<size_t>& live, size_t limit, Socket connection,
                             std::function<void(Socket)> serve, std::string_view tag) {
    if (live.fetch_add(1) >= limit) {
        live.fetch_sub(1);
        return false;  // `connection` closes here, unanswered
    }
    try {
        std::thread([&live, serve = std::move(serve), s = std::move(connection), tag = std::string(tag)]() mutable {
            try {
                serve(std::move(s));
            } catch (const std::exception& e) {
                debug_line(tag, std::string("request failed: ") + e.what());
            } catch (...) {
            }
            live.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        live.fetch_sub(1);
        return false;
    }
    return true;
}

std::optional<HttpServerRequest> read_admitted_request(Socket& connection, const HttpReadLimits& limits,
                                                       const std::function<bool(std::string_view host)>& host_ok) {
    std::optional<HttpServerRequest> req = read_http_request(connection, limits);
    if (!req) return std::nullopt;
    if (!host_ok(req->host)) {
        send_http_reply(connection, "403 Forbidden", "text/plain", "not allowed");
        return std::nullopt;
    }
    return req;
}

void send_page_asset(Socket& connection, std::string_view name) {
    std::optional<UiAsset> asset = find_ui_asset(name);
    std::optional<std::string> body = asset ? gunzip(asset->gzip, asset->size) : std::nullopt;
    if (!body) {
        send_http_reply(connection, "404 Not Found", "text/plain", "not found");
        return;
    }
    send_http_reply(connection, "200 OK", asset->mime, *body);
}

}  // namespace quorin
