// Labelled web view windows and the video host window: creation, their signals, and the events
// they hand to whoever registered for them.

#include "framework/scripts.h"
#include "framework/ui_state.h"
#include "base/host_log.h"

#include <memory>

#include <gdk/gdkx.h>

namespace ovz::fw {
namespace {

std::function<void()> web_process_loaded;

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
    UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(ucm, script.get());
}

// The window's own init script, then any diagnostic scripts, all after the page API.
void add_page_scripts(WebKitUserContentManager* ucm, const std::string& init_script)
{
    if (!init_script.empty()) add_user_script(ucm, init_script);
    for (const std::string& extra : extra_init_scripts()) add_user_script(ucm, extra);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    WindowRecord* rec = record_of(data);
    if (event == WEBKIT_LOAD_FINISHED && web_process_loaded) web_process_loaded();
    if (event != WEBKIT_LOAD_FINISHED || rec->loaded_once) return;
    rec->loaded_once = true;
    auto pending = std::move(rec->on_first_load);
    for (auto& fn : pending) fn();
}

constexpr const char* pending_view_key = "ovz-pending-view";

const char* termination_text(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "terminated by API";
    }
    return "unknown";
}

// Every view of the shared web process hears of its end; the views are reloaded together once the
// signals of this one end have all arrived, and the handler is told once.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer)
{
    for (auto& [label, rec] : ui().by_label)
        if (rec->view == view) rec->crashed = true;
    if (ui().crash_pending) return;
    ui().crash_pending = true;
    std::string why = termination_text(reason);
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE, [](gpointer p) -> gboolean {
            std::unique_ptr<std::string> why(static_cast<std::string*>(p));
            ui().crash_pending = false;
            std::vector<std::string> labels;
            for (auto& [label, rec] : ui().by_label)
                if (rec->crashed) labels.push_back(label);
            if (ui().web_process_handler) ui().web_process_handler(WebProcessEnd { *why, labels });
            return G_SOURCE_REMOVE;
        },
        new std::string(why), nullptr);
}

// A web view of a window still open, to share its web process; none before the first window.
WebKitWebView* any_live_view()
{
    for (const auto& [label, rec] : ui().by_label)
        if (rec->view) return rec->view;
    return nullptr;
}

// ---- window events ---------------------------------------------------------------------------

void fire(WindowRecord* rec, WindowEvent event)
{
    if (rec->handler) rec->handler(event);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data)
{
    WindowRecord* rec = record_of(data);
    bool moved = event->x != rec->last_x || event->y != rec->last_y;
    bool resized = event->width != rec->last_w || event->height != rec->last_h;
    rec->last_x = event->x;
    rec->last_y = event->y;
    rec->last_w = event->width;
    rec->last_h = event->height;
    // Let GTK lay out the web view first so the handler reads the new client area.
    ui_post([label = rec->label, moved, resized] {
        WindowRecord* current = find_label(label);
        if (!current) return;
        if (resized) fire(current, WindowEvent::Resized);
        else if (moved) fire(current, WindowEvent::Moved);
    });
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    WindowRecord* rec = record_of(data);
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
        rec->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

void on_scale_changed(GObject*, GParamSpec*, gpointer data) { fire(record_of(data), WindowEvent::ScaleFactorChanged); }

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data)
{
    fire(record_of(data), WindowEvent::FocusLost);
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
{
    fire(record_of(data), WindowEvent::FocusGained);
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    fire(record_of(data), WindowEvent::CloseRequested);
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data)
{
    WindowRecord* rec = record_of(data);
    fire(rec, WindowEvent::Destroyed);
    bool ends_app = rec->closing_ends_app;
    rec->view = nullptr;
    rec->window = nullptr;
    ui().by_xid.erase(rec->xid);
    // The record itself lives on while a signal connection still holds it.
    ui().by_label.erase(rec->label);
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

// mpv draws into a window of its own inside the video host, which covers it: pointer motion goes
// to that window, not to the host. Motion is not an exclusive event in X, so this process selects
// it on mpv's windows as well (on each one as it is mapped) and hands it on as the host's own.
bool inside_video_host(Display* display, Window window)
{
    for (int depth = 0; window && depth < 8; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &n)) return false;
        if (children) XFree(children);
        if (parent == ui().video_host) return true;
        if (parent == root) return false;
        window = parent;
    }
    return false;
}

GdkFilterReturn on_embedded_xevent(GdkXEvent* raw, GdkEvent*, gpointer)
{
    auto* xev = static_cast<XEvent*>(raw);
    if (!ui().video_host) return GDK_FILTER_CONTINUE;
    if (xev->type == MapNotify && xev->xmap.event == ui().video_host && xev->xmap.window != ui().video_host) {
        GdkDisplay* gdk_display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk_display);
        watch_embedded_motion(xev->xmap.display, xev->xmap.window);
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
    } else if (xev->type == MotionNotify && xev->xmotion.window != ui().video_host) {
        GdkDisplay* gdk_display = gdk_display_get_default();
        // Only windows of other clients: GDK knows all of its own.
        if (gdk_x11_window_lookup_for_display(gdk_display, xev->xmotion.window)) return GDK_FILTER_CONTINUE;
        gdk_x11_display_error_trap_push(gdk_display);
        bool ours = inside_video_host(xev->xmotion.display, xev->xmotion.window);
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
        if (!ours) return GDK_FILTER_CONTINUE;
        send_host_input({ PointerInput::Kind::Motion, 0, xev->xmotion.x_root, xev->xmotion.y_root });
        return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
}

