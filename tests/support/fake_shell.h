#pragma once
// A shell without a display for unit tests: windows are records, the loop is a
// task queue the test runs by hand, and everything the program asks of the
// shell is recorded.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/shell.h"

namespace quorin::test {

class FakeShell final : public Shell {
public:
    static constexpr int kStillRunning = -1;

    static std::shared_ptr<FakeShell> create() { return std::shared_ptr<FakeShell>(new FakeShell()); }

    struct Delivered {
        std::string window;
        std::string name;
        Json payload;              // read back, keys sorted
        std::string payload_text;  // exactly what the page got
    };
    struct Answer {
        bool ok = false;
        std::string text;  // the answer's JSON, or the failure text
        Json value() const { return Json::parse(text); }
    };

    // Opens the windows, runs setup and every queued task; gives the exit code
    // when exit() was asked for by then, else kStillRunning.
    Result<int> run(std::vector<WindowSpec> windows, std::function<void()> setup) override;
    void exit(int code) override;
    void post(std::function<void()> task) override;

    Status create_window(const WindowSpec& spec) override;
    bool has_window(std::string_view label) const override;
    Status set_title(std::string_view label, std::string_view title) override;
    bool has_focus(std::string_view label) const override;
    Status register_shortcut(std::string_view keys) override;
    void unregister_all_shortcuts() override;
    // Done at once on the calling thread (the fake has no loop thread to wait for).
    Status open_window(const WindowSpec& spec) override;
    void window_command(std::string label, WindowCommand command) override;
    Result<WindowShowState> window_show_state(std::string_view label) override;
    Status capture_page_picture(std::string_view label, PagePictureDone done) override;
    Status set_full_screen(std::string_view label, bool on) override;
    // Logged as "labels", so tests see when a caller asks.
    std::vector<std::string> window_labels() const override;

    // The loop: runs queued tasks (and those they queue) on the calling thread.
    size_t run_pending();
    // Runs tasks as they come until done() holds or the time is up.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // A call from a page of window label, answered by the time the queue is empty.
    Answer call(std::string name, Json args, std::string window = "main");
    // The user closes a window: close request, then the window goes.
    void close_window(const std::string& label);
    void press_shortcut() { post([this] { shortcut_pressed(); }); }
    void set_focus(const std::string& label, bool focused);
    // The next shortcut registrations fail with this text ("" to succeed again).
    void refuse_shortcuts(std::string text);
    // The next window creations fail with this text ("" to succeed again).
    void refuse_windows(std::string text);
    // The user minimises or restores a window.
    void set_minimized(const std::string& label, bool minimized);
    // window_show_state fails with this text ("" to answer again).
    void refuse_show_state(std::string text);
    // How capture_page_picture answers from now on: Deliver hands `reply` (PNG
    // bytes or a failure text) to the caller at once; Refuse fails the
    // request with reply's error; Drop drops the request unanswered; Keep holds
    // it without ever answering.
    enum class PictureMode { Deliver, Refuse, Drop, Keep };
    void set_page_picture(PictureMode mode, Result<std::string> reply = std::string());
    // set_full_screen fails with this text ("" to succeed again).
    void refuse_full_screen(std::string text);

    // A window as the commands left it.
    struct WindowState {
        WindowSpec spec;
        bool shown = false;
        bool ignores_cursor = false;
        bool content_protected = false;
        bool minimized = false;
        std::optional<PixelRect> rect;  // the last placement
        bool full_screen = false;
        bool above = false;             // kept above other windows
    };
    std::optional<WindowState> window_state(std::string_view label) const;

    std::vector<Delivered> delivered() const;
    std::vector<Delivered> delivered_to(std::string_view window) const;
    std::optional<int> exit_code() const;
    std::string title(std::string_view label) const;
    std::vector<std::string> shortcuts() const;
    // What the program asked, in order: "window main" ("window L <address>" for a remote one), "title main Velkor 1", "shortcut K", "unshortcut",
    // "labels", and the window commands: "destroy L", "ignore-cursor L on", "protect L off",
    // "place L x y w h", "show L", "hide L", "present L", "keep-above L on"; and "page-picture L",
    // "full-screen L on".
    std::vector<std::string> log() const;

protected:
    void deliver_to_windows(const PageEvent& e) override;

private:
    FakeShell() = default;

    struct Window {
        WindowSpec spec;
        std::string title;
        bool focused = false;
        WindowState state;
    };

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::vector<Window> windows_;
    std::vector<Delivered> delivered_;
    std::vector<std::string> shortcuts_;
    mutable std::vector<std::string> log_;
    std::string refuse_shortcuts_;
    std::string refuse_windows_;
    std::string refuse_show_state_;
    std::string refuse_full_screen_;
    PictureMode picture_mode_ = PictureMode::Refuse;
    Result<std::string> picture_reply_ = make_error("no page picture in this test");
    std::vector<PagePictureDone> kept_pictures_;
    std::optional<int> exit_code_;
};

}  // namespace quorin::test
