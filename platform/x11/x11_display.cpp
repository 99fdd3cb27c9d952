/*
 * Answers questions about windows, processes and monitors on an X server and opens capture sources
 * for them. Window questions go to the window manager's properties when one is running and
 * otherwise to the raw window tree. Two connections are held, each with its own mutex: one for
 * queries and one for slow screen reads, so that a read doesn't hold up the queries. Each capture
 * source gets a further connection of its own. Windows belong to other programs and can vanish
 * between two requests, so X errors are trapped and turned into empty or false results.
 */
#include "platform/x11/x11_display.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>

#include "core/base/files.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_connection.h"

namespace quorin {
namespace {

using x11::Connection;

// Compared with the result of wm_state(), which is -1 for a window without that property.
constexpr long kIconicState = 3;

// A file that can't be read looks like an empty one; a process may end at any moment, and the
// callers treat both alike.
std::string read_small_file(const std::string& path) { return read_file(path).value_or(std::string()); }

// The private helpers take no lock and expect the caller to hold the mutex of q_. That mutex isn't
// recursive, so a method that holds it must not call a public method that locks it again.
class X11Display final : public Display {
public:
    X11Display(std::string name, std::unique_ptr<Connection> queries, std::unique_ptr<Connection> grabs)
        : name_(std::move(name)), q_(std::move(queries)), g_(std::move(grabs)) {}

    std::optional<std::vector<WindowHandle>> top_level_windows() override {
        std::lock_guard lock(q_->mutex());
        // The managed list names the clients themselves. The root's children, used when there is
        // no list, may be frames or helper windows.
        if (window_manager_running()) {
            if (auto list = q_->longs(q_->root(), q_->atoms().net_client_list, XA_WINDOW))
                return std::vector<WindowHandle>(list->begin(), list->end());
        }
        auto kids = q_->children(q_->root());
        if (!kids) return std::nullopt;
        return std::vector<WindowHandle>(kids->begin(), kids->end());
    }

    WindowHandle find_window_named(const std::string& title) override {
        std::lock_guard lock(q_->mutex());
        // Titles must match exactly, and the first match in the server's stacking order, bottom
        // first, wins. Unlike top_level_windows(), this walk also covers windows that the window
        // manager doesn't list.
        for (Window w : all_top_level_windows())
            if (title_locked(w) == title) return w;
        return 0;
    }

    bool window_exists(WindowHandle w) override {
        std::lock_guard lock(q_->mutex());
        XWindowAttributes a;
        return attributes(w, a);
    }

    bool is_window_visible(WindowHandle w) override {
        std::lock_guard lock(q_->mutex());
        XWindowAttributes a;
        if (!attributes(w, a)) return false;
        // A minimised window is usually unmapped, yet it counts as visible here; is_minimised()
        // tells the two apart.
        return a.map_state == IsViewable || wm_state(w) == kIconicState;
    }

    bool is_minimised(WindowHandle w) override {
        std::lock_guard lock(q_->mutex());
        // Either sign is enough: the iconic WM_STATE, or the hidden flag among the _NET_WM_STATE
        // atoms.
        if (wm_state(w) == kIconicState) return true;
        auto states = q_->longs(w, q_->atoms().net_wm_state, XA_ATOM);
        return states && std::find(states->begin(), states->end(), q_->atoms().net_wm_state_hidden) != states->end();
    }

    bool is_tool_window(WindowHandle w) override {
        std::lock_guard lock(q_->mutex());
        XWindowAttributes a;
        // Override-redirect windows, such as menus and tooltips, bypass the window manager, so
        // they count as tools whatever their properties say.
        if (attributes(w, a) && a.override_redirect) return true;
        const x11::Atoms& at = q_->atoms();
        if (auto types = q_->longs(w, at.net_wm_window_type, XA_ATOM); types && !types->empty()) {
            // The first type is the preferred one.
            if (std::find(at.tool_types.begin(), at.tool_types.end(), types->front()) != at.tool_types.end())
                return true;
        }
        auto states = q_->longs(w, at.net_wm_state, XA_ATOM);
        // Last test: an ordinary window type that asks to stay off the taskbar is still a tool
        // window.
        return states && std::find(states->begin(), states->end(), at.net_wm_state_skip_taskbar) != states->end();
    }

    std::optional<PixelRect> client_rect(WindowHandle w) override {
        std::lock_guard lock(q_->mutex());
        XWindowAttributes a;
        if (!attributes(w, a)) return std::nullopt;
        int x = 0, y = 0;
        Window child = 0;
        q_->clear_error();
        // The attributes give a position relative to the parent, which may be a window manager's
        // frame. Translating the window's own (0, 0) to the root gives screen coordinates, while
        // width and height come from the attributes.
        if (!XTranslateCoordinates(q_->dpy(), w, q_->root(), 0, 0, &x, &y, &child) || q_->error_code() != 0)
            return std::nullopt;
        return PixelRect{x, y, a.width, a.height};
    }

    std::optional<std::string> window_title(WindowHandle w) override {
        std::lock_guard lock(q_->mutex());
        XWindowAttributes a;
        // Separates a window that is gone (nullopt) from one that has no title (an empty string).
        if (!attributes(w, a)) return std::nullopt;
        return title_locked(w);
    }

    uint32_t window_pid(WindowHandle w) override {
        std::lock_guard lock(q_->mutex());
        // The window's owner sets this property itself; 0 means that it didn't.
        auto pid = q_->longs(w, q_->atoms().net_wm_pid, XA_CARDINAL);
        return pid && !pid->empty() ? static_cast<uint32_t>(pid->front()) : 0;
    }

    WindowHandle foreground_window() override {
        std::lock_guard lock(q_->mutex());
        if (window_manager_running()) {
            auto active = q_->longs(q_->root(), q_->atoms().net_active_window, XA_WINDOW);
            return active && !active->empty() ? active->front() : 0;
        }
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(q_->dpy(), &focus, &revert);
        // None and PointerRoot are special focus values, not windows, and focus on the root means
        // that no application has it.
        if (focus == None || focus == PointerRoot || focus == q_->root()) return 0;
        // The focus is often on a child inside the application's window, so walk up to the top.
        return top_level_of(focus);
    }

