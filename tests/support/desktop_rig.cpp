/*
 * Runs a desktop test from end to end: it starts the program and a game window as real child
 * processes, drives them and measures what they do. The rig writes settings and an endpoint table
 * into a temporary directory, starts the program with its environment pointing there, waits for
 * its main window and connects to its bridge over a websocket. Translation requests end at a fake
 * server that records them. The bridge client has its own network thread and shares events and
 * answers with the test under one mutex.
 */
#include "tests/support/desktop_rig.h"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/base/version.h"
#include "core/base/endpoints.h"
#include "core/base/files.h"
#include "core/config/config_file.h"
#include "core/config/normalize.h"
#include "tests/support/x11_display.h"

extern char** environ;

namespace quorin::test {

using namespace std::chrono_literals;

namespace {

// The steady clock on Linux is one monotonic clock for the whole system, so a count printed by
// another process can be compared with times taken here.
SteadyTime steady_from_ns(long long ns) { return SteadyTime(std::chrono::nanoseconds(ns)); }

}  // namespace

// ---- ChildProcess

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const Launch& launch) {
    if (launch.argv.empty()) return make_error("no program");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        bool drop = false;
        for (const auto& d : launch.env_drop) drop |= kv.starts_with(d + "=");
        // Added entries replace inherited ones: HOME=/x is cut to the prefix HOME=, and an
        // inherited HOME goes. The equals sign keeps a longer name such as HOMEPAGE from matching.
        for (const auto& added : launch.env) drop |= kv.starts_with(added.substr(0, added.find('=') + 1));
        if (!drop) env.emplace_back(kv);
    }
    env.insert(env.end(), launch.env.begin(), launch.env.end());
    // These arrays point into the strings of env and args, so neither vector may change between
    // filling them and the spawn.
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = launch.argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::unique_ptr<ChildProcess> child(new ChildProcess());
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps the parent's pipe ends out of the child; only the copies made by dup2
    // survive. A child that held in[1] itself would never see its input close.
    if (launch.talk && (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0))
        return make_error("pipe failed");
    int log = -1;
    if (!launch.output.empty()) {
        log = ::open(launch.output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log < 0) return make_error("cannot open " + launch.output.string());
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (launch.talk) {
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    } else if (log >= 0) {
        posix_spawn_file_actions_adddup2(&fa, log, STDOUT_FILENO);
    }
    if (log >= 0) posix_spawn_file_actions_adddup2(&fa, log, STDERR_FILENO);
    // Its own process group: ending it never reaches the test's own group.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = ::posix_spawnp(&child->pid_, args[0].c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (log >= 0) ::close(log);
    // The parent must drop its copies of the child's ends: with out[1] still open here, read_line
    // would never see the end of the output after the child exits.
    if (launch.talk) {
        ::close(in[0]);
        ::close(out[1]);
        child->to_ = in[1];
        child->from_ = out[0];
    }
    if (rc != 0) {
        // The pid is unspecified after a failed spawn; -1 keeps the destructor from signalling a
        // foreign process, while it still closes the pipes.
        child->pid_ = -1;
        return make_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    return child;
}

// Ends the child with growing force: closed input and 3 s, SIGTERM and 5 s, then SIGKILL. The
// output pipe closes last, so a child still writing while it tidies up does not run into a broken
// pipe.
ChildProcess::~ChildProcess() {
    if (to_ >= 0) {
        ::close(to_);
        // A child talked to ends by itself once its input closes; give it the time to tidy up.
        if (pid_ > 0) (void)wait_exit(3s);
    }
    if (pid_ > 0 && running()) {
        ::kill(pid_, SIGTERM);
        if (wait_exit(5s) < 0) {
            ::kill(pid_, SIGKILL);
            (void)wait_exit(5s);
        }
    }
    if (from_ >= 0) ::close(from_);
}

bool ChildProcess::running() { return wait_exit(0ms) < 0; }

// Returns the exit code, 128 plus the signal number for a killed child (SIGTERM, 15, gives 143),
// or -1 when the limit passes first.
int ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    // An ended child can be collected only once, and its pid may be reused afterwards, so the
    // first result is kept.
    if (exit_) return *exit_;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return *exit_;
        }
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(20ms);  // polling for the exit only
    }
}

