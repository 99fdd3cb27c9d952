// A stand-in game window for the desktop tests, in a process of its own (the
// program never reads its own windows): 1280 × 720, a dark scene, and one
// subtitle line in white bold letters with a black edge near the bottom, the
// way games draw them.
//   subtitle_window <title>
// Prints "ready" once the window is shown and painted. Reads commands from stdin:
//   show <text>   draws the subtitle (then prints "shown <ns>")
//   clear         removes it (then prints "cleared <ns>")
//   raise         asks the window manager to bring it to the front (then "raised")
//   quit
// <ns> is CLOCK_MONOTONIC in nanoseconds right after the X server drew the change:
// the moment the subtitle is on screen, for the latency figures.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <pango/pangocairo.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

Display* dpy;
Window win;
std::string subtitle;

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void set_property(const char* name, Atom type, int format, const void* data, int n) {
    XChangeProperty(dpy, win, XInternAtom(dpy, name, False), type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), n);
}

void paint() {
    cairo_surface_t* surface =
        cairo_xlib_surface_create(dpy, win, DefaultVisual(dpy, DefaultScreen(dpy)), kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    // A calm scene: dark sky over darker ground, nothing that reads as letters.
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kHeight);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.16, 0.22, 0.32);
    cairo_pattern_add_color_stop_rgb(sky, 0.6, 0.10, 0.13, 0.18);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.07, 0.08, 0.10);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);

    if (!subtitle.empty()) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Bold 30px");
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout, subtitle.c_str(), -1);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        cairo_move_to(cr, (kWidth - w) / 2.0, kHeight * 0.86 - h);
        pango_cairo_layout_path(cr, layout);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 4);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        g_object_unref(layout);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    XSync(dpy, False);
}

void raise_window() {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: the window manager does not second-guess it
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XRaiseWindow(dpy, win);
    XSync(dpy, False);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: subtitle_window <title>\n");
        return 2;
    }
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "subtitle window: no display\n");
        return 1;
    }
    const char* title = argv[1];
    XSetWindowAttributes a{};
    a.background_pixel = 0;
    a.event_mask = ExposureMask | StructureNotifyMask;
    win = XCreateWindow(dpy, DefaultRootWindow(dpy), 200, 120, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                        CopyFromParent, CWBackPixel | CWEventMask, &a);
    XStoreName(dpy, win, title);
    set_property("_NET_WM_NAME", XInternAtom(dpy, "UTF8_STRING", False), 8, title,
                 static_cast<int>(std::strlen(title)));
    long pid = getpid();
    set_property("_NET_WM_PID", XA_CARDINAL, 32, &pid, 1);
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
    hints.x = 200;
    hints.y = 120;
    hints.width = hints.min_width = hints.max_width = kWidth;
    hints.height = hints.min_height = hints.max_height = kHeight;
    XSetWMNormalHints(dpy, win, &hints);
    XMapWindow(dpy, win);
    XFlush(dpy);

    bool mapped = false, ready = false;
    int waits = 0;
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MapNotify) mapped = true;
            if (e.type == Expose && e.xexpose.count == 0) paint();
        }
        if (!ready && mapped) {
            paint();
            ready = true;
            say("ready");
        }
        if (!mapped && ++waits % 20 == 0) {
            // A window manager that is still starting may drop the map request: ask again.
            XMapWindow(dpy, win);
            XFlush(dpy);
        }
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, 50) < 0) continue;
        if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
        // One command per line; a line is short, so reading up to its end is enough.
        std::string line;
        char c = 0;
        while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
        if (line.empty() && c != '\n') break;  // stdin closed
        if (line == "quit") break;
        if (line.rfind("show ", 0) == 0) {
            subtitle = line.substr(5);
            paint();
            say("shown " + std::to_string(now_ns()));
        } else if (line == "clear") {
            subtitle.clear();
            paint();
            say("cleared " + std::to_string(now_ns()));
        } else if (line == "raise") {
            raise_window();
            say("raised");
        }
    }
    XCloseDisplay(dpy);
    return 0;
}
