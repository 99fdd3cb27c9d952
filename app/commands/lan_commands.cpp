/*
 * Builds the home-network page's status anew for each command, then either answers it whole or
 * opens the address it contains.
 */
#include "app/commands/lan_commands.h"

#include "core/lan_page/lan_status.h"

namespace quorin {

namespace {

LanPageStatus current_status(const CommandContext& ctx) {
    const Config settings = ctx.state.config->copy();
    return lan_page_qr_svg(settings, *ctx.state.hub->live, layers_of(ctx.state).lan_network);
}

}  // namespace

Outcome lan_info(const CommandContext& ctx, CommandArgs&) { return Answer::of(lan_status_json(current_status(ctx))); }

Outcome open_lan_page(const CommandContext& ctx, CommandArgs&) {
    const LanPageStatus status = current_status(ctx);
    // The address is dereferenced from here on, so a page without one has to end here.
    if (!status.url) return make_error("The page is not running");
    const BrowserOpener& open = layers_of(ctx.state).open_in_browser;
    // With no opener set, the failure text still names the address.
    if (!open) return make_error("could not open " + *status.url);
    if (Status s = open(*status.url); !s) return make_error(s.error());
    return Answer::null();
}

}  // namespace quorin
