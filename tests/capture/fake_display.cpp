/*
 * Plays a window system from plain memory: set-up calls change the stored windows, monitors,
 * processes and screen, and the query calls answer from them. One mutex guards that state, and
 * results leave as copies, so the tested code may ask from its own threads while a test changes
 * things. open_native hands out a source that keeps no picture list of its own; its read() calls
 * back into the display for the current picture and then lays it out like mapped native memory.
 * Blocking calls wait on a shared condition variable until the matching release call, and the
 * hooks run with the mutex free.
 */
#include "tests/capture/fake_display.h"

#include <algorithm>
#include <cstring>

namespace quorin::test {
namespace {

// Holds the display by reference, so the display must outlive the sources it opened. The target is
// kept by value and looked up again at each read, which is how a window removed after the open
// turns into a read error.
class FakeNativeSource final : public NativeSource {
public:
    FakeNativeSource(FakeDisplay& display, CaptureTarget target) : display_(display), target_(std::move(target)) {}

    // The display getters used here each take the display's mutex, which is not recursive, so
    // read() must not be called with that mutex held. The result points into buffer_ and stays
    // valid only until the next successful picture or the end of this source.
    Result<std::optional<MappedPixels>> read() override {
        auto picture = display_.native_picture(target_);
        if (!picture.ok()) return make_error(picture.error());
        // No value without an error means there is nothing to show just now, as for a minimised
        // window. last_ is left alone, so the first picture after restoring is compared with the
        // one from before.
        if (!picture->has_value()) return std::optional<MappedPixels>();
        const RgbaImage& img = **picture;
        // Must run before last_ is overwritten, or every picture would equal itself. The sizes are
        // compared too because a 4x2 and a 2x4 picture of one colour have the same bytes.
        const bool unchanged = display_.native_reports_unchanged() && last_ && last_->width() == img.width() &&
                               last_->height() == img.height() && last_->bytes() == img.bytes();
        last_ = img;
        const size_t padding = display_.pitch_padding();
        const bool bgra = display_.order() == PixelOrder::bgra;
        // Bytes from one row start to the next: 640 pixels with 16 bytes of padding give 2576, not
        // 2560. Readers have to step by this and not by the width.
        const size_t pitch = static_cast<size_t>(img.width()) * 4 + padding;
        buffer_.assign(pitch * img.height(), 0xEE);  // padding bytes must never reach a picture
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                Rgba c = img.at(x, y);
                // With 2 pixels a row and 8 bytes of padding the pitch is 16, so pixel (1,1)
                // starts at 1 * 16 + 1 * 4 = 20.
                uint8_t* p = &buffer_[y * pitch + x * 4];
                p[0] = bgra ? c.b : c.r;
                p[1] = c.g;
                p[2] = bgra ? c.r : c.b;
                // A reader that takes this byte for alpha gets 17 whatever the picture's alpha is,
                // so the mistake shows in a comparison.
                p[3] = bgra ? 0x11 : c.a;  // the fourth byte of B,G,R,X carries nothing
            }
        MappedPixels px;
        px.data = buffer_.data();
        px.width = static_cast<uint32_t>(img.width());
        px.height = static_cast<uint32_t>(img.height());
        px.row_pitch = pitch;
        px.order = display_.order();
        // The pixels are filled in even when this is true, so a reader that ignores the flag still
        // gets the right picture.
        px.unchanged = unchanged;
        return std::optional<MappedPixels>(px);
    }

private:
    FakeDisplay& display_;
    CaptureTarget target_;
    std::vector<uint8_t> buffer_;
    std::optional<RgbaImage> last_;
};

}  // namespace

// Red and green hold x and y modulo 256, and blue carries the tag plus the overflow: with tag 1,
// pixel (300, 260) becomes 44, 4, 1 + 1 + 16 = 18. Tags close together can collide in wide
// pictures: tag 1 at x = 0 and tag 0 at x = 256 both give 0, 0, 1 in the first row.
RgbaImage pattern_picture(int w, int h, uint8_t tag) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set(x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(tag + x / 256 + 16 * (y / 256)), 255});
    return img;
}

FakeDisplay::FakeDisplay() = default;

