/*
 * Runs the program's windows on GTK and WebKitGTK. The thread that calls run becomes the loop
 * thread, and the widgets and window records are worked on there; work from other threads arrives
 * as closures queued by post, with a promise where an answer is needed. A page's message passes
 * through on_message to handle_call and its answer returns in a posted task, while events go out
 * as scripts run in the pages. run must set up the toolkit before windows, shortcuts or questions
 * can work.
 */
#include "platform/gtk/gtk_shell.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's macro would turn our Status into int

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <type_traits>
#include <string>
#include <thread>
#include <vector>

#include "core/base/diag.h"
#include "core/base/ui_assets.h"
#include "core/events/page_call.h"
#include "core/perf/marks.h"
#include "platform/keys/hotkeys.h"

namespace quorin {

namespace {

constexpr const char* kScheme = "quorin";
constexpr const char* kOrigin = "quorin://app/";
constexpr const char* kHandlerName = "quorin";

// Runs one closure queued by post; G_SOURCE_REMOVE makes it run once. A std::exception is caught
// here because it must not unwind through GLib's C frames.
gboolean run_task(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    try {
        (*task)();
    } catch (const std::exception& e) {
        diag_line("shell", std::string("task failed: ") + e.what());
    }
    return G_SOURCE_REMOVE;
}

// GLib calls this when it lets go of the idle source, whether or not the task ran, so run_task
// must not delete the closure itself.
void drop_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Serves quorin://app/<path> from the pages compressed into the program.
void serve_page(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string_view p = path ? path : "";
    if (p.empty() || p == "/") p = "index.html";
    std::optional<UiAsset> asset = find_ui_asset(p);
    // An asset that is not found and one that does not unpack end alike: the request is finished
    // with an error instead of staying open.
    std::optional<std::string> body = asset ? gunzip(asset->gzip, asset->size) : std::nullopt;
    if (!body) {
        GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    // WebKit is given the bare type: "text/html; charset=utf-8" becomes "text/html". Without a ";"
    // find gives npos and the whole text stays.
    std::string mime(asset->mime.substr(0, asset->mime.find(';')));
    // The page text moves to the heap because WebKit may read the stream after this function
    // returns. The GBytes points into that string and deletes it with the last reference; the
    // unrefs below give up only this function's share.
    auto* owned = new std::string(std::move(*body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer s) { delete static_cast<std::string*>(s); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), mime.c_str());
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Transparent windows: clear to nothing before the page paints over it. The mark
// is the toolkit drawing the window (an overlay's page frame on its way to the screen).
gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
    mark("window-drawn");
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    // SOURCE replaces the pixels, alpha included; with cairo's usual OVER a fully transparent
    // colour would change nothing. Returning FALSE lets GTK go on to draw the web view on top.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

// Takes over a string that GLib allocated: copies it, then frees it; null gives an empty string.
std::string take_gchar(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

}  // namespace

// The state behind the shell. The window list and the GTK objects have no lock and belong to the
// loop thread; the atomics are for the values that other threads read or set.
struct GtkShell::Impl {
    struct Window {
        GtkShell::Impl* impl;
        std::string label;
        // Both widgets are borrowed: GTK owns the toplevel until it is destroyed, and the
        // toplevel, as a container, owns the view.
        GtkWidget* window = nullptr;
        WebKitWebView* view = nullptr;
        bool resizable = true;
        // What was last asked for, not what the screen does; content_protection reports it.
        bool content_protection = false;
        bool remote = false;  // an outside page: no bridge, no events
        std::string web_process;  // WindowSpec::web_process
    };

    GtkShell* shell;
    Options options;
    WebKitWebContext* context = nullptr;
    // Outside pages: a context of their own (in memory only, no quorin:// scheme),
    // so they share no storage or web process with the program's pages.
    WebKitWebContext* remote_context = nullptr;
    // Signal handlers hold the address of a record, so each one sits behind its own unique_ptr:
    // growing or erasing in the vector does not move the others.
    std::vector<std::unique_ptr<Window>> windows;
    std::unique_ptr<X11Hotkeys> hotkeys;
    std::atomic<bool> exit_requested{false};
    std::atomic<int> exit_code{0};
    bool running = false;
    // The default id means that no loop runs; ask_loop and capture_page_picture then refuse
    // instead of queuing.
    std::atomic<std::thread::id> loop_thread{};

    // The order matters: the choice of backend counts only before gtk_init_check, and the scheme
    // must be registered before a page of it is loaded. The hotkeys pointer stays null until the
    // end, which is how register_shortcut tells that the shell has not been run.
    Status init_toolkit() {
        // Global shortcuts and window placement need X11; a Wayland session is reached through XWayland.
        gdk_set_allowed_backends("x11");
        if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the X display (is DISPLAY set?)");
        WebKitWebsiteDataManager* data = nullptr;
        // Without a folder the web data stays in memory; otherwise storage goes under "data" and
        // the cache under "cache".
        if (options.web_data_dir.empty()) {
            data = webkit_website_data_manager_new_ephemeral();
        } else {
            std::string base = (options.web_data_dir / "data").string();
            std::string cache = (options.web_data_dir / "cache").string();
            data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                   cache.c_str(), nullptr);
        }
        context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        // Every page is the program's own, served from memory: caching them again is only memory.
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        webkit_web_context_register_uri_scheme(context, kScheme, serve_page, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
        hotkeys = std::make_unique<X11Hotkeys>([this] { shell->shortcut_pressed(); });
        return {};
    }

    // Takes one call from a page of the program. A value that is no string is read as empty text.
    // Both ways out return TRUE, which tells WebKit that the reply has been or will be given.
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* w = static_cast<Window*>(data);
        std::string text = jsc_value_is_string(value) ? take_gchar(jsc_value_to_string(value)) : std::string();
        PageCall call = read_page_call(text);
        if (call.malformed) {
            webkit_script_message_reply_return_error_message(reply, std::string(kMalformedCallText).c_str());
            return TRUE;
        }

        // The answer may come after this handler has returned, so the reply and its script context
        // are held until then. Each call of deliver drops both references, so the receiver must
        // not call it twice.
        webkit_script_message_reply_ref(reply);
        JSCContext* js = jsc_value_get_context(value);
        g_object_ref(js);
        GtkShell* shell = w->impl->shell;
        // The answer may come from any thread; the page is touched only on the loop thread.
        auto deliver = [shell, reply, js](bool ok, std::string answer) {
            // A good answer is inserted as it stands and must already be JSON: 5 gives
            // {"ok":true,"value":5}. An error is plain text and gets quoted. The page receives the
            // whole envelope as one string.
            std::string envelope = ok ? "{\"ok\":true,\"value\":" + answer + "}"
                                      : "{\"ok\":false,\"error\":" + json_string(answer) + "}";
            shell->post([reply, js, envelope = std::move(envelope)] {
                JSCValue* v = jsc_value_new_string(js, envelope.c_str());
                webkit_script_message_reply_return_value(reply, v);
                g_object_unref(v);
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            });
        };
        shell->handle_call(std::move(call.cmd), std::move(call.args), w->label, std::move(deliver));
        return TRUE;
    }

    // The hook runs while the record still exists; after FALSE, GTK's default handling destroys
    // the window, which brings on_destroy.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->impl->shell->window_event(w->label, WindowEvent::CloseRequested);
        return FALSE;  // the window closes unless the hook ended the program
    }

    // Forgets a window that GTK is destroying. The label and impl are copied first because erasing
    // the record frees w, and the hooks come last, when find no longer returns this window.
    static void on_destroy(GtkWidget*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        Impl* impl = w->impl;
        std::string label = w->label;
        // Nothing may reach this record once it is gone.
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w);
        g_signal_handlers_disconnect_by_data(w->view, w);
        std::erase_if(impl->windows, [w](const std::unique_ptr<Window>& p) { return p.get() == w; });
        impl->shell->note_window_gone(label);
        impl->shell->window_event(label, WindowEvent::Destroyed);
    }

