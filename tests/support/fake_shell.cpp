/*
 * Plays the application's shell in memory: windows, shortcuts and page events become list entries
 * that a test can inspect, with no real window system behind them. Work for the loop is queued by
 * post() and executed by run_pending() on the calling thread, whether called directly or through
 * run(), pump_until(), call() or close_window(). m_ guards the lists and is released before tasks,
 * callbacks and base-class notifications run. Many operations also add a line to log_, which lets
 * a test check their order, and a non-empty refuse text makes the matching operation fail.
 */
#include "tests/support/fake_shell.h"

#include <algorithm>

namespace quorin::test {

// Does not block as a real loop would: it returns once the queue is empty, with kStillRunning if
// nobody has called exit(). The first window that fails ends the run before setup is queued.
Result<int> FakeShell::run(std::vector<WindowSpec> windows, std::function<void()> setup) {
    for (const WindowSpec& w : windows)
        if (Status s = create_window(w); !s) return Error{s.error()};
    if (setup) post(std::move(setup));
    run_pending();
    return exit_code().value_or(kStillRunning);
}

void FakeShell::exit(int code) {
    std::lock_guard lock(m_);
    log_.push_back("exit " + std::to_string(code));
    // The first code wins: after exit(0) and exit(3) the exit code is 0, while the log shows both.
    // Tasks still queued are run all the same.
    if (!exit_code_) exit_code_ = code;
}

void FakeShell::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
}

Status FakeShell::create_window(const WindowSpec& spec) {
    {
        std::lock_guard lock(m_);
        // Logged before the refusal check, so a refused attempt shows in the log too.
        log_.push_back(spec.is_remote() ? "window " + spec.label + " " + spec.remote_url : "window " + spec.label);
        if (!refuse_windows_.empty()) return make_error(refuse_windows_);
        // Labels are not checked for duplicates; a second window with the same label becomes a
        // second entry. The window starts without focus and is shown only if its spec says
        // visible.
        windows_.push_back({spec, spec.title, false, {spec, spec.visible, false, false, false, std::nullopt, false, false}});
    }
    // Called with m_ released, so that whatever it runs may take the lock itself.
    note_window_added(spec.label);
    return {};
}

Status FakeShell::open_window(const WindowSpec& spec) { return create_window(spec); }

// Works in two passes under one lock: the first logs the command even when no window has the
// label, the second applies it to the first window that matches. A Place at 10, 20 with size 300
// by 40 logs "place <label> 10 20 300 40".
void FakeShell::window_command(std::string label, WindowCommand c) {
    using K = WindowCommand::Kind;
    const auto on_off = [&](bool on) { return std::string(on ? " on" : " off"); };
    bool gone = false;
    {
        std::lock_guard lock(m_);
        switch (c.kind) {
            case K::Destroy: log_.push_back("destroy " + label); break;
            case K::IgnoreCursor: log_.push_back("ignore-cursor " + label + on_off(c.on)); break;
            case K::ContentProtection: log_.push_back("protect " + label + on_off(c.on)); break;
            case K::Place:
                log_.push_back("place " + label + " " + std::to_string(c.rect.x) + " " + std::to_string(c.rect.y) +
                               " " + std::to_string(c.rect.w) + " " + std::to_string(c.rect.h));
                break;
            case K::Show: log_.push_back("show " + label); break;
            case K::Hide: log_.push_back("hide " + label); break;
            case K::Present: log_.push_back("present " + label); break;
            case K::KeepAbove: log_.push_back("keep-above " + label + on_off(c.on)); break;
        }
        for (auto it = windows_.begin(); it != windows_.end(); ++it) {
            if (it->spec.label != label) continue;
            WindowState& st = it->state;
            switch (c.kind) {
                // The erase invalidates both it and st, so nothing may touch them afterwards; the
                // break after the switch leaves the loop before it is advanced.
                case K::Destroy: windows_.erase(it); gone = true; break;
                case K::IgnoreCursor: st.ignores_cursor = c.on; break;
                case K::ContentProtection: st.content_protected = c.on; break;
                case K::Place: st.rect = c.rect; break;
                case K::Show: st.shown = true; break;
                case K::Hide: st.shown = false; break;
                case K::Present:
                    st.minimized = false;
                    st.shown = true;
                    // Focus belongs to one window at a time, so it is taken from all before this
                    // one gets it.
                    for (Window& other : windows_) other.focused = false;
                    it->focused = true;
                    break;
                case K::KeepAbove: st.above = c.on; break;
            }
            break;
        }
    }
    if (gone) {
        note_window_gone(label);
        // Destroyed is queued rather than raised here, so its handlers run on a later turn of the
        // loop, when the window is already gone from the list.
        post([this, label] { window_event(label, WindowEvent::Destroyed); });
    }
}

std::vector<std::string> FakeShell::window_labels() const {
    {
        std::lock_guard lock(m_);
        // The query itself is logged, in a scope of its own so that m_ is free when the base class
        // builds the answer.
        log_.push_back("labels");
    }
    return Shell::window_labels();
}

std::optional<FakeShell::WindowState> FakeShell::window_state(std::string_view label) const {
    std::lock_guard lock(m_);
    for (const Window& w : windows_)
        if (w.spec.label == label) return w.state;
    return std::nullopt;
}

Result<WindowShowState> FakeShell::window_show_state(std::string_view label) {
    std::lock_guard lock(m_);
    log_.push_back("show-state " + std::string(label));
    if (!refuse_show_state_.empty()) return make_error(refuse_show_state_);
    // An unknown label is no error: the result just has exists unset. With several windows under
    // one label a flag is set if it holds for at least one of them.
    WindowShowState st;
    for (const Window& w : windows_) {
        if (w.spec.label != label) continue;
        st.exists = true;
        st.visible = st.visible || w.state.shown;
        st.minimized = st.minimized || w.state.minimized;
        st.full_screen = st.full_screen || w.state.full_screen;
    }
    return st;
}

// The window must exist in every mode; after that picture_mode_ decides. Refuse fails at once,
// with the configured reply's error if it has one. Drop reports success but lets done go uncalled.
// Keep stores done in kept_pictures_. Deliver calls it before returning, and the reply it passes
// may itself be an error.
Status FakeShell::capture_page_picture(std::string_view label, PagePictureDone done) {
    std::unique_lock lock(m_);
    log_.push_back("page-picture " + std::string(label));
    const bool known = std::any_of(windows_.begin(), windows_.end(), [&](const Window& w) { return w.spec.label == label; });
    if (!known) return make_error("no window " + std::string(label));
    switch (picture_mode_) {
        case PictureMode::Refuse: return make_error(picture_reply_ ? std::string("refused") : picture_reply_.error());
        case PictureMode::Drop: return {};
        case PictureMode::Keep: kept_pictures_.push_back(std::move(done)); return {};
        case PictureMode::Deliver: break;
    }
    Result<std::string> reply = picture_reply_;
    // The reply is copied under the lock and the lock given up first, so done may call back into
    // this shell.
    lock.unlock();
    done(std::move(reply));
    return {};
}

void FakeShell::set_page_picture(PictureMode mode, Result<std::string> reply) {
    std::lock_guard lock(m_);
    picture_mode_ = mode;
    picture_reply_ = std::move(reply);
}

Status FakeShell::set_full_screen(std::string_view label, bool on) {
    std::lock_guard lock(m_);
    log_.push_back("full-screen " + std::string(label) + (on ? " on" : " off"));
    // Refusal is checked before the label, so an unknown window also gets the refusal text while
    // one is set.
    if (!refuse_full_screen_.empty()) return make_error(refuse_full_screen_);
    bool found = false;
    for (Window& w : windows_)
        if (w.spec.label == label) {
            w.state.full_screen = on;
            found = true;
        }
    if (!found) return make_error("no window " + std::string(label));
    return {};
}

// The text becomes the error of later set_full_screen() calls; an empty text lets them succeed
// again. The other refuse setters work the same way.
void FakeShell::refuse_full_screen(std::string text) {
    std::lock_guard lock(m_);
    refuse_full_screen_ = std::move(text);
}

// Changes the state from the test's side, as if the user had done it: nothing is logged and an
// unknown label is ignored.
void FakeShell::set_minimized(const std::string& label, bool minimized) {
    std::lock_guard lock(m_);
    for (Window& w : windows_)
        if (w.spec.label == label) w.state.minimized = minimized;
}

void FakeShell::refuse_show_state(std::string text) {
    std::lock_guard lock(m_);
    refuse_show_state_ = std::move(text);
}

void FakeShell::refuse_windows(std::string text) {
    std::lock_guard lock(m_);
    refuse_windows_ = std::move(text);
}

bool FakeShell::has_window(std::string_view label) const {
    std::lock_guard lock(m_);
    return std::any_of(windows_.begin(), windows_.end(), [&](const Window& w) { return w.spec.label == label; });
}

Status FakeShell::set_title(std::string_view label, std::string_view title) {
    std::lock_guard lock(m_);
    bool found = false;
    for (Window& w : windows_)
        if (w.spec.label == label) {
            w.title = title;
            found = true;
        }
    if (!found) return make_error("no window " + std::string(label));
    // Logged only after success, unlike most operations here, so a title set on a missing window
    // leaves no trace.
    log_.push_back("title " + std::string(label) + " " + std::string(title));
    return {};
}

bool FakeShell::has_focus(std::string_view label) const {
    std::lock_guard lock(m_);
    return std::any_of(windows_.begin(), windows_.end(),
                       [&](const Window& w) { return w.spec.label == label && w.focused; });
}

Status FakeShell::register_shortcut(std::string_view keys) {
    std::lock_guard lock(m_);
    log_.push_back("shortcut " + std::string(keys));
    if (!refuse_shortcuts_.empty()) return make_error(refuse_shortcuts_);
    shortcuts_.emplace_back(keys);
    return {};
}

void FakeShell::unregister_all_shortcuts() {
    std::lock_guard lock(m_);
    log_.push_back("unshortcut");
    shortcuts_.clear();
}

// Runs tasks in the order posted, including those posted by the tasks themselves: one task that
// posts another gives 2. A task that keeps posting itself would keep this from returning.
size_t FakeShell::run_pending() {
    size_t n = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_);
            if (tasks_.empty()) return n;
            // Taken out of the queue before it runs, and run without m_, so the task may post or
            // call any locking method.
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        ++n;
    }
}

// done is checked after the queue has been drained, and again only when a new task arrives or the
// limit passes. Another thread that changes what done looks at should therefore post something, or
// the change is noticed only at the limit. The limit bounds the waiting, not the time the tasks
// take.
bool FakeShell::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        run_pending();
        if (done()) return true;
        std::unique_lock lock(m_);
        if (!cv_.wait_until(lock, end, [&] { return !tasks_.empty(); })) {
            lock.unlock();
            run_pending();
            return done();
        }
    }
}

FakeShell::Answer FakeShell::call(std::string name, Json args, std::string window) {
    // Shared with the callback, because an answer may come after this call has given up and its
    // locals are gone.
    auto answer = std::make_shared<std::optional<Answer>>();
    auto m = std::make_shared<std::mutex>();
    // A weak reference, so a late answer neither keeps the shell alive nor touches a destroyed
    // one. The shell must be owned by a shared_ptr; otherwise the lock below yields nothing and
    // the wake-up is not posted.
    std::weak_ptr<Shell> self = weak_from_this();
    submit_call(std::move(name), std::move(args), std::move(window), [answer, m, self](bool ok, std::string text) {
        {
            std::lock_guard lock(*m);
            *answer = Answer{ok, std::move(text)};
        }
        // Answers from other threads wake the loop, as the real shell's hand-over does.
        if (auto s = self.lock()) s->post([] {});
    });
    pump_until([&] {
        std::lock_guard lock(*m);
        return answer->has_value();
    });
    std::lock_guard lock(*m);
    return answer->value_or(Answer{false, "no answer"});
}

// Imitates the user closing the window. CloseRequested is raised while the window still exists,
// and the window then goes whatever the handlers did. Tasks queued earlier run first.
void FakeShell::close_window(const std::string& label) {
    post([this, label] {
        window_event(label, WindowEvent::CloseRequested);
        size_t gone = 0;
        {
            std::lock_guard lock(m_);
            gone = std::erase_if(windows_, [&](const Window& w) { return w.spec.label == label; });
        }
        // One notice per entry removed here; none if a CloseRequested handler has already
        // destroyed the window.
        for (size_t i = 0; i < gone; ++i) note_window_gone(label);
        window_event(label, WindowEvent::Destroyed);
    });
    run_pending();
}

void FakeShell::set_focus(const std::string& label, bool focused) {
    std::lock_guard lock(m_);
    // Giving focus takes it from the other windows; taking it away touches only the named one.
    // With A focused, set_focus(B, true) leaves only B focused, while set_focus(B, false) leaves A
    // as it was.
    for (Window& w : windows_) w.focused = w.spec.label == label ? focused : (focused ? false : w.focused);
}

void FakeShell::refuse_shortcuts(std::string text) {
    std::lock_guard lock(m_);
    refuse_shortcuts_ = std::move(text);
}

std::vector<FakeShell::Delivered> FakeShell::delivered() const {
    std::lock_guard lock(m_);
    return delivered_;
}

std::vector<FakeShell::Delivered> FakeShell::delivered_to(std::string_view window) const {
    std::vector<Delivered> out;
    for (auto& d : delivered())
        if (d.window == window) out.push_back(d);
    return out;
}

std::optional<int> FakeShell::exit_code() const {
    std::lock_guard lock(m_);
    return exit_code_;
}

// Empty for an unknown label as well as for an empty title; has_window() tells them apart.
std::string FakeShell::title(std::string_view label) const {
    std::lock_guard lock(m_);
    for (const Window& w : windows_)
        if (w.spec.label == label) return w.title;
    return {};
}

std::vector<std::string> FakeShell::shortcuts() const {
    std::lock_guard lock(m_);
    return shortcuts_;
}

std::vector<std::string> FakeShell::log() const {
    std::lock_guard lock(m_);
    return log_;
}

void FakeShell::deliver_to_windows(const PageEvent& e) {
    std::lock_guard lock(m_);
    // Makes one record per matching window, so an event that matches two windows is recorded
    // twice. Remote windows are skipped, but hidden ones are not.
    for (const Window& w : windows_)
        if (!w.spec.is_remote() && e.target.matches(w.spec.label)) delivered_.push_back({w.spec.label, e.name, Json::parse(e.payload_json), e.payload_json});
}

}  // namespace quorin::test
