#include "app/startup/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/commands/dispatch_command.h"
#include "app/commands/snapshot_commands.h"
#include "app/dub/dub_ahead.h"
#include "app/shell/loopback_bridge.h"
#include "app/state/data_folders.h"
#include "app/startup/migration.h"
#include "app/startup/restart.h"
#include "core/base/crypto.h"
#include "core/base/diag.h"
#include "core/base/endpoints.h"
#include "core/base/files.h"
#include "core/base/ui_assets.h"
#include "core/secure/sealed.h"

namespace quorin {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;
constexpr int kFatalExit = 101;

int fatal(const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    return kFatalExit;
}

// The loopback bridge is for driving the real pages from a browser (tests);
// it runs only when QUORIN_APP_BRIDGE_FILE names where to leave its address.
void start_bridge_if_asked(const AppHandle& app) {
    const char* file = std::getenv("QUORIN_APP_BRIDGE_FILE");
    if (file == nullptr || *file == '\0') return;
    Result<std::shared_ptr<LoopbackBridge>> bridge = LoopbackBridge::start(app);
    if (!bridge) {
        diag_line("bridge", bridge.error());
        return;
    }
    Json where = {{"url", (*bridge)->page_url("index.html")}, {"port", (*bridge)->port()}};
    // The address carries the token: it goes to a private file, never to the log.
    if (Status s = write_file_atomically(file, dump_pretty(where)); !s) diag_line("bridge", s.error());
}

}  // namespace

std::string forced_translation_url() { return endpoints().get("velkor_webapp"); }

bool apply_start_values(records::Config& c, const std::string& url) {
    c.debug_save_frames = false;
    bool save = c.needs_save;
    c.needs_save = false;
    if (c.engine != "libre" || c.libre_url != url || c.target_lang != "fa" || c.ui_lang != "fa") {
        c.engine = "libre";
        c.libre_url = url;
        c.target_lang = "fa";
        c.ui_lang = "fa";
        save = true;
    }
    if (c.install_id.empty()) {
        c.install_id = uuid_v4();
        save = true;
    }
    return save;
}

AppState build_app_state(records::Config config, PlatformLayers layers) {
    AppState s;
    s.layers = std::make_shared<const PlatformLayers>(std::move(layers));
    s.config = std::make_shared<Guarded<records::Config>>(std::move(config));
    s.frame_saver = std::make_shared<FrameSaverStatus>();
    const fs::path db = translation_db_folder();
    s.memory = s.config->with([&](const records::Config& c) {
        // The seal key is derived on the first open of the store, so its material comes first.
        if (Status set = set_seal_key_material({c.seal_key_constant, c.seal_key_label}); !set)
            diag_line("memory", set.error() + " The built-in seal key is used.");
        return std::make_shared<Guarded<records::TranslationMemory>>(records::load_memory(db, c.target_lang));
    });
    auto live = records::make_live_state();
    s.hub = std::make_shared<records::FrameHub>(live);
    records::load_paired_tvs(live->tv_registry, app_data_folder() / "tvs.json");
    s.update = std::make_shared<Guarded<std::optional<records::UpdateInfo>>>();
    s.dub_ahead = std::make_shared<DubAheadQueue>();
    return s;
}

WindowSpec main_window_spec() {
    WindowSpec w;
    w.label = "main";
    w.page = "index.html";
    w.title = "Velkor";
    w.width = 1280;
    w.height = 800;
    // Without a GPU (software OpenGL: virtual machines, remote desktops) compositing the
    // live preview cost the web process about 40 % of a core and 150 MB while nothing
    // changed; painted on the CPU the page costs a few per cent.
    w.gl_compositing = false;
    return w;
}

Result<ShellContext> build_shell_context() {
    for (const char* page : {"index.html", "bridge.js"})
        if (!find_ui_asset(page)) return make_error(std::string("the page ") + page + " is missing from the program");
    return ShellContext{{main_window_spec()}};
}

Result<ShellContext> run_context_thread(std::function<Result<ShellContext>()> build) {
    struct Job {
        std::function<Result<ShellContext>()> build;
        std::optional<Result<ShellContext>> result;
    } job{std::move(build), std::nullopt};
    auto body = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
            j->result = j->build();
        } catch (const std::exception& e) {
            j->result = Result<ShellContext>(make_error(std::string("the shell context failed: ") + e.what()));
        }
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t t;
    int rc = pthread_create(&t, &attr, body, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return make_error("unable to create thread with 8MiB stack");
    pthread_join(t, nullptr);
    return std::move(*job.result);
}

StartupSeams default_startup_seams() { return {}; }

int app_main(const std::vector<std::string>& args, StartupSeams seams) {
    keep_program_arguments(args);
    if (Status s = load_endpoint_overrides_from_env(); !s) return fatal(s.error());

    migrate_older_data();
    const ToolRunners tools = seams.tools ? *seams.tools : cli_tool_runners(seams.layers);
    if (std::optional<int> code = run_tool_switch(args, tools)) return *code;

    // A save cut short by kill -9 or a power loss left a copy (with the keys) beside its file.
    // The web view's folder belongs to WebKit.
    size_t stale = remove_stale_atomic_write_files(app_data_folder(), {"webview"}) +
                   remove_stale_atomic_write_files(translation_db_folder());
    if (stale > 0) diag_line("files", "removed " + std::to_string(stale) + " unfinished temporary files");

    const fs::path config_path = config_file_path();
    records::Config config = records::load_config_file(config_path);
    if (apply_start_values(config, forced_translation_url())) (void)records::save_config_file(config, config_path);

    auto state = std::make_shared<AppState>(build_app_state(std::move(config), seams.layers));

    AppHandle app = seams.layers.make_shell();
    std::weak_ptr<Shell> weak = app;  // the hooks must not keep the shell alive themselves
    app->set_shortcut_handler([weak, layers = state->layers] {
        if (auto a = weak.lock()) on_snap_hotkey(*a, *layers);
    });
    app->manage_state(state);
    app->set_command_handler([](CommandCall call) { return dispatch_command(std::move(call)); });
    app->set_window_event_handler([weak](const std::string& label, WindowEvent e) {
        if (auto a = weak.lock()) on_window_event(*a, label, e);
    });

    Result<ShellContext> context = run_context_thread(build_shell_context);
    if (!context) return fatal(context.error());

    start_bridge_if_asked(app);

    const AppState handles = *state;
    Result<int> ran = app->run(context->windows, [app, handles, setup = seams.setup] {
        if (Status s = app_setup(app, handles, setup); !s) {
            std::fputs((s.error() + "\n").c_str(), stderr);
            app->exit(kFatalExit);
        }
    });
    if (!ran) return fatal("error while running Quorin App: " + ran.error());
    return *ran;
}

void exit_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

}  // namespace quorin
