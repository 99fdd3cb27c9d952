#pragma once
// The home-network page's routes: the live page and its scripts, dictionaries
// and fonts; "/live.json" (new lines after `after` and the app's state);
// POST "/control" (the switches, when the user allows changes from the page) and
// POST "/snapshot" (the whole current picture translated). Both POST routes need
// an Origin of "http://" + Host, so another site's page cannot drive them.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/guarded.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/config/config.h"
#include "core/events/emit_event.h"
#include "core/live/live_state.h"
#include "core/net/http_server.h"
#include "core/pagescript/page_records.h"
#include "core/snapshot/records.h"

namespace quorin {

// Translates the newest picture; called on a connection's thread, outside every lock.
using LanSnapshotCallable = std::function<Result<SnapshotResult>()>;

// The line list as last written for "/live.json": one text for the whole list
// and where each line's text starts, so the lines after any id are a slice of
// it. Written again only when the list changed.
struct LiveLinesText {
    struct Written {
        size_t count = 0;  // the list it was written from: its length and its first and last ids
        uint64_t first_id = 0, last_id = 0;
        bool ordered = true;  // every line has an id, growing along the list (as pushed)
        std::string text;     // "[" line "," line … "]"
        std::vector<std::pair<uint64_t, size_t>> starts;  // each line's id and the offset of its text
    };
    std::mutex m;
    std::shared_ptr<const Written> last;
};

// The "control" member of "/live.json" as last written, with what it was
// written from; written again only when one of those changed.
struct LanControlText {
    struct Inputs {
        std::vector<std::tuple<std::string, std::string, bool>> areas;  // id, name, enabled
        std::string target_lang;
        bool live = false, overlays = false;
        TextMap<bool> switch_values;
        std::shared_ptr<const std::vector<OptionInfo>> switches;  // the game's cached list, by identity
        bool operator==(const Inputs&) const = default;
    };
    std::mutex m;
    std::optional<Inputs> inputs;
    std::shared_ptr<const std::string> text;  // shared, so no answer copies it under the settings lock
};

struct LanPageContext {
    std::filesystem::path config_path;  // saved after a change from the page
    std::filesystem::path data_dir;     // the page scripts' switch lists
    std::shared_ptr<Guarded<Config>> config;
    std::shared_ptr<LiveState> live;
    EmitEvent emit;                                    // "lan-control", "snapshot"
    std::function<void(const Config&)> announce_config;  // "config" to the windows; called under the settings lock
    LanSnapshotCallable snapshot_callback;
    // Shared by the copies of the context; without it every answer writes the lines afresh.
    std::shared_ptr<LiveLinesText> lines_text = std::make_shared<LiveLinesText>();
    std::shared_ptr<LanControlText> control_text = std::make_shared<LanControlText>();
};

// Answers a request (taking the connection) with a built-in page file.
using LanAssetSender = std::function<void(Socket& connection, std::string_view name)>;

// True when the request was answered (the connection is then closed); false
// leaves the connection to the caller.
bool route_lan_page_request(const LanPageContext& ctx, const HttpServerRequest& req, Socket& connection,
                            const LanAssetSender& asset);

// {areas, lang, langs, live, overlays, pages}; the caller holds the settings lock.
Json lan_control_json(const LanPageContext& ctx, const Config& settings);
// The "/live.json" document (compact JSON text); the same bytes with or without
// `lines_text` and `control_text`.
std::string lan_live_json(const LanPageContext& ctx, uint64_t after);
// Copies of the lines whose `id` is a whole number above `after`, in order.
std::vector<Json> live_lines_after(const std::deque<Json>& lines, uint64_t after);
// The first "after=" piece of the query as a number; 0 when absent or unusable.
uint64_t live_after_parameter(std::string_view query);

}  // namespace quorin
