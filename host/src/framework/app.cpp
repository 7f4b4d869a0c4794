#include "framework/app.h"

#include "framework/assets.h"
#include "framework/events.h"
#include "framework/gtk_ptr.h"
#include "framework/invoke.h"
#include "framework/scheme.h"
#include "framework/scripts.h"
#include "base/paths.h"
#include "base/runtime.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ovz::fw {
namespace {

constexpr const char* app_origin = "ovz://localhost/";

struct WindowRecord {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    NativeWindow xid = 0;
    std::function<void(WindowEvent)> handler;
    std::string url;
    // Full-screen state as last asked for or confirmed by the window manager. Reading it from the
    // window alone would lag behind a request (the manager applies it later) and would never
    // change at all on a display without a window manager.
    bool fullscreen = false;
    std::vector<std::function<void()>> on_first_load;
    bool loaded_once = false;
    bool closing_ends_app = false;
    int last_x = INT_MIN, last_y = INT_MIN, last_w = -1, last_h = -1;
};

// UI-thread state. Only touched on the UI thread.
struct UiState {
    std::map<std::string, WindowRecord*> by_label;
    std::map<NativeWindow, GtkWidget*> by_xid;
    WebKitWebContext* context = nullptr;
    NativeWindow video_host = 0;
    PointerHandler video_host_input;
    int exit_code = 0;
};

UiState& ui()
{
    static auto* s = new UiState;
    return *s;
}

std::thread::id ui_thread_id;
std::atomic<bool> loop_running { false };

struct SchemeEntry {
    std::string name;
    SchemeHandler handler;
    bool cors;
};

std::vector<SchemeEntry>& scheme_registry()
{
    static auto* r = new std::vector<SchemeEntry>;
    return *r;
}

Dispatcher& dispatcher()
{
    static auto* d = new Dispatcher;
    return *d;
}

// ---- scheme plumbing -------------------------------------------------------------------------

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response)
{
    auto* holder = new std::shared_ptr<std::string>(response.body ? response.body : std::make_shared<std::string>());
    GBytesPtr bytes(g_bytes_new_with_free_func((*holder)->data(), (*holder)->size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<std::string>*>(p); }, holder));
    gsize size = g_bytes_get_size(bytes.get());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> res(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(res.get(), static_cast<guint>(response.status),
        response.reason.empty() ? nullptr : response.reason.c_str());
    if (!response.content_type.empty()) webkit_uri_scheme_response_set_content_type(res.get(), response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (!response.content_type.empty()) soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(res.get(), headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, res.get());
}

std::string read_request_body(WebKitURISchemeRequest* request)
{
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    GObjectPtr<GInputStream> owned(stream);
    char buffer[65536];
    for (;;) {
        gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        body.append(buffer, static_cast<size_t>(n));
    }
    return body;
}

void on_custom_scheme(WebKitURISchemeRequest* request, gpointer data)
{
    auto* entry = static_cast<SchemeEntry*>(data);
    SchemeRequest req;
    req.uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method ? method : "GET";
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(h, [](const char* name, const char* value, gpointer out) {
            static_cast<HeaderList*>(out)->emplace_back(name, value);
        }, &req.headers);
    }
    req.body = read_request_body(request);
    g_object_ref(request);
    auto responded = std::make_shared<std::atomic<bool>>(false);
    entry->handler(std::move(req), [request, responded](SchemeResponse response) {
        if (responded->exchange(true)) return;
        ui_post([request, response = std::move(response)]() mutable {
            finish_scheme_request(request, std::move(response));
            g_object_unref(request);
        });
    });
}

// The application's own pages: embedded assets under ovz://localhost/.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer)
{
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
    if (path.empty() || path == "/") path = "/index.html";
    SchemeResponse res;
    res.headers = { { "Content-Security-Policy", content_security_policy } };
    if (auto asset = assets::load(path)) {
        res.status = 200;
        res.content_type = asset->content_type;
        res.body = std::make_shared<std::string>(std::move(asset->body));
    } else {
        res.status = 404;
        res.content_type = "text/plain";
        res.body = std::make_shared<std::string>("not found");
    }
    finish_scheme_request(request, std::move(res));
}