bool ChildProcess::send_line(std::string_view line) {
    std::string text = std::string(line) + "\n";
    return to_ >= 0 && ::write(to_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Hands out complete lines only. One read may bring more than a line: if ready, a newline and sh
// arrive together, the caller gets ready, and sh stays in pending_ for the next call.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (size_t nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (from_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd p{from_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(from_, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<size_t>(n));
    }
}

// ---- GameWindow

std::filesystem::path GameWindow::program() {
    return std::filesystem::path(QUORIN_BINARY_DIR) / "tests" / "e2e" / "subtitle_window";
}

// The child must print ready before anything is sent. On failure the local objects go out of
// scope, which ends the process too.
Result<std::unique_ptr<GameWindow>> GameWindow::open(const std::string& title, const std::filesystem::path& log) {
    ChildProcess::Launch launch;
    launch.argv = {program().string(), title};
    launch.talk = true;
    launch.output = log;
    auto process = ChildProcess::start(launch);
    if (!process) return make_error(process.error());
    std::unique_ptr<GameWindow> w(new GameWindow());
    w->process_ = std::move(*process);
    w->title_ = title;
    // A loaded machine can take a while to map a window.
    std::optional<std::string> line = w->process_->read_line(30s);
    if (line != "ready") return make_error("the game window did not come up");
    return w;
}

// Sends one line and reads until an answer with the expected word comes, passing over other lines.
// The 10 s apply to each line read, not to the whole exchange.
Result<SteadyTime> GameWindow::command(const std::string& line, std::string_view answer) {
    if (!process_->send_line(line)) return make_error("the game window is gone");
    for (;;) {
        std::optional<std::string> got = process_->read_line(10s);
        if (!got) return make_error("the game window did not answer " + line);
        if (!got->starts_with(answer)) continue;
        // A bare word carries no time and gives the zero time point; otherwise shown 1234 is cut
        // after the space and 1234 is taken as nanoseconds.
        if (got->size() == answer.size()) return SteadyTime{};
        return steady_from_ns(std::stoll(got->substr(answer.size() + 1)));
    }
}

Result<SteadyTime> GameWindow::show(const std::string& text) { return command("show " + text, "shown"); }
Result<SteadyTime> GameWindow::clear() { return command("clear", "cleared"); }
Status GameWindow::raise() {
    auto r = command("raise", "raised");
    if (!r) return Error{r.error()};
    return {};
}

// ---- BridgeClient

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Once the thread runs, ioc, ws, buffer and outgoing belong to it alone, and other threads hand it
// work with post. The members from m down are shared and need the lock.
struct BridgeClient::Impl {
    net::io_context ioc;
    websocket::stream<tcp::socket> ws{ioc};
    beast::flat_buffer buffer;
    // The front is the message being written. A deque keeps its address when others are added
    // behind it, which the running write relies on.
    std::deque<std::string> outgoing;
    std::thread thread;

    mutable std::mutex m;
    std::condition_variable cv;
    // Only ever appended to, so an index stays valid for the whole life of the client.
    std::vector<BridgeEvent> events;
    std::map<int64_t, Json> answers;
    int64_t next_id = 1;
    bool closed = false;
    std::string closed_why;

