#include "core/live/live_state.h"

#include <utility>

#include "core/base/unicode.h"
#include "core/screens/layout_json.h"

namespace quorin {

LiveHandle make_live_state() { return std::make_shared<LiveState>(); }

void push_live_line(LiveState& live, std::string_view area, std::string_view en,
                    const std::vector<Segment>& en_segments, const std::vector<Segment>& segments, uint64_t at) {
    if (live.live_paused.load()) return;
    std::string text = trim(join_segments_text(segments));
    if (text.empty()) return;

    Json line = Json::object();
    line["at"] = at;
    line["area"] = area;
    line["en"] = en;
    line["text"] = std::move(text);
    line["en_segs"] = segments_json(en_segments);
    line["segs"] = segments_json(segments);

    live.live_lines.with([&](std::deque<Json>& lines) {
        // Numbered under the lock: two threads pushing at once append in id order.
        line["id"] = live.next_line_id.fetch_add(1) + 1;
        remove_live_line(lines, area, at);
        lines.push_back(std::move(line));
        while (lines.size() > kMaxLiveLines) lines.pop_front();
    });
}

void set_cover(const EmitEvent& emit, LiveState& live, std::string_view area, const std::optional<Json>& cover) {
    bool changed = live.covers.with([&](AreaMap<Json>& covers) {
        auto it = covers.find(area);
        if (!cover) {
            if (it == covers.end()) return false;
            covers.erase(it);
            return true;
        }
        if (it == covers.end()) {
            covers.emplace(std::string(area), *cover);
            return true;
        }
        if (it->second == *cover) return false;
        it->second = *cover;
        return true;
    });
    if (!changed) return;

    Json now = live.covers.with([&](const AreaMap<Json>& covers) {
        auto it = covers.find(area);
        return it == covers.end() ? Json(nullptr) : it->second;
    });
    Json message = Json::object();
    message["area"] = area;
    message["cover"] = std::move(now);
    emit("cover", std::move(message));
}

Json live_screen_value(const LiveState& live) {
    const std::shared_ptr<const ScreenLayout> layout = live.screen.copy();
    return layout ? screen_layout_to_value(*layout) : Json(nullptr);
}

void clear_screen_parts(const EmitEvent& emit, LiveState& live, Guarded<LatestJobMap>& latest_jobs) {
    latest_jobs.with([](LatestJobMap& m) {
        if (auto it = m.find(kScreenReasonArea); it != m.end()) m.erase(it);
    });
    live.page_shown.store(false);
    std::shared_ptr<const ScreenLayout> gone;  // released after the lock
    live.screen.with([&](std::shared_ptr<const ScreenLayout>& s) { gone.swap(s); });
    live.mask_boxes.with([](std::vector<FrameBox>& b) { b.clear(); });
    live.reason.with([](Json& r) { r = Json::array(); });
    emit("screen", Json(nullptr));
}

}  // namespace quorin