WebKitWebContext* web_context()
{
    UiState& s = ui();
    if (s.context) return s.context;
    std::string data = paths::data_dir().string();
    std::string cache = (paths::data_dir() / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
        "base-cache-directory", cache.c_str(), nullptr);
    s.context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(s.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.context);
    webkit_web_context_register_uri_scheme(s.context, "ovz", on_app_scheme, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ovz");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ovz");
    for (auto& entry : scheme_registry()) {
        webkit_web_context_register_uri_scheme(s.context, entry.name.c_str(), on_custom_scheme, &entry, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, entry.name.c_str());
        if (entry.cors) webkit_security_manager_register_uri_scheme_as_cors_enabled(security, entry.name.c_str());
    }
    return s.context;
}

// ---- invoke channel --------------------------------------------------------------------------

bool is_app_page(WebKitWebView* view)
{
    const char* uri = webkit_web_view_get_uri(view);
    return uri && g_str_has_prefix(uri, app_origin);
}

void deliver_to_all(const std::string& name, const nlohmann::json& payload)
{
    std::string script = "window.__OVZ__&&window.__OVZ__.__deliver(" + json(name).dump() + ","
        + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
    for (auto& [label, rec] : ui().by_label) {
        if (!rec->view || !is_app_page(rec->view)) continue;
        webkit_web_view_evaluate_javascript(rec->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
            nullptr, nullptr, nullptr, nullptr);
    }
}