    // Only logs: the window and its record stay.
    static gboolean on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* w = static_cast<Window*>(data);
        diag_line("shell", "the page of window " + w->label + " stopped (" +
                               (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") + ")");
        return FALSE;
    }

    // The web view of an outside page: only the window's own scripts, and only
    // in pages of its origin (the allow list has no port; the scripts check the
    // exact origin themselves).
    GtkWidget* remote_view(const WindowSpec& ws) {
        if (!remote_context) {
            WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
            remote_context = webkit_web_context_new_with_website_data_manager(data);
            g_object_unref(data);
        }
        WebKitUserContentManager* ucm = webkit_user_content_manager_new();
        const std::string pattern = origin_pattern(ws.script_origin);
        // An origin that gives no pattern gets no scripts at all: without an allow list WebKit
        // would run them on every address.
        if (!pattern.empty()) {
            const char* allow[] = {pattern.c_str(), nullptr};
            for (const std::string& source : ws.init_scripts) {
                WebKitUserScript* s =
                    webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
                webkit_user_content_manager_add_script(ucm, s);
                webkit_user_script_unref(s);
            }
        }
        GtkWidget* view = GTK_WIDGET(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", remote_context, "user-content-manager", ucm, nullptr));
        g_object_unref(ucm);
        return view;
    }

    // "https://host:port" -> "https://host/*"; empty for anything else.
    static std::string origin_pattern(std::string_view origin) {
        const size_t scheme = origin.find("://");
        if (scheme == std::string_view::npos) return {};
        std::string_view host = origin.substr(scheme + 3);
        if (host.empty() || host.find_first_of("/?#@") != std::string_view::npos) return {};
        host = host.substr(0, host.find(':'));
        return std::string(origin.substr(0, scheme)) + "://" + std::string(host) + "/*";
    }

    // Builds one window on the loop thread. The checks come before any widget exists, so a refusal
    // leaves nothing to undo. The handlers are given the record's address while w still owns it;
    // moving the unique_ptr into the list at the end does not change that address.
    Status create(const WindowSpec& ws) {
        if (!context) return make_error("the shell is not running");
        std::optional<std::string> bridge = ui_asset_text("bridge.js");
        if (!bridge) return make_error("the page bridge script is missing from the program");

        auto w = std::make_unique<Window>();
        w->impl = this;
        w->label = ws.label;
        w->remote = ws.is_remote();
        w->web_process = ws.web_process;

        GtkWidget* view = nullptr;
        if (w->remote) {
            view = remote_view(ws);
        } else {
            WebKitUserContentManager* ucm = webkit_user_content_manager_new();
            // No allow list here, because these views start on the program's own pages. The
            // scripts run in the top frame before the page's own, in the order added, so the
            // bridge is there when the window's scripts start.
            auto add_script = [ucm](const std::string& source) {
                WebKitUserScript* s =
                    webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
                webkit_user_content_manager_add_script(ucm, s);
                webkit_user_script_unref(s);
            };
            add_script(*bridge);
            for (const std::string& s : ws.init_scripts) add_script(s);
            webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, nullptr);
            g_signal_connect(ucm, "script-message-with-reply-received::quorin", G_CALLBACK(on_message), w.get());

            // The program's own pages share one web process per WindowSpec::web_process.
            WebKitWebView* related = nullptr;
            // A related view joins the web process of the view it is given, so the first of the
            // program's windows with the same web_process text will do. When there is none, the
            // view is made from the shared context instead.
            for (const auto& other : windows)
                if (!other->remote && other->web_process == ws.web_process) {
                    related = other->view;
                    break;
                }
            view = related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                     "user-content-manager", ucm, nullptr))
                           : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", ucm, nullptr));
            g_object_unref(ucm);
        }
        w->view = WEBKIT_WEB_VIEW(view);
        if (!ws.gl_compositing)
            webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(w->view),
                                                             WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), w.get());

        w->window = gtk_window_new(ws.unmanaged ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
        GtkWindow* win = GTK_WINDOW(w->window);
        gtk_window_set_title(win, ws.title.c_str());
        gtk_window_set_default_size(win, ws.width, ws.height);
        // Must come before the window is shown: GTK takes a new visual only while the widget is
        // not realized.
        apply_look(*w, ws);
        gtk_container_add(GTK_CONTAINER(w->window), view);
        g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w.get());
        g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w.get());

        std::string uri = w->remote ? ws.remote_url : std::string(kOrigin) + ws.page;
        webkit_web_view_load_uri(w->view, uri.c_str());
        // The view of a hidden window is marked visible all the same, because Present later shows
        // only the toplevel, which would otherwise come up empty.
        if (ws.visible) gtk_widget_show_all(w->window);
        else gtk_widget_show(view);
        windows.push_back(std::move(w));
        shell->note_window_added(ws.label);
        return {};
    }

    // What an overlay window needs of the toolkit and the window manager.
    static void apply_look(Window& w, const WindowSpec& ws) {
        GtkWindow* win = GTK_WINDOW(w.window);
        if (ws.transparent) {
            // A 32-bit visual lets the compositor blend the window; without one (no
            // compositing) the page still shows, on black.
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w.window)))
                gtk_widget_set_visual(w.window, rgba);
            // GTK's theme background, the old pixels and the web view's own colour all have to go;
            // any one of them left in place would cover what lies behind the window.
            gtk_widget_set_app_paintable(w.window, TRUE);
            g_signal_connect(w.window, "draw", G_CALLBACK(clear_background), nullptr);
            const GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(w.view, &clear);
        }
        gtk_window_set_decorated(win, ws.decorated);
        w.resizable = ws.resizable;
        if (!ws.resizable) {
            // A fixed size is the window's size request; placing changes the request.
            gtk_window_set_resizable(win, FALSE);
            gtk_widget_set_size_request(w.window, ws.width, ws.height);
        }
        gtk_window_set_keep_above(win, ws.always_on_top);
        gtk_window_set_skip_taskbar_hint(win, ws.skip_taskbar);
        gtk_window_set_skip_pager_hint(win, ws.skip_taskbar);
        if (!ws.focusable) {
            gtk_window_set_accept_focus(win, FALSE);
            gtk_window_set_focus_on_map(win, FALSE);
            gtk_widget_set_can_focus(GTK_WIDGET(w.view), FALSE);
        }
    }

    void apply(const std::string& label, const WindowCommand& c) {
        using K = WindowCommand::Kind;
        for (Window* w : find(label)) {
            GtkWindow* win = GTK_WINDOW(w->window);
            switch (c.kind) {
                case K::Destroy:
                    gtk_widget_destroy(w->window);  // on_destroy forgets the record
                    break;
                case K::IgnoreCursor:
                    if (c.on) {
                        // An empty input shape: X hands every click to the window below.
                        cairo_region_t* none = cairo_region_create();
                        gtk_widget_input_shape_combine_region(w->window, none);
                        cairo_region_destroy(none);
                    } else {
                        // Null is not the empty region used above: it removes the shape, and the
                        // whole window takes clicks again.
                        gtk_widget_input_shape_combine_region(w->window, nullptr);
                    }
                    break;
                case K::ContentProtection:
                    if (c.on != w->content_protection)
                        debug_line("overlay", "window " + label + ": keeping out of capture " +
                                                  (c.on ? "asked (not available on X11)" : "off"));
                    w->content_protection = c.on;
                    break;
                case K::Place: {
                    // The rectangle is in physical pixels, GTK works in its own scaled units.
                    const int scale = std::max(1, gtk_widget_get_scale_factor(w->window));
                    // Whole-number division: at scale 2 a rectangle of 1921 by 1 at (100, 50)
                    // becomes 960 by 1 at (50, 25). The height would be 0 without the lower bound,
                    // and GTK takes no size below 1.
                    const int width = std::max(1, c.rect.w / scale), height = std::max(1, c.rect.h / scale);
                    // A window that is not resizable follows its size request and not the resize
                    // below, so the request has to change too.
                    if (!w->resizable) gtk_widget_set_size_request(w->window, width, height);
                    gtk_window_resize(win, width, height);
                    gtk_window_move(win, c.rect.x / scale, c.rect.y / scale);
                    if (gtk_widget_get_mapped(w->window)) gdk_window_raise(gtk_widget_get_window(w->window));
                    break;
                }
                case K::Show:
                    gtk_widget_show_all(w->window);
                    gdk_window_raise(gtk_widget_get_window(w->window));
                    break;
                case K::Hide:
                    gtk_widget_hide(w->window);
                    break;
                case K::Present: {
                    // Window managers may weigh the time of the user's last action before they
                    // hand over the focus; the last shortcut press supplies it here.
                    const uint32_t time = hotkeys ? hotkeys->last_press_time() : GDK_CURRENT_TIME;
                    gtk_window_deiconify(win);
                    gtk_widget_show(w->window);
                    gtk_window_present_with_time(win, time);
                    break;
                }
                case K::KeepAbove:
                    gtk_window_set_keep_above(win, c.on);
                    if (c.on && gtk_widget_get_mapped(w->window)) gdk_window_raise(gtk_widget_get_window(w->window));
                    break;
            }
            if (c.kind == K::Destroy) return;  // the records are gone
        }
    }

    // create does not refuse a label already in use, so there can be several records. The pointers
    // are borrowed and end when on_destroy erases the record.
    std::vector<Window*> find(std::string_view label) const {
        std::vector<Window*> out;
        for (const auto& w : windows)
            if (w->label == label) out.push_back(w.get());
        return out;
    }
};

