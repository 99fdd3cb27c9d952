#include "platform/x11/x11_capture.h"


#include <poll.h>

#include <chrono>
#include <cstring>
#include <utility>

namespace quorin::x11 {
namespace {

std::string edid_name(Connection& conn, RROutput output) {
    unsigned char* data = nullptr;
    int format = 0;
    unsigned long count = 0, after = 0;
    Atom type = None;
    conn.clear_error();
    int rc = XRRGetOutputProperty(conn.dpy(), output, conn.atoms().edid, 0, 64, False, False, AnyPropertyType, &type,
                                  &format, &count, &after, &data);
    std::string name;
    if (rc == Success && conn.error_code() == 0 && data && format == 8 && count >= 128) {
        // The display-name descriptor (tag 0xFC) among the four 18-byte descriptors.
        for (size_t at = 54; at + 18 <= 126; at += 18) {
            const unsigned char* d = data + at;
            if (d[0] != 0 || d[1] != 0 || d[3] != 0xFC) continue;
            for (size_t i = 5; i < 18 && d[i] != 0x0A; ++i) name += static_cast<char>(d[i]);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            break;
        }
    }
    if (data) XFree(data);
    return name;
}

bool has_randr_monitors(Connection& conn) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(conn.dpy(), &event_base, &error_base)) return false;
    if (!XRRQueryVersion(conn.dpy(), &major, &minor)) return false;
    return major > 1 || (major == 1 && minor >= 5);
}

std::optional<MonitorDetails> monitor_named(Connection& conn, const std::string& name) {
    auto all = list_monitors(conn);
    if (!all) return std::nullopt;
    for (MonitorDetails& m : *all)
        if (m.device_name == name) return std::move(m);
    return std::nullopt;
}

bool has_shm(Connection& conn) { return XShmQueryExtension(conn.dpy()); }

bool has_composite(Connection& conn) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XCompositeQueryExtension(conn.dpy(), &event_base, &error_base)) return false;
    if (!XCompositeQueryVersion(conn.dpy(), &major, &minor)) return false;
    return major > 0 || minor >= 2;  // NameWindowPixmap came with 0.2
}

// The picture of a fetched image: the image's own rows when they are B,G,R,X, else converted.
MappedPixels mapped_from(ShmImage& shm, std::vector<uint8_t>& converted) {
    XImage* img = shm.image();
    MappedPixels px;
    px.width = static_cast<uint32_t>(img->width);
    px.height = static_cast<uint32_t>(img->height);
    if (shm.is_bgrx()) {
        px.data = reinterpret_cast<const uint8_t*>(img->data);
        px.row_pitch = static_cast<size_t>(img->bytes_per_line);
        px.order = PixelOrder::bgra;
        return px;
    }
    converted.resize(static_cast<size_t>(px.width) * px.height * 4);
    image_to_rgba(img, converted.data());
    px.data = converted.data();
    px.row_pitch = static_cast<size_t>(px.width) * 4;
    px.order = PixelOrder::rgba;
    return px;
}

class MonitorSource final : public NativeSource {
public:
    MonitorSource(std::unique_ptr<Connection> conn, std::string monitor)
        : conn_(std::move(conn)), monitor_(std::move(monitor)) {}

    Result<std::optional<MappedPixels>> read() override {
        std::optional<MonitorDetails> m = monitor_named(*conn_, monitor_);
        if (!m) return make_error("the monitor \"" + monitor_ + "\" is gone");
        if (!shm_ || shm_->image()->width != m->rect.w || shm_->image()->height != m->rect.h) {
            shm_.reset();
            const int screen = DefaultScreen(conn_->dpy());
            auto made = ShmImage::create(*conn_, DefaultVisual(conn_->dpy(), screen),
                                         DefaultDepth(conn_->dpy(), screen), m->rect.w, m->rect.h);
            if (!made.ok()) return make_error(made.error());
            shm_ = std::move(*made);
        }
        if (Status s = shm_->fetch(conn_->root(), m->rect.x, m->rect.y); !s.ok()) return make_error(s.error());
        MappedPixels px = mapped_from(*shm_, converted_);
        // The screen reports no drawing of its own: a picture equal to the last one
        // is told as unchanged, so that nothing after the capture does its work again.
        const size_t bytes = (static_cast<size_t>(px.height) - 1) * px.row_pitch + static_cast<size_t>(px.width) * 4;
        px.unchanged = last_.size() == bytes && last_width_ == px.width && std::memcmp(last_.data(), px.data, bytes) == 0;
        if (!px.unchanged) {
            last_.assign(px.data, px.data + bytes);
            last_width_ = px.width;
        }
        return std::optional<MappedPixels>(px);
    }

private:
    std::unique_ptr<Connection> conn_;
    std::string monitor_;
    std::unique_ptr<ShmImage> shm_;
    std::vector<uint8_t> converted_;
    std::vector<uint8_t> last_;  // the last picture's bytes as read
    uint32_t last_width_ = 0;
};