void reply_envelope(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text)
{
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* rec = static_cast<WindowRecord*>(data);
    JSCContext* context = jsc_value_get_context(value);
    // Only the application's own pages speak to the host; anything else gets a refusal.
    if (!rec->view || !is_app_page(rec->view) || !jsc_value_is_string(value)) {
        reply_envelope(reply, context, R"({"err":"refused"})");
        return TRUE;
    }
    GCharPtr text(jsc_value_to_string(value));
    json message = json::parse(text.get(), nullptr, false);
    if (!message.is_object() || !message.contains("t") || !message["t"].is_string()) {
        reply_envelope(reply, context, R"({"err":"malformed message"})");
        return TRUE;
    }
    std::string kind = message["t"].get<std::string>();
    if (kind == "emit") {
        if (!message.contains("name") || !message["name"].is_string()) {
            reply_envelope(reply, context, R"({"err":"malformed message"})");
            return TRUE;
        }
        json payload = message.contains("payload") ? message["payload"] : json(nullptr);
        deliver_to_all(message["name"].get<std::string>(), payload);
        reply_envelope(reply, context, R"({"ok":null})");
        return TRUE;
    }
    if (kind != "invoke" || !message.contains("cmd") || !message["cmd"].is_string()) {
        reply_envelope(reply, context, R"({"err":"malformed message"})");
        return TRUE;
    }
    Call call;
    call.command = message["cmd"].get<std::string>();
    call.args = message.contains("args") && message["args"].is_object() ? message["args"] : json::object();
    call.label = rec->label;
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Reply respond = [reply, context, answered](CommandResult result) {
        if (answered->exchange(true)) return;
        json envelope = json::object();
        if (result) envelope["ok"] = *result;
        else envelope["err"] = result.error().text ? json(*result.error().text) : json(nullptr);
        std::string out = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
        ui_post([reply, context, out = std::move(out)] {
            reply_envelope(reply, context, out);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    };
    rt::spawn([call = std::move(call), respond]() mutable {
        Dispatcher& d = dispatcher();
        if (!d) {
            respond(error_text(unknown_command_error(call.command)));
            return;
        }
        d(std::move(call), respond);
    });
    return TRUE;
}

// Keeps every web view on the application's own origin: links and scripts cannot navigate a
// window (and with it the host bridge) to another site.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        if (!uri || !g_str_has_prefix(uri, app_origin)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void add_user_script(WebKitUserContentManager* ucm, const std::string& source)
{
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
}

// The window's own init script, then any diagnostic scripts, all after the page API.
void add_page_scripts(WebKitUserContentManager* ucm, const std::string& init_script)
{
    if (!init_script.empty()) add_user_script(ucm, init_script);
    for (const std::string& extra : extra_init_scripts()) add_user_script(ucm, extra);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* rec = static_cast<WindowRecord*>(data);
    if (event != WEBKIT_LOAD_FINISHED || rec->loaded_once) return;
    rec->loaded_once = true;
    auto pending = std::move(rec->on_first_load);
    for (auto& fn : pending) fn();
}

// ---- window events ---------------------------------------------------------------------------

void fire(WindowRecord* rec, WindowEvent event)
{
    if (rec->handler) rec->handler(event);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data)
{
    auto* rec = static_cast<WindowRecord*>(data);
    bool moved = event->x != rec->last_x || event->y != rec->last_y;
    bool resized = event->width != rec->last_w || event->height != rec->last_h;
    rec->last_x = event->x;
    rec->last_y = event->y;
    rec->last_w = event->width;
    rec->last_h = event->height;
    // Let GTK lay out the web view first so the handler reads the new client area.
    ui_post([label = rec->label, moved, resized] {
        auto it = ui().by_label.find(label);
        if (it == ui().by_label.end()) return;
        if (resized) fire(it->second, WindowEvent::Resized);
        else if (moved) fire(it->second, WindowEvent::Moved);
    });
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto* rec = static_cast<WindowRecord*>(data);
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
        rec->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

void on_scale_changed(GObject*, GParamSpec*, gpointer data) { fire(static_cast<WindowRecord*>(data), WindowEvent::ScaleFactorChanged); }

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data)
{
    fire(static_cast<WindowRecord*>(data), WindowEvent::FocusLost);
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
{
    fire(static_cast<WindowRecord*>(data), WindowEvent::FocusGained);
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    fire(static_cast<WindowRecord*>(data), WindowEvent::CloseRequested);
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data)
{
    auto* rec = static_cast<WindowRecord*>(data);
    fire(rec, WindowEvent::Destroyed);
    bool ends_app = rec->closing_ends_app;
    ui().by_xid.erase(rec->xid);
    ui().by_label.erase(rec->label);
    rec->view = nullptr;
    rec->window = nullptr;
    if (ends_app && loop_running.load()) gtk_main_quit();
}

// ---- video host input ------------------------------------------------------------------------

void send_host_input(PointerInput input)
{
    if (ui().video_host_input) ui().video_host_input(input);
}

gboolean on_host_press(GtkWidget*, GdkEventButton* event, gpointer)
{
    int button = static_cast<int>(event->button);
    if (event->type == GDK_2BUTTON_PRESS) send_host_input({ PointerInput::Kind::DoublePress, button, 0, 0 });
    else if (event->type == GDK_BUTTON_PRESS) send_host_input({ PointerInput::Kind::Press, button, 0, 0 });
    return TRUE;
}

gboolean on_host_release(GtkWidget*, GdkEventButton* event, gpointer)
{
    send_host_input({ PointerInput::Kind::Release, static_cast<int>(event->button), 0, 0 });
    return TRUE;
}

gboolean on_host_motion(GtkWidget*, GdkEventMotion* event, gpointer)
{
    send_host_input({ PointerInput::Kind::Motion, 0, static_cast<int>(event->x), static_cast<int>(event->y) });
    return FALSE;
}

gboolean on_host_draw(GtkWidget*, cairo_t* cr, gpointer)
{
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

WindowRecord* find_label(const std::string& label)
{
    auto it = ui().by_label.find(label);
    return it == ui().by_label.end() ? nullptr : it->second;
}

// mpv creates its own window inside the video host while the host is still hidden and maps it
// only when it sees the parent mapped; a parent shown after that point leaves mpv's window
// unmapped and the picture black. Mapping the host's children with it closes that gap (it does
// nothing when they are mapped already).
void map_embedded_children(GtkWidget* w)
{
    GdkWindow* gdk = gtk_widget_get_window(w);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    if (gdk_x11_window_get_xid(gdk) != ui().video_host) return;
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    XMapSubwindows(display, gdk_x11_window_get_xid(gdk));
    XFlush(display);
}

GtkWidget* find_xid(NativeWindow xid)
{
    auto it = ui().by_xid.find(xid);
    return it == ui().by_xid.end() ? nullptr : it->second;
}

NativeWindow xid_of(GtkWidget* window)
{
    gtk_widget_realize(window);
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return 0;
    return static_cast<NativeWindow>(gdk_x11_window_get_xid(gdk));
}

} // namespace

// ---- public API ------------------------------------------------------------------------------

void set_dispatcher(Dispatcher d) { dispatcher() = std::move(d); }

void register_scheme(const std::string& name, SchemeHandler handler, bool cors_enabled)
{
    scheme_registry().push_back({ name, std::move(handler), cors_enabled });
}

bool on_ui_thread() { return std::this_thread::get_id() == ui_thread_id; }

void ui_post(std::function<void()> fn)
{
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
    }, boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void ui_sync(const std::function<void()>& fn)
{
    if (on_ui_thread() || !loop_running.load()) {
        if (on_ui_thread()) fn();
        return;
    }
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto wait = std::make_shared<Wait>();
    ui_post([wait, &fn] {
        fn();
        std::lock_guard lock(wait->mutex);
        wait->done = true;
        wait->cv.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    // The loop may be ending while we wait; never hang a worker for ever on a closing window.
    while (!wait->done) {
        if (wait->cv.wait_for(lock, std::chrono::milliseconds(200)) == std::cv_status::timeout && !loop_running.load()) {
            // `fn` may still be queued; it refers to the caller's frame, so wait for it to be
            // dropped by the dead loop rather than run later: the loop is gone, nothing runs.
            return;
        }
    }
}

Result<NativeWindow> create_webview_window(const WindowOptions& o)
{
    WebKitWebContext* context = web_context();
    auto* rec = new WindowRecord;
    rec->label = o.label;
    rec->closing_ends_app = o.closing_ends_app;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return fail("gtk_window_new failed");
    rec->window = window;
    gtk_window_set_title(GTK_WINDOW(window), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), o.width, o.height);
    gtk_window_set_resizable(GTK_WINDOW(window), o.resizable);
    if (!o.resizable) gtk_widget_set_size_request(window, o.width, o.height);
    if (o.min_width > 0 || o.min_height > 0) {
        GdkGeometry hints {};
        hints.min_width = o.min_width;
        hints.min_height = o.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(window), o.decorations);
    if (!o.focused) {
        gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
        gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    }
    if (o.owner_label) {
        if (WindowRecord* owner = find_label(*o.owner_label)) {
            gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner->window));
            gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
            gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
            gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
        }
    }
    if (o.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
        gtk_widget_set_app_paintable(window, TRUE);
    }
    if (o.x && o.y) gtk_window_move(GTK_WINDOW(window), *o.x, *o.y);
    else gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    add_user_script(ucm, page_api_script());
    if (!o.defer_load) add_page_scripts(ucm, o.init_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ovz", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::ovz", G_CALLBACK(on_script_message), rec);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    rec->view = view;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("OVZ_DEVTOOLS") != nullptr);
    // Diagnostics: the page's console on standard output when asked for.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("OVZ_PAGE_CONSOLE") != nullptr);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (o.transparent) {
        GdkRGBA clear { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(view, &clear);
    } else {
        GdkRGBA dark { 0x0b / 255.0, 0x0f / 255.0, 0x12 / 255.0, 1 };
        webkit_web_view_set_background_color(view, &dark);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), rec);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), rec);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), rec);
    g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_changed), rec);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), rec);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), rec);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), rec);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), rec);

    if (o.maximized) gtk_window_maximize(GTK_WINDOW(window));
    if (o.fullscreen) {
        gtk_window_fullscreen(GTK_WINDOW(window));
        rec->fullscreen = true;
    }
    rec->xid = xid_of(window);
    if (!rec->xid) {
        gtk_widget_destroy(window);
        return fail("fereastra nu are un identificator X11 (este necesar X11)");
    }
    ui().by_label[o.label] = rec;
    ui().by_xid[rec->xid] = window;
    rec->url = std::string(app_origin) + o.url;
    if (!o.defer_load) webkit_web_view_load_uri(view, rec->url.c_str());
    if (o.visible) gtk_widget_show(window);
    return rec->xid;
}

