#pragma once
// The shell on GTK 3 and WebKitGTK 4.1: pages from the embedded ui/ folder over
// quorin://app/, the bridge script in front of every page, commands through the
// web view's message handler with reply, events by evaluating a call in the
// page, shortcuts as X key grabs on the root window (X11; Wayland sessions through XWayland).
#include <filesystem>
#include <memory>
#include <optional>

#include "app/shell/shell.h"

namespace quorin {

class GtkShell final : public Shell {
public:
    struct Options {
        // Where the web views keep their storage (local storage, caches); empty: in memory only.
        std::filesystem::path web_data_dir;
    };

    static std::shared_ptr<GtkShell> create(Options options);
    ~GtkShell() override;

    Result<int> run(std::vector<WindowSpec> windows, std::function<void()> setup) override;
    void exit(int code) override;
    void post(std::function<void()> task) override;

    Status create_window(const WindowSpec& spec) override;
    bool has_window(std::string_view label) const override;
    Status set_title(std::string_view label, std::string_view title) override;
    bool has_focus(std::string_view label) const override;
    Status register_shortcut(std::string_view keys) override;
    void unregister_all_shortcuts() override;
    Status open_window(const WindowSpec& spec) override;
    void window_command(std::string label, WindowCommand command) override;
    Result<WindowShowState> window_show_state(std::string_view label) override;
    // WebKit's snapshot of the visible part of the page, as PNG.
    Status capture_page_picture(std::string_view label, PagePictureDone done) override;
    Status set_full_screen(std::string_view label, bool on) override;

    // Loop thread. X11 has no way to keep a window out of screen capture: the
    // request is taken and recorded, and changes nothing on the screen.
    std::optional<bool> content_protection(std::string_view label) const;

    struct Impl;

protected:
    void deliver_to_windows(const PageEvent& e) override;

private:
    explicit GtkShell(Options options);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorin
