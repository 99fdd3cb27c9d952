/*
 * Connects the dub player's commands to the dub service, the fetch-ahead worker and the voice
 * cache on disk. Only fetching a voice is handed to the blocking pool.
 */
#include "app/commands/dub_commands.h"

#include "app/dub/dub_ahead.h"
#include "app/dub/dub_voice.h"
#include "app/state/data_folders.h"
#include "core/base/endpoints.h"

namespace quorin {

namespace {

std::string stored_token(const CommandContext& ctx) {
    return ctx.state.config->with([](const Config& c) { return c.libre_key; });
}

}  // namespace

Prepared velkor_dub_voice(const CommandContext& ctx, CommandArgs& args) {
    // Everything is captured by value, since the arguments are gone when this runs. The token is
    // read now, so a later change of the settings does not reach this line.
    return BlockingWork([service = live_dub_service(), folder = app_data_folder(), token = stored_token(ctx),
                         en = args.text(0), tr = args.text(1)]() -> Outcome {
        return Answer::of(dub_voice_line(service, folder, token, en, tr));
    });
}

Outcome velkor_dub_ahead(const CommandContext& ctx, CommandArgs& args) {
    if (ctx.state.dub_ahead) (void)ctx.state.dub_ahead->request(stored_token(ctx), args.text(0), app_data_folder());
    return Answer::null();
}

Outcome velkor_dub_kept(const CommandContext&, CommandArgs&) {
    const DubCacheCount count = count_dub_cache(app_data_folder());
    OrderedJson out = OrderedJson::object();
    out["files"] = count.files;
    out["bytes"] = count.bytes;
    return Answer::of(out);
}

}  // namespace quorin