Result<NativeWindow> create_video_host_window(NativeWindow owner, PointerHandler on_input)
{
    GtkWidget* owner_widget = find_xid(owner);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    if (!window) return fail("gtk_window_new failed");
    gtk_window_set_title(GTK_WINDOW(window), "");
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    if (owner_widget) gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner_widget));
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_resize(GTK_WINDOW(window), 320, 180);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(window, "button-press-event", G_CALLBACK(on_host_press), nullptr);
    g_signal_connect(window, "button-release-event", G_CALLBACK(on_host_release), nullptr);
    g_signal_connect(window, "motion-notify-event", G_CALLBACK(on_host_motion), nullptr);
    g_signal_connect(window, "draw", G_CALLBACK(on_host_draw), nullptr);
    NativeWindow xid = xid_of(window);
    if (!xid) {
        gtk_widget_destroy(window);
        return fail("fereastra gazdă video nu are identificator X11");
    }
    ui().by_xid[xid] = window;
    ui().video_host = xid;
    ui().video_host_input = std::move(on_input);
    return xid;
}

void load_page(const std::string& label, const std::string& init_script)
{
    WindowRecord* rec = find_label(label);
    if (!rec || !rec->view) return;
    add_page_scripts(webkit_web_view_get_user_content_manager(rec->view), init_script);
    webkit_web_view_load_uri(rec->view, rec->url.c_str());
}

