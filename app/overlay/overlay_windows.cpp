/*
 * Keeps the shell's overlay windows in step with the settings and the game's position. Each pass
 * works out which windows are wanted and where, destroys the overlay windows that are not, opens
 * missing ones, then places, informs and shows or hides them. What each window was last told is
 * remembered by label, so an unchanged window is mostly left alone. The loop repeats passes on one
 * thread, which also owns that memory.
 */
#include "app/overlay/overlay_windows.h"

#include <algorithm>
#include <exception>

#include "app/events/emitter.h"
#include "app/overlay/overlay_screen.h"
#include "core/base/diag.h"
#include "core/overlay/placement.h"

namespace quorin {

// OrderedJson writes keys in the order they are inserted, so the order of these lines is the order
// in the event.
OrderedJson serialize_overlay_geometry(const OverlayGeometry& g) {
    OrderedJson j = OrderedJson::object();
    j["placement"] = g.placement;
    j["client_h"] = g.client_h;
    j["client_w"] = g.client_w;
    j["win_x"] = g.win_x;
    j["win_y"] = g.win_y;
    return j;
}

// The result refers into the map, and a later call with a new id may clear it once 256 are held.
// Copy the label if it has to outlast the next call.
const std::string& OverlayLabels::operator()(const std::string& area_id) {
    auto it = known_.find(area_id);
    if (it != known_.end()) return it->second;
    if (known_.size() >= 256) known_.clear();  // ids that came and went; the live ones come back at once
    return known_.emplace(area_id, overlay_window_label(area_id)).first->second;
}

WindowSpec overlay_window_spec(const std::string& label, std::string_view id) {
    WindowSpec s;
    s.label = label;
    s.page = std::string(kOverlayPage);
    s.title = std::string(kOverlayTitle);
    s.width = 400;
    s.height = 200;
    // Opened hidden: pass() shows it only after placing it and sending its geometry.
    s.visible = false;
    // ASCII-only JSON: safe inside a script whatever the id holds.
    s.init_scripts = {"window.__AREA__ = " + Json(std::string(id)).dump(-1, ' ', true) + ";"};
    s.transparent = true;
    s.decorated = false;
    s.resizable = false;
    s.always_on_top = true;
    s.skip_taskbar = true;
    s.focusable = false;
    s.unmanaged = true;
    s.web_process = "overlays";
    return s;
}

std::vector<OverlayWindowEntry> wanted_overlay_windows(const Config& cfg, const std::optional<PixelRect>& game,
                                                       bool page_shown, OverlayLabels& labels) {
    std::vector<OverlayWindowEntry> out;
    // Area windows and the whole-game window take turns: the first show while the page is not
    // shown, the second while it is. Without a game rectangle neither does.
    const bool areas_visible = game.has_value() && !page_shown;
    for (const Area& a : cfg.areas) {
        if (!a.enabled) continue;
        OverlayWindowEntry e{labels(a.id), a.id, a.placement, false};
        // Two areas with one id would pull one window back and forth; the page draws the first.
        if (std::any_of(out.begin(), out.end(), [&](const OverlayWindowEntry& o) { return o.label == e.label; }))
            continue;
        if (areas_visible) {
            if (std::optional<PixelRect> r = overlay_rect(a, game->w, game->h)) {
                e.visible = true;
                e.x = r->x, e.y = r->y, e.w = r->w, e.h = r->h;
            }
        }
        // An enabled area is listed even when it cannot show, so pass() hides its window instead
        // of destroying it.
        out.push_back(std::move(e));
    }
    OverlayWindowEntry screen{std::string(kScreenWindowLabel), std::string(kScreenWindowId), "screen",
                              page_shown && game.has_value()};
    if (screen.visible) screen.w = game->w, screen.h = game->h;
    out.push_back(std::move(screen));
    return out;
}

bool OverlayWindows::exists(const std::string& label) const {
    return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
}

void OverlayWindows::refresh_labels() {
    // Read before the labels: a change that falls between the two calls leaves an older version
    // stored, and the next pass fetches the list again.
    const uint64_t version = shell_.windows_version();
    if (labels_version_ == version) return;
    labels_ = shell_.window_labels();
    labels_version_ = version;
}

// Said again at each look while it lasts: a page opened later hears it too.
void OverlayWindows::check_compositing(const Config& cfg, OverlayScreen& screen) {
    if (!cfg.overlays_enabled) return;
    const std::optional<bool> running = screen.compositing();
    // An unknown state sends nothing; only a definite "not running" does.
    if (!running || *running) return;
    (void)send_written_event(shell_, EventTarget::everyone(), "status-msg", dump_compact(Json(kNoCompositorText)));
}

void OverlayWindows::pass(const Config& cfg, OverlayScreen& screen) {
    // Forgetting what was sent makes each visible window get its geometry again in this pass,
    // which reaches a page that was not listening the first time.
    if (++pass_count_ % kGeometryResendPasses == 0) sent_.clear();
    if (pass_count_ % kCompositorCheckPasses == 1) check_compositing(cfg, screen);

    // Switching overlays off yields no rectangle, which hides the windows but keeps them open.
    const std::optional<PixelRect> game = cfg.overlays_enabled ? screen.game_rect() : std::nullopt;
    refresh_labels();

    const bool exclude = screen.capture_from_screen();
    // Existing windows are told only when the value changes; windows made later get it just before
    // they are shown.
    if (exclude != capture_excluded_) {
        for (const std::string& label : labels_)
            if (is_overlay_label(label)) shell_.window_command(label, WindowCommand::content_protection(exclude));
        capture_excluded_ = exclude;
    }

    const std::vector<OverlayWindowEntry> wanted = wanted_overlay_windows(cfg, game, screen.page_shown(), label_of_);

    for (auto it = labels_.begin(); it != labels_.end();) {
        // labels_ lists the shell's other windows too, so the label test is what keeps those from
        // being destroyed.
        const bool unwanted = is_overlay_label(*it) && std::none_of(wanted.begin(), wanted.end(), [&](const auto& e) {
                                  return e.label == *it;
                              });
        if (!unwanted) {
            ++it;
            continue;
        }
        shell_.window_command(*it, WindowCommand::destroy());
        // All memory of the label goes with the window, so an area enabled again later is placed,
        // informed and shown from the start.
        shown_.erase(*it);
        placed_.erase(*it);
        sent_.erase(*it);
        it = labels_.erase(it);
    }

    for (const OverlayWindowEntry& e : wanted) {
        // The whole-game window is made the first time it has to show.
        if (e.label == kScreenWindowLabel && !e.visible && !exists(e.label)) continue;
        if (!exists(e.label)) {
            if (!shell_.open_window(overlay_window_spec(e.label, e.id))) continue;  // tried again next pass
            // Entered by hand, because the list was fetched before this window existed.
            labels_.push_back(e.label);
            // A new window was never shown or placed, also when an old one under this label went without us.
            shown_.erase(e.label);
            placed_.erase(e.label);
            sent_.erase(e.label);
            shell_.window_command(e.label, WindowCommand::ignore_cursor(true));
        }
        // A label not seen before gets a false entry here, so a new window counts as hidden. The
        // reference writes straight back into the map.
        bool& shown = shown_[e.label];
        if (e.visible && game) {
            // Entry positions are relative to the game: with the game at 100,50 an entry at 20,30
            // goes to 120,80 on the screen.
            const PixelRect on_screen{game->x + e.x, game->y + e.y, e.w, e.h};
            auto placed = placed_.find(e.label);
            // A hidden window is placed again even if its spot is unchanged, so it is in position
            // before the show command below.
            if (!shown || placed == placed_.end() || placed->second != on_screen) {
                shell_.window_command(e.label, WindowCommand::place(on_screen));
                placed_[e.label] = on_screen;
            }
            // Height comes before width here. The offsets are those within the game, so moving the
            // game window places the overlay anew but sends no event.
            const OverlayGeometry g{e.placement, game->h, game->w, e.x, e.y};
            auto sent = sent_.find(e.label);
            if (sent == sent_.end() || sent->second != g) {
                (void)send_written_event(shell_, EventTarget::window(e.label), "geom",
                                         dump_compact(serialize_overlay_geometry(g)));
                sent_[e.label] = g;
            }
            if (!shown) {
                if (capture_excluded_) shell_.window_command(e.label, WindowCommand::content_protection(true));
                shell_.window_command(e.label, WindowCommand::show());
                shown = true;
            }
        } else if (shown) {
            // Only the shown state changes; sent_ keeps its entry, so showing the window again
            // with the same geometry need not resend it.
            shell_.window_command(e.label, WindowCommand::hide());
            shown = false;
        }
    }
}

void run_overlay_loop(Shell& shell, const ConfigHandle& config, OverlayScreen& screen, Clock& clock) {
    OverlayWindows windows(shell);
    for (;;) {
        clock.sleep_for(kOverlayPassPeriod);
        try {
            // Each pass works on its own copy of the settings, so a change takes effect at the
            // next pass and never halfway through one.
            windows.pass(config->copy(), screen);
        } catch (const std::exception& e) {
            // One bad pass must not end the overlays for the rest of the run.
            diag_line("overlay", std::string("pass failed: ") + e.what());
        }
    }
}

void run_overlay_windows(AppHandle app, ConfigHandle config, HubHandle hub, DisplayOpener open_display) {
    // The shell runs on this display, so it opens; should it not, the windows stay hidden.
    Result<std::shared_ptr<Display>> display =
        open_display ? open_display() : Result<std::shared_ptr<Display>>(make_error("no window system"));
    // The loop still runs without a display: no rectangle and no compositing state are known then,
    // so nothing shows and no compositor message is sent.
    if (!display) diag_line("overlay", display.error());
    HubOverlayScreen screen(std::move(hub), display ? *display : nullptr);
    // This call has no normal way out, so `app`, `config` and `screen`, which it uses by
    // reference, outlive their use.
    run_overlay_loop(*app, config, screen, system_clock());
}

}  // namespace quorin