    void activate_window(WindowHandle w) override {
        std::lock_guard lock(q_->mutex());
        XWindowAttributes a;
        if (w == 0 || !attributes(w, a)) return;
        if (window_manager_running()) {
            // As a pager asks: window managers grant these without focus-stealing rules.
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = static_cast<Window>(w);
            e.xclient.message_type = q_->atoms().net_active_window;
            e.xclient.format = 32;
            e.xclient.data.l[0] = 2;
            e.xclient.data.l[1] = CurrentTime;
            // Sent to the root with both substructure masks, because that is where a window
            // manager listens for such requests.
            XSendEvent(q_->dpy(), q_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        } else {
            q_->clear_error();
            XRaiseWindow(q_->dpy(), static_cast<Window>(w));
            // Focusing a window that isn't viewable is a BadMatch error, so an unmapped window is
            // only raised.
            if (a.map_state == IsViewable) XSetInputFocus(q_->dpy(), static_cast<Window>(w), RevertToParent, CurrentTime);
            (void)q_->sync_error();  // the window may go between the check and the requests
        }
        // The window manager branch makes no round trip after its event, so without a flush the
        // event could wait in Xlib's buffer.
        XFlush(q_->dpy());
    }

    // Asks the window to close, as a title bar's close button does. True means that the request
    // was delivered without an X error; the program may still ask its user or stay open.
    bool close_window(WindowHandle w) override {
        std::lock_guard lock(q_->mutex());
        XWindowAttributes a;
        if (!attributes(static_cast<Window>(w), a)) return false;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = static_cast<Window>(w);
        e.xclient.message_type = XInternAtom(q_->dpy(), "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(q_->dpy(), "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        q_->clear_error();
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        XSendEvent(q_->dpy(), static_cast<Window>(w), False, NoEventMask, &e);
        return !q_->sync_error().has_value();
    }

    std::optional<WindowFrame> window_frame(WindowHandle w) override {
        // Runs before the lock is taken, because client_rect() locks the same mutex.
        std::optional<PixelRect> client = client_rect(w);
        if (!client) return std::nullopt;
        std::lock_guard lock(q_->mutex());
        WindowFrame f;
        f.client = *client;
        auto extents = q_->longs(static_cast<Window>(w), XInternAtom(q_->dpy(), "_NET_FRAME_EXTENTS", False),
                                 XA_CARDINAL);
        if (extents)
            for (unsigned long v : *extents) f.decorated = f.decorated || v != 0;
        return f;
    }

    void fit_window(WindowHandle w, const PixelRect& r) override {
        std::lock_guard lock(q_->mutex());
        XWindowAttributes a;
        const Window win = static_cast<Window>(w);
        if (!attributes(win, a)) return;
        q_->clear_error();
        // Motif hints: flags = decorations, decorations = none.
        const Atom motif = XInternAtom(q_->dpy(), "_MOTIF_WM_HINTS", False);
        // Must be an array of long even where a long has 64 bits: Xlib takes format-32 data as
        // longs and sends 32 bits of each.
        long hints[5] = {2, 0, 0, 0, 0};
        XChangeProperty(q_->dpy(), win, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
        // The decoration hint is set before mapping, so a window that was hidden already carries
        // it when the window manager first sees it.
        XMapWindow(q_->dpy(), win);
        XMoveResizeWindow(q_->dpy(), win, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
        XRaiseWindow(q_->dpy(), win);
        (void)q_->sync_error();  // the window may go between the check and the requests
        XFlush(q_->dpy());
    }

    std::optional<std::string> process_name(uint32_t pid) override {
        if (pid == 0) return std::nullopt;
        const std::string proc = "/proc/" + std::to_string(pid);
        std::error_code ec;
        // The link can't be read for many processes of other users; ec is then set and the name
        // comes from comm below.
        std::string exe = std::filesystem::read_symlink(proc + "/exe", ec).filename().string();
        // A Windows program under Wine runs in Wine's loader; its own name is the process name.
        static constexpr std::array<std::string_view, 4> loaders = {"wine-preloader", "wine64-preloader", "wine",
                                                                    "wine64"};
        bool loader = std::find(loaders.begin(), loaders.end(), exe) != loaders.end();
        if (!ec && !exe.empty() && !loader) return exe;
        // The kernel cuts this name to 15 characters, so it is only the second choice. It ends
        // with a newline, which is stripped.
        std::string comm = read_small_file(proc + "/comm");
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
        if (comm.empty()) return std::nullopt;
        return comm;
    }

    // Elevated means an effective user id of 0. The Uid line lists the real id first and the
    // effective id second, so "Uid: 1000 0 0 0" gives true and "Uid: 0 1000 1000 1000" gives
    // false.
    bool is_process_elevated(uint32_t pid) override {
        if (pid == 0) return false;
        std::istringstream status(read_small_file("/proc/" + std::to_string(pid) + "/status"));
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("Uid:")) continue;
            std::istringstream ids(line.substr(4));
            // Starts at 1, so that root is reported only when a 0 was really read.
            unsigned long real = 0, effective = 1;
            if (ids >> real >> effective) return effective == 0;
            return false;
        }
        return false;
    }

    uint32_t own_pid() override { return static_cast<uint32_t>(getpid()); }

    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    std::optional<bool> compositing() override {
        // Each screen has its own selection: screen 0 gives "_NET_WM_CM_S0".
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(q_->dpy()));
        const Atom selection = XInternAtom(q_->dpy(), name.c_str(), False);
        if (selection == None) return std::nullopt;
        return XGetSelectionOwner(q_->dpy(), selection) != None;
    }

    std::optional<std::vector<MonitorDetails>> monitors() override {
        std::lock_guard lock(q_->mutex());
        return x11::list_monitors(*q_);
    }

    Result<std::unique_ptr<NativeSource>> open_native(const CaptureTarget& target, bool border_off) override {
        (void)border_off;  // X11 draws no capture border
        // A fresh connection per source, so its grabs don't compete with the queries for a mutex.
        // Ownership moves into the source.
        auto conn = Connection::open(name_);
        if (!conn.ok()) return make_error(conn.error());
        // A monitor name takes precedence; the window is looked at only when the name is empty.
        if (!target.monitor.empty()) return x11::open_monitor_source(std::move(*conn), target.monitor);
        return x11::open_window_source(std::move(*conn), target.window);
    }

    Status check_window_capture(WindowHandle w) override {
        std::lock_guard lock(q_->mutex());
        return x11::check_window_pixmap(*q_, w);
    }

    std::optional<std::vector<uint8_t>> grab_screen_rect(int x, int y, int w, int h) override {
        // The only user of g_: a slow read blocks other reads but not the window queries.
        std::lock_guard lock(g_->mutex());
        return x11::read_root_rect(*g_, x, y, w, h);
    }

private:
    bool attributes(Window w, XWindowAttributes& a) {
        // Zero stands for no window throughout, and no request is sent for it.
        if (w == 0) return false;
        q_->clear_error();
        // The call waits for its reply, so a BadWindow error is already recorded and no extra sync
        // is needed.
        return XGetWindowAttributes(q_->dpy(), w, &a) && q_->error_code() == 0;
    }

    long wm_state(Window w) {
        // The property's type is the same atom as its name. A window without it gives -1, which
        // lies below every real state.
        auto state = q_->longs(w, q_->atoms().wm_state, q_->atoms().wm_state);
        return state && !state->empty() ? static_cast<long>(state->front()) : -1;
    }

    // A window manager that announces itself through a check window naming itself.
    bool window_manager_running() {
        const Atom check = q_->atoms().net_supporting_wm_check;
        auto from_root = q_->longs(q_->root(), check, XA_WINDOW);
        if (!from_root || from_root->empty()) return false;
        // The root's property can outlive a window manager that crashed. Its check window doesn't,
        // so that window must exist and name itself too.
        auto from_child = q_->longs(from_root->front(), check, XA_WINDOW);
        return from_child && !from_child->empty() && from_child->front() == from_root->front();
    }

    std::string title_locked(Window w) {
        // The UTF-8 name comes first; WM_NAME, possibly in an older encoding, is the fallback.
        if (auto name = q_->utf8(w, q_->atoms().net_wm_name)) return *name;
        XTextProperty prop{};
        q_->clear_error();
        if (!XGetWMName(q_->dpy(), w, &prop) || q_->error_code() != 0 || !prop.value) return "";
        std::string out;
        char** list = nullptr;
        int count = 0;
        // A positive result counts characters that couldn't be converted and still comes with a
        // usable list; only negative values are failures.
        if (Xutf8TextPropertyToTextList(q_->dpy(), &prop, &list, &count) >= Success && list && count > 0) {
            out = list[0];
        } else {
            // Without a conversion the raw bytes are returned, so the text is not certain to be
            // UTF-8 here.
            out.assign(reinterpret_cast<char*>(prop.value), prop.nitems);
        }
        if (list) XFreeStringList(list);
        XFree(prop.value);
        return out;
    }

    // The client window inside w (a window manager's frame), looked for a few levels down.
    Window client_within(Window w, int depth) {
        // Window managers put WM_STATE on the client windows they manage, so having it at all
        // marks the client; state 0 counts too.
        if (wm_state(w) >= 0) return w;
        if (depth == 0) return 0;
        for (Window c : q_->children(w).value_or(std::vector<Window>{}))
            if (Window found = client_within(c, depth - 1)) return found;
        return 0;
    }

    // Every top-level window, managed or not, shown or hidden: what FindWindow looks through.
    std::vector<Window> all_top_level_windows() {
        std::vector<Window> out;
        for (Window w : q_->children(q_->root()).value_or(std::vector<Window>{})) {
            // Looks at w itself and up to three levels below it. Windows without a managed client,
            // such as menus, stand for themselves.
            Window client = client_within(w, 3);
            out.push_back(client ? client : w);
        }
        return out;
    }

    Window top_level_of(Window w) {
        // Climbs until the parent is the root. Each step is a separate request and the tree can
        // change in between, so the climb is limited to 64 steps and then gives 0.
        for (int guard = 0; guard < 64; ++guard) {
            Window root_ret = 0, parent = 0;
            Window* kids = nullptr;
            unsigned int n = 0;
            q_->clear_error();
            if (!XQueryTree(q_->dpy(), w, &root_ret, &parent, &kids, &n) || q_->error_code() != 0) return 0;
            if (kids) XFree(kids);
            if (parent == root_ret || parent == 0) return w;
            w = parent;
        }
        return 0;
    }

    // Kept so that open_native() can connect to the same display again.
    std::string name_;
    std::unique_ptr<Connection> q_;  // queries
    std::unique_ptr<Connection> g_;  // compatibility reads, which are slow
};

}  // namespace

Result<std::shared_ptr<Display>> open_x11_display(const std::string& display_name) {
    auto queries = Connection::open(display_name);
    // Both connections must open. If the second one fails, the first is closed as its pointer goes
    // out of scope.
    if (!queries.ok()) return make_error(queries.error());
    auto grabs = Connection::open(display_name);
    if (!grabs.ok()) return make_error(grabs.error());
    return std::shared_ptr<Display>(std::make_shared<X11Display>(display_name, std::move(*queries), std::move(*grabs)));
}

}  // namespace quorin
