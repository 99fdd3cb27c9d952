/*
 * Opens connections to the X server, collects X errors per connection, reads window properties and
 * moves pixels through shared memory. Xlib has one error handler for the whole process, so a
 * process-wide table keyed by Display pointer keeps the first error of each open Connection.
 * Requests follow one pattern: clear the slot, issue the call, then read the slot, with an XSync
 * first when the call itself waits for no reply. ShmImage uses the same trap while attaching its
 * segment and on each fetch, and image_to_rgba turns the fetched picture into RGBA bytes.
 */
#include "platform/x11/x11_connection.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/frames/conversions.h"

namespace quorin::x11 {
namespace {

// The handler receives no context beyond the Display pointer, so that pointer is the key by which
// an error finds its connection. The mutex guards both the map and the previous handler.
struct ErrorRegistry {
    std::mutex m;
    std::unordered_map<::Display*, XErrorEvent> first_error;  // registered connections; type 0 = none yet
    XErrorHandler previous = nullptr;
};

ErrorRegistry& registry() {
    static ErrorRegistry* r = new ErrorRegistry;  // outlives every connection, also at exit
    return *r;
}

// Keeps only the first error after a clear: if code 3 arrives and then code 8, code 3 stays, since
// later errors are often just consequences of the first. Errors of displays not in the map go on
// to the handler that was installed before.
int on_x_error(::Display* dpy, XErrorEvent* e) {
    ErrorRegistry& r = registry();
    XErrorHandler previous;
    {
        std::lock_guard lock(r.m);
        auto it = r.first_error.find(dpy);
        if (it != r.first_error.end()) {
            if (it->second.error_code == 0) it->second = *e;
            return 0;
        }
        // Copied out so that the lock is released before foreign code runs.
        previous = r.previous;
    }
    return previous ? previous(dpy, e) : 0;
}

// The handler is installed once per process. A second installation would get on_x_error back as
// the previous handler, and an error of a foreign display would then call itself without end.
void register_connection(::Display* dpy) {
    static std::once_flag once;
    ErrorRegistry& r = registry();
    std::call_once(once, [&] {
        XErrorHandler previous = XSetErrorHandler(on_x_error);
        std::lock_guard lock(r.m);
        r.previous = previous;
    });
    std::lock_guard lock(r.m);
    XErrorEvent none{};
    // Assigned rather than inserted, so a Display at an address used before starts with an empty
    // slot.
    r.first_error[dpy] = none;
}

void unregister_connection(::Display* dpy) {
    ErrorRegistry& r = registry();
    std::lock_guard lock(r.m);
    r.first_error.erase(dpy);
}

}  // namespace

// Code 8 ends in "(0x00000008)": the hex part is ten characters plus the terminator and fits in 16
// bytes.
std::string error_text(::Display* dpy, int code) {
    char buf[256] = {0};
    XGetErrorText(dpy, code, buf, sizeof buf);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return std::string(buf) + " (" + hex + ")";
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string& name) {
    ::Display* dpy = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!dpy) {
        const char* env = std::getenv("DISPLAY");
        // The message names the display that was tried: the given name, else $DISPLAY, else an
        // empty pair of quotes.
        std::string shown = !name.empty() ? name : (env ? env : "");
        return make_error("cannot open the X display \"" + shown + "\"");
    }
    std::unique_ptr<Connection> c(new Connection);
    // From here on the Connection owns the display, and its destructor closes it on any way out.
    c->dpy_ = dpy;
    c->root_ = DefaultRootWindow(dpy);
    register_connection(dpy);

