/*
 * Picks one of two hosts and holds the choice as a single moment in time: until fallback_until_
 * the second host is given out, after it the primary one. Probe cycles, asked for on demand or run
 * by the endless watch, move that moment, and busy_ keeps two cycles from overlapping. Readers
 * look at the atomic alone and never wait for a probe.
 */
#include "core/velkor/host_choice.h"

#include <chrono>
#include <cstdlib>

#include "core/base/diag.h"
#include "core/base/http_client.h"
#include "core/base/thread_pool.h"

namespace quorin {

namespace {

constexpr uint64_t kOnDemandSpacingSecs = 60;
constexpr uint64_t kFallbackSecs = 3600;
// Shorter than kFallbackSecs, so while the primary host stays silent the watch renews the fallback
// before it runs out.
constexpr auto kWatchSleep = std::chrono::seconds(600);

}  // namespace

bool probe_server_host(const std::string& host) {
    HttpClientOptions o;
    o.user_agent.clear();
    o.timeout = std::chrono::seconds(8);
    o.connect_timeout = std::chrono::seconds(8);
    HttpClient client(o);
    HttpRequest req = HttpRequest::get(host + "/dl/min.json");
    req.on_body = [](std::string_view) { return true; };  // the body is not read
    HttpResult r = client.send(req);
    if (r) return r->status < 500;
    const HttpError& e = r.error();
    // The client can report an HTTP error status as a failure that carries the status: 404 counts
    // as an answer, 503 does not.
    return e.kind == HttpErrorKind::http && e.status > 0 && e.status < 500;
}

HostChoice::HostChoice(const Endpoints* table, const Clock& clock, Probe probe)
    : table_(table), clock_(clock), probe_(std::move(probe)) {}

std::string HostChoice::primary() const { return (table_ ? *table_ : endpoints()).get("velkor_webapp"); }
std::string HostChoice::second() const { return (table_ ? *table_ : endpoints()).get("velkor_webapp_fallback"); }

uint64_t HostChoice::now_secs() const {
    const int64_t s = clock_.unix_secs();
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}

std::string HostChoice::base_url() const { return now_secs() < fallback_until() ? second() : primary(); }

void HostChoice::probe_on_demand() {
    const uint64_t now = now_secs();
    const uint64_t last = last_probe_.load(std::memory_order_relaxed);
    // With the clock behind the last cycle, the unsigned difference would wrap to a huge number
    // and pass the spacing test; 0 fails it.
    const uint64_t elapsed = now >= last ? now - last : 0;
    // A clock set back waits until it has passed the last cycle by the spacing again.
    if (elapsed < kOnDemandSpacingSecs) return;
    // Whoever finds the flag already set leaves at once. The winner passes it on to cycle, which
    // clears it.
    if (busy_.test_and_set(std::memory_order_acquire)) return;
    cycle(now);
}

void HostChoice::watch_cycle() {
    if (busy_.test_and_set(std::memory_order_acquire)) return;
    cycle(now_secs());
}

// Expects busy_ to be held by the caller. When both hosts are silent fallback_until_ is left as it
// was, so a running fallback hour simply goes on.
void HostChoice::cycle(uint64_t now) {
    last_probe_.store(now, std::memory_order_relaxed);
    if (probe_(primary())) {
        fallback_until_.store(0, std::memory_order_relaxed);
    } else if (probe_(second())) {
        // The time is read again because the probes may have taken many seconds since now.
        fallback_until_.store(now_secs() + kFallbackSecs, std::memory_order_relaxed);
        diag_line("hosts", "the primary host is silent; using " + second() + " for an hour");
    }
    busy_.clear(std::memory_order_release);
}

HostChoice& server_hosts() {
    static HostChoice hosts(nullptr, system_clock(), probe_server_host);
    return hosts;
}

std::string server_base_url() { return server_hosts().base_url(); }

void start_host_probe() {
    if (!spawn_worker("host-probe", [] { server_hosts().probe_on_demand(); })) {
        diag_line("hosts", "failed to spawn thread");
        std::abort();
    }
}

void watch_server_hosts(HostChoice& hosts, Clock& clock) {
    for (;;) {
        hosts.watch_cycle();
        clock.sleep_for(kWatchSleep);
    }
}

VelkorSite live_velkor_site() {
    VelkorSite site = velkor_site(endpoints());
    // Replaces the fixed host from velkor_site by a function, so the choice is made anew each time
    // the base is asked for.
    site.server_base = server_base_url;
    return site;
}

}  // namespace quorin
