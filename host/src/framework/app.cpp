// The application's main loop, the UI-thread hand-over, and window queries and placement by label
// or native handle.

#include "framework/app.h"

#include "base/host_log.h"
#include "framework/desktop.h"
#include "framework/events.h"
#include "framework/ui_state.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace ovz::fw {

std::thread::id ui_thread_id;
std::atomic<bool> loop_running { false };

UiState& ui()
{
    // Leaked on purpose: queued UI work and late signals may still reach it while static
    // destructors run at exit.
    static auto* s = new UiState;
    return *s;
}

WindowRecord* find_label(const std::string& label)
{
    auto it = ui().by_label.find(label);
    return it == ui().by_label.end() ? nullptr : it->second.get();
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
    // Children mapped before the host listened for them are followed from here.
    GdkDisplay* gdk_display = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(gdk_display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display, gdk_x11_window_get_xid(gdk), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) watch_embedded_motion(display, children[i]);
        if (children) XFree(children);
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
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
bool on_ui_thread() { return std::this_thread::get_id() == ui_thread_id; }

void ui_post(std::function<void()> fn)
{
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE; }, boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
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
            // Owned windows stay above their owner. A window manager keeps them there; without one
            // the raise above would bury the picture and the windows over it under the page. They
            // go back up in the order they were made (the video host first).
            for (const auto& [xid, w] : ui().by_xid) {
                if (w == rec->window || !gtk_widget_get_visible(w)) continue;
                if (gtk_window_get_transient_for(GTK_WINDOW(w)) != GTK_WINDOW(rec->window)) continue;
                if (GdkWindow* gdk = gtk_widget_get_window(w)) gdk_window_raise(gdk);
            }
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

bool move_resize_top(NativeWindow window, Rect rect, std::optional<bool> show)
{
    bool appeared = false;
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
                attach_pending_view(w);
                appeared = !gtk_widget_get_visible(w);
                gtk_widget_show(w);
                map_embedded_children(w);
            } else {
                gtk_widget_hide(w);
            }
        }
        if (GdkWindow* gdk = gtk_widget_get_window(w); gdk && gtk_widget_get_visible(w)) gdk_window_raise(gdk);
    });
    return appeared;
}

void show_without_activation(NativeWindow window, bool show)
{
    ui_sync([&] {
        GtkWidget* w = find_xid(window);
        if (!w) return;
        if (show) {
            attach_pending_view(w);
            gtk_widget_show(w);
            map_embedded_children(w);
            if (GdkWindow* gdk = gtk_widget_get_window(w)) gdk_window_raise(gdk);
        } else {
            gtk_widget_hide(w);
        }
    });
}

namespace {

// The child of the root window that holds `w`: the window manager's frame, or `w` itself.
Window top_level_of(Display* display, Window w)
{
    for (int depth = 0; depth < 16; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &n)) return w;
        if (children) XFree(children);
        if (parent == 0 || parent == root) return w;
        w = parent;
    }
    return w;
}

std::function<void()> restacked;

GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer)
{
    auto* ev = static_cast<XEvent*>(xevent);
    if (ev->type != PropertyNotify || !restacked) return GDK_FILTER_CONTINUE;
    static Atom stacking = XInternAtom(ev->xproperty.display, "_NET_CLIENT_LIST_STACKING", False);
    if (ev->xproperty.atom == stacking) restacked();
    return GDK_FILTER_CONTINUE;
}

} // namespace

void stack_above(NativeWindow owner, const std::vector<NativeWindow>& windows)
{
    ui_sync([&] {
        GtkWidget* o = find_xid(owner);
        GdkWindow* og = o ? gtk_widget_get_window(o) : nullptr;
        if (!og || !GDK_IS_X11_WINDOW(og)) return;
        Display* display = GDK_WINDOW_XDISPLAY(og);
        GdkDisplay* gdk_display = gdk_window_get_display(og);
        gdk_x11_display_error_trap_push(gdk_display);
        Window below = top_level_of(display, owner);
        for (NativeWindow w : windows) {
            GtkWidget* widget = find_xid(w);
            if (!widget || !gtk_widget_get_visible(widget)) continue;
            XWindowChanges changes {};
            changes.sibling = below;
            changes.stack_mode = Above;
            XConfigureWindow(display, w, CWSibling | CWStackMode, &changes);
            below = w;
        }
        XFlush(display);
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
    });
}

void follow_restacking(std::function<void()> on_restack)
{
    restacked = std::move(on_restack);
    GdkWindow* root = gdk_get_default_root_window();
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, on_root_event, nullptr);
}

