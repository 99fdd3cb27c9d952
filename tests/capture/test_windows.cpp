// Test windows for the X11 capture tests, in a process of their own (the program
// never offers its own windows as sources):
//   "  Game  "      an ordinary window
//   "My Game"       an ordinary window showing test_pattern()
//   "Tool Palette"  a utility window (not to be listed)
//   "Hidden Window" never shown
// Prints "ready" once everything is painted. Reads commands from stdin:
//   cover    maps a window over "My Game" (then prints "covered")
//   uncover  unmaps it (then prints "uncovered")
//   quit
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/capture/test_pattern.h"

namespace {

// Stages a few X windows with known titles, types and contents, and lets a controlling process
// change them by text commands. Setup creates the windows and renders the pattern once into an
// image that later paints reuse. A single loop then drains X events, reports readiness, and waits
// on both the X connection and stdin. Replies follow a round trip to the server, so the sender may
// rely on the change having been processed. The display and root globals must be set before a
// helper runs.
Display* dpy;
Window root;

// Returns the window unmapped, so it stays invisible until someone maps it. The title is stored
// both as the classic name and as UTF-8 _NET_WM_NAME. With a null type no window type is set at
// all.
Window make_window(const char* title, int x, int y, int w, int h, const char* type = nullptr) {
    XSetWindowAttributes a{};
    a.background_pixel = 0x404040;
    a.event_mask = ExposureMask | StructureNotifyMask;
    Window win = XCreateWindow(dpy, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    XStoreName(dpy, win, title);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits, so a
    // plain pid_t would not do here.
    long pid = getpid();
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    if (type) {
        Atom t = XInternAtom(dpy, type, False);
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&t), 1);
    }
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | PSize;
    hints.x = x;
    hints.y = y;
    hints.width = w;
    hints.height = h;
    XSetWMNormalHints(dpy, win, &hints);
    return win;
}

void paint_pattern(Window win, XImage* img) {
    XPutImage(dpy, win, DefaultGC(dpy, DefaultScreen(dpy)), img, 0, 0, 0, 0, static_cast<unsigned>(img->width),
              static_cast<unsigned>(img->height));
}

XImage* pattern_image(int w, int h) {
    Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
    // Four bytes per pixel, 320 * 240 * 4 = 307200 for the pattern. The image keeps pointing at
    // this buffer, so it must live as long as the image is painted.
    char* data = static_cast<char*>(std::malloc(static_cast<size_t>(w) * h * 4));
    XImage* img = XCreateImage(dpy, visual, static_cast<unsigned>(DefaultDepth(dpy, DefaultScreen(dpy))), ZPixmap, 0,
                               data, static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            quorin::test::PatternPixel p = quorin::test::test_pattern(x, y);
            // Packs the pixel as 0xRRGGBB. At (300, 10) red wraps to 44, green is 10 and blue is
            // 900 + 50 + 100 = 1050, which wraps to 26, giving 0x2C0A1A.
            XPutPixel(img, x, y, (static_cast<unsigned long>(p.r) << 16) | (p.g << 8) | p.b);
        }
    return img;
}

void say(const char* line) {
    std::printf("%s\n", line);
    // A pipe is fully buffered, so without the flush the reader would wait for a line that never
    // leaves this process.
    std::fflush(stdout);
}

}  // namespace

int main() {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "test windows: no display\n");
        return 1;
    }
    root = DefaultRootWindow(dpy);
    using quorin::test::kPatternHeight;
    using quorin::test::kPatternWidth;

    Window game = make_window("  Game  ", 60, 60, 200, 150);
    Window my_game = make_window("My Game", 400, 200, kPatternWidth, kPatternHeight);
    Window tool = make_window("Tool Palette", 900, 60, 120, 200, "_NET_WM_WINDOW_TYPE_UTILITY");
    make_window("Hidden Window", 900, 400, 100, 100);  // never mapped
    XImage* pattern = pattern_image(kPatternWidth, kPatternHeight);

    XSetWindowAttributes ca{};
    // Keeps the window manager out of it: the cover gets no frame and lands exactly where it is
    // moved.
    ca.override_redirect = True;
    ca.background_pixel = 0xff0000;
    Window cover = XCreateWindow(dpy, root, 0, 0, kPatternWidth + 40, kPatternHeight + 40, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &ca);

    for (Window w : {game, my_game, tool}) XMapWindow(dpy, w);
    XFlush(dpy);

    bool ready = false, painted = false;
    std::set<Window> mapped;
    int waits = 0;
    for (;;) {
        // Events may already sit in Xlib's own queue, where poll() on the socket cannot see them,
        // so the queue is emptied before each wait.
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MapNotify) mapped.insert(e.xmap.window);
            // A count of 0 marks the last of a run of exposures, so the whole pattern is painted
            // once per run.
            if (e.type == Expose && e.xexpose.window == my_game && e.xexpose.count == 0) {
                paint_pattern(my_game, pattern);
                XSync(dpy, False);
                painted = true;
            }
        }
        if (!ready && painted && mapped.size() >= 3) {
            ready = true;
            say("ready");
        }
        // Each idle round lasts 50 ms, so 20 rounds make about a second and 100 about five.
        // Incoming events shorten the rounds.
        if (!ready && ++waits % 20 == 0) {
            // A window manager that is still starting may drop a map request: ask again each second.
            for (Window w : {game, my_game, tool})
                if (!mapped.count(w)) XMapWindow(dpy, w);
            XFlush(dpy);
            if (waits % 100 == 0)
                std::fprintf(stderr, "test windows: %zu of 3 shown, pattern %s\n", mapped.size(),
                             painted ? "painted" : "not painted");
        }
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, 50) < 0) continue;
        // A hang-up must lead to the read as well: it then returns 0 and ends the loop when the
        // controlling side has gone.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[64] = {0};
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf - 1);
            if (n <= 0) break;
            // One read counts as one command, matched by its beginning, so the newline does no
            // harm. The sender has to wait for the answer before sending the next.
            std::string cmd(buf, static_cast<size_t>(n));
            if (cmd.starts_with("quit")) break;
            if (cmd.starts_with("cover")) {
                int x = 0, y = 0;
                Window child;
                // Asks for the real position, since a window manager may have moved the window.
                // For an origin of (400, 200) the cover goes to (380, 180) and, being 40 larger
                // each way, overlaps by 20 on every side.
                XTranslateCoordinates(dpy, my_game, root, 0, 0, &x, &y, &child);
                XMoveWindow(dpy, cover, x - 20, y - 20);
                XMapRaised(dpy, cover);
                XSync(dpy, False);
                say("covered");
            } else if (cmd.starts_with("repaint")) {
                paint_pattern(my_game, pattern);
                XSync(dpy, False);
                say("repainted");
            } else if (cmd.starts_with("uncover")) {
                XUnmapWindow(dpy, cover);
                XSync(dpy, False);
                say("uncovered");
            }
        }
    }
    XCloseDisplay(dpy);
    return 0;
}
