#pragma once
// One X connection with its atoms and an error trap. Xlib reports errors through
// one process-wide handler; ours records them per connection (and passes errors
// of connections that aren't ours, such as the GTK shell's, to the handler it replaced).
#include "platform/x11/x11_headers.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace quorin::x11 {

struct Atoms {
    Atom net_client_list, net_active_window, net_wm_name, utf8_string, net_wm_pid, net_wm_window_type,
        net_wm_state, net_wm_state_skip_taskbar, net_wm_state_hidden, net_supporting_wm_check, wm_state, edid;
    std::vector<Atom> tool_types;  // window types that are not ordinary application windows
};

class Connection {
public:
    // name empty: $DISPLAY.
    static Result<std::unique_ptr<Connection>> open(const std::string& name);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ::Display* dpy() const { return dpy_; }
    Window root() const { return root_; }
    const Atoms& atoms() const { return atoms_; }
    std::mutex& mutex() { return m_; }

    // Error trap: clear, issue requests, then sync_error() gives the first error since.
    void clear_error();
    // XSync, then the first error's text ("BadWindow (invalid Window parameter) (0x00000003)").
    std::optional<std::string> sync_error();
    // The first error's code since clear_error (0 = none), without a round trip.
    int error_code();

    // Properties; none when absent, of another type or the window is gone.
    std::optional<std::vector<unsigned long>> longs(Window w, Atom property, Atom type);
    std::optional<std::string> utf8(Window w, Atom property);
    std::optional<std::vector<Window>> children(Window w);

private:
    Connection() = default;
    ::Display* dpy_ = nullptr;
    Window root_ = 0;
    Atoms atoms_{};
    std::mutex m_;
};

// Text of an X error code the way the program shows system errors.
std::string error_text(::Display* dpy, int code);

// A shared-memory image the server copies pixels into.
class ShmImage {
public:
    static Result<std::unique_ptr<ShmImage>> create(Connection& conn, Visual* visual, int depth, int width, int height);
    ~ShmImage();
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;
    XImage* image() const { return image_; }
    // Into the image from the drawable at (x, y); the error text on failure.
    Status fetch(Drawable d, int x, int y);
    // B,G,R,X bytes in memory order (32 bits a pixel, the usual masks).
    bool is_bgrx() const;

private:
    ShmImage(Connection& conn) : conn_(conn) {}
    Connection& conn_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool attached_ = false;
    std::array<unsigned long, 3> masks_{};  // red, green, blue of the visual
};

// Any ZPixmap image into packed RGBA (fast for B,G,R,X images).
void image_to_rgba(XImage* image, uint8_t* dst);

}  // namespace quorin::x11