// The child of the root that holds w: a window manager's frame, or w itself without one.
std::optional<Window> top_level_of(Connection& conn, Window w) {
    for (int guard = 0; guard < 64; ++guard) {
        Window root = 0, parent = 0;
        Window* kids = nullptr;
        unsigned int n = 0;
        conn.clear_error();
        if (!XQueryTree(conn.dpy(), w, &root, &parent, &kids, &n) || conn.error_code() != 0) return std::nullopt;
        if (kids) XFree(kids);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
    return std::nullopt;
}

// Automatic redirection keeps a top-level window's contents off-screen as well as on it.
// A compositing manager may hold the window already; its contents are there all the same.
bool redirect(Connection& conn, Window top) {
    conn.clear_error();
    XCompositeRedirectWindow(conn.dpy(), top, CompositeRedirectAutomatic);
    return !conn.sync_error();
}

void unredirect(Connection& conn, Window top) {
    conn.clear_error();
    XCompositeUnredirectWindow(conn.dpy(), top, CompositeRedirectAutomatic);
    XSync(conn.dpy(), False);
}

// The window's client area, cut from the contents pixmap of its top-level window. The
// client window itself is not redirected: a new pixmap of its own would start empty.
class WindowSource final : public NativeSource {
public:
    WindowSource(std::unique_ptr<Connection> conn, Window window) : conn_(std::move(conn)), window_(window) {
        // Moves, resizes, unmaps and reparenting of the window come as events, so a
        // read with nothing reported needs no request at all.
        XSelectInput(conn_->dpy(), window_, StructureNotifyMask);
    }

    ~WindowSource() override {
        stop_damage();
        release_pixmap();
        shm_.reset();
        if (redirected_) unredirect(*conn_, top_);
    }

    bool wait_for_report(std::chrono::milliseconds limit) override {
        if (damage_ == 0) return true;
        drain_events();
        if (drawn_ || moved_) return true;
        // Everything the server sent is taken; anything new shows on the socket.
        pollfd p{ConnectionNumber(conn_->dpy()), POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
    }

    Result<std::optional<MappedPixels>> read() override {
        if (have_picture_ && damage_ != 0 && quiet_reads_ < kQuietReadsBetweenChecks) {
            drain_events();
            if (!drawn_ && !moved_) {
                ++quiet_reads_;
                MappedPixels same = last_;
                same.unchanged = true;
                return std::optional<MappedPixels>(same);
            }
        }
        // Every so often the window is looked at anyway, in case a report was missed.
        quiet_reads_ = 0;
        moved_ = false;
        XWindowAttributes a;
        conn_->clear_error();
        if (!XGetWindowAttributes(conn_->dpy(), window_, &a) || conn_->error_code() != 0)
            return make_error("the window is gone");
        if (a.map_state != IsViewable || a.width <= 0 || a.height <= 0) {
            // Minimised or hidden: nothing to show; its pixmap is new when it comes back.
            release_pixmap();
            return std::optional<MappedPixels>();
        }
        std::optional<Window> top = top_level_of(*conn_, window_);
        if (!top) return make_error("the window is gone");
        if (*top != top_) {  // first read, or the window was put into another frame
            stop_damage();
            release_pixmap();
            if (redirected_) unredirect(*conn_, top_);
            top_ = *top;
            redirected_ = redirect(*conn_, top_);
            start_damage();
        }
        XWindowAttributes t;
        conn_->clear_error();
        if (!XGetWindowAttributes(conn_->dpy(), top_, &t) || conn_->error_code() != 0)
            return std::optional<MappedPixels>();
        if (pixmap_ == 0 || t.width != top_w_ || t.height != top_h_ || t.border_width != top_border_) {
            release_pixmap();
            have_picture_ = false;
            conn_->clear_error();
            Pixmap p = XCompositeNameWindowPixmap(conn_->dpy(), top_);
            if (conn_->sync_error()) return std::optional<MappedPixels>();
            pixmap_ = p;
            top_w_ = t.width;
            top_h_ = t.height;
            top_border_ = t.border_width;
        }
        if (!shm_ || shm_->image()->width != a.width || shm_->image()->height != a.height ||
            shm_->image()->depth != t.depth) {
            shm_.reset();
            have_picture_ = false;
            auto made = ShmImage::create(*conn_, t.visual, t.depth, a.width, a.height);
            if (!made.ok()) return make_error(made.error());
            shm_ = std::move(*made);
        }
        // Nothing drawn since the last fetch: the same picture, not fetched again.
        const bool drawn = take_damage();
        if (have_picture_ && !drawn) {
            MappedPixels same = last_;
            same.unchanged = true;
            return std::optional<MappedPixels>(same);
        }
        int x = 0, y = 0;
        Window child = 0;
        conn_->clear_error();
        if (!XTranslateCoordinates(conn_->dpy(), window_, top_, 0, 0, &x, &y, &child) || conn_->error_code() != 0)
            return std::optional<MappedPixels>();
        // The pixmap holds the top-level window's border too.
        if (x != client_x_ || y != client_y_) have_picture_ = false;
        if (!shm_->fetch(pixmap_, x + top_border_, y + top_border_).ok()) {
            release_pixmap();  // resized or unmapped between the requests: next time
            have_picture_ = false;
            return std::optional<MappedPixels>();
        }
        client_x_ = x;
        client_y_ = y;
        last_ = mapped_from(*shm_, converted_);
        have_picture_ = damage_ != 0;
        return std::optional<MappedPixels>(last_);
    }

private:
    // Damage reports of the top-level window tell whether anything was drawn
    // since the last fetch; without the extension every read fetches.
    void start_damage() {
        int error_base = 0;
        if (!XDamageQueryExtension(conn_->dpy(), &damage_event_, &error_base)) return;
        conn_->clear_error();
        const Damage d = XDamageCreate(conn_->dpy(), top_, XDamageReportNonEmpty);
        if (conn_->sync_error()) return;
        damage_ = d;
        have_picture_ = false;
        if (top_ != window_) XSelectInput(conn_->dpy(), top_, StructureNotifyMask);
    }
    void stop_damage() {
        if (damage_ == 0) return;
        conn_->clear_error();
        if (top_ != window_) XSelectInput(conn_->dpy(), top_, NoEventMask);
        XDamageDestroy(conn_->dpy(), damage_);
        XSync(conn_->dpy(), False);
        damage_ = 0;
        have_picture_ = false;
    }
    // Takes the reports that came: drawing marks drawn_, a change of the window or
    // its frame moved_. No request; only what the server has sent is read.
    void drain_events() {
        XEvent e;
        if (damage_ != 0)
            while (XCheckTypedEvent(conn_->dpy(), damage_event_ + XDamageNotify, &e)) drawn_ = true;
        while (XCheckMaskEvent(conn_->dpy(), StructureNotifyMask, &e)) moved_ = true;
    }
    // Whether a report came since the last call; the damage is emptied so that
    // drawing from now on reports again.
    bool take_damage() {
        if (damage_ == 0) return true;
        drain_events();
        const bool drawn = std::exchange(drawn_, false);
        if (drawn || !have_picture_) {
            conn_->clear_error();
            XDamageSubtract(conn_->dpy(), damage_, None, None);
            XFlush(conn_->dpy());
        }
        return drawn;
    }

    void release_pixmap() {
        if (pixmap_ == 0) return;
        conn_->clear_error();
        XFreePixmap(conn_->dpy(), pixmap_);
        XSync(conn_->dpy(), False);
        pixmap_ = 0;
    }

    std::unique_ptr<Connection> conn_;
    Window window_;
    Window top_ = 0;
    bool redirected_ = false;
    Pixmap pixmap_ = 0;
    int top_w_ = 0, top_h_ = 0, top_border_ = 0;
    std::unique_ptr<ShmImage> shm_;
    std::vector<uint8_t> converted_;
    Damage damage_ = 0;
    int damage_event_ = 0;
    bool have_picture_ = false;  // last_ shows what the window holds unless damage came since
    bool drawn_ = false, moved_ = false;  // reports taken, not acted on yet
    static constexpr int kQuietReadsBetweenChecks = 10;  // about 2 s of a quiet window
    int quiet_reads_ = 0;
    int client_x_ = -1, client_y_ = -1;
    MappedPixels last_;
};

}  // namespace

std::optional<std::vector<MonitorDetails>> list_monitors(Connection& conn) {
    ::Display* dpy = conn.dpy();
    std::vector<MonitorDetails> out;
    if (!has_randr_monitors(conn)) {
        const int screen = DefaultScreen(dpy);
        const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
        out.push_back({"screen", {0, 0, w, h}, "", static_cast<uint32_t>(w), static_cast<uint32_t>(h)});
        return out;
    }
    int count = 0;
    conn.clear_error();
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, conn.root(), True, &count);
    if (!monitors || conn.error_code() != 0) {
        if (monitors) XRRFreeMonitors(monitors);
        return std::nullopt;
    }
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        char* name = XGetAtomName(dpy, m.name);
        MonitorDetails d;
        d.device_name = name ? name : "";
        if (name) XFree(name);
        d.rect = {m.x, m.y, m.width, m.height};
        d.mode_width = static_cast<uint32_t>(m.width);
        d.mode_height = static_cast<uint32_t>(m.height);
        if (m.noutput > 0) d.friendly_name = edid_name(conn, m.outputs[0]);
        out.push_back(std::move(d));
    }
    XRRFreeMonitors(monitors);
    return out;
}