gboolean on_host_draw(GtkWidget*, cairo_t* cr, gpointer)
{
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

} // namespace

void watch_embedded_motion(Display* display, unsigned long window)
{
    XSelectInput(display, window, PointerMotionMask);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) watch_embedded_motion(display, children[i]);
        if (children) XFree(children);
    }
}

void connect_record(gpointer instance, const char* signal, GCallback callback, const std::shared_ptr<WindowRecord>& record)
{
    g_signal_connect_data(
        instance, signal, callback, new std::shared_ptr<WindowRecord>(record),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WindowRecord>*>(data); }, GConnectFlags(0));
}

Result<NativeWindow> create_webview_window(const WindowOptions& o)
{
    WebKitWebContext* context = web_context();
    auto owner = std::make_shared<WindowRecord>();
    WindowRecord* rec = owner.get();
    rec->label = o.label;
    rec->closing_ends_app = o.closing_ends_app;

    // A window owned by another floats over the picture, which the video host shows in a window
    // the window manager does not manage: so is this one, or a window manager would keep it under
    // the picture (every manager stacks its own windows below unmanaged ones), and place and frame
    // it where it likes. The host stacks and places these windows itself.
    GtkWidget* window = gtk_window_new(o.owner_label ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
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
        if (WindowRecord* owner_rec = find_label(*o.owner_label)) {
            gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner_rec->window));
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

    GObjectPtr<WebKitUserContentManager> owned_ucm(webkit_user_content_manager_new());
    WebKitUserContentManager* ucm = owned_ucm.get();
    add_user_script(ucm, page_api_script());
    if (!o.defer_load) add_page_scripts(ucm, o.init_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ovz", nullptr);
    connect_record(ucm, "script-message-with-reply-received::ovz", G_CALLBACK(on_script_message), owner);

    // Every window shows a page of the same origin, so one web process serves them all: a view
    // built after the first is related to a living one and joins its process. Each keeps its own
    // content manager (its message handler tells the windows apart) and its own settings.
    WebKitWebView* related = any_live_view();
    auto* view = WEBKIT_WEB_VIEW(related
            ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm, nullptr)
            : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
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
    connect_record(view, "load-changed", G_CALLBACK(on_load_changed), owner);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    gtk_widget_show(GTK_WIDGET(view));
    // A web view realised in a window that is not on screen, while it shares its web process with
    // another view, makes WebKitGTK 2.50's DMA-BUF renderer crash that process at once on a
    // machine without a GPU (a NULL dereference in the web process as the hidden view's surface
    // is set up): the whole player went blank. A hidden window therefore gets its view when it is
    // first shown (attach_pending_view); the page loads into the unparented view meanwhile.
    if (o.visible || !related) {
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    } else {
        g_object_set_data_full(G_OBJECT(window), pending_view_key, g_object_ref_sink(view), g_object_unref);
    }

    connect_record(window, "configure-event", G_CALLBACK(on_configure), owner);
    connect_record(window, "window-state-event", G_CALLBACK(on_window_state), owner);
    connect_record(window, "notify::scale-factor", G_CALLBACK(on_scale_changed), owner);
    connect_record(window, "focus-out-event", G_CALLBACK(on_focus_out), owner);
    connect_record(window, "focus-in-event", G_CALLBACK(on_focus_in), owner);
    connect_record(window, "delete-event", G_CALLBACK(on_delete), owner);
    connect_record(window, "destroy", G_CALLBACK(on_destroy), owner);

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
    ui().by_label[o.label] = owner;
    ui().by_xid[rec->xid] = window;
    rec->url = std::string(app_origin) + o.url;
    if (!o.defer_load) {
        rec->load_requested = true;
        webkit_web_view_load_uri(view, rec->url.c_str());
    }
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
    // Told when mpv maps its window inside the host, to follow the pointer over it.
    if (GdkWindow* gdk = gtk_widget_get_window(window)) {
        gdk_window_set_events(gdk, static_cast<GdkEventMask>(gdk_window_get_events(gdk) | GDK_SUBSTRUCTURE_MASK));
        gdk_window_add_filter(nullptr, on_embedded_xevent, nullptr);
    }
    return xid;
}

void load_page(const std::string& label, const std::string& init_script)
{
    WindowRecord* rec = find_label(label);
    if (!rec || !rec->view) return;
    add_page_scripts(webkit_web_view_get_user_content_manager(rec->view), init_script);
    rec->load_requested = true;
    webkit_web_view_load_uri(rec->view, rec->url.c_str());
}

void attach_pending_view(GtkWidget* window)
{
    auto* view = static_cast<GtkWidget*>(g_object_steal_data(G_OBJECT(window), pending_view_key));
    if (!view) return;
    gtk_container_add(GTK_CONTAINER(window), view);
    g_object_unref(view);
}

void set_web_process_handler(std::function<void(const WebProcessEnd&)> handler)
{
    ui().web_process_handler = std::move(handler);
}

void set_page_loaded_handler(std::function<void()> handler) { web_process_loaded = std::move(handler); }

void reload_crashed_views()
{
    for (auto& [label, rec] : ui().by_label) {
        if (!rec->crashed || !rec->view) continue;
        rec->crashed = false;
        // A window whose page was never asked for stays as it is: it is loaded later as planned.
        if (!rec->load_requested) continue;
        hostlog::write("[web] pagina reîncărcată: " + label);
        webkit_web_view_load_uri(rec->view, rec->url.c_str());
    }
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

} // namespace ovz::fw