// The methods that queue work rely on weak_from_this, which needs a shell owned by a shared_ptr.
std::shared_ptr<GtkShell> GtkShell::create(Options options) {
    return std::shared_ptr<GtkShell>(new GtkShell(std::move(options)));
}

GtkShell::GtkShell(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->shell = this;
    impl_->options = std::move(options);
}

GtkShell::~GtkShell() {
    // The program never gets here (it ends with _exit); a test that runs shells one after
    // the other does, and GTK must not call into records that are gone.
    impl_->hotkeys.reset();
    // With the list emptied first, find returns nothing during the teardown. Disconnecting by data
    // also removes on_destroy, so gtk_widget_destroy neither erases records nor sends a Destroyed
    // event here.
    auto windows = std::move(impl_->windows);
    for (auto& w : windows) note_window_gone(w->label);
    for (auto& w : windows) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w.get());
        g_signal_handlers_disconnect_by_data(w->view, w.get());
        g_signal_handlers_disconnect_by_data(w->window, w.get());
        gtk_widget_destroy(w->window);
    }
    if (impl_->context) g_object_unref(impl_->context);
    if (impl_->remote_context) g_object_unref(impl_->remote_context);
}

// Blocks until exit and returns its code. The first windows are made directly, before gtk_main, so
// tasks posted meanwhile wait until those windows exist. Clearing the loop's id at the end makes
// later questions fail at once.
Result<int> GtkShell::run(std::vector<WindowSpec> windows, std::function<void()> setup) {
    if (impl_->running) return make_error("the shell is already running");
    if (Status s = impl_->init_toolkit(); !s) return Error{s.error()};
    impl_->running = true;
    impl_->loop_thread = std::this_thread::get_id();
    for (const WindowSpec& ws : windows)
        if (Status s = create_window(ws); !s) return Error{"window " + ws.label + ": " + s.error()};
    // The hook runs once the loop runs, with the windows already there.
    if (setup) post(std::move(setup));
    gtk_main();
    impl_->running = false;
    impl_->loop_thread = std::thread::id{};
    return impl_->exit_code.load();
}