void FakeDisplay::add_window(FakeWindow w) {
    std::lock_guard lock(m_);
    windows_.push_back(std::move(w));
}

// Clears the id from both lists. Sources already open on the window stay alive, and their next
// read fails because the lookup finds nothing.
void FakeDisplay::remove_window(WindowHandle id) {
    std::lock_guard lock(m_);
    std::erase_if(windows_, [&](const FakeWindow& w) { return w.id == id; });
    std::erase_if(hidden_, [&](const FakeWindow& w) { return w.id == id; });
}

// The callback runs with the mutex held, so it must not call any locking method of this display or
// it would deadlock. Windows added by set_hidden_window are not reached, and an unknown id changes
// nothing.
void FakeDisplay::update_window(WindowHandle id, const std::function<void(FakeWindow&)>& change) {
    std::lock_guard lock(m_);
    for (auto& w : windows_)
        if (w.id == id) change(w);
}

void FakeDisplay::set_hidden_window(FakeWindow w) {
    std::lock_guard lock(m_);
    w.visible = false;
    hidden_.push_back(std::move(w));
}

void FakeDisplay::set_monitors(std::vector<MonitorDetails> monitors) {
    std::lock_guard lock(m_);
    monitors_ = std::move(monitors);
}

void FakeDisplay::set_foreground(WindowHandle w) {
    std::lock_guard lock(m_);
    foreground_ = w;
}

// A later call for the same pid replaces both facts, so leaving out the elevated argument takes
// the elevation away again.
void FakeDisplay::set_process(uint32_t pid, std::string name, bool elevated) {
    std::lock_guard lock(m_);
    processes_[pid] = std::move(name);
    if (elevated) elevated_.insert(pid);
    else elevated_.erase(pid);
}

void FakeDisplay::set_own_pid(uint32_t pid) {
    std::lock_guard lock(m_);
    own_pid_ = pid;
}

void FakeDisplay::fail_enumeration(bool fail) {
    std::lock_guard lock(m_);
    enumeration_fails_ = fail;
}

void FakeDisplay::set_screen(RgbaImage screen) {
    std::lock_guard lock(m_);
    screen_ = std::move(screen);
}

void FakeDisplay::fail_screen_grabs(bool fail) {
    std::lock_guard lock(m_);
    screen_grabs_fail_ = fail;
}

// Replaces what is left of an earlier script instead of adding to it.
void FakeDisplay::script_native_opens(std::vector<std::string> answers) {
    std::lock_guard lock(m_);
    native_script_.assign(answers.begin(), answers.end());
}

void FakeDisplay::block_native_opens() {
    std::lock_guard lock(m_);
    native_blocked_ = true;
}

// The flag changes under the mutex so that a waiter between its check and its sleep cannot miss
// the wake-up. notify_all is needed because blocked opens and blocked reads share cv_: waking a
// single thread might pick one whose own condition still holds it.
void FakeDisplay::release_native_opens() {
    {
        std::lock_guard lock(m_);
        native_blocked_ = false;
    }
    cv_.notify_all();
}

void FakeDisplay::set_native_pitch_padding(size_t bytes) {
    std::lock_guard lock(m_);
    padding_ = bytes;
}

void FakeDisplay::set_native_reports_unchanged(bool on) {
    std::lock_guard lock(m_);
    reports_unchanged_ = on;
}

bool FakeDisplay::native_reports_unchanged() const {
    std::lock_guard lock(m_);
    return reports_unchanged_;
}

void FakeDisplay::set_native_order(PixelOrder order) {
    std::lock_guard lock(m_);
    order_ = order;
}

void FakeDisplay::fail_native_reads(std::string error) {
    std::lock_guard lock(m_);
    native_read_error_ = std::move(error);
}

void FakeDisplay::set_window_capture_status(Status s) {
    std::lock_guard lock(m_);
    window_capture_status_ = std::move(s);
}

void FakeDisplay::on_query(std::function<void()> hook) {
    std::lock_guard lock(m_);
    query_hook_ = std::move(hook);
}

void FakeDisplay::on_native_open(std::function<void()> hook) {
    std::lock_guard lock(m_);
    open_hook_ = std::move(hook);
}