    // The order is a contract with the indexes below: entries 0 to 11 go to named fields and
    // everything from 12 on becomes tool_types. A new named atom must go in before the window
    // types, and the 12 must move with it.
    const char* names[] = {"_NET_CLIENT_LIST",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "_NET_WM_PID",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_SKIP_TASKBAR",
                           "_NET_WM_STATE_HIDDEN",
                           "_NET_SUPPORTING_WM_CHECK",
                           "WM_STATE",
                           "EDID",
                           "_NET_WM_WINDOW_TYPE_DESKTOP",
                           "_NET_WM_WINDOW_TYPE_DOCK",
                           "_NET_WM_WINDOW_TYPE_TOOLBAR",
                           "_NET_WM_WINDOW_TYPE_MENU",
                           "_NET_WM_WINDOW_TYPE_UTILITY",
                           "_NET_WM_WINDOW_TYPE_SPLASH",
                           "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                           "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                           "_NET_WM_WINDOW_TYPE_TOOLTIP",
                           "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                           "_NET_WM_WINDOW_TYPE_COMBO",
                           "_NET_WM_WINDOW_TYPE_DND"};
    constexpr int kCount = sizeof names / sizeof names[0];
    Atom atoms[kCount];
    // One round trip for all names. False creates names the server doesn't know yet, so a missing
    // window manager doesn't leave atoms at None.
    XInternAtoms(dpy, const_cast<char**>(names), kCount, False, atoms);
    Atoms& a = c->atoms_;
    a.net_client_list = atoms[0];
    a.net_active_window = atoms[1];
    a.net_wm_name = atoms[2];
    a.utf8_string = atoms[3];
    a.net_wm_pid = atoms[4];
    a.net_wm_window_type = atoms[5];
    a.net_wm_state = atoms[6];
    a.net_wm_state_skip_taskbar = atoms[7];
    a.net_wm_state_hidden = atoms[8];
    a.net_supporting_wm_check = atoms[9];
    a.wm_state = atoms[10];
    a.edid = atoms[11];
    a.tool_types.assign(atoms + 12, atoms + kCount);
    return c;
}

// Closing comes first because XCloseDisplay still syncs with the server, and errors arriving then
// must find their entry. Afterwards the pointer serves only as a map key.
Connection::~Connection() {
    if (!dpy_) return;
    XCloseDisplay(dpy_);
    unregister_connection(dpy_);
}

// Makes no round trip, so an error still on its way from an earlier request will count as a new
// one.
void Connection::clear_error() {
    ErrorRegistry& r = registry();
    std::lock_guard lock(r.m);
    XErrorEvent none{};
    r.first_error[dpy_] = none;
}

// Enough after calls that wait for a reply, such as XGetWindowProperty; requests that are only
// queued need sync_error().
int Connection::error_code() {
    ErrorRegistry& r = registry();
    std::lock_guard lock(r.m);
    return r.first_error[dpy_].error_code;
}

std::optional<std::string> Connection::sync_error() {
    // False keeps the events that are waiting in the queue.
    XSync(dpy_, False);
    int code = error_code();
    if (code == 0) return std::nullopt;
    return error_text(dpy_, code);
}

// A property that exists but has no items gives an empty vector, not nullopt, so callers test for
// both before taking front().
std::optional<std::vector<unsigned long>> Connection::longs(Window w, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    clear_error();
    // The length counts 32-bit units, so up to 65536 values are read. With another type the call
    // still succeeds but reports the real type, which is why that is compared below.
    int rc = XGetWindowProperty(dpy_, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data);
    if (rc != Success || error_code() != 0 || actual != type || format != 32 || !data) {
        if (data) XFree(data);
        return std::nullopt;
    }
    // Format-32 data arrives as longs in memory.
    std::vector<unsigned long> out(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    XFree(data);
    return out;
}

std::optional<std::string> Connection::utf8(Window w, Atom property) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    clear_error();
    // The same limit in 32-bit units allows 262144 bytes of text here.
    int rc = XGetWindowProperty(dpy_, w, property, 0, 1 << 16, False, atoms_.utf8_string, &actual, &format, &count,
                                &after, &data);
    if (rc != Success || error_code() != 0 || actual != atoms_.utf8_string || format != 8 || !data) {
        if (data) XFree(data);
        return std::nullopt;
    }
    // With format 8 the count is in bytes, and it sets the length instead of a terminator.
    std::string out(reinterpret_cast<char*>(data), count);
    XFree(data);
    return out;
}

// The server lists children from the bottom of the stack to the top. A window without children
// gives a null list and an empty vector; nullopt means that the query failed.
std::optional<std::vector<Window>> Connection::children(Window w) {
    Window root_ret = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    clear_error();
    if (!XQueryTree(dpy_, w, &root_ret, &parent, &kids, &n) || error_code() != 0) {
        if (kids) XFree(kids);
        return std::nullopt;
    }
    std::vector<Window> out(kids, kids + n);
    if (kids) XFree(kids);
    return out;
}

// ShmImage ------------------------------------------------------------------

