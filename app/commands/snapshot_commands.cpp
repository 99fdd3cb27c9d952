/*
 * Makes translated snapshots of the hub's newest frame, stores their pictures and handles the
 * shortcut. The page's command and the home-network callable both run snapshot_current_frame,
 * which first takes the frame, the private boxes and a copy of the settings, then translates
 * without holding the settings lock, and saves last. Pictures drawn by a page arrive separately
 * through save_snapshot_render, but both ways write through write_in_snapshots. Setting the
 * shortcut registers it before the settings are changed.
 */
#include "app/commands/snapshot_commands.h"

#include "app/commands/preview_commands.h"
#include "app/commands/status_commands.h"
#include "app/debug_frames/frame_files.h"
#include "app/events/emitter.h"
#include "app/capture/display.h"
#include "app/state/data_folders.h"
#include "core/base/diag.h"
#include "core/base/files.h"
#include "core/base/image.h"
#include "core/base/unicode.h"
#include "core/config/config_file.h"
#include "core/snapshot/picture.h"
#include "core/translate/offline_models.h"

namespace quorin {

namespace {

// Uses localtime_r with its own buffer because snapshots may run on several threads, and plain
// localtime shares one result among them.
std::tm local_now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// Copies the boxes under their lock, so the translation and the saved picture cover the same
// places even if the live boxes change in between.
std::vector<PrivateRect> private_rects(const FrameHub& hub) {
    std::vector<PrivateRect> out;
    hub.live->mask_boxes.with([&](const std::vector<FrameBox>& boxes) {
        for (const FrameBox& b : boxes) out.push_back({b[0], b[1], b[2], b[3]});
    });
    return out;
}

// Names of a page's own picture: letters, digits, "-" and "_", never a path.
bool plain_name(std::string_view s, size_t longest) {
    // The length counts bytes. With a limit of 10, "pt-BR" passes, while "a.b" fails at its dot
    // and "../x" at its first character.
    if (s.empty() || s.size() > longest) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

// Makes the folder before each write, so a first snapshot needs no earlier setup. `name` is joined
// as it stands, so callers must pass a bare file name. `written` is set only on success.
Status write_in_snapshots(const std::string& name, std::string_view bytes, fs::path* written = nullptr) {
    const fs::path dir = snapshots_dir();
    if (Status s = make_private_dirs(dir); !s) return s;
    const fs::path path = dir / name;
    if (Status s = write_file_atomically(path, bytes); !s) return s;
    if (written) *written = path;
    return {};
}

Status save_snapshot_files(const Frame& picture, const std::vector<PrivateRect>& rects, const SnapshotResult& r) {
    const Frame masked = mask_picture_rects(picture, rects);
    Result<std::string> png = encode_png_rgb(frame_view(masked));
    if (!png) return Error{png.error()};
    // The original goes first, and if it can't be written the translated picture is not tried. For
    // the id 2026-03-04_09-05-03, the language "de" and the extension "png", the second name is
    // 2026-03-04_09-05-03_de.png.
    if (Status s = write_in_snapshots(r.id + "_original.png", *png); !s) return s;
    if (r.translated_image) {
        // A finished picture that does not read as one is left unsaved.
        if (std::optional<DataUrlPicture> p = decode_data_url(*r.translated_image))
            return write_in_snapshots(r.id + "_" + r.lang + "." + p->extension, p->bytes);
    }
    return {};
}

}  // namespace

std::string snapshot_id(const std::tm& t) { return time_stamp_text(t); }

Result<SnapshotResult> snapshot_current_frame(const AppState& state,
                                              const std::function<void(const std::string&)>& report) {
    // The shared pointer keeps this frame alive through the translation, even when the hub moves
    // on to newer ones.
    std::shared_ptr<const Frame> frame = latest_frame(*state.hub);
    if (!frame) return make_error("no picture yet: pick a source first");
    const std::vector<PrivateRect> rects = private_rects(*state.hub);
    Config settings = state.config->copy();
    // Read now because `settings` is moved into the translation below.
    const bool save = settings.snap_save;
    // An optional, so the translator can be built inside the try block and still live after it. An
    // exception there becomes an ordinary error result.
    std::optional<TranslatorState> translator;
    try {
        translator.emplace(new_translator_state(offline_model_dir(app_data_folder())));
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
    Result<SnapshotResult> r = translate_snapshot(*frame, rects, std::move(settings), *state.memory,
                                                  layers_of(state).make_recognizer, snapshot_id(local_now()),
                                                  &*translator);
    // A failed translation, or saving switched off, ends here with the result unchanged.
    if (!r || !save) return r;
    if (Status s = save_snapshot_files(*frame, rects, *r); !s) {
        diag_line("snapshot", "saving " + r->id + ": " + s.error());
        if (report) report("The snapshot's pictures could not be saved: " + s.error());
    }
    return r;
}

LanSnapshotCallable lan_snapshot_callable(const AppState& state) {
    // Holds its own copy of the state, so it doesn't depend on the caller's reference. With
    // nullptr as `report`, a failed save shows only in the diagnostic line.
    return [state] { return snapshot_current_frame(state, nullptr); };
}

Status register_snap_hotkey(Shell& app, std::string_view keys, const ShortcutCheck& check) {
    // Drops every shortcut the shell holds before the new keys are checked, so after any failure
    // below none is active and the caller has to put the earlier one back. Empty keys stop right
    // after this, which is how a shortcut is removed.
    app.unregister_all_shortcuts();
    if (keys.empty()) return {};
    if (check)
        if (Status s = check(keys); !s) return s;
    if (Status s = app.register_shortcut(keys); !s) return make_error(s.error() + "! (another app may use these keys)");
    return {};
}

void on_snap_hotkey(Shell& app, const PlatformLayers& layers) {
    if (!app.has_window("main")) return;
    // Asked before "main" is brought forward, because afterwards the answer would no longer tell
    // where the press came from.
    const bool in_front = app.has_focus("main");
    // The game, to go back to when the snapshot closes; a press over another of
    // our own windows keeps the one remembered before.
    if (!in_front && layers.shared_display) {
        if (Result<std::shared_ptr<Display>> d = layers.shared_display()) {
            const WindowHandle w = (*d)->foreground_window();
            if (w != 0 && (*d)->window_pid(w) != (*d)->own_pid()) snap_return_window().store(w);
        }
    }
    // Comes after the window in front was noted; the other way round, that window could already be
    // ours and the game would not be remembered.
    app.window_command("main", WindowCommand::present());
    (void)emit_snap_hotkey_event(app, in_front);
}

Outcome set_snap_hotkey(const CommandContext& ctx, CommandArgs& args) {
    // Blanks around the keys are dropped, so text of blanks alone removes the shortcut.
    const std::string keys = trim(args.text(0));
    const ShortcutCheck& check = layers_of(ctx.state).check_shortcut;
    if (Status s = register_snap_hotkey(*ctx.app, keys, check); !s) {
        // The earlier shortcut keeps working.
        const std::string before = ctx.state.config->with([](const Config& c) { return c.snap_hotkey; });
        (void)register_snap_hotkey(*ctx.app, before, check);
        return make_error(s.error());
    }
    Status saved = ctx.state.config->with([&](Config& c) {
        c.snap_hotkey = keys;
        return save_config_file(c, config_file_path());
    });
    if (!saved) return make_error(saved.error());
    return Answer::null();
}

Outcome save_snapshot_render(const CommandContext&, CommandArgs& args) {
    const std::string& id = args.text(0);
    const std::string& lang = args.text(1);
    // Both texts become part of a file name, so they are checked before anything is decoded or
    // written. An id made by snapshot_id has 19 characters and fits the limit of 40.
    if (!plain_name(id, 40) || !plain_name(lang, 10)) return make_error("bad name");
    std::optional<DataUrlPicture> picture = decode_data_url(args.text(2));
    if (!picture) return make_error("not a picture");
    fs::path path;
    if (Status s = write_in_snapshots(id + "_" + lang + "." + picture->extension, picture->bytes, &path); !s)
        return make_error(s.error());
    return Answer::of(Json(path.string()));
}

Outcome open_snapshots_folder(const CommandContext& ctx, CommandArgs&) {
    return open_folder_for_page(ctx, snapshots_dir());
}

Prepared take_snapshot(const CommandContext& ctx, CommandArgs&) {
    // The state and the app handle are copied into the work. The inner lambda may refer to `app`
    // because it is called only while snapshot_current_frame runs.
    return BlockingWork([state = ctx.state, app = ctx.app]() -> Outcome {
        Result<SnapshotResult> r = snapshot_current_frame(state, [&](const std::string& text) {
            (void)emit_text_event(*app, "status-msg", text);
        });
        if (!r) return make_error(r.error());
        return Answer::written(write_snapshot_result_json(*r));
    });
}

}  // namespace quorin