void after_first_load(const std::string& label, std::function<void()> fn)
{
    WindowRecord* rec = find_label(label);
    if (!rec) return;
    if (rec->loaded_once) fn();
    else rec->on_first_load.push_back(std::move(fn));
}

void set_window_event_handler(const std::string& label, std::function<void(WindowEvent)> handler)
{
    if (WindowRecord* rec = find_label(label)) rec->handler = std::move(handler);
}

bool window_exists(const std::string& label)
{
    bool found = false;
    ui_sync([&] { found = find_label(label) != nullptr; });
    return found;
}

std::optional<NativeWindow> native_handle(const std::string& label)
{
    std::optional<NativeWindow> out;
    ui_sync([&] {
        if (WindowRecord* rec = find_label(label)) out = rec->xid;
    });
    return out;
}

bool set_fullscreen(const std::string& label, bool on)
{
    bool ok = false;
    ui_sync([&] {
        WindowRecord* rec = find_label(label);
        if (!rec) return;
        if (on) gtk_window_fullscreen(GTK_WINDOW(rec->window));
        else gtk_window_unfullscreen(GTK_WINDOW(rec->window));
        rec->fullscreen = on;
        ok = true;
    });
    return ok;
}

std::optional<bool> is_fullscreen(const std::string& label)
{
    std::optional<bool> out;
    ui_sync([&] {
        if (WindowRecord* rec = find_label(label)) out = rec->fullscreen;
    });
    return out;
}

std::optional<bool> is_maximized(const std::string& label)
{
    std::optional<bool> out;
    ui_sync([&] {
        if (WindowRecord* rec = find_label(label)) out = gtk_window_is_maximized(GTK_WINDOW(rec->window)) != FALSE;
    });
    return out;
}

bool present(const std::string& label)
{
    bool ok = false;
    ui_sync([&] {
        if (WindowRecord* rec = find_label(label)) {
            gtk_window_present(GTK_WINDOW(rec->window));
            if (rec->view) gtk_widget_grab_focus(GTK_WIDGET(rec->view));
            ok = true;
        }
    });
    return ok;
}

std::optional<double> scale_factor(const std::string& label)
{
    std::optional<double> out;
    ui_sync([&] {
        if (WindowRecord* rec = find_label(label)) out = gtk_widget_get_scale_factor(rec->window);
    });
    return out;
}

std::optional<Rect> inner_size(const std::string& label)
{
    std::optional<Rect> out;
    ui_sync([&] {
        WindowRecord* rec = find_label(label);
        if (!rec || !gtk_widget_get_realized(rec->window)) return;
        int scale = gtk_widget_get_scale_factor(rec->window);
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(rec->window), &w, &h);
        out = Rect { 0, 0, w * scale, h * scale };
    });
    return out;
}

std::optional<Rect> logical_geometry(const std::string& label)
{
    std::optional<Rect> out;
    ui_sync([&] {
        WindowRecord* rec = find_label(label);
        if (!rec) return;
        int x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(GTK_WINDOW(rec->window), &x, &y);
        gtk_window_get_size(GTK_WINDOW(rec->window), &w, &h);
        out = Rect { x, y, w, h };
    });
    return out;
}

bool set_zoom(const std::string& label, double zoom)
{
    bool ok = false;
    ui_sync([&] {
        WindowRecord* rec = find_label(label);
        if (!rec || !rec->view) return;
        webkit_web_view_set_zoom_level(rec->view, zoom);
        ok = true;
    });
    return ok;
}