void GtkShell::exit(int code) {
    if (impl_->exit_requested.exchange(true)) return;
    impl_->exit_code.store(code);
    // Queued rather than called: gtk_main_quit has to run on the loop thread and inside gtk_main,
    // while exit may come from elsewhere or before the loop starts. After exit(3) and then
    // exit(0), run returns 3.
    post([] { gtk_main_quit(); });
}

// The default priority, higher than GLib's usual idle priority, keeps tasks from waiting behind
// redraws; tasks of equal priority run in the order posted.
void GtkShell::post(std::function<void()> task) {
    // g_idle_add_full is safe from any thread and never runs the task inside this call.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), drop_task);
}

Status GtkShell::create_window(const WindowSpec& ws) { return impl_->create(ws); }

Status GtkShell::open_window(const WindowSpec& ws) {
    // On the loop thread the window is made at once: waiting would block the very loop that has to
    // run the task. From other threads the wait has no time limit.
    if (impl_->loop_thread.load() == std::this_thread::get_id()) return create_window(ws);
    auto done = std::make_shared<std::promise<Status>>();
    std::future<Status> answer = done->get_future();
    std::weak_ptr<Shell> weak = weak_from_this();
    // The task holds its own copy of ws and only a weak reference, so a queued request does not
    // keep the shell alive.
    post([weak, ws, done] {
        auto self = weak.lock();
        done->set_value(self ? static_cast<GtkShell&>(*self).create_window(ws) : make_error("the shell is gone"));
    });
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return make_error("the shell stopped before the window was made");  // the task was dropped unrun
    }
}

