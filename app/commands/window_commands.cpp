/*
 * Takes the main window to full screen above the others, or back. Switching on sets full screen
 * first and keep_above after it; switching off drops keep_above before leaving full screen.
 */
#include "app/commands/window_commands.h"

#include "core/base/thread_pool.h"

namespace quorin {

namespace {

constexpr const char* kMainWindow = "main";

}  // namespace

Outcome velkor_fill_screen(const CommandContext& ctx, CommandArgs& args) {
    const bool on = args.flag(0);
    Shell& app = *ctx.app;
    if (!app.has_window(kMainWindow)) return make_error("no window");
    if (!on) {
        app.window_command(kMainWindow, WindowCommand::keep_above(false));
        if (Status s = app.set_full_screen(kMainWindow, false); !s) return make_error(s.error());
        return Answer::null();
    }
    if (Status s = app.set_full_screen(kMainWindow, true); !s) return make_error(s.error());
    app.window_command(kMainWindow, WindowCommand::keep_above(true));
    Clock* clock = layers_of(ctx.state).clock;
    (void)spawn_worker("fill-screen", [app = ctx.app, clock] {
        (clock ? *clock : system_clock()).sleep_for(kFillScreenRecheck);
        // Full screen may have been left during the pause, so the state is read again; otherwise
        // an ordinary window would be put back above the others.
        Result<WindowShowState> st = app->window_show_state(kMainWindow);
        if (st && st->full_screen) app->window_command(kMainWindow, WindowCommand::keep_above(true));
    });
    app.window_command(kMainWindow, WindowCommand::present());
    return Answer::null();
}

}  // namespace quorin
