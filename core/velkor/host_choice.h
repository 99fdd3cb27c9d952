#pragma once
// Which of the service's two web-app hosts the program talks to. The second
// host serves the same routes; it is used for an hour after a probe found the
// primary host silent and the second one answering, and the primary host wins
// whenever it answers again. Reading the choice is a clock read and one
// comparison, from any thread, without a lock; probes never make a caller wait.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/base/clock.h"
#include "core/base/endpoints.h"
#include "core/velkor/service.h"

namespace quorin {

// Does the host answer: GET host + "/dl/min.json" within 8 s, any status
// below 500 (404 included). No answer, a time-out or 500 and above: false.
bool probe_server_host(const std::string& host);

class HostChoice {
public:
    using Probe = std::function<bool(const std::string& host)>;
    // table null: the process-wide endpoints ("velkor_webapp", "velkor_webapp_fallback").
    HostChoice(const Endpoints* table, const Clock& clock, Probe probe);

    std::string primary() const;
    std::string second() const;
    // The second host while now < fallback_until, else the primary one; no trailing "/".
    std::string base_url() const;

    // On demand: nothing within 60 s of the last cycle's start, nor while another runs.
    void probe_on_demand();
    // The watch's cycle: no spacing, skipped only while another cycle runs.
    void watch_cycle();

    uint64_t fallback_until() const { return fallback_until_.load(std::memory_order_relaxed); }

private:
    uint64_t now_secs() const;
    void cycle(uint64_t now);

    const Endpoints* table_;
    const Clock& clock_;
    Probe probe_;
    std::atomic<uint64_t> fallback_until_{0};
    std::atomic<uint64_t> last_probe_{0};
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

// The process's choice, over the system clock and probe_server_host.
HostChoice& server_hosts();
std::string server_base_url();
// Starts a detached thread for one on-demand cycle; a refused thread ends the process.
void start_host_probe();
// The watch: a cycle, then 600 s of sleep, for ever.
[[noreturn]] void watch_server_hosts(HostChoice& hosts, Clock& clock);

// The service as the program reaches it now: the process-wide endpoints with
// the web-app host of the choice above.
VelkorSite live_velkor_site();

}  // namespace quorin