namespace {

// Runs fn(impl, label) on the loop thread and waits for its answer. A loop that is
// busy for a whole second answers "cannot tell"; the caller asks again later.
template <class Out, class Fn>
Out ask_loop(GtkShell& shell, GtkShell::Impl& impl, std::string label, Fn fn) {
    if (impl.loop_thread.load() == std::this_thread::get_id()) return fn(impl, label);
    if (impl.loop_thread.load() == std::thread::id{}) return make_error("the shell is not running");
    using Answer = std::invoke_result_t<Fn&, GtkShell::Impl&, const std::string&>;
    // The promise is shared and label and fn are copied because the task can outlast this call:
    // after a timeout it may still run, and then it answers into a promise that nobody reads.
    auto done = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = done->get_future();
    std::weak_ptr<Shell> weak = shell.weak_from_this();
    // impl lives as long as its shell: holding the shell is holding impl.
    shell.post([weak, impl = &impl, label, done, fn] {
        if (auto self = weak.lock()) done->set_value(fn(*impl, label));
    });
    if (answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
        return make_error("the window loop did not answer");
    try {
        // Out may be wider than the function's own answer: window_show_state's reader gives a
        // plain WindowShowState, which becomes a Result here.
        return answer.get();
    } catch (const std::future_error&) {
        return make_error("the shell stopped before it answered");
    }
}

}  // namespace

// Queued even on the loop thread, so a command takes effect after this returns, in the order
// given. The caller is not told whether the label had a window.
void GtkShell::window_command(std::string label, WindowCommand command) {
    std::weak_ptr<Shell> weak = weak_from_this();
    post([weak, label = std::move(label), command] {
        if (auto self = weak.lock()) static_cast<GtkShell&>(*self).impl_->apply(label, command);
    });
}

// Merges the windows of a label: a flag is true when at least one of them has it. An unknown label
// is no error; it leaves exists false.
Result<WindowShowState> GtkShell::window_show_state(std::string_view label) {
    auto read = [](const Impl& impl, const std::string& l) {
        WindowShowState st;
        for (auto* w : impl.find(l)) {
            st.exists = true;
            GtkWidget* widget = w->window;
            st.visible = st.visible || gtk_widget_get_visible(widget);
            if (GdkWindow* g = gtk_widget_get_window(widget)) {
                const GdkWindowState state = gdk_window_get_state(g);
                st.minimized = st.minimized || (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
                st.full_screen = st.full_screen || (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            }
        }
        return st;
    };
    return ask_loop<Result<WindowShowState>>(*this, *impl_, std::string(label), read);
}

namespace {

std::string take_error(GError* err, const char* otherwise) {
    std::string text = err && err->message ? err->message : otherwise;
    if (err) g_error_free(err);
    return text;
}

// WebKit's answer to a snapshot request; `data` is the caller's PagePictureDone.
void on_page_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the closure that capture_page_picture gave up, so it is freed on every way out.
    std::unique_ptr<PagePictureDone> done(static_cast<PagePictureDone*>(data));
    GError* err = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &err);
    Result<std::string> answer = make_error("");
    if (!surface) {
        answer = make_error(take_error(err, "the page gave no picture"));
    } else {
        std::string png;
        // Cairo hands out the PNG in pieces and the callback appends them; the text is a whole
        // picture only when the status is success.
        const cairo_status_t written = cairo_surface_write_to_png_stream(
            surface,
            [](void* out, const unsigned char* bytes, unsigned int n) {
                static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(bytes), n);
                return CAIRO_STATUS_SUCCESS;
            },
            &png);
        cairo_surface_destroy(surface);
        if (written == CAIRO_STATUS_SUCCESS) answer = std::move(png);
        else answer = make_error(std::string("the page's picture: ") + cairo_status_to_string(written));
    }
    try {
        (*done)(std::move(answer));
    } catch (const std::exception& e) {
        diag_line("shell", std::string("page picture: ") + e.what());
    }
}

}  // namespace

