#pragma once
// A scripted window system for the capture tests: windows, monitors, processes,
// the foreground window, what the screen shows and how native captures behave.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/capture/display.h"
#include "core/base/image.h"

namespace quorin::test {

struct FakeWindow {
    WindowHandle id = 0;
    std::string title;
    uint32_t pid = 500;
    bool visible = true;
    bool minimised = false;
    bool tool = false;
    bool title_readable = true;
    std::optional<PixelRect> client = PixelRect{0, 0, 640, 480};
    RgbaImage content;  // what a native capture of the window sees; empty: a grey picture of the client size
};

// A picture whose every pixel tells where it is (and which source it came from).
RgbaImage pattern_picture(int w, int h, uint8_t tag = 0);

class FakeDisplay final : public Display {
public:
    FakeDisplay();

    // Set-up and inspection (thread-safe).
    void add_window(FakeWindow w);
    void remove_window(WindowHandle id);
    void update_window(WindowHandle id, const std::function<void(FakeWindow&)>& change);
    void set_hidden_window(FakeWindow w);  // not enumerated, found only by its exact title
    void set_monitors(std::vector<MonitorDetails> monitors);
    void set_foreground(WindowHandle w);
    void set_process(uint32_t pid, std::string name, bool elevated = false);
    void set_own_pid(uint32_t pid);
    void fail_enumeration(bool fail);
    void set_screen(RgbaImage screen);  // what the screen shows (origin 0,0)
    void fail_screen_grabs(bool fail);
    // Each open_native call takes the next scripted answer; "" opens, text fails. When the
    // script is empty every open succeeds.
    void script_native_opens(std::vector<std::string> answers);
    // Opens block until release_native_opens().
    void block_native_opens();
    void release_native_opens();
    void set_native_pitch_padding(size_t bytes);
    void set_native_order(PixelOrder order);
    // Native reads of a picture equal to the read before say so, as a source
    // that knows nothing was drawn does.
    void set_native_reports_unchanged(bool on);
    bool native_reports_unchanged() const;
    void fail_native_reads(std::string error);
    void set_window_capture_status(Status s);
    // Called at each window_exists and monitors call (the grabbers' ticks), before answering.
    void on_query(std::function<void()> hook);
    // Called at each open_native, before answering.
    void on_native_open(std::function<void()> hook);
    // Reads block until release_native_reads().
    void block_native_reads();
    void release_native_reads();

    struct NativeOpen {
        CaptureTarget target;
        bool border_off = false;
    };
    std::vector<NativeOpen> native_opens() const;
    int native_reads() const;
    int screen_grabs() const;

    // Display
    std::optional<std::vector<WindowHandle>> top_level_windows() override;
    WindowHandle find_window_named(const std::string& title) override;
    bool window_exists(WindowHandle w) override;
    bool is_window_visible(WindowHandle w) override;
    bool is_minimised(WindowHandle w) override;
    bool is_tool_window(WindowHandle w) override;
    std::optional<PixelRect> client_rect(WindowHandle w) override;
    std::optional<std::string> window_title(WindowHandle w) override;
    uint32_t window_pid(WindowHandle w) override;
    WindowHandle foreground_window() override;
    // Makes an existing window the foreground one and records the request.
    void activate_window(WindowHandle w) override;
    std::vector<WindowHandle> activations() const;
    std::optional<std::string> process_name(uint32_t pid) override;
    bool is_process_elevated(uint32_t pid) override;
    uint32_t own_pid() override;
    std::optional<std::vector<MonitorDetails>> monitors() override;
    Result<std::unique_ptr<NativeSource>> open_native(const CaptureTarget& target, bool border_off) override;
    Status check_window_capture(WindowHandle w) override;
    std::optional<std::vector<uint8_t>> grab_screen_rect(int x, int y, int w, int h) override;

    // For the native sources.
    Result<std::optional<RgbaImage>> native_picture(const CaptureTarget& target);
    size_t pitch_padding() const;
    PixelOrder order() const;

private:
    const FakeWindow* find_locked(WindowHandle w) const;

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<FakeWindow> windows_;
    std::vector<FakeWindow> hidden_;
    std::vector<MonitorDetails> monitors_;
    WindowHandle foreground_ = 0;
    std::vector<WindowHandle> activations_;
    std::map<uint32_t, std::string> processes_;
    std::set<uint32_t> elevated_;
    uint32_t own_pid_ = 1;
    bool enumeration_fails_ = false;
    RgbaImage screen_;
    bool screen_grabs_fail_ = false;
    int screen_grabs_ = 0;
    std::deque<std::string> native_script_;
    bool native_blocked_ = false;
    std::vector<NativeOpen> native_opens_;
    size_t padding_ = 0;
    PixelOrder order_ = PixelOrder::rgba;
    bool reports_unchanged_ = false;
    std::string native_read_error_;
    int native_reads_ = 0;
    Status window_capture_status_;
    std::function<void()> query_hook_;
    std::function<void()> open_hook_;
    bool reads_blocked_ = false;
    void run_hook(const std::function<void()> FakeDisplay::*which);
};

}  // namespace quorin::test