Result<std::unique_ptr<ShmImage>> ShmImage::create(Connection& conn, Visual* visual, int depth, int width,
                                                   int height) {
    if (width <= 0 || height <= 0) return make_error("empty picture");
    std::unique_ptr<ShmImage> s(new ShmImage(conn));
    // Creates only the image header, with no pixels yet. The image keeps the address of shm_, so
    // that member must stay in place as long as the image lives.
    s->image_ = XShmCreateImage(conn.dpy(), visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &s->shm_,
                                static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!s->image_) return make_error("the X server gave no shared-memory picture");
    // Saved while they are still right, so that fetch can put them back.
    s->masks_ = {s->image_->red_mask, s->image_->green_mask, s->image_->blue_mask};
    // Uses the row length Xlib computed, which may include padding. At 32 bits a pixel, 1920x1080
    // takes 7680 * 1080 = 8294400 bytes.
    s->shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(s->image_->bytes_per_line) * height, IPC_CREAT | 0600);
    if (s->shm_.shmid < 0) return make_error(std::string("shared memory: ") + std::strerror(errno));
    s->shm_.shmaddr = s->image_->data = static_cast<char*>(shmat(s->shm_.shmid, nullptr, 0));
    if (s->shm_.shmaddr == reinterpret_cast<char*>(-1)) {
        // Reset to null so that the destructor doesn't try to detach address -1.
        s->shm_.shmaddr = s->image_->data = nullptr;
        shmctl(s->shm_.shmid, IPC_RMID, nullptr);
        return make_error(std::string("shared memory: ") + std::strerror(errno));
    }
    s->shm_.readOnly = False;
    conn.clear_error();
    Bool ok = XShmAttach(conn.dpy(), &s->shm_);
    // XShmAttach is only queued, and a refusal comes back as an X error. The round trip also makes
    // sure the server has attached before the segment is marked for removal.
    auto err = conn.sync_error();
    // Marked for removal now: the segment goes away with the last user, also if we crash.
    shmctl(s->shm_.shmid, IPC_RMID, nullptr);
    if (!ok || err) return make_error(err ? *err : "the X server could not attach the shared memory");
    // Set only after the server accepted, so the destructor never detaches a segment the server
    // doesn't hold.
    s->attached_ = true;
    return s;
}

// The server lets go first, confirmed by the sync, and then our own mapping goes. The Connection
// is held by reference and must outlive the image.
ShmImage::~ShmImage() {
    if (attached_) {
        XShmDetach(conn_.dpy(), &shm_);
        XSync(conn_.dpy(), False);
    }
    if (shm_.shmaddr) shmdt(shm_.shmaddr);
    if (image_) {
        // XDestroyImage frees the data along with the structure, but these pixels were in the
        // segment, not on the heap.
        image_->data = nullptr;
        XDestroyImage(image_);
    }
}

// The image's own size sets how much is read; the caller chooses only the corner.
Status ShmImage::fetch(Drawable d, int x, int y) {
    conn_.clear_error();
    Bool ok = XShmGetImage(conn_.dpy(), d, image_, x, y, AllPlanes);
    // A read from a pixmap (which has no visual) zeroes the image's colour masks.
    image_->red_mask = masks_[0];
    image_->green_mask = masks_[1];
    image_->blue_mask = masks_[2];
    // XShmGetImage waits for its reply, so an error has arrived by now.
    int code = conn_.error_code();
    if (!ok || code != 0) return make_error(code ? error_text(conn_.dpy(), code) : "the X server sent no picture");
    return {};
}

bool ShmImage::is_bgrx() const {
    // On a little-endian image the pixel 0x00112233 lies in memory as 33 22 11 00, which is blue,
    // green, red and the unused byte.
    return image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst && image_->red_mask == 0xff0000 &&
           image_->green_mask == 0xff00 && image_->blue_mask == 0xff;
}

// dst must have room for width * height * 4 bytes; the output rows have no padding, whatever the
// image's row length.
void image_to_rgba(XImage* image, uint8_t* dst) {
    const uint32_t w = static_cast<uint32_t>(image->width), h = static_cast<uint32_t>(image->height);
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
        image->green_mask == 0xff00 && image->blue_mask == 0xff) {
        bgrx_rows_to_rgba(reinterpret_cast<const uint8_t*>(image->data), static_cast<size_t>(image->bytes_per_line),
                          w, h, dst);
        return;
    }
    // Other visuals: one pixel at a time through the masks.
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint8_t {
        // A zero mask would give a shift as wide as the type and a division by zero.
        if (mask == 0) return 0;
        int shift = std::countr_zero(mask);
        unsigned long max = mask >> shift;
        // Scales the channel's own range to 0..255. With mask 0xf800 the shift is 11 and max is
        // 31, so a stored 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255.
        return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
            uint8_t* d = dst + (static_cast<size_t>(y) * w + x) * 4;
            d[0] = channel(p, image->red_mask);
            d[1] = channel(p, image->green_mask);
            d[2] = channel(p, image->blue_mask);
            d[3] = 255;
        }
}

}  // namespace quorin::x11