// Checks the label twice: here, to refuse at once, and again in the task, because the window may
// close in between. When this returns an error, done is not called; a window gone by the second
// check is reported through done.
Status GtkShell::capture_page_picture(std::string_view label, PagePictureDone done) {
    const std::string l(label);
    if (impl_->loop_thread.load() == std::thread::id{}) return make_error("the shell is not running");
    if (!window_listed(l)) return make_error("no window " + l);
    std::weak_ptr<Shell> weak = weak_from_this();
    post([weak, l, done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        auto found = static_cast<GtkShell&>(*self).impl_->find(l);
        if (found.empty()) return done(make_error("no window " + l));
        // Only starts the snapshot, of the part of the page in view and of the first window with
        // that label. The new closure belongs to on_page_snapshot from here on.
        webkit_web_view_get_snapshot(found.front()->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                     nullptr, on_page_snapshot, new PagePictureDone(std::move(done)));
    });
    return {};
}

// Success means that the request was made; the window manager acts on it later, and
// window_show_state reads the state then reached.
Status GtkShell::set_full_screen(std::string_view label, bool on) {
    auto act = [on](Impl& impl, const std::string& l) -> Status {
        auto found = impl.find(l);
        if (found.empty()) return make_error("no window " + l);
        // The window manager does the placing; without one GDK covers the monitor itself.
        for (auto* w : found) {
            if (on) gtk_window_fullscreen(GTK_WINDOW(w->window));
            else gtk_window_unfullscreen(GTK_WINDOW(w->window));
        }
        return {};
    };
    return ask_loop<Status>(*this, *impl_, std::string(label), act);
}

