#pragma once
// The desktop shell: windows by label, the page bridge (commands in, events
// out), global shortcuts and the event loop. GtkShell is the real one;
// FakeShell (tests/support) records everything for unit tests.
//
// Threads: run(), windows and titles belong to the thread that runs the loop.
// post(), post_event(), submit_call() and exit() may be called from any thread;
// none of them waits for the loop or runs page code on the caller's thread.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/image.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/events/page_event_queue.h"

namespace quorin {

struct AppState;  // app/state/app_state.h
class Shell;
// What threads and commands hold to reach the running application.
using AppHandle = std::shared_ptr<Shell>;

// Where the one answer of a call goes. The first answer wins; a slot that is
// dropped unanswered fails the call, so a page never waits forever.
class ReplySlot {
public:
    // ok: text is the answer written as JSON; otherwise it is the failure text.
    using Deliver = std::function<void(bool ok, std::string text)>;

    ReplySlot(std::string command, Deliver deliver) : command_(std::move(command)), deliver_(std::move(deliver)) {}
    ~ReplySlot() {
        if (!done_.exchange(true)) deliver_(false, "command " + command_ + " ended without an answer");
    }
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;

    bool answer(const Json& value) { return answer_written(dump_compact(value)); }
    // An answer already written as JSON text (records with a fixed key order).
    bool answer_written(std::string json) {
        if (done_.exchange(true)) return false;
        deliver_(true, std::move(json));
        return true;
    }
    bool fail(std::string text) {
        if (done_.exchange(true)) return false;
        deliver_(false, std::move(text));
        return true;
    }
    bool answered() const { return done_.load(); }

private:
    std::string command_;
    Deliver deliver_;
    std::atomic<bool> done_{false};
};

// The one-shot answer of a command call; may move to another thread.
class Responder {
public:
    explicit Responder(std::shared_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&&) noexcept = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    void answer(const Json& value) { if (slot_) slot_->answer(value); }
    void answer_written(std::string json) { if (slot_) slot_->answer_written(std::move(json)); }
    void fail(std::string text) { if (slot_) slot_->fail(std::move(text)); }

private:
    std::shared_ptr<ReplySlot> slot_;
};

// One call of a page: invoke(name, args).
struct CommandCall {
    std::string name;
    Json args;            // the pages send one object; {} when they pass nothing
    std::string window;   // label of the calling window ("main" for the main window)
    AppHandle app;
    Responder responder;
};

// Returns false when the name is no command; the shell then fails the call
// with "Command <name> not found".
using CommandHandler = std::function<bool(CommandCall call)>;

enum class WindowEvent { CloseRequested, Destroyed };
using WindowEventHandler = std::function<void(const std::string& label, WindowEvent event)>;

struct WindowSpec {
    std::string label;
    std::string page = "index.html";        // path inside ui/
    std::string title;
    int width = 1280;
    int height = 800;
    bool visible = true;
    std::vector<std::string> init_scripts;  // run before the page's own scripts
    // Windows laid over other programs (the overlay windows) turn these around.
    bool transparent = false;    // see-through window and page background
    bool decorated = true;       // frame and title bar (and their shadow)
    bool resizable = true;
    bool always_on_top = false;
    bool skip_taskbar = false;   // also kept out of pagers and window switchers
    bool focusable = true;       // false: never takes the focus, not even when shown
    // Kept out of the window manager's hands (X11 override-redirect): no frame
    // around it that would catch the clicks it lets through, stacked by the program.
    bool unmanaged = false;
    // An outside page (the maker's login page) in place of `page`. Such a window
    // gets no page bridge (no commands) and no events, and its web view shares
    // no storage or process with the program's own pages; `init_scripts` run
    // only in its pages of `script_origin` ("https://host[:port]").
    std::string remote_url;
    std::string script_origin;

    bool is_remote() const { return !remote_url.empty(); }
    // The page's layers composited with OpenGL; false paints the page on the CPU.
    bool gl_compositing = true;
    // Own pages naming the same process share one web process; the overlays have
    // their own, so that the main window's live preview never holds up their drawing.
    std::string web_process;
};

// What a thread other than the loop's asks of a window. Queued to the loop in
// order and not awaited; a window that is gone by then ignores it.
struct WindowCommand {
    enum class Kind {
        Destroy,
        IgnoreCursor,       // on: clicks and the pointer pass through to what is below
        ContentProtection,  // on: kept out of screen capture where the system can
        Place,              // moves and sizes to rect (screen, physical pixels) and raises it
        Show,               // shows without activating
        Hide,
        Present,            // un-minimises, shows and gives it the focus (asked by the user's key press)
        // on: kept above other windows (and raised); off: leaves that band,
        // keeping its place and size.
        KeepAbove,
    };
    Kind kind;
    bool on = false;
    PixelRect rect;