    // One read is in flight at a time, and each finished read starts the next. After an error none
    // is started, so ioc.run() runs out of work and the thread ends.
    void read_next() {
        ws.async_read(buffer, [this](beast::error_code ec, size_t) {
            if (ec) {
                std::lock_guard lock(m);
                closed = true;
                closed_why = ec.message() + " after " + std::to_string(events.size()) + " events";
                if (ws.reason().code != websocket::close_code::none)
                    closed_why += "; close code " + std::to_string(static_cast<int>(ws.reason().code)) + " " +
                                  std::string(ws.reason().reason.c_str());
                cv.notify_all();
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            Json msg = Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
            buffer.consume(buffer.size());
            {
                std::lock_guard lock(m);
                if (msg.is_object() && msg.contains("event"))
                    events.push_back({msg["event"].get<std::string>(), msg.value("payload", Json()), now});
                else if (msg.is_object() && msg.contains("id") && msg["id"].is_number_integer())
                    answers[msg["id"].get<int64_t>()] = msg;
                cv.notify_all();
            }
            read_next();
        });
    }

    void write_next() {
        ws.async_write(net::buffer(outgoing.front()), [this](beast::error_code ec, size_t) {
            // Only now may the text go, as the write used its memory. A websocket stream allows a
            // single write at a time, so the next waits for this one.
            outgoing.pop_front();
            if (!ec && !outgoing.empty()) write_next();
        });
    }

    void send(std::string text) {
        net::post(ioc, [this, text = std::move(text)]() mutable {
            outgoing.push_back(std::move(text));
            // A size of 1 means the queue was empty and no write is running; otherwise write_next
            // gets to this text by itself.
            if (outgoing.size() == 1) write_next();
        });
    }
};

BridgeClient::BridgeClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The socket is closed on the network thread, since the stream is not for use from two threads at
// once. The pending read then fails, run() returns and the join ends; only after that may impl_ be
// freed.
BridgeClient::~BridgeClient() {
    net::post(impl_->ioc, [impl = impl_.get()] {
        beast::error_code ec;
        impl->ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
        impl->ws.next_layer().close(ec);
    });
    if (impl_->thread.joinable()) impl_->thread.join();
}

Result<std::unique_ptr<BridgeClient>> BridgeClient::connect(const std::string& page_url, const std::string& label) {
    // http://127.0.0.1:<port>/<page>?token=<token>&label=..
    const std::string host = "http://127.0.0.1:";
    if (!page_url.starts_with(host)) return make_error("not a loopback bridge address");
    const int port = std::atoi(page_url.c_str() + host.size());
    const size_t t = page_url.find("token=");
    if (port <= 0 || t == std::string::npos) return make_error("no port or token in the bridge address");
    // Six is the length of token=. Without a following & the count is huge, and substr stops at
    // the end of the string.
    const std::string token = page_url.substr(t + 6, page_url.find('&', t) - (t + 6));

    auto impl = std::make_unique<Impl>();
    beast::error_code ec;
    impl->ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)), ec);
    if (!ec)
        impl->ws.handshake("127.0.0.1:" + std::to_string(port), "/bridge?token=" + token + "&label=" + label, ec);
    if (ec) return make_error("bridge: " + ec.message());
    // This comes before the thread starts: run() returns at once when there is nothing to do, and
    // the pending read is what keeps it going.
    impl->read_next();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->ioc.run(); });
    return std::unique_ptr<BridgeClient>(new BridgeClient(std::move(impl)));
}

Result<Json> BridgeClient::call(const std::string& command, const Json& args, std::chrono::milliseconds limit) {
    int64_t id = 0;
    {
        std::lock_guard lock(impl_->m);
        id = impl_->next_id++;
    }
    impl_->send(dump_compact(Json{{"id", id}, {"cmd", command}, {"args", args}}));
    std::unique_lock lock(impl_->m);
    // The answer may arrive before this wait begins; it then lies in the map and is found at the
    // first check. An answer that came in just before the connection closed still counts.
    if (!impl_->cv.wait_for(lock, limit, [&] { return impl_->answers.count(id) || impl_->closed; }) ||
        !impl_->answers.count(id))
        return make_error(command + ": no answer");
    Json a = impl_->answers[id];
    impl_->answers.erase(id);
    if (a.value("ok", false)) return a.value("value", Json());
    return make_error(a.value("error", std::string("failed")));
}