std::optional<bool> GtkShell::content_protection(std::string_view label) const {
    for (auto* w : impl_->find(label)) return w->content_protection;
    return std::nullopt;
}

// Reads the unlocked window list directly, so it belongs on the loop thread, as do
// content_protection, set_title, has_focus and deliver_to_windows.
bool GtkShell::has_window(std::string_view label) const { return !impl_->find(label).empty(); }

Status GtkShell::set_title(std::string_view label, std::string_view title) {
    auto found = impl_->find(label);
    if (found.empty()) return make_error("no window " + std::string(label));
    std::string t(title);
    for (auto* w : found) gtk_window_set_title(GTK_WINDOW(w->window), t.c_str());
    return {};
}

namespace {

// The window manager's active window (_NET_ACTIVE_WINDOW); 0 when none is named.
unsigned long wm_active_window() {
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return 0;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long active = 0;
    // An X error would otherwise reach GDK's handler, which ends the program; inside the trap it
    // is dropped and the answer stays 0.
    gdk_x11_display_error_trap_push(display);
    // Asks for one item. For format 32 Xlib returns an array of unsigned long, 8 bytes each on
    // 64-bit Linux, so the value is read as that type and not as a 32-bit one.
    if (XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), gdk_x11_get_default_root_xwindow(),
                           gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"), 0, 1, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        data != nullptr && format == 32 && n == 1)
        active = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    gdk_x11_display_error_trap_pop_ignored(display);
    return active;
}

}  // namespace

bool GtkShell::has_focus(std::string_view label) const {
    // While a key grab is active (a shortcut being pressed) GTK counts its window as
    // unfocused; the window manager's active window says what the user sees in front.
    const unsigned long active = wm_active_window();
    // GTK's own answer comes first, the X window id second. An active id of 0 means unknown and
    // must match nothing; a window not yet realized has no id to compare.
    for (auto* w : impl_->find(label)) {
        if (gtk_window_is_active(GTK_WINDOW(w->window))) return true;
        GdkWindow* own = gtk_widget_get_window(w->window);
        if (active != 0 && own != nullptr && GDK_IS_X11_WINDOW(own) && gdk_x11_window_get_xid(own) == active)
            return true;
    }
    return false;
}

Status GtkShell::register_shortcut(std::string_view keys) {
    if (!impl_->hotkeys) return make_error("the shell is not running");
    return impl_->hotkeys->bind(keys);
}

void GtkShell::unregister_all_shortcuts() {
    if (impl_->hotkeys) impl_->hotkeys->unbind_all();
}

// Runs one script in each of the program's pages that the event is meant for: name "tick" with
// payload 5 gives a call with "tick" and 5. The test before the call drops the event in a page
// that has no receiver yet. The script's result is not awaited.
void GtkShell::deliver_to_windows(const PageEvent& e) {
    // The payload is JSON text, which is a valid script expression as it stands.
    std::string script = "window.__quorin_deliver&&window.__quorin_deliver(" + json_string(e.name) + "," +
                         e.payload_json + ")";
    for (const auto& w : impl_->windows) {
        if (w->remote || !e.target.matches(w->label)) continue;
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace quorin