void set_withdrawn(NativeWindow window, bool withdrawn)
{
    ui_sync([&] {
        GtkWidget* w = find_xid(window);
        if (!w || !gtk_widget_get_visible(w)) return;
        GdkWindow* gdk = gtk_widget_get_window(w);
        if (!gdk) return;
        if (withdrawn) {
            gdk_window_hide(gdk);
        } else {
            gdk_window_show_unraised(gdk);
            gdk_window_raise(gdk);
        }
    });
}

void raise_if_shown(NativeWindow window, bool over_new_window)
{
    ui_sync([&] {
        GtkWidget* w = find_xid(window);
        if (!w || !gtk_widget_get_visible(w)) return;
        // Only a compositor can stack by order of appearance; a bare X server honours the raise.
        GdkWindow* gdk = gtk_widget_get_window(w);
        if (!gdk) return;
        // Shown again where it is, as it is: GTK's own hide and show would place it anew.
        if (over_new_window && gdk_screen_is_composited(gtk_widget_get_screen(w))) {
            gdk_window_hide(gdk);
            gdk_window_show_unraised(gdk);
        }
        gdk_window_raise(gdk);
    });
}

void fit_to_painted(NativeWindow window, const std::vector<FractionRect>& boxes)
{
    ui_sync([&] {
        GtkWidget* w = find_xid(window);
        if (!w) return;
        if (gdk_screen_is_composited(gtk_widget_get_screen(w))) {
            gtk_widget_shape_combine_region(w, nullptr);
            return;
        }
        // The window's own size as last set, which may be ahead of GTK's allocation.
        GdkWindow* gdk = gtk_widget_get_window(w);
        double width = gdk ? gdk_window_get_width(gdk) : gtk_widget_get_allocated_width(w);
        double height = gdk ? gdk_window_get_height(gdk) : gtk_widget_get_allocated_height(w);
        cairo_region_t* region = cairo_region_create();
        for (const FractionRect& b : boxes) {
            if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height)) continue;
            double x0 = std::clamp(b.x, 0.0, 1.0) * width, y0 = std::clamp(b.y, 0.0, 1.0) * height;
            double x1 = std::clamp(b.x + b.width, 0.0, 1.0) * width, y1 = std::clamp(b.y + b.height, 0.0, 1.0) * height;
            cairo_rectangle_int_t r { int(std::floor(x0)), int(std::floor(y0)), 0, 0 };
            r.width = int(std::ceil(x1)) - r.x;
            r.height = int(std::ceil(y1)) - r.y;
            if (r.width > 0 && r.height > 0) cairo_region_union_rectangle(region, &r);
        }
        gtk_widget_shape_combine_region(w, region);
        cairo_region_destroy(region);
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

void show_fatal_message(const std::string& title, const std::string& text)
{
    WindowRecord* main = nullptr;
    for (auto& [label, rec] : ui().by_label)
        if (rec->closing_ends_app) main = rec.get();
    GtkWidget* dialog = gtk_message_dialog_new(main && main->window ? GTK_WINDOW(main->window) : nullptr,
        GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Orvenza Player");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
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

namespace {

std::function<void()> on_display_lost;

// Xlib calls this when the connection to the X server breaks (the server ended, the session
// closed) and ends the process when it returns. GDK's own handler ends it silently; this one says
// why, where a user and a report see it, and lets the program end its recordings and mpv first.
int display_lost(Display*)
{
    static constexpr char text[] = "Orvenza Player: the X display went away; the player ends\n";
    (void)!::write(STDERR_FILENO, text, sizeof text - 1);
    hostlog::write("[display] the connection to the X server is lost: ending");
    if (on_display_lost) on_display_lost();
    ::_exit(1);
}

} // namespace

int run_app(int argc, char** argv, AppCallbacks callbacks)
{
    ui_thread_id = std::this_thread::get_id();
    // mpv draws into a window of ours by its X id, which only X11 has: in a Wayland session the
    // player is an X11 client of the session's Xwayland, as if GDK_BACKEND=x11 had been set.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("Orvenza Player needs an X11 display: DISPLAY is not set or cannot be opened (in a Wayland session, Xwayland provides one)\n", stderr);
        return -1;
    }
    on_display_lost = callbacks.exit_requested;
    XSetIOErrorHandler(display_lost);
    // GDK names the window class after the program when it starts; the desktop entry's class wins.
    gdk_set_program_class(program_class);
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
        std::fputs("Orvenza Player needs an X11 display\n", stderr);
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
            // Without this the window just never appears: say why, where a user and a report see it.
            std::fprintf(stderr, "Orvenza Player could not start: %s\n", ok.error().c_str());
            hostlog::write("[start] setup failed: " + ok.error());
            return -1;
        }
    }
    gtk_main();
    loop_running = false;
    if (callbacks.exit_requested) callbacks.exit_requested();
    return ui().exit_code;
}
} // namespace ovz::fw