void FakeDisplay::block_native_reads() {
    std::lock_guard lock(m_);
    reads_blocked_ = true;
}

void FakeDisplay::release_native_reads() {
    {
        std::lock_guard lock(m_);
        reads_blocked_ = false;
    }
    cv_.notify_all();
}

// The hook is copied under the lock and called without it, so it may change the display or even
// replace itself. A query hook that calls window_exists or monitors comes back here and would
// recurse without end unless it guards against that.
void FakeDisplay::run_hook(const std::function<void()> FakeDisplay::*which) {
    std::function<void()> hook;
    {
        std::lock_guard lock(m_);
        hook = this->*which;
    }
    if (hook) hook();
}

std::vector<FakeDisplay::NativeOpen> FakeDisplay::native_opens() const {
    std::lock_guard lock(m_);
    return native_opens_;
}

int FakeDisplay::native_reads() const {
    std::lock_guard lock(m_);
    return native_reads_;
}

int FakeDisplay::screen_grabs() const {
    std::lock_guard lock(m_);
    return screen_grabs_;
}

// The caller must hold m_ and drop the pointer before unlocking, since adding or removing windows
// can move or destroy the element.
const FakeWindow* FakeDisplay::find_locked(WindowHandle w) const {
    for (const auto& win : windows_)
        if (win.id == w) return &win;
    for (const auto& win : hidden_)
        if (win.id == w) return &win;
    return nullptr;
}

// Windows come in the order they were added, invisible ones included. A failed enumeration is
// nullopt, which differs from the empty list of a display without windows.
std::optional<std::vector<WindowHandle>> FakeDisplay::top_level_windows() {
    std::lock_guard lock(m_);
    if (enumeration_fails_) return std::nullopt;
    std::vector<WindowHandle> out;
    for (const auto& w : windows_) out.push_back(w.id);
    return out;
}

// Enumerated windows win over hidden ones with the same title, and within a list the one added
// first wins. A window with an unreadable title never matches; 0 means none was found.
WindowHandle FakeDisplay::find_window_named(const std::string& title) {
    std::lock_guard lock(m_);
    for (const auto* list : {&windows_, &hidden_})
        for (const auto& w : *list)
            if (w.title_readable && w.title == title) return w.id;
    return 0;
}

bool FakeDisplay::window_exists(WindowHandle w) {
    // Runs before the lookup, so a hook that removes the window makes this same call answer false.
    run_hook(&FakeDisplay::query_hook_);
    std::lock_guard lock(m_);
    return find_locked(w) != nullptr;
}

bool FakeDisplay::is_window_visible(WindowHandle w) {
    std::lock_guard lock(m_);
    const FakeWindow* win = find_locked(w);
    return win && win->visible;
}

bool FakeDisplay::is_minimised(WindowHandle w) {
    std::lock_guard lock(m_);
    const FakeWindow* win = find_locked(w);
    return win && win->minimised;
}

bool FakeDisplay::is_tool_window(WindowHandle w) {
    std::lock_guard lock(m_);
    const FakeWindow* win = find_locked(w);
    return win && win->tool;
}

// nullopt stands for an unknown window as well as for a known one whose client area was set to
// nothing.
std::optional<PixelRect> FakeDisplay::client_rect(WindowHandle w) {
    std::lock_guard lock(m_);
    const FakeWindow* win = find_locked(w);
    if (!win) return std::nullopt;
    return win->client;
}

std::optional<std::string> FakeDisplay::window_title(WindowHandle w) {
    std::lock_guard lock(m_);
    const FakeWindow* win = find_locked(w);
    if (!win || !win->title_readable) return std::nullopt;
    return win->title;
}

uint32_t FakeDisplay::window_pid(WindowHandle w) {
    std::lock_guard lock(m_);
    const FakeWindow* win = find_locked(w);
    return win ? win->pid : 0;
}

WindowHandle FakeDisplay::foreground_window() {
    std::lock_guard lock(m_);
    return foreground_;
}

// The request is recorded even for an unknown window, but then the foreground stays as it was.
void FakeDisplay::activate_window(WindowHandle w) {
    std::lock_guard lock(m_);
    activations_.push_back(w);
    if (find_locked(w) != nullptr) foreground_ = w;
}

