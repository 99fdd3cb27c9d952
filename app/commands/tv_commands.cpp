/*
 * Lists, removes, finds and pairs TVs through the registry in the hub's live state. Listing and
 * removing answer at once, while searching and pairing use the network and go back as
 * BlockingWork. Those closures hold copies of the hub handle and their inputs, so they do not
 * refer to ctx or args when they run.
 */
#include "app/commands/tv_commands.h"

#include "app/commands/payloads.h"
#include "core/tv/tv_pairing.h"
#include "core/tv/tv_registry_ops.h"
#include "core/tv/tv_search.h"

namespace quorin {

Outcome list_tvs(const CommandContext& ctx, CommandArgs&) {
    return Answer::written(serialize_rows(list_paired_tvs(ctx.state.hub->live->tv_registry), serialize_tv_row));
}

Outcome remove_tv(const CommandContext& ctx, CommandArgs& args) {
    (void)remove_paired_tv(ctx.state.hub->live->tv_registry, args.text(0));
    return Answer::null();
}

Prepared find_tvs(const CommandContext& ctx, CommandArgs&) {
    return BlockingWork([hub = ctx.state.hub, net = tv_search_net(layers_of(ctx.state).lan_network)]() -> Outcome {
        return Answer::written(serialize_rows(find_tvs_on_lan(hub->live->tv_registry, net), serialize_found_tv));
    });
}

Prepared connect_tv(const CommandContext& ctx, CommandArgs& args) {
    const Config settings = ctx.state.config->copy();
    const bool listening = ctx.state.hub->live->lan_page_listening;
    const std::optional<std::string> address = lan_address_text(layers_of(ctx.state).lan_network);
    // The TV is handed this computer's address, so all three must hold before any work is queued;
    // otherwise the refusal is immediate.
    if (!listening || !settings.lan_page || !address) return Outcome(make_error(std::string(kNotSharingText)));
    // The port comes from the settings copied above, so a later change does not reach this
    // pairing.
    return BlockingWork([hub = ctx.state.hub, tv = args.text(0), code = args.text(1),
                         pc = *address + ":" + std::to_string(settings.lan_port)]() -> Outcome {
        TvConnectResult r = connect_tv_device(hub->live->tv_registry, tv, code, pc, pc_device_name());
        if (!r.name) return make_error(std::string(tv_connect_error_text(r.error)));
        return Answer::of(Json(*r.name));
    });
}

}  // namespace quorin