    static WindowCommand destroy() { return {Kind::Destroy, false, {}}; }
    static WindowCommand ignore_cursor(bool on) { return {Kind::IgnoreCursor, on, {}}; }
    static WindowCommand content_protection(bool on) { return {Kind::ContentProtection, on, {}}; }
    static WindowCommand place(PixelRect r) { return {Kind::Place, false, r}; }
    static WindowCommand show() { return {Kind::Show, false, {}}; }
    static WindowCommand hide() { return {Kind::Hide, false, {}}; }
    static WindowCommand present() { return {Kind::Present, false, {}}; }
    static WindowCommand keep_above(bool on) { return {Kind::KeepAbove, on, {}}; }
};

// Whether a window shows: not visible when never shown or withdrawn; a
// minimised window counts as visible.
struct WindowShowState {
    bool exists = false;
    bool visible = false;
    bool minimized = false;
    bool full_screen = false;
};

// The picture of a page as its window shows it (the display's pixels): PNG
// bytes, or the text of the failure.
using PagePictureDone = std::function<void(Result<std::string> png)>;

// Pages shown somewhere other than the shell's own windows (loopback bridge
// clients). deliver() runs on the loop thread and must not wait.
class PageSink {
public:
    virtual ~PageSink() = default;
    virtual void deliver(const PageEvent& event) = 0;
};

class Shell : public std::enable_shared_from_this<Shell> {
public:
    Shell() : events_([this] { post([this] { drain_events(); }); }) {}
    virtual ~Shell() = default;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Assembly, before run().
    void set_command_handler(CommandHandler h) { command_handler_ = std::move(h); }
    void set_window_event_handler(WindowEventHandler h) { window_event_handler_ = std::move(h); }
    // Runs on the loop thread when a registered shortcut is pressed (not released).
    void set_shortcut_handler(std::function<void()> h) { shortcut_handler_ = std::move(h); }
    void manage_state(std::shared_ptr<AppState> s) { state_ = std::move(s); }
    std::shared_ptr<AppState> state() const { return state_; }
    void add_page_sink(std::shared_ptr<PageSink> sink) {
        std::lock_guard lock(sinks_mutex_);
        sinks_.push_back(std::move(sink));
    }
    // Any thread. The origins the program's own pages are served from: the custom
    // scheme's, then those added (the loopback bridge's). Local servers let only
    // these read their answers across origins.
    std::vector<std::string> page_origins() const {
        std::lock_guard lock(sinks_mutex_);
        std::vector<std::string> out{std::string(kPageSchemeOrigin)};
        out.insert(out.end(), extra_origins_.begin(), extra_origins_.end());
        return out;
    }
    void add_page_origin(std::string origin) {
        std::lock_guard lock(sinks_mutex_);
        extra_origins_.push_back(std::move(origin));
    }
    static constexpr std::string_view kPageSchemeOrigin = "quorin://app";

    // Opens the windows, runs setup once on the loop thread, then runs the loop
    // until exit(); gives the exit code, or why the shell could not run.
    virtual Result<int> run(std::vector<WindowSpec> windows, std::function<void()> setup) = 0;
    // Asks the loop to end with code; returns at once.
    virtual void exit(int code) = 0;
    // Runs task on the loop thread later (never inside this call).
    virtual void post(std::function<void()> task) = 0;

    // Loop thread only.
    virtual Status create_window(const WindowSpec& spec) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual Status set_title(std::string_view label, std::string_view title) = 0;
    virtual bool has_focus(std::string_view label) const = 0;
    virtual Status register_shortcut(std::string_view keys) = 0;
    virtual void unregister_all_shortcuts() = 0;

    // Any thread: creates a window and waits until the loop has done it (on the
    // loop thread it is create_window).
    virtual Status open_window(const WindowSpec& spec) = 0;
    // Any thread.
    virtual void window_command(std::string label, WindowCommand command) = 0;
    // Any thread: asks the loop and waits for its answer (on the loop thread it
    // answers at once); fails when the loop cannot tell.
    virtual Result<WindowShowState> window_show_state(std::string_view label) {
        (void)label;
        return make_error("this shell cannot tell whether a window shows");
    }
    // Any thread: asks for the picture of the page the window shows; `done` gets
    // it once, later, on the loop thread. A window that cannot be asked fails
    // here, and `done` is dropped uncalled.
    virtual Status capture_page_picture(std::string_view label, PagePictureDone done) {
        (void)label;
        (void)done;
        return make_error("this shell cannot take a page's picture");
    }
    // Any thread: the window fills the monitor it is on, without a frame and
    // over the panels, or leaves that; waits for the loop (on the loop thread
    // it is done at once).
    virtual Status set_full_screen(std::string_view label, bool on) {
        (void)label;
        (void)on;
        return make_error("this shell has no full screen");
    }
    // Any thread: the labels of the windows that exist now, and a number that
    // changes whenever a window comes or goes (so a caller can keep a copy).
    virtual std::vector<std::string> window_labels() const {
        std::lock_guard lock(labels_mutex_);
        return labels_;
    }
    uint64_t windows_version() const { return windows_version_.load(); }
    // Any thread: whether a window of the label exists now.
    bool window_listed(std::string_view label) const {
        const std::vector<std::string> labels = window_labels();
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    }

    // Any thread: queued, delivered in order on the loop thread.
    void post_event(PageEvent e) { events_.push(std::move(e)); }

    // Any thread: a call from a page; handled on the loop thread like the
    // calls of the shell's own windows. deliver may run on any thread.
    void submit_call(std::string name, Json args, std::string window, ReplySlot::Deliver deliver) {
        auto self = shared_from_this();
        post([self, name = std::move(name), args = std::move(args), window = std::move(window),
              deliver = std::move(deliver)]() mutable {
            self->handle_call(std::move(name), std::move(args), std::move(window), std::move(deliver));
        });
    }

protected:
    // Loop thread: hands one call to the command handler.
    void handle_call(std::string name, Json args, std::string window, ReplySlot::Deliver deliver) {
        auto slot = std::make_shared<ReplySlot>(name, std::move(deliver));
        std::string shown = name;
        bool handled = false;
        if (command_handler_) {
            try {
                handled = command_handler_(CommandCall{std::move(name), std::move(args), std::move(window),
                                                       shared_from_this(), Responder(slot)});
            } catch (const std::exception& e) {
                slot->fail("command " + shown + " failed: " + e.what());
                return;
            }
        }
        if (!handled) slot->fail("Command " + shown + " not found");
    }

    void window_event(const std::string& label, WindowEvent e) {
        if (window_event_handler_) window_event_handler_(label, e);
    }
    void shortcut_pressed() {
        if (shortcut_handler_) shortcut_handler_();
    }

    // The platform part of event delivery: every own window whose label matches,
    // except the remote ones.
    virtual void deliver_to_windows(const PageEvent& e) = 0;

    // The platforms report every window they add or lose here.
    void note_window_added(const std::string& label) {
        {
            std::lock_guard lock(labels_mutex_);
            labels_.push_back(label);
        }
        windows_version_.fetch_add(1);
    }
    void note_window_gone(const std::string& label) {
        {
            std::lock_guard lock(labels_mutex_);
            auto it = std::find(labels_.begin(), labels_.end(), label);
            if (it != labels_.end()) labels_.erase(it);
        }
        windows_version_.fetch_add(1);
    }

private:
    void drain_events() {
        std::vector<std::shared_ptr<PageSink>> sinks;
        {
            std::lock_guard lock(sinks_mutex_);
            sinks = sinks_;
        }
        for (const PageEvent& e : events_.take_all()) {
            deliver_to_windows(e);
            for (auto& s : sinks) s->deliver(e);
        }
    }

    CommandHandler command_handler_;
    WindowEventHandler window_event_handler_;
    std::function<void()> shortcut_handler_;
    std::shared_ptr<AppState> state_;
    mutable std::mutex sinks_mutex_;
    std::vector<std::shared_ptr<PageSink>> sinks_;
    std::vector<std::string> extra_origins_;
    PageEventQueue events_;
    mutable std::mutex labels_mutex_;
    std::vector<std::string> labels_;
    std::atomic<uint64_t> windows_version_{0};
};

}  // namespace quorin
