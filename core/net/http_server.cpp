/*
 * Reads one HTTP request from a connected socket under limits on time, line length, header count
 * and body size, and sends one reply, after which the connection is closed. The request line,
 * headers and body all come through a single RequestReader, whose buffer carries bytes received
 * beyond one line over to the next read. A limit broken while lines are read yields no request,
 * whereas an unusable body only comes out empty. The other functions check or pick apart single
 * values such as the host header and the query.
 */
#include "core/net/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "core/base/unicode.h"

namespace quorin {
namespace {

constexpr size_t kReadBuffer = 8192;
constexpr size_t kUserAgentChars = 512;

// Buffered reader over one connection with the request's limits.
class RequestReader {
public:
    // The deadline is set once and covers the whole request, so bytes trickling in do not extend
    // it. Socket and limits are held by reference and must outlive the reader.
    RequestReader(const Socket& s, const HttpReadLimits& limits)
        : s_(s), limits_(limits), deadline_(limits.clock->now() + limits.total_time) {
        buf_.reserve(kReadBuffer);
    }

    // End means the stream closed with nothing left over; Fail covers an overlong line, a time-out
    // and a socket error.
    enum class Line { Ok, End, Fail };

    // One line with its line feed (the last line may lack it at the end of the stream).
    Line read_line(std::string& out) {
        for (;;) {
            size_t lf = buf_.find('\n', pos_);
            if (lf != std::string::npos) {
                // The limit includes the line feed: with max_line 10, nine characters and the line
                // feed still pass.
                if (lf + 1 - pos_ > limits_.max_line) return Line::Fail;
                out.assign(buf_, pos_, lf + 1 - pos_);
                pos_ = lf + 1;
                return Line::Ok;
            }
            // With max_line bytes and no line feed, even a line feed arriving next would make the
            // line too long, so waiting is pointless.
            if (buf_.size() - pos_ >= limits_.max_line) return Line::Fail;
            switch (fill()) {
                case Fill::Data: break;
                case Fill::Error: return Line::Fail;
                case Fill::End:
                    if (pos_ == buf_.size()) return Line::End;
                    out.assign(buf_, pos_);
                    pos_ = buf_.size();
                    return Line::Ok;
            }
        }
    }

    // Bytes already buffered behind the headers are used before the socket is read. On failure out
    // may hold a part of the data, which the caller must discard.
    bool read_exact(size_t n, std::string& out) {
        out.clear();
        while (out.size() < n) {
            if (pos_ == buf_.size() && fill() != Fill::Data) return false;
            size_t take = std::min(n - out.size(), buf_.size() - pos_);
            out.append(buf_, pos_, take);
            pos_ += take;
        }
        return true;
    }

private:
    enum class Fill { Data, End, Error };

    Fill fill() {
        // Consumed bytes are dropped and the rest moves to the front, so an index into buf_ found
        // before a fill is no longer valid.
        if (pos_ > 0) {
            buf_.erase(0, pos_);
            pos_ = 0;
        }
        // At least 1: read_line calls with fewer than max_line bytes pending, read_exact with
        // none. A recv of size 0 would return 0 and look like the end of the stream.
        const size_t room = std::max(kReadBuffer, limits_.max_line) - buf_.size();
        for (;;) {
            // Computed anew in every round, so interrupted calls use up the same deadline. With
            // 300 ms left and a receive time-out of 1000 ms, poll waits 300.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - limits_.clock->now());
            if (left.count() <= 0) return Fill::Error;
            auto wait = std::min(left, limits_.receive_timeout);
            pollfd p{s_.fd(), POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(wait.count(), 1)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return Fill::Error;  // an error, or no byte within the receive time-out
            char chunk[kReadBuffer];
            ssize_t n = ::recv(s_.fd(), chunk, std::min(room, sizeof chunk), 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0) return Fill::Error;
            if (n == 0) return Fill::End;
            buf_.append(chunk, static_cast<size_t>(n));
            return Fill::Data;
        }
    }

    const Socket& s_;
    const HttpReadLimits& limits_;
    Clock::TimePoint deadline_;
    std::string buf_;
    // Bytes of buf_ before this position have already been handed out.
    size_t pos_ = 0;
};

// Only A to Z change, whatever the locale; bytes of multi-byte characters pass through as they
// are.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ipv4_literal(const std::string& s) {
    in_addr a{};
    return ::inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool ipv6_literal(const std::string& s) {
    in6_addr a{};
    return ::inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

}  // namespace

std::optional<uint64_t> parse_decimal_u64(std::string_view text) {
    // One leading plus sign is accepted, but "+" alone is not a number.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so value cannot wrap: 18446744073709551615 is accepted, and
        // the same number ending in 6 is refused at its last digit.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<HttpServerRequest> read_http_request(const Socket& connection, const HttpReadLimits& limits) {
    set_receive_timeout(connection, limits.receive_timeout);
    // The answer is bounded too: a peer that stops reading frees its worker.
    set_send_timeout(connection, limits.send_timeout);
    RequestReader reader(connection, limits);

    std::string line;
    if (reader.read_line(line) != RequestReader::Line::Ok) return std::nullopt;
    HttpServerRequest req;
    // The words are views into line, so method, path and query are copied before the header loop
    // reuses it. "GET /a?b=1 HTTP/1.1" gives path "/a" and query "b=1"; a missing target becomes
    // "/".
    std::vector<std::string_view> words = split_whitespace(line);
    if (!words.empty()) req.method = std::string(words[0]);
    std::string_view target = words.size() >= 2 ? words[1] : std::string_view("/");
    size_t q = target.find('?');
    req.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));

