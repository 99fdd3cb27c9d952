/*
 * Answers the HTTP requests a TV makes to the PC. route_tv_request checks the token before it
 * serves the page, the state or a forget request, and returns false with the socket untouched for
 * a request it does not handle. serve_tv_state holds a state request open for about a second at
 * most, comparing a hash of the current state with the tag the TV sent, and replies in full once
 * they differ. The user agent decides between the modern and the legacy page.
 */
#include "core/tv/tv_routes.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "core/live/live_document.h"
#include "core/tv/tv_registry_ops.h"

namespace quorin {

namespace {

constexpr auto kLongPollLimit = std::chrono::seconds(1);
constexpr auto kLongPollStep = std::chrono::milliseconds(20);
constexpr uint32_t kFirstModernChrome = 84;

// b must lie between 1 and 63; with 0 the right shift would be by 64, which is undefined.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

// The number before the first "." of the piece, like a version's major part.
std::optional<uint32_t> major_version(std::string_view piece) {
    // "83.0.1" gives 83. Anything but digits before the dot gives no version, apart from one
    // leading plus sign.
    piece = piece.substr(0, piece.find('.'));
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + uint64_t(c - '0');
        // Checked after each digit, so n stays below 2^32 and the next multiplication cannot
        // overflow 64 bits.
        if (n > UINT32_MAX) return std::nullopt;
    }
    return uint32_t(n);
}

// The text after the first `marker` up to the next one or the end.
std::string_view after_marker(std::string_view u, std::string_view marker) {
    // The marker must occur in u, which callers check first; otherwise npos plus the length would
    // wrap round to a wrong offset.
    std::string_view rest = u.substr(u.find(marker) + marker.size());
    return rest.substr(0, rest.find(marker));
}

std::string_view offer_status(int code) {
    switch (code) {
        case 200: return "200 OK";
        case 400: return "400 Bad Request";
        case 403: return "403 Forbidden";
        case 429: return "429 Too Many Requests";
        default: return "404 Not Found";
    }
}

}  // namespace

// SipHash-1-3: one round for each 8-byte word and three to finish.
uint64_t siphash13_zero_key(std::string_view bytes) {
    uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL;
    uint64_t v2 = 0x6c7967656e657261ULL, v3 = 0x7465646279746573ULL;
    const size_t n = bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t m = 0;
        // Goes from the highest byte down so that the first byte ends up lowest, giving the same
        // little-endian word on any machine.
        for (int k = 7; k >= 0; --k) m = (m << 8) | p[i + size_t(k)];
        v3 ^= m;
        sip_round(v0, v1, v2, v3);
        v0 ^= m;
    }
    // The last word carries the length modulo 256 in its top byte and up to 7 leftover bytes
    // below. For 11 bytes that is 3 bytes in bits 0 to 23 and the value 11 in bits 56 to 63.
    uint64_t last = uint64_t(n & 0xff) << 56;
    for (size_t k = 0; i + k < n; ++k) last |= uint64_t(p[i + k]) << (8 * k);
    v3 ^= last;
    sip_round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

std::string tv_state_tag(std::string_view json_text) {
    std::string bytes(json_text);
    // This byte is part of the hashed input, so dropping it would change every tag.
    bytes += '\xff';
    // Sixteen zero-padded hex digits and the terminating null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(siphash13_zero_key(bytes)));
    return hex;
}

bool wants_legacy_tv_page(std::string_view u) {
    const bool tizen = u.find("Tizen") != std::string_view::npos;
    if (u.find("Chrome/") != std::string_view::npos) {
        std::optional<uint32_t> v = major_version(after_marker(u, "Chrome/"));
        // Chrome/83 gets the legacy page and Chrome/84 the modern one. With an unreadable version,
        // only Tizen gets the legacy page.
        return v ? *v < kFirstModernChrome : tizen;
    }
    // Some Tizen browsers put the bare version here: "like Gecko) 76.0" reads as 76, so legacy.
    // Text that is no number also means legacy.
    if (tizen && u.find("like Gecko) ") != std::string_view::npos) {
        std::optional<uint32_t> v = major_version(after_marker(u, "like Gecko) "));
        return v ? *v < kFirstModernChrome : true;
    }
    return tizen;
}

void serve_tv_state(const TvRouteContext& ctx, Socket& s, std::string_view token, std::string_view h) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        Json state = live_state_json(*ctx.config, *ctx.live);
        // Set before hashing, so switching a TV's overlays changes its tag and ends a waiting
        // request.
        if (!tv_overlays_allowed(ctx.live->tv_registry, token)) state["overlays"] = false;
        const std::string body = state.dump();
        const std::string tag = tv_state_tag(body);
        if (tag != h) {
            set_no_delay(s);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                                     "Content-Length: " + std::to_string(body.size()) + "\r\nX-State: " + tag +
                                     "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                                     "Connection: close\r\n\r\n";
            // The body follows only a head that was written.
            if (write_all(s, head, true)) (void)write_all(s, body);
            break;
        }
        // Tested after the comparison, so even a slow first pass can still deliver a changed
        // state.
        if (std::chrono::steady_clock::now() - start >= kLongPollLimit) {
            (void)write_all(s, kTvNoChangeReply);
            break;
        }
        std::this_thread::sleep_for(kLongPollStep);
    }
    s.close();
}

bool route_tv_request(const TvRouteContext& ctx, const HttpServerRequest& req, Socket& s) {
    TvRegistry& reg = ctx.live->tv_registry;
    const std::string& path = req.path;
    if (path == "/tv" || path == "/tv.json" || path == "/tv/forget") {
        const std::string t = query_value(req.query, "t");
        // One check covers all three paths, so an unknown token reaches neither the page nor the
        // state.
        if (!tv_token_known(reg, t)) {
            send_http_reply(s, "403 Forbidden", "text/plain", "not connected");
            return true;
        }
        if (path == "/tv/forget") {
            (void)forget_tv_by_token(reg, t);
            send_http_reply(s, "200 OK", "text/plain", "ok");
            return true;
        }
        // Marked before serving, because a state request may wait for a second. A forget request
        // does not count as being seen.
        mark_tv_seen(reg, t);
        if (path == "/tv") ctx.asset(s, wants_legacy_tv_page(req.user_agent) ? "legacy/tv.html" : "tv.html");
        else serve_tv_state(ctx, s, t, query_value(req.query, "h"));
        return true;
    }
    // Needs no token, since the TV gets one only through this exchange. Without POST or the header
    // the request falls through to false.
    if (path == "/qap-tv/offer" && req.method == "POST" && req.qap_header) {
        const OfferAnswer a = accept_tv_offer(reg, req.body);
        send_http_reply(s, offer_status(a.status), "application/json", a.body);
        return true;
    }
    if (path == "/legacy/common.js" || path == "/legacy/polyfills.js") {
        // Asset names have no leading slash: "/legacy/common.js" becomes "legacy/common.js".
        ctx.asset(s, std::string_view(path).substr(1));
        return true;
    }
    return false;
}

}  // namespace quorin
