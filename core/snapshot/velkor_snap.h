#pragma once
// The maker's snapshot route: the texts read on this computer go as a numbered
// list with the picture, one translation per number comes back.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/endpoints.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/snapshot/records.h"

namespace quorin {

using NumberedLines = std::vector<std::pair<uint64_t, std::string>>;
using LineTranslations = std::map<uint64_t, std::string>;

inline constexpr std::string_view kSnapSignIn = "اول با حساب ولکور وارد شوید.";
inline constexpr std::string_view kSnapNoAnswer =
    "سرور ولکور جواب نداد؛ اینترنت را بررسی کنید یا «محلی» را انتخاب کنید.";
inline constexpr std::string_view kSnapFailed = "ترجمهٔ عکس انجام نشد؛ دوباره امتحان کنید.";

// Where the route is and what happens when nobody answers.
struct SnapServer {
    const Endpoints* endpoints = nullptr;         // null: the process-wide table ("velkor_webapp")
    std::function<std::string()> base_url;        // the web-app host to use now; empty: the table's
    std::function<void()> start_host_probe;       // empty: no probe
    std::chrono::milliseconds timeout{90'000};    // the whole request
};

// (position from 1, en) per block, in block order.
NumberedLines number_snapshot_lines(const std::vector<SnapshotBlock>& blocks);
// [[1, "text"], ...]
Json snapshot_lines_json(const NumberedLines& lines);

// Starts a host probe and answers the no-answer text.
Error server_no_answer_error(const SnapServer& server);

// POST <base>/snap {"image", "key", "lines"}. The key is the stored account
// token; a blank one fails before anything is sent.
Result<LineTranslations> translate_snapshot_on_server(const SnapServer& server, std::string_view key,
                                                      const std::string& jpeg_base64, const NumberedLines& lines);

// The translations of a 2xx answer's "lines" object: keys read as unsigned
// decimal numbers ("+" allowed), string values only, the later key in byte
// order winning. Nothing when the body is no object with a "lines" object.
std::optional<LineTranslations> read_snap_answer(std::string_view body);

// Segments from the answers by position; empty and unmatched answers change nothing.
void apply_line_translations(std::vector<SnapshotBlock>& blocks, const LineTranslations& answers);

}  // namespace quorin
