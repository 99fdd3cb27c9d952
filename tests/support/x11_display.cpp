#include "tests/support/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>

#include "platform/x11/x11_connection.h"
#include <thread>
#include <vector>

namespace quorin::test {

namespace {

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A connection of its own. Windows come and go while a test looks at them, so
// errors on this connection (BadWindow) are ignored instead of ending the process;
// the handler before it is back once the connection is done.
struct DisplayRef {
    Display* d = XOpenDisplay(nullptr);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignore_x_error);
    ~DisplayRef() {
        if (d) {
            XSync(d, False);
            XCloseDisplay(d);
        }
        XSetErrorHandler(previous);
    }
};

std::string window_name(Display* d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data) {
        std::string s(reinterpret_cast<char*>(data), n);
        XFree(data);
        return s;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        std::string s(name);
        XFree(name);
        return s;
    }
    return {};
}

std::optional<Window> find(Display* d, Window w, const std::string& name) {
    if (window_name(d, w) == name) return w;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < n && !found; ++i) found = find(d, kids[i], name);
    if (kids) XFree(kids);
    return found;
}

}  // namespace

std::optional<unsigned long> wait_for_window(const std::string& name, std::chrono::milliseconds limit) {
    DisplayRef x;
    if (!x.d) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto w = find(x.d, DefaultRootWindow(x.d), name)) return *w;
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // polling for readiness only
    }
}

unsigned long active_window() {
    DisplayRef x;
    if (!x.d) return 0;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom active = XInternAtom(x.d, "_NET_ACTIVE_WINDOW", False);
    unsigned long w = 0;
    if (XGetWindowProperty(x.d, DefaultRootWindow(x.d), active, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) == Success &&
        data != nullptr && n == 1 && format == 32)
        w = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return w;
}

bool wait_active_window(unsigned long window, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (active_window() != window) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // polling the window manager only
    }
    return true;
}

bool send_close_request(unsigned long window) {
    DisplayRef x;
    if (!x.d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x.d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x.d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    int ok = XSendEvent(x.d, window, False, NoEventMask, &e);
    XSync(x.d, False);
    return ok != 0;
}

Result<RgbaImage> grab_screen() { return grab_screen_rect({0, 0, 1 << 16, 1 << 16}); }

Result<RgbaImage> grab_screen_rect(PixelRect rect) {
    DisplayRef x;
    if (!x.d) return make_error("no X display");
    Window root = DefaultRootWindow(x.d);
    XWindowAttributes a{};
    XGetWindowAttributes(x.d, root, &a);
    const PixelRect r = rect.intersect({0, 0, a.width, a.height});
    if (r.empty()) return make_error("the rectangle is off the screen");
    XImage* img = XGetImage(x.d, root, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), AllPlanes,
                            ZPixmap);
    if (!img) return make_error("XGetImage failed");
    RgbaImage out(r.w, r.h);
    const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xff0000 &&
                        img->blue_mask == 0xff;
    for (int y = 0; y < r.h; ++y)
        for (int px = 0; px < r.w; ++px) {
            unsigned long p = direct ? reinterpret_cast<const uint32_t*>(img->data + y * img->bytes_per_line)[px]
                                     : XGetPixel(img, px, y);
            out.set(px, y, {static_cast<uint8_t>((p >> 16) & 0xff), static_cast<uint8_t>((p >> 8) & 0xff),
                            static_cast<uint8_t>(p & 0xff), 255});
        }
    XDestroyImage(img);
    return out;
}

struct ScreenProbe::Impl {
    PixelRect rect;
    std::unique_ptr<x11::Connection> conn;
    std::unique_ptr<x11::ShmImage> image;
    std::string failure;
};

ScreenProbe::ScreenProbe(PixelRect rect) : impl_(std::make_unique<Impl>()) {
    Result<std::unique_ptr<x11::Connection>> conn = x11::Connection::open("");
    if (!conn) {
        impl_->failure = conn.error();
        return;
    }
    impl_->conn = std::move(*conn);
    ::Display* d = impl_->conn->dpy();
    const int screen = DefaultScreen(d);
    impl_->rect = rect.intersect({0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)});
    if (impl_->rect.empty()) {
        impl_->failure = "the rectangle is off the screen";
        return;
    }
    Result<std::unique_ptr<x11::ShmImage>> image = x11::ShmImage::create(
        *impl_->conn, DefaultVisual(d, screen), DefaultDepth(d, screen), impl_->rect.w, impl_->rect.h);
    if (image) impl_->image = std::move(*image);
    else impl_->failure = image.error();
}

ScreenProbe::~ScreenProbe() = default;

Result<RgbaImage> ScreenProbe::grab() {
    if (!impl_->image) return make_error(impl_->failure);
    if (Status s = impl_->image->fetch(impl_->conn->root(), impl_->rect.x, impl_->rect.y); !s) return Error{s.error()};
    RgbaImage out(impl_->rect.w, impl_->rect.h);
    x11::image_to_rgba(impl_->image->image(), out.data());
    return out;
}

std::vector<PixelRect> shown_windows_named(const std::string& name) {
    DisplayRef x;
    std::vector<PixelRect> out;
    if (!x.d) return out;
    std::vector<Window> stack{DefaultRootWindow(x.d)};
    while (!stack.empty()) {
        Window w = stack.back();
        stack.pop_back();
        XWindowAttributes a{};
        if (w != DefaultRootWindow(x.d) && window_name(x.d, w) == name && XGetWindowAttributes(x.d, w, &a) &&
            a.map_state == IsViewable) {
            int rx = 0, ry = 0;
            Window child;
            XTranslateCoordinates(x.d, w, DefaultRootWindow(x.d), 0, 0, &rx, &ry, &child);
            out.push_back({rx, ry, a.width, a.height});
        }
        Window root, parent, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(x.d, w, &root, &parent, &kids, &n)) continue;
        for (unsigned int i = 0; i < n; ++i) stack.push_back(kids[i]);
        if (kids) XFree(kids);
    }
    return out;
}

size_t colour_count(const RgbaImage& img) {
    std::set<uint32_t> colours;
    for (int y = 0; y < img.height(); y += 8)
        for (int x = 0; x < img.width(); x += 8) {
            Rgba c = img.at(x, y);
            colours.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
    return colours.size();
}

size_t grid_points_of(const RgbaImage& img, Rgba colour) {
    size_t n = 0;
    for (int y = 0; y < img.height(); y += 8)
        for (int x = 0; x < img.width(); x += 8) {
            Rgba c = img.at(x, y);
            n += c.r == colour.r && c.g == colour.g && c.b == colour.b;
        }
    return n;
}

}  // namespace quorin::test