Result<std::unique_ptr<NativeSource>> open_monitor_source(std::unique_ptr<Connection> conn,
                                                          const std::string& monitor) {
    if (!has_shm(*conn)) return make_error("the X server offers no shared-memory pictures (MIT-SHM)");
    if (!monitor_named(*conn, monitor)) return make_error("the monitor \"" + monitor + "\" is gone");
    return std::unique_ptr<NativeSource>(std::make_unique<MonitorSource>(std::move(conn), monitor));
}

Result<std::unique_ptr<NativeSource>> open_window_source(std::unique_ptr<Connection> conn, Window window) {
    if (!has_shm(*conn)) return make_error("the X server offers no shared-memory pictures (MIT-SHM)");
    if (!has_composite(*conn)) return make_error("the X server offers no window contents (Composite 0.2)");
    XWindowAttributes a;
    conn->clear_error();
    if (!XGetWindowAttributes(conn->dpy(), window, &a) || conn->error_code() != 0)
        return make_error(error_text(conn->dpy(), conn->error_code() ? conn->error_code() : BadWindow));
    return std::unique_ptr<NativeSource>(std::make_unique<WindowSource>(std::move(conn), window));
}

Status check_window_pixmap(Connection& conn, Window window) {
    XWindowAttributes a;
    conn.clear_error();
    if (!XGetWindowAttributes(conn.dpy(), window, &a) || conn.error_code() != 0)
        return make_error(error_text(conn.dpy(), conn.error_code() ? conn.error_code() : BadWindow));
    if (!has_composite(conn)) return make_error("the X server offers no window contents (Composite 0.2)");
    std::optional<Window> top = top_level_of(conn, window);
    if (!top) return make_error(error_text(conn.dpy(), BadWindow));
    const bool redirected = redirect(conn, *top);
    conn.clear_error();
    Pixmap p = XCompositeNameWindowPixmap(conn.dpy(), *top);
    std::optional<std::string> err = conn.sync_error();
    if (!err) XFreePixmap(conn.dpy(), p);
    if (redirected) unredirect(conn, *top);
    if (err) return make_error(*err);
    // A shown top-level window can be read; the window inside it must be shown as well.
    if (a.map_state != IsViewable) return make_error(error_text(conn.dpy(), BadMatch));
    return {};
}

std::optional<std::vector<uint8_t>> read_root_rect(Connection& conn, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return std::nullopt;
    ::Display* dpy = conn.dpy();
    const int screen = DefaultScreen(dpy);
    const PixelRect wanted{x, y, w, h};
    const PixelRect inside = wanted.intersect({0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)});
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4, 0);
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    if (inside.empty()) return out;

    conn.clear_error();
    XImage* img = XGetImage(dpy, conn.root(), inside.x, inside.y, static_cast<unsigned>(inside.w),
                            static_cast<unsigned>(inside.h), AllPlanes, ZPixmap);
    if (!img || conn.error_code() != 0) {
        if (img) XDestroyImage(img);
        return std::nullopt;
    }
    std::vector<uint8_t> part(static_cast<size_t>(inside.w) * inside.h * 4);
    image_to_rgba(img, part.data());
    XDestroyImage(img);
    const size_t row = static_cast<size_t>(inside.w) * 4;
    for (int r = 0; r < inside.h; ++r)
        std::memcpy(&out[(static_cast<size_t>(inside.y - y + r) * w + (inside.x - x)) * 4], &part[r * row], row);
    return out;
}

}  // namespace quorin::x11
