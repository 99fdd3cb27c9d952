/*
 * Ties each command name to its handler, argument fields and access flags. The rows of kCommands
 * are built by small constexpr helpers: sync and task each fill one of the two handler slots, and
 * stateful sets a flag on the finished entry. find_command searches an index by name length, made
 * at its first call and holding pointers into the table. Neither table nor index changes
 * afterwards, so lookups from several threads need no lock.
 */
#include "app/commands/command_table.h"

#include <initializer_list>

#include "app/commands/account_commands.h"
#include "app/commands/dub_commands.h"
#include "app/commands/lan_commands.h"
#include "app/commands/ps5_commands.h"
#include "app/commands/preview_commands.h"
#include "app/commands/settings_commands.h"
#include "app/commands/snapshot_commands.h"
#include "app/commands/source_commands.h"
#include "app/commands/status_commands.h"
#include "app/commands/tv_commands.h"
#include "app/commands/update_commands.h"
#include "app/commands/window_commands.h"
#include "app/state/data_folders.h"
#include "core/pagescript/page_switches.h"

namespace quorin {

namespace {

// The game's script pages, switches and switch groups; never fails.
Outcome page_options(const CommandContext&, CommandArgs& args) {
    return Answer::of(page_options_json(args.text(0), app_data_folder()));
}

// Names for the main_only value, so that a row doesn't carry a bare true or false.
constexpr bool kMain = true;
constexpr bool kAny = false;

// The common builder behind sync and task, which pass nullptr for the slot they don't use, so each
// row has exactly one handler.
constexpr CommandEntry entry(std::string_view name, bool main_only, std::initializer_list<ArgField> args,
                             SyncHandler sync, AsyncHandler async) {
    CommandEntry e;
    e.name = name;
    e.main_only = main_only;
    // Order matters, because handlers read arguments by position: velkor_native lists "step" and
    // then "fields", and its handler reads text(0) and any(1). A row must not list more fields
    // than e.args has room for.
    for (const ArgField& a : args) e.args[e.arg_count++] = a;
    e.sync = sync;
    e.async = async;
    return e;
}
// The parameter type keeps the two kinds apart: a handler that returns Prepared, such as
// velkor_login, doesn't compile here.
constexpr CommandEntry sync(std::string_view name, bool main_only, SyncHandler h,
                            std::initializer_list<ArgField> args = {}) {
    return entry(name, main_only, args, h, nullptr);
}
// For handlers that return Prepared, which may hand back work to run later instead of an answer.
constexpr CommandEntry task(std::string_view name, bool main_only, AsyncHandler h,
                            std::initializer_list<ArgField> args = {}) {
    return entry(name, main_only, args, nullptr, h);
}

// The handler reads the shared state.
constexpr CommandEntry stateful(CommandEntry e) {
    // The entry is taken by value and returned changed, so stateful can wrap a sync or a task row
    // alike. Rows left unwrapped keep the default of CommandEntry.
    e.uses_state = true;
    return e;
}

// Shorthands for the kinds used in several places; Config, Any, I64 and PreviewArea occur in one
// row each and are written out there.
constexpr ArgField text(std::string_view key) { return {key, ArgKind::Text}; }
constexpr ArgField flag(std::string_view key) { return {key, ArgKind::Flag}; }
constexpr ArgField u32(std::string_view key) { return {key, ArgKind::U32}; }

// The order of rows serves only the reader, except that of two rows with the same name the later
// would never be found. A new name must have 8 to 22 characters or the bounds below must change
// with it.
const CommandEntry kCommands[] = {
    // Served by the dispatcher itself.
    sync("dev_build", kAny, dev_build),
    sync("has_offline", kAny, has_offline),
    sync("app_version", kAny, app_version),
    sync("list_langs", kAny, list_langs),
    sync("list_fonts", kAny, list_fonts),
    sync("perf_status", kAny, perf_status_answer),
    sync("back_to_game", kAny, back_to_game),
    sync("velkor_login_cancel", kMain, velkor_login_cancel),
    sync("velkor_pack_now", kMain, velkor_pack_now),
    // Settings.
    stateful(sync("get_config", kAny, get_config)),
    stateful(sync("save_config", kMain, save_config, {{"config", ArgKind::Config}})),
    stateful(sync("velkor_use_sony", kMain, velkor_use_sony)),
    stateful(sync("velkor_set_offline", kMain, velkor_set_offline, {flag("on")})),
    // State and status.
    stateful(sync("get_screen", kAny, get_screen)),
    stateful(sync("vcam_status", kAny, vcam_status)),
    stateful(sync("sound_status", kAny, sound_status)),
    stateful(sync("memory_status", kAny, memory_status)),
    stateful(sync("memory_clear", kMain, memory_clear)),
    stateful(sync("update_status", kAny, update_status)),
    stateful(sync("frame_saver_status", kAny, frame_saver_status)),
    sync("page_options", kAny, page_options, {text("game")}),
    sync("velkor_quit", kMain, velkor_quit),
    // Snapshots and folders.
    stateful(sync("set_snap_hotkey", kMain, set_snap_hotkey, {text("keys")})),
    sync("save_snapshot_render", kMain, save_snapshot_render, {text("id"), text("lang"), text("data")}),
    sync("open_snapshots_folder", kMain, open_snapshots_folder),
    stateful(sync("open_previews_folder", kMain, open_previews_folder)),
    stateful(sync("open_frames_folder", kMain, open_frames_folder)),
    stateful(task("take_snapshot", kMain, take_snapshot)),
    // Capture sources.
    sync("list_screens", kMain, list_screens),
    sync("list_windows", kMain, list_windows),
    stateful(task("list_sources", kMain, list_sources)),
    task("window_still", kMain, window_still, {text("title")}),
    task("find_picture", kMain, find_picture, {text("title")}),
    // Account and support.
    stateful(sync("velkor_account", kMain, velkor_account)),
    stateful(sync("velkor_logout", kMain, velkor_logout)),
    stateful(task("velkor_login", kMain, velkor_login)),
    stateful(task("velkor_native", kMain, velkor_native, {text("step"), {"fields", ArgKind::Any}})),
    task("velkor_min", kMain, velkor_min),
    task("velkor_open_site", kMain, velkor_open_site),
    stateful(task("velkor_ps5_account", kMain, velkor_ps5_account, {text("onlineId")})),
    stateful(task("velkor_reply_seen", kMain, velkor_reply_seen, {{"id", ArgKind::I64}})),
    stateful(task("velkor_support_send", kMain, velkor_support_send, {text("message")})),
    stateful(task("velkor_support_replies", kMain, velkor_support_replies)),
    stateful(task("velkor_support_history", kMain, velkor_support_history)),
    // Updates.
    stateful(sync("velkor_set_auto", kMain, velkor_set_auto, {flag("on")})),
    sync("velkor_update_forget", kMain, velkor_update_forget),
    stateful(sync("velkor_update_status", kMain, velkor_update_status)),
    sync("velkor_update_progress", kMain, velkor_update_progress),
    stateful(task("velkor_update_check", kMain, velkor_update_check)),
    stateful(task("velkor_update_install", kMain, velkor_update_install)),
    stateful(task("install_update", kMain, install_update)),
    // Remote play.
    sync("velkor_ps5_app", kMain, velkor_ps5_app, {text("app")}),
    sync("velkor_ps5_forget", kMain, velkor_ps5_forget),
    sync("velkor_ps5_status", kMain, velkor_ps5_status),
    sync("velkor_ps5_quality", kMain, velkor_ps5_quality, {u32("resolution"), u32("fps")}),
    task("velkor_ps5_find", kMain, velkor_ps5_find),
    task("velkor_ps5_pair", kMain, velkor_ps5_pair, {text("host"), text("pin")}),
    stateful(task("velkor_ps5_start", kMain, velkor_ps5_start)),
    task("velkor_chiaki_get", kMain, velkor_chiaki_get),
    // Voices and offline packs.
    sync("velkor_dub_kept", kMain, velkor_dub_kept),
    stateful(sync("velkor_dub_ahead", kMain, velkor_dub_ahead, {text("k")})),
    stateful(sync("velkor_offline_status", kMain, velkor_offline_status)),
    stateful(task("velkor_dub_voice", kMain, velkor_dub_voice, {text("en"), text("tr")})),
    // Home network, televisions and windows.
    stateful(sync("lan_info", kMain, lan_info)),
    stateful(sync("open_lan_page", kMain, open_lan_page)),
    stateful(sync("list_tvs", kMain, list_tvs)),
    stateful(sync("remove_tv", kMain, remove_tv, {text("id")})),
    stateful(task("find_tvs", kMain, find_tvs)),
    stateful(task("connect_tv", kMain, connect_tv, {text("address"), text("code")})),
    sync("velkor_fill_screen", kMain, velkor_fill_screen, {flag("on")}),
    stateful(task("sound_inputs", kAny, sound_inputs)),
    // The saved preview.
    stateful(task("save_preview", kMain, save_preview, {{"area", ArgKind::PreviewArea}})),
};

// The length of the shortest names in the table, such as "lan_info". A shorter row would be
// indexed but never found, since find_command turns such names away first.
constexpr size_t kShortest = 8;
// The length of the longest names, such as "velkor_update_progress". It also sets the size of the
// index, so it must be raised before a longer name is added.
constexpr size_t kLongest = 22;

// The entries of each name length, so a name is only compared with names as long.
struct ByLength {
    // One slot more than kLongest, so that a length can be used directly as the index; the slots
    // from 0 to 7 stay empty.
    std::array<std::vector<const CommandEntry*>, kLongest + 1> lists;
    ByLength() {
        // The length is not checked here, so a name longer than kLongest would write past the
        // array. The pointers stay valid because kCommands lives as long as the process.
        for (const CommandEntry& e : kCommands) lists[e.name.size()].push_back(&e);
    }
};

}  // namespace

// A view of the static table, not a copy, so it stays valid for the life of the process.
std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
    // Built once, at the first call; the language makes other threads that arrive meanwhile wait
    // until it is complete.
    static const ByLength index;
    // Has to come before the indexing below, because the name can have any length: one of 30
    // characters would read past the array. "quit", with 4, is turned away without a single
    // comparison.
    if (name.size() < kShortest || name.size() > kLongest) return nullptr;
    // "get_config" is compared only with the other names of 10 characters, such as "get_screen"
    // and "list_langs".
    for (const CommandEntry* e : index.lists[name.size()])
        if (e->name == name) return e;
    // The length fits but no row has this name, so callers must be ready for null.
    return nullptr;
}

}  // namespace quorin