// Looks through past events from index from on, then waits for new ones. Take event_count() before
// an action and pass it here to miss nothing and see nothing older. match runs under the lock, so
// it must not call this client.
std::optional<BridgeEvent> BridgeClient::wait_event(const std::string& name,
                                                    const std::function<bool(const Json&)>& match,
                                                    std::chrono::milliseconds limit, size_t from, size_t* index) {
    std::unique_lock lock(impl_->m);
    std::optional<BridgeEvent> found;
    size_t next = from;
    auto look = [&] {
        for (; next < impl_->events.size(); ++next) {
            const BridgeEvent& e = impl_->events[next];
            if (e.name == name && (!match || match(e.payload))) {
                found = e;
                if (index) *index = next;
                return true;
            }
        }
        return impl_->closed;
    };
    impl_->cv.wait_for(lock, limit, look);
    return found;
}

size_t BridgeClient::event_count() const {
    std::lock_guard lock(impl_->m);
    return impl_->events.size();
}

std::vector<BridgeEvent> BridgeClient::events() const {
    std::lock_guard lock(impl_->m);
    return impl_->events;
}

std::string BridgeClient::closed_why() const {
    std::lock_guard lock(impl_->m);
    return impl_->closed_why;
}

// ---- CPU time

std::optional<uint64_t> cpu_ticks(pid_t pid) {
    Result<std::string> stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    // The command name in parentheses may itself hold spaces and brackets, so the fields are
    // counted from the last closing one.
    const size_t close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat->substr(close + 2));
    // Fields 3 … 15 of proc(5): state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime.
    std::string skip;
    for (int i = 0; i < 11; ++i) rest >> skip;
    uint64_t utime = 0, stime = 0;
    if (!(rest >> utime >> stime)) return std::nullopt;
    return utime + stime;
}

// Reads the parent of each process once, then walks down from pid, which is not in the result
// itself. Processes that end during the scan are skipped.
std::vector<pid_t> descendants_of(pid_t pid) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        Result<std::string> stat = read_file(entry.path() / "stat");
        if (!stat) continue;
        const size_t close = stat->rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat->substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        if (rest >> state >> ppid) children.emplace(ppid, std::stoi(name));
    }
    std::vector<pid_t> out;
    std::vector<pid_t> todo{pid};
    while (!todo.empty()) {
        pid_t p = todo.back();
        todo.pop_back();
        auto [a, b] = children.equal_range(p);
        for (auto it = a; it != b; ++it) {
            out.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return out;
}

// Processes already gone count as 0, so the sum can drop between two calls when a descendant ends.
uint64_t cpu_ticks_with_descendants(pid_t pid) {
    uint64_t total = cpu_ticks(pid).value_or(0);
    for (pid_t p : descendants_of(pid)) total += cpu_ticks(p).value_or(0);
    return total;
}

// Pss divides each common page among the processes that map it, so a sum over several processes
// does not count it twice.
std::optional<uint64_t> pss_kib(pid_t pid) {
    Result<std::string> rollup = read_file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (!rollup) return std::nullopt;
    std::istringstream lines(*rollup);
    std::string line;
    while (std::getline(lines, line))
        if (line.starts_with("Pss:")) {
            std::istringstream value(line.substr(4));
            uint64_t kib = 0;
            if (value >> kib) return kib;
        }
    return std::nullopt;
}

std::string process_name(pid_t pid) {
    Result<std::string> comm = read_file("/proc/" + std::to_string(pid) + "/comm");
    if (!comm) return {};
    std::string name = *comm;
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return name;
}

double ticks_per_second() { return static_cast<double>(::sysconf(_SC_CLK_TCK)); }

// ---- FakeTranslator

FakeTranslator::FakeTranslator(std::map<std::string, std::string> table) : table_(std::move(table)) {
    // Answers in the form of the question: a single text for a single q, an array for an array.
    // Every text is recorded before the lookup, with the time its request arrived.
    server_.on("POST", "/translate", [this](const RecordedRequest& r) {
        const auto now = std::chrono::steady_clock::now();
        Json body = Json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("q")) return FakeReply::json(400, R"({"error":"no q"})");
        const bool many = body["q"].is_array();
        Json texts = many ? body["q"] : Json::array({body["q"]});
        Json out = Json::array();
        for (const Json& t : texts) {
            const std::string text = t.is_string() ? t.get<std::string>() : std::string();
            {
                std::lock_guard lock(mutex_);
                asked_.emplace_back(text, now);
            }
            auto it = table_.find(text);
            // An unknown phrase comes back with a mark in front, so a test can tell it from a
            // translation.
            out.push_back(it != table_.end() ? it->second : "؟" + text);
        }
        return FakeReply::json(200, dump_compact(Json{{"translatedText", many ? out : out[0]}}));
    });
}