std::optional<Rect> client_rect(NativeWindow window)
{
    std::optional<Rect> out;
    ui_sync([&] {
        GtkWidget* w = find_xid(window);
        if (!w) return;
        GdkWindow* gdk = gtk_widget_get_window(w);
        if (!gdk) return;
        int ox = 0, oy = 0;
        gdk_window_get_origin(gdk, &ox, &oy);
        int scale = gtk_widget_get_scale_factor(w);
        int width = gtk_widget_get_allocated_width(w);
        int height = gtk_widget_get_allocated_height(w);
        GtkWidget* child = GTK_IS_BIN(w) ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
        if (child) {
            int dx = 0, dy = 0;
            gtk_widget_translate_coordinates(child, w, 0, 0, &dx, &dy);
            ox += dx;
            oy += dy;
            width = gtk_widget_get_allocated_width(child);
            height = gtk_widget_get_allocated_height(child);
        }
        out = Rect { ox * scale, oy * scale, width * scale, height * scale };
    });
    return out;
}

void move_resize_top(NativeWindow window, Rect rect, std::optional<bool> show)
{
    ui_sync([&] {
        GtkWidget* w = find_xid(window);
        if (!w) return;
        int scale = std::max(gtk_widget_get_scale_factor(w), 1);
        int x = rect.x / scale, y = rect.y / scale;
        int width = std::max(rect.width / scale, 1), height = std::max(rect.height / scale, 1);
        gtk_window_move(GTK_WINDOW(w), x, y);
        gtk_window_resize(GTK_WINDOW(w), width, height);
        if (GdkWindow* gdk = gtk_widget_get_window(w)) gdk_window_move_resize(gdk, x, y, width, height);
        if (show) {
            if (*show) {
                gtk_widget_show(w);
                map_embedded_children(w);
            } else {
                gtk_widget_hide(w);
            }
        }
        if (GdkWindow* gdk = gtk_widget_get_window(w); gdk && gtk_widget_get_visible(w)) gdk_window_raise(gdk);
    });
}

void show_without_activation(NativeWindow window, bool show)
{
    ui_sync([&] {
        GtkWidget* w = find_xid(window);
        if (!w) return;
        if (show) {
            gtk_widget_show(w);
            map_embedded_children(w);
            if (GdkWindow* gdk = gtk_widget_get_window(w)) gdk_window_raise(gdk);
        } else {
            gtk_widget_hide(w);
        }
    });
}

std::vector<Rect> monitors()
{
    std::vector<Rect> out;
    ui_sync([&] {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return;
        int n = gdk_display_get_n_monitors(display);
        for (int i = 0; i < n; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display, i);
            GdkRectangle g;
            gdk_monitor_get_geometry(m, &g);
            int s = gdk_monitor_get_scale_factor(m);
            out.push_back(Rect { g.x * s, g.y * s, g.width * s, g.height * s });
        }
    });
    return out;
}

double scale_at(int x, int y)
{
    double scale = 1;
    ui_sync([&] {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || gdk_display_get_n_monitors(display) == 0) return;
        scale = gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, 0));
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display, i);
            GdkRectangle g;
            gdk_monitor_get_geometry(m, &g);
            int s = gdk_monitor_get_scale_factor(m);
            if (x >= g.x * s && x < (g.x + g.width) * s && y >= g.y * s && y < (g.y + g.height) * s) {
                scale = s;
                return;
            }
        }
    });
    return scale;
}

bool request_exit(int code)
{
    if (!loop_running.load()) return false;
    ui_post([code] {
        ui().exit_code = code;
        if (loop_running.load()) gtk_main_quit();
    });
    return true;
}

int run_app(int argc, char** argv, AppCallbacks callbacks)
{
    ui_thread_id = std::this_thread::get_id();
    if (!gtk_init_check(&argc, &argv)) {
        return -1;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
        std::fputs("Orvenza Player needs an X11 display (set GDK_BACKEND=x11)\n", stderr);
        return -1;
    }
    set_emit_sink([](const std::string& name, const nlohmann::json& payload) {
        ui_post([name, payload] { deliver_to_all(name, payload); });
    });
    loop_running = true;
    if (callbacks.setup) {
        auto ok = callbacks.setup();
        if (!ok) {
            loop_running = false;
            return -1;
        }
    }
    gtk_main();
    loop_running = false;
    if (callbacks.exit_requested) callbacks.exit_requested();
    return ui().exit_code;
}

} // namespace ovz::fw
