// A stand-in for the remote-play client's stream window: a window titled
// argv[1] of this process. With "stubborn" as argv[2] it ignores close
// requests. Prints "ready" once mapped; ends when its window is closed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool stubborn = argc > 2 && std::strcmp(argv[2], "stubborn") == 0;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    Window root = DefaultRootWindow(dpy);
    XSetWindowAttributes a{};
    a.background_pixel = 0x202020;
    a.event_mask = StructureNotifyMask;
    Window win = XCreateWindow(dpy, root, 100, 100, 640, 360, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixel | CWEventMask, &a);
    XStoreName(dpy, win, argv[1]);
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(argv[1]),
                    static_cast<int>(std::strlen(argv[1])));
    long pid = getpid();
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &del, 1);
    XMapWindow(dpy, win);
    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == MapNotify) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == del && !stubborn) break;
    }
    XCloseDisplay(dpy);
    return 0;
}
