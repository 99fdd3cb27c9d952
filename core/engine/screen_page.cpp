/*
 * Takes the page out of the job map and then out of the live state, one lock at a time, and sends
 * the "screen" event last, when the parts are already reset.
 */
#include "core/engine/screen_page.h"

namespace quorin {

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