std::vector<std::pair<std::string, SteadyTime>> FakeTranslator::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

// ---- the settings

Config desktop_config(const std::string& window_title, uint16_t obs_page_port) {
    Config c = default_config();
    c.window_title = window_title;
    c.engine = "libre";
    c.target_lang = "fa";
    c.ui_lang = "fa";
    // Nothing of the run may reach for the maker's services by itself.
    c.update_check = false;
    c.shared_translations = false;
    c.lan_page = false;
    c.obs_page_port = obs_page_port;

    Style style = default_style();
    style.font_family = "DejaVu Sans";
    style.font_size = 40;
    // Opaque, square and without shadow: box_points counts only pixels of one exact colour, which
    // blending would change.
    style.bg_color = "#1e90ff";
    style.bg_opacity = 1;
    style.radius = 0;
    style.shadow = false;

    Area subtitles = default_area();
    subtitles.id = "subtitles";
    subtitles.name = "Subtitles";
    // The game window's subtitle line sits at 81–86 % of its height.
    subtitles.x = 0.1;
    subtitles.y = 0.76;
    subtitles.w = 0.8;
    subtitles.h = 0.14;
    subtitles.placement = "above";
    subtitles.match_size = false;

    Profile p;
    p.id = "desktop-test";
    p.name = "Desktop test";
    p.game = "gta6";
    p.areas = {subtitles};
    p.style = style;
    p.pages = default_profile_opts();
    c.profiles = {p};
    c.profile = p.id;
    normalize_config(c);
    return c;
}

// ---- DesktopRig

std::string translated_text(const Json& payload) {
    // Joins the first element of each segment; entries of another shape are skipped, and a payload
    // without segments gives an empty text.
    std::string out;
    if (payload.contains("segments") && payload["segments"].is_array())
        for (const Json& s : payload["segments"])
            if (s.is_array() && !s.empty() && s[0].is_string()) out += s[0].get<std::string>();
    return out;
}

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. Nothing holds
// it after the return; 0 means failure.
uint16_t free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

DesktopRig::DesktopRig(DesktopRigOptions options) : options_(std::move(options)) {}

// The fake translator is not reset here, so it can still answer while the program shuts down.
DesktopRig::~DesktopRig() {
    // The program first (its windows go with it), then the game window.
    app_.reset();
    bridge_.reset();
    game_.reset();
}