    std::optional<uint64_t> content_length;
    for (size_t count = 0;; ++count) {
        RequestReader::Line got = reader.read_line(line);
        if (got == RequestReader::Line::Fail) return std::nullopt;
        if (got == RequestReader::Line::End) break;
        // The blank line is recognised before the count is tested, so exactly max_header_lines
        // headers are still accepted. Lines without a colon are skipped but do count.
        if (trim(line).empty()) break;
        if (count >= limits.max_header_lines) return std::nullopt;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = ascii_lower(trim(std::string_view(line).substr(0, colon)));
        if (name.empty()) continue;
        std::string value = trim(std::string_view(line).substr(colon + 1));
        // When a header is repeated, the later value replaces the earlier one.
        if (name == "host") req.host = std::move(value);
        else if (name == "origin") req.origin = std::move(value);
        else if (name == "user-agent") req.user_agent = take_chars(value, kUserAgentChars);
        else if (name == "x-qap") req.qap_header = true;
        else if (name == "content-length") content_length = parse_decimal_u64(value);
    }

    // A length that is missing, unreadable, zero or too large leaves the body empty, yet the
    // request is returned. A body cut short is cleared, so no handler sees part of one.
    if (content_length && *content_length >= 1 && *content_length <= kMaxRequestBody) {
        if (!reader.read_exact(static_cast<size_t>(*content_length), req.body)) req.body.clear();
    }
    return req;
}

// The status holds code and reason together, as in "200 OK". Both texts are inserted as given, so
// they must not contain line breaks.
std::string http_reply_head(std::string_view status, std::string_view content_type, size_t body_length) {
    std::string head;
    head.reserve(160 + status.size() + content_type.size());
    head += "HTTP/1.1 ";
    head += status;
    head += "\r\nContent-Type: ";
    head += content_type;
    head += "\r\nContent-Length: ";
    head += std::to_string(body_length);
    head += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    return head;
}

void send_http_reply(Socket& connection, std::string_view status, std::string_view content_type,
                     std::string_view body) {
    const std::string head = http_reply_head(status, content_type, body.size());
    // The answer is on its way: a client that reads it and connects again at
    // once must not find the budget still full.
    connection.drop_count();
    (void)write_all(connection, head, body);
    // Closed whether or not the write succeeded, as the head's "Connection: close" announces.
    connection.close();
}

bool host_header_allowed(std::string_view host) {
    std::string_view part;
    if (host.starts_with('[')) {
        // "[::1]:8080" gives "::1"; without a closing bracket the part is empty and the host is
        // refused.
        size_t close = host.find(']', 1);
        part = close == std::string_view::npos ? std::string_view() : host.substr(1, close - 1);
    } else {
        part = host.substr(0, host.rfind(':'));  // the whole value when it holds no ":"
    }
    if (part.empty()) return false;
    const std::string text(part);
    // Apart from localhost no name is accepted, but an IP literal of any address is: the form is
    // tested, not whether the address is local.
    return ascii_lower(text) == "localhost" || ipv4_literal(text) || ipv6_literal(text);
}

// The first matching key wins, and its value is returned without percent-decoding. For "a=1&b=2"
// and key "b", the piece "a=1" is cut off and "b=2" gives "2". A missing key and an empty value
// both return an empty string.
std::string query_value(std::string_view query, std::string_view key) {
    while (true) {
        size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        size_t eq = piece.find('=');
        if (eq != std::string_view::npos && piece.substr(0, eq) == key) return std::string(piece.substr(eq + 1));
        if (amp == std::string_view::npos) return {};
        query.remove_prefix(amp + 1);
    }
}

}  // namespace quorin