std::vector<WindowHandle> FakeDisplay::activations() const {
    std::lock_guard lock(m_);
    return activations_;
}

std::optional<std::string> FakeDisplay::process_name(uint32_t pid) {
    std::lock_guard lock(m_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second;
}

bool FakeDisplay::is_process_elevated(uint32_t pid) {
    std::lock_guard lock(m_);
    return elevated_.count(pid) > 0;
}

uint32_t FakeDisplay::own_pid() {
    std::lock_guard lock(m_);
    return own_pid_;
}

std::optional<std::vector<MonitorDetails>> FakeDisplay::monitors() {
    run_hook(&FakeDisplay::query_hook_);
    std::lock_guard lock(m_);
    return monitors_;
}

Result<std::unique_ptr<NativeSource>> FakeDisplay::open_native(const CaptureTarget& target, bool border_off) {
    run_hook(&FakeDisplay::open_hook_);
    std::unique_lock lock(m_);
    // Recorded before the wait, so a test can see through native_opens() that an open has arrived
    // while it is still blocked. Refused opens are listed too.
    native_opens_.push_back({target, border_off});
    cv_.wait(lock, [&] { return !native_blocked_; });
    if (!native_script_.empty()) {
        std::string answer = native_script_.front();
        // An answer is used up whether it opens or fails. It is taken after the wait, so among
        // several blocked opens the order of waking decides who gets which.
        native_script_.pop_front();
        if (!answer.empty()) return make_error(answer);
    }
    // The target is not checked here: a missing window or monitor shows up at the first read.
    return std::unique_ptr<NativeSource>(std::make_unique<FakeNativeSource>(*this, target));
}

Status FakeDisplay::check_window_capture(WindowHandle) {
    std::lock_guard lock(m_);
    return window_capture_status_;
}

std::optional<std::vector<uint8_t>> FakeDisplay::grab_screen_rect(int x, int y, int w, int h) {
    std::lock_guard lock(m_);
    // Counted before the failure check, so failed grabs are included.
    ++screen_grabs_;
    if (screen_grabs_fail_) return std::nullopt;
    // Rows are packed without padding: in a 3x2 grab, pixel (1,1) starts at (1 * 3 + 1) * 4 = 16
    // of 24 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            Rgba p = screen_.at_clamped(x + c, y + r);
            std::memcpy(&out[(static_cast<size_t>(r) * w + c) * 4], &p, 4);
        }
    return out;
}

// Reads are counted on entry, before any blocking. A scripted error then comes ahead of the target
// lookup, and a target naming a monitor is served from the screen without looking at its window.
Result<std::optional<RgbaImage>> FakeDisplay::native_picture(const CaptureTarget& target) {
    std::unique_lock lock(m_);
    ++native_reads_;
    cv_.wait(lock, [&] { return !reads_blocked_; });
    if (!native_read_error_.empty()) return make_error(native_read_error_);
    if (!target.monitor.empty()) {
        for (const auto& m : monitors_)
            if (m.device_name == target.monitor) return std::optional<RgbaImage>(screen_.crop(m.rect));
        return make_error("the monitor is gone");
    }
    const FakeWindow* win = find_locked(target.window);
    if (!win) return make_error("the window is gone");
    // Minimised is a pause and not an error; this is the empty answer that read() passes on.
    if (win->minimised) return std::optional<RgbaImage>();
    if (!win->content.empty()) return std::optional<RgbaImage>(win->content);
    // Without a client area, or with a 0x0 one, the grey picture is still 1x1, so the source never
    // gets an empty picture from this path.
    PixelRect r = win->client.value_or(PixelRect{0, 0, 1, 1});
    return std::optional<RgbaImage>(RgbaImage(std::max(r.w, 1), std::max(r.h, 1), {128, 128, 128, 255}));
}

size_t FakeDisplay::pitch_padding() const {
    std::lock_guard lock(m_);
    return padding_;
}

PixelOrder FakeDisplay::order() const {
    std::lock_guard lock(m_);
    return order_;
}

}  // namespace quorin::test