// The order is fixed: the fake server's address goes into the endpoint file, and that file and the
// settings must be on disk before the program starts.
Status DesktopRig::start() {
    translator_ = std::make_unique<FakeTranslator>(options_.phrases);
    obs_port_ = free_loopback_port();
    const auto base = dir_.path() / "appdata";
    app_data_ = base / "com.velkor.pc";
    if (Status s = make_private_dirs(app_data_); !s) return s;
    Config config = desktop_config(options_.window_title, obs_port_);
    if (options_.adjust) {
        options_.adjust(config);
        normalize_config(config);
    }
    if (Status s = save_config_file(config, app_data_ / "config.json"); !s) return s;

    // Every service of the table goes to the fake: the translator is the maker's
    // server the start forces, and nothing else may leave the machine.
    Json overrides = Json::object();
    const Endpoints table;
    for (const auto& [name, url] : table.all()) overrides[name] = translator_->url();
    const auto endpoints_file = dir_.path() / "endpoints.json";
    if (Status s = write_file_atomically(endpoints_file, dump_pretty(overrides)); !s) return s;

    const auto bridge_file = dir_.path() / "bridge.json";
    ChildProcess::Launch launch;
    launch.argv = {(options_.program.empty() ? std::filesystem::path(QUORIN_BINARY_DIR) / "quorin-app" : options_.program)
                       .string()};
    // ChildProcess drops inherited values of these names, so the program is given folders in the
    // temporary directory and not the user's own.
    launch.env = {"APPDATA=" + base.string(),
                "HOME=" + (dir_.path() / "home").string(),
                "XDG_CONFIG_HOME=" + (dir_.path() / "home" / ".config").string(),
                "QUORIN_APP_ENDPOINTS=" + endpoints_file.string(),
                "QUORIN_APP_BRIDGE_FILE=" + bridge_file.string()};
    launch.env.insert(launch.env.end(), options_.extra_env.begin(), options_.extra_env.end());
    launch.output = dir_.path() / "app.log";
    auto app = ChildProcess::start(launch);
    if (!app) return Error{app.error()};
    app_ = std::move(*app);

    const std::string title = main_window_title(product_version());
    main_window_ = wait_for_window(title, 60s);
    if (!main_window_) return make_error("no main window \"" + title + "\"; the program wrote: " + app_output());
    // At most 100 tries with 100 ms between them, about 10 s. A file that is absent or half
    // written parses to no object and is read again.
    for (int tries = 0; tries < 100 && page_url_.empty(); ++tries) {
        Json where = Json::parse(read_file(bridge_file).value_or(""), nullptr, false);
        if (where.is_object() && where.contains("url")) page_url_ = where["url"].get<std::string>();
        else std::this_thread::sleep_for(100ms);  // polling for readiness only
    }
    if (page_url_.empty()) return make_error("the program left no bridge address");
    auto bridge = BridgeClient::connect(page_url_, "main");
    if (!bridge) return Error{bridge.error()};
    bridge_ = std::move(*bridge);
    return {};
}

Status DesktopRig::open_game() {
    auto game = GameWindow::open(options_.window_title, dir_.path() / "game.log");
    if (!game) return Error{game.error()};
    game_ = std::move(*game);
    return game_->raise();
}

// Asks the window to close and returns the program's exit code. The answer -1 means no window, a
// request that could not be sent or a program still running at the limit.
int DesktopRig::close_main_window(std::chrono::milliseconds limit) {
    if (!main_window_ || !send_close_request(*main_window_)) return -1;
    return app_->wait_exit(limit);
}

std::string DesktopRig::app_output() const { return read_file(dir_.path() / "app.log").value_or(""); }

std::optional<Json> DesktopRig::obs_state() {
    httplib::Client http("127.0.0.1", obs_port_);
    http.set_connection_timeout(2s);
    http.set_read_timeout(5s);
    auto r = http.Get("/state");
    if (!r || r->status != 200) return std::nullopt;
    Json j = Json::parse(r->body, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::optional<PixelRect> DesktopRig::overlay_rect() {
    // The area's window; "ov-screen" (same title) shows only over a recognised game page.
    std::vector<PixelRect> shown = shown_windows_named("Velkor overlay");
    if (shown.empty()) return std::nullopt;
    return shown.front();
}

size_t DesktopRig::box_points(const RgbaImage& shot, const PixelRect& where) {
    const PixelRect r = where.intersect({0, 0, shot.width(), shot.height()});
    size_t n = 0;
    // Every fourth pixel both ways is looked at: a box of 400 x 100 gives 100 times 25, so at most
    // 2500 points, not 40000.
    for (int y = r.y; y < r.bottom(); y += 4)
        for (int x = r.x; x < r.right(); x += 4) {
            Rgba p = shot.at(x, y);
            n += p.r == kOverlayBox.r && p.g == kOverlayBox.g && p.b == kOverlayBox.b;
        }
    return n;
}

}  // namespace quorin::test
