/*
 * Downloads a file into memory and hands its bytes out only once their signature matches.
 * download_signed tries the addresses in order through download_bytes until one succeeds, then
 * passes the message to verify_signature. The optional meter reports progress: download_bytes sets
 * its counts, download_signed its busy flag.
 */
#include "core/base/signed_download.h"

#include "core/base/crypto.h"
#include "core/base/http_client.h"
#include "core/base/signature.h"
#include "core/base/version.h"

namespace quorin {

Result<std::string> download_bytes(const std::string& url, DownloadMeter* meter, const DownloadOptions& options) {
    HttpClientOptions client_options;
    client_options.user_agent = options.user_agent.empty() ? velkor_user_agent() : options.user_agent;
    client_options.connect_timeout = options.connect_timeout;
    client_options.timeout = options.timeout;
    client_options.max_body = options.max_bytes;
    HttpClient client(client_options);
    if (meter != nullptr) {
        meter->got = 0;
        meter->total = 0;
    }
    std::string bytes;
    HttpRequest req = HttpRequest::get(url);
    req.on_head = [&](const HttpResponse& head) {
        uint64_t length = 0;
        if (std::optional<std::string> v = head.header("Content-Length")) {
            try {
                // stoull throws when there is no number or it is too large; the length then counts
                // as 0, meaning unknown.
                length = std::stoull(*v);
            } catch (...) {
                length = 0;
            }
        }
        if (meter != nullptr) {
            meter->got = 0;
            meter->total = length;
        }
        // The length is only the server's claim, so it sizes the buffer just when it fits
        // max_bytes.
        if (length > 0 && length <= options.max_bytes) bytes.reserve(length);
        return true;
    };
    req.on_body = [&](std::string_view chunk) {
        bytes.append(chunk);
        if (meter != nullptr) meter->got = bytes.size();
        return true;
    };
    HttpResult r = client.send(req);
    if (!r) return make_error(r.error().text);
    return bytes;
}

Result<std::string> download_signed(const SignedDownload& d, DownloadMeter* meter, const DownloadOptions& options) {
    if (meter != nullptr) meter->busy = true;
    std::string first_error, last_error;
    std::optional<std::string> bytes;
    // Only a failed download moves on to the next address; the signature is checked once, after
    // the loop.
    for (const std::string& address : d.addresses) {
        Result<std::string> got = download_bytes(address, meter, options);
        if (got) {
            bytes = std::move(*got);
            break;
        }
        if (first_error.empty()) first_error = got.error();
        last_error = got.error();
    }
    if (meter != nullptr) meter->busy = false;
    if (!bytes) {
        // With one address the first and last errors are the same, so one is enough.
        if (d.addresses.size() <= 1) return make_error("download: " + last_error);
        return make_error("download (" + first_error + "): " + last_error);
    }
    // Without a signed_message function, the signature covers the bytes themselves.
    const std::string message = d.signed_message ? d.signed_message(*bytes) : *bytes;
    if (Status s = verify_signature(message, d.signature, d.public_key); !s)
        return make_error(d.refused_text + ": " + s.error());
    return std::move(*bytes);
}

}  // namespace quorin
