#pragma once
// Events on their way to the pages. Any thread pushes; the thread that owns the
// pages (the GTK main loop) takes them in order. Pushing never waits for that
// thread and never runs page code on the caller's thread; nothing is dropped.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/base/channel.h"

namespace quorin {

// All windows (but those whose label starts with `except_prefix`, when it is
// set), or the windows carrying exactly one label.
struct EventTarget {
    bool all = true;
    std::string label;
    std::string except_prefix;

    static EventTarget everyone() { return {}; }
    static EventTarget all_but(std::string prefix) { return {true, {}, std::move(prefix)}; }
    static EventTarget window(std::string label) { return {false, std::move(label), {}}; }
    bool matches(std::string_view window_label) const {
        if (!all) return label == window_label;
        return except_prefix.empty() || !window_label.starts_with(except_prefix);
    }
};

struct PageEvent {
    EventTarget target;
    std::string name;
    std::string payload_json;  // already written, so the page gets it unchanged
};

class PageEventQueue {
public:
    // wake asks the owning thread to call take_all() soon; it is called at
    // most once per batch, from the pushing thread, with no lock held.
    explicit PageEventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

    void push(PageEvent e);
    // On the owning thread: everything queued so far, oldest first.
    std::vector<PageEvent> take_all();

private:
    Channel<PageEvent> queue_;
    std::atomic<bool> wake_pending_{false};
    std::function<void()> wake_;
};

}  // namespace quorin
