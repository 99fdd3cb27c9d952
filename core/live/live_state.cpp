/*
 * Changes and reads the shared live state: the numbered line list, the covers per area and the
 * shown game page. Lines are prepared before the list's lock is taken, then numbered, put in place
 * of an older entry and trimmed in one locked step. Cover changes are announced after the lock is
 * released.
 */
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
        // Has to run before the append, since the new line has the same area and at and would be
        // removed too. The replacement carries a higher id, so a reader that already had the old
        // entry receives it.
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

    // Read again instead of using the argument: if another thread changed the cover in between,
    // the message carries the newer value.
    Json now = live.covers.with([&](const AreaMap<Json>& covers) {
        auto it = covers.find(area);
        return it == covers.end() ? Json(nullptr) : it->second;
    });
    Json message = Json::object();
    message["area"] = area;
    message["cover"] = std::move(now);
    emit("cover", std::move(message));
}

void remove_live_line(std::deque<Json>& lines, std::string_view area, uint64_t at) {
    std::erase_if(lines, [&](const Json& line) {
        if (!line.is_object()) return false;
        auto a = line.find("area");
        auto t = line.find("at");
        if (a == line.end() || t == line.end() || !a->is_string() || !t->is_number_integer()) return false;
        if (a->get_ref<const std::string&>() != area) return false;
        if (t->is_number_unsigned()) return t->get<uint64_t>() == at;
        // A signed value is checked for being negative before the cast, because -1 would turn into
        // the largest unsigned number and could match at.
        int64_t v = t->get<int64_t>();
        return v >= 0 && static_cast<uint64_t>(v) == at;
    });
}

Json live_screen_value(const LiveState& live) {
    const std::shared_ptr<const ScreenLayout> layout = live.screen.copy();
    return layout ? screen_layout_to_value(*layout) : Json(nullptr);
}

}  // namespace quorin
