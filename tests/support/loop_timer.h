#pragma once
// A timer on the default GLib main context that lives no longer than its scope. A
// timer left behind fires in a later test's loop, on a shell and locals that are gone.
#include <glib.h>

#include <chrono>
#include <functional>
#include <utility>

namespace quorin::test {

class LoopTimer {
public:
    // `tick` runs every `every` on the loop until it returns false.
    LoopTimer(std::chrono::milliseconds every, std::function<bool()> tick) : tick_(std::move(tick)) {
        id_ = g_timeout_add(static_cast<guint>(every.count()), &LoopTimer::fire, this);
    }
    ~LoopTimer() { stop(); }
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

    void stop() {
        if (id_) g_source_remove(id_);
        id_ = 0;
    }

private:
    static gboolean fire(gpointer p) {
        auto* self = static_cast<LoopTimer*>(p);
        if (self->tick_()) return G_SOURCE_CONTINUE;
        self->id_ = 0;
        return G_SOURCE_REMOVE;
    }

    std::function<bool()> tick_;
    guint id_ = 0;
};

}  // namespace quorin::test
