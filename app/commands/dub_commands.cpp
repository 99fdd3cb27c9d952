#include "app/commands/dub_commands.h"

#include "app/dub/dub_ahead.h"
#include "app/dub/dub_voice.h"
#include "app/state/data_folders.h"
#include "core/base/endpoints.h"
#include "core/config/derived.h"
#include "core/sync/packs.h"
#include "core/sync/sync_state.h"
#include "core/translate/services.h"

namespace quorin {

namespace {

std::string stored_token(const CommandContext& ctx) {
    return ctx.state.config->with([](const Config& c) { return c.libre_key; });
}

}  // namespace

Prepared velkor_dub_voice(const CommandContext& ctx, CommandArgs& args) {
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

Outcome velkor_offline_status(const CommandContext& ctx, CommandArgs&) {
    auto [on, game] = ctx.state.config->with(
        [](const Config& c) { return std::make_pair(c.velkor_offline, active_game_id(c)); });
    const std::filesystem::path folder = app_data_folder();
    uint64_t bytes = 0;
    if (is_valid_game_id(game))
        for (bool app_part : {true, false}) {
            std::error_code ec;
            const uintmax_t size = std::filesystem::file_size(folder / pack_file_name(game, app_part), ec);
            if (!ec) bytes += size;
        }
    const PackStatus& st = pack_status();
    Json out = Json::object();  // keys in byte order
    out["on"] = on;
    out["bytes"] = bytes;
    out["version"] = st.version.load();
    out["busy"] = st.busy.load();
    out["got"] = st.got.load();
    out["total"] = st.total.load();
    out["lines"] = st.lines.load();
    out["err"] = sync_status_text();
    out["checked"] = st.checked.load();
    out["notice"] = service_notice();
    return Answer::of(out);
}

}  // namespace quorin
