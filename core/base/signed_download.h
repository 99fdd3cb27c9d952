#pragma once
// Downloads that run or load what they bring (the program's own update, the
// remote-play client, page scripts): streamed into memory with a progress
// meter, then accepted only when the maker's Ed25519 signature over a message
// made from the bytes verifies. Nothing here touches the disk, so a refused
// download is never written.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/base/signature.h"

namespace quorin {

// Read without a lock by whoever shows the progress.
struct DownloadMeter {
    std::atomic<bool> busy{false};
    std::atomic<uint64_t> got{0};    // bytes of the current attempt so far
    std::atomic<uint64_t> total{0};  // its Content-Length, 0 when none came
};

struct DownloadOptions {
    std::string user_agent;  // empty: velkor_user_agent()
    std::chrono::milliseconds connect_timeout{20'000};
    std::chrono::milliseconds timeout{2'700'000};
    uint64_t max_bytes = 1ull << 30;
};

// One GET; a status of 400 or above is a failure with the client's text. Each
// attempt restarts the meter's got and total.
Result<std::string> download_bytes(const std::string& url, DownloadMeter* meter, const DownloadOptions& options = {});

struct SignedDownload {
    std::vector<std::string> addresses;  // tried in order until one brings the bytes
    std::string signature;               // base64, from the manifest that named the download
    std::string public_key;              // base64
    std::function<std::string(std::string_view bytes)> signed_message;
    std::string refused_text;  // the failure of bytes whose signature does not verify
};

// The verified bytes. Failures: "download: <error>" when the only address
// failed, "download (<first error>): <last error>" when all of several did,
// and refused_text + ": " + the check's failure. The meter is busy while
// bytes are being fetched.
Result<std::string> download_signed(const SignedDownload& download, DownloadMeter* meter,
                                    const DownloadOptions& options = {});

}  // namespace quorin
