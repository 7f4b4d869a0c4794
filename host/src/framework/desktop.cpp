// The player on the desktop session bus: one instance, the screensaver hold, MPRIS and
// notifications (see desktop.h).

#include "framework/desktop.h"

#include "base/host_log.h"
#include "framework/ui_state.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace ovz::fw {
namespace {

constexpr const char* app_icon_svg =
#include "app_icon.svg.inc"
    ;

constexpr const char* mpris_name = "org.mpris.MediaPlayer2.orvenza_player";
constexpr const char* mpris_path = "/org/mpris/MediaPlayer2";
constexpr const char* mpris_xml = R"xml(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition"><arg direction="in" name="TrackId" type="o"/><arg direction="in" name="Position" type="x"/></method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)xml";
constexpr const char* track_path = "/com/orvenza/player/track/current";

struct DesktopState {
    GApplication* app = nullptr; // the one-instance registration; lives as long as the process
    GDBusConnection* bus = nullptr;
    std::function<void(const std::vector<std::string>&)> on_launch;
    // The screensaver hold.
    bool inhibit_wanted = false;
    bool inhibit_pending = false; // an Inhibit call is on its way
    guint32 inhibit_cookie = 0; // 0: none held
    // MPRIS.
    std::function<void(const std::string&, double)> on_method;
    GDBusNodeInfo* mpris_info = nullptr;
    guint mpris_owner = 0;
    std::mutex view_mutex;
    desktop::MediaView view;
    double volume = 1.0;
    // Notifications by id, with their action.
    std::map<guint32, std::function<void()>> notifications;
    bool notify_subscribed = false;
};

DesktopState& ds()
{
    // Leaked on purpose: bus callbacks may still arrive while static destructors run at exit.
    static auto* s = new DesktopState;
    return *s;
}

// The session bus, when the session has one. GIO would otherwise try to start a bus of its own
// for this display, which outlives the player.
bool session_bus_present()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

GDBusConnection* bus()
{
    DesktopState& s = ds();
    if (!s.bus && session_bus_present()) s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return s.bus;
}

int on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer)
{
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    g_strfreev(argv);
    if (ds().on_launch) ds().on_launch(args);
    return 0;
}

// ---- screensaver -----------------------------------------------------------------------------

void settle_inhibit();

void on_inhibit_reply(GObject* source, GAsyncResult* result, gpointer)
{
    DesktopState& s = ds();
    s.inhibit_pending = false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        hostlog::write(std::string("[desktop] screensaver hold refused: ") + (error ? error->message : "?"));
        if (error) g_error_free(error);
        // No service: nothing to hold, nothing to release. Asked again at the next change.
        return;
    }
    g_variant_get(reply, "(u)", &s.inhibit_cookie);
    g_variant_unref(reply);
    hostlog::write("[desktop] screensaver held off");
    settle_inhibit();
}

void settle_inhibit()
{
    DesktopState& s = ds();
    GDBusConnection* c = bus();
    if (!c || s.inhibit_pending) return;
    if (s.inhibit_wanted && s.inhibit_cookie == 0) {
        s.inhibit_pending = true;
        g_dbus_connection_call(c, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
            "Inhibit", g_variant_new("(ss)", app_id, "Playing video"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, on_inhibit_reply, nullptr);
    } else if (!s.inhibit_wanted && s.inhibit_cookie != 0) {
        guint32 cookie = s.inhibit_cookie;
        s.inhibit_cookie = 0;
        g_dbus_connection_call(c, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
            "UnInhibit", g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
        hostlog::write("[desktop] screensaver released");
    }
}

// ---- MPRIS -----------------------------------------------------------------------------------

GVariant* metadata_of(const desktop::MediaView& v)
{
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (v.active) {
        g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(track_path));
        g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(v.title.c_str()));
        if (!v.artist.empty()) {
            const gchar* artists[] = { v.artist.c_str(), nullptr };
            g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
        }
        if (v.length_us > 0) g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(v.length_us));
        if (!v.art_url.empty()) g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(v.art_url.c_str()));
    } else {
        g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    }
    return g_variant_builder_end(&b);
}

GVariant* player_property(const desktop::MediaView& v, double volume, const std::string& name)
{
    if (name == "PlaybackStatus") return g_variant_new_string(desktop::playback_status(v));
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") return g_variant_new_double(1.0);
    if (name == "Metadata") return metadata_of(v);
    if (name == "Volume") return g_variant_new_double(volume);
    if (name == "Position") return g_variant_new_int64(v.position_us);
    if (name == "CanGoNext") return g_variant_new_boolean(v.can_next);
    if (name == "CanGoPrevious") return g_variant_new_boolean(v.can_previous);
    if (name == "CanPlay" || name == "CanPause") return g_variant_new_boolean(v.active);
    if (name == "CanSeek") return g_variant_new_boolean(v.can_seek);
    if (name == "CanControl") return g_variant_new_boolean(TRUE);
    return nullptr;
}

GVariant* root_property(const std::string& name)
{
    if (name == "CanQuit" || name == "CanRaise") return g_variant_new_boolean(TRUE);
    if (name == "HasTrackList") return g_variant_new_boolean(FALSE);
    if (name == "Identity") return g_variant_new_string("Orvenza Player");
    if (name == "DesktopEntry") return g_variant_new_string(app_id);
    if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name, GError** error, gpointer)
{
    DesktopState& s = ds();
    GVariant* value = nullptr;
    if (g_str_equal(interface, "org.mpris.MediaPlayer2")) {
        value = root_property(name);
    } else {
        std::lock_guard lock(s.view_mutex);
        value = player_property(s.view, s.volume, name);
    }
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
}

gboolean on_set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* value, GError**, gpointer)
{
    DesktopState& s = ds();
    if (g_str_equal(name, "Volume") && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        double v = g_variant_get_double(value);
        if (!(v >= 0)) v = 0; // also NaN
        if (v > 1) v = 1;
        // The property changes when mpv reports its new volume (update_media_volume), not before.
        if (s.on_method) s.on_method("Volume", v);
    }
    // Rate stays 1: the player plays at normal speed only.
    return TRUE;
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
    GDBusMethodInvocation* invocation, gpointer)
{
    DesktopState& s = ds();
    double value = 0;
    if (g_str_equal(method, "Seek")) {
        gint64 offset = 0;
        g_variant_get(params, "(x)", &offset);
        value = double(offset) / 1e6;
    } else if (g_str_equal(method, "SetPosition")) {
        const gchar* track = nullptr;
        gint64 position = 0;
        g_variant_get(params, "(&ox)", &track, &position);
        // A position for another track than the one playing is ignored, as the interface asks.
        if (!g_str_equal(track, track_path)) {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        value = double(position) / 1e6;
    } else if (g_str_equal(method, "OpenUri")) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported", "Opening addresses is not supported");
        return;
    }
    hostlog::write(std::string("[mpris] ") + method);
    if (s.on_method) s.on_method(method, value);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable mpris_vtable = { on_method_call, on_get_property, on_set_property, { nullptr } };

void on_bus_for_mpris(GDBusConnection* c, const gchar*, gpointer)
{
    DesktopState& s = ds();
    for (int i = 0; s.mpris_info->interfaces[i]; ++i) {
        GError* error = nullptr;
        if (!g_dbus_connection_register_object(c, mpris_path, s.mpris_info->interfaces[i], &mpris_vtable, nullptr, nullptr, &error)) {
            hostlog::write(std::string("[mpris] export failed: ") + error->message);
            g_error_free(error);
        }
    }
}

void emit_changed(const std::vector<std::string>& names, const desktop::MediaView& v, double volume)
{
    GDBusConnection* c = bus();
    if (!c || names.empty()) return;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    for (const std::string& name : names)
        if (GVariant* value = player_property(v, volume, name)) g_variant_builder_add(&b, "{sv}", name.c_str(), value);
    g_dbus_connection_emit_signal(c, nullptr, mpris_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &b, nullptr), nullptr);
}

// ---- notifications ---------------------------------------------------------------------------

void on_notification_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params, gpointer)
{
    DesktopState& s = ds();
    guint32 id = 0;
    if (g_str_equal(signal, "ActionInvoked")) {
        const gchar* action = nullptr;
        g_variant_get(params, "(u&s)", &id, &action);
        auto it = s.notifications.find(id);
        // The action's button, or the notification itself clicked (its default action).
        if (it == s.notifications.end() || !(g_str_equal(action, "watch") || g_str_equal(action, "default"))) return;
        auto run = it->second;
        s.notifications.erase(it);
        hostlog::write(std::string("[notify] ") + action + " chosen");
        run();
    } else if (g_str_equal(signal, "NotificationClosed")) {
        g_variant_get(params, "(uu)", &id, nullptr);
        s.notifications.erase(id);
    }
}

} // namespace

std::optional<int> claim_single_instance(int argc, char** argv, std::function<void(const std::vector<std::string>&)> on_launch)
{
    DesktopState& s = ds();
    if (!session_bus_present()) return std::nullopt;
    s.on_launch = std::move(on_launch);
    s.app = g_application_new(app_id, G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(s.app, "command-line", G_CALLBACK(on_command_line), nullptr);
    GError* error = nullptr;
    if (!g_application_register(s.app, nullptr, &error)) {
        // Without the registration the player still runs, only not as the one instance.
        hostlog::write(std::string("[desktop] no single-instance registration: ") + (error ? error->message : "?"));
        if (error) g_error_free(error);
        return std::nullopt;
    }
    if (!g_application_get_is_remote(s.app)) return std::nullopt;
    // Another player runs: it gets these arguments and raises its window; this process ends.
    int status = g_application_run(s.app, argc, argv);
    std::fputs("Orvenza Player is already running; its window was brought to the front.\n", stderr);
    return status;
}

void apply_identity()
{
    g_set_prgname(program_class);
    g_set_application_name("Orvenza Player");
    gdk_set_program_class(program_class);
}

void mark_application_window(const std::string& label)
{
    WindowRecord* rec = find_label(label);
    if (!rec || !rec->window) return;
    GtkWindow* window = GTK_WINDOW(rec->window);
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (theme && gtk_icon_theme_has_icon(theme, app_id)) {
        gtk_window_set_icon_name(window, app_id);
    } else {
        // Run from the build tree: the icon drawn into the program.
        GList* icons = nullptr;
        for (int size : { 256, 128, 64, 48, 32, 16 }) {
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
            if (!loader) break;
            gdk_pixbuf_loader_set_size(loader, size, size);
            bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(app_icon_svg), std::strlen(app_icon_svg), nullptr);
            ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
            if (GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) icons = g_list_append(icons, g_object_ref(pixbuf));
            g_object_unref(loader);
        }
        if (icons) gtk_window_set_icon_list(window, icons);
        else hostlog::write("[desktop] the built-in icon could not be drawn");
        g_list_free_full(icons, g_object_unref);
    }
    gtk_widget_realize(rec->window);
    if (GdkWindow* gdk = gtk_widget_get_window(rec->window); gdk && GDK_IS_X11_WINDOW(gdk))
        gdk_x11_window_set_utf8_property(gdk, "_GTK_APPLICATION_ID", app_id);
}

void set_idle_inhibit(bool on)
{
    ui_post([on] {
        ds().inhibit_wanted = on;
        settle_inhibit();
    });
}

void watch_window_shown(const std::string& label, std::function<void(bool)> on_shown)
{
    WindowRecord* rec = find_label(label);
    if (!rec || !rec->window) return;
    auto* handler = new std::function<void(bool)>(std::move(on_shown));
    g_signal_connect_data(
        rec->window, "window-state-event", G_CALLBACK(+[](GtkWidget* w, GdkEventWindowState* e, gpointer data) -> gboolean {
            if (e->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) {
                bool shown = !(e->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) && gtk_widget_get_visible(w);
                (*static_cast<std::function<void(bool)>*>(data))(shown);
            }
            return FALSE;
        }),
        handler, [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); }, GConnectFlags(0));
}

void export_media_player(std::function<void(const std::string&, double)> on_method)
{
    DesktopState& s = ds();
    if (!session_bus_present() || s.mpris_owner) return;
    s.on_method = std::move(on_method);
    s.mpris_info = g_dbus_node_info_new_for_xml(mpris_xml, nullptr);
    s.mpris_owner = g_bus_own_name(
        G_BUS_TYPE_SESSION, mpris_name, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus_for_mpris, nullptr,
        [](GDBusConnection*, const gchar* name, gpointer) { hostlog::write(std::string("[mpris] name not owned: ") + name); },
        nullptr, nullptr);
}

void update_media_player(const desktop::MediaView& view)
{
    DesktopState& s = ds();
    std::vector<std::string> changed;
    double volume = 0;
    {
        std::lock_guard lock(s.view_mutex);
        changed = desktop::changed_properties(s.view, view);
        s.view = view;
        volume = s.volume;
    }
    if (changed.empty()) return;
    ui_post([changed, view, volume] { emit_changed(changed, view, volume); });
}

void update_media_volume(double fraction)
{
    DesktopState& s = ds();
    desktop::MediaView view;
    {
        std::lock_guard lock(s.view_mutex);
        if (s.volume == fraction) return;
        s.volume = fraction;
        view = s.view;
    }
    ui_post([view, fraction] { emit_changed({ "Volume" }, view, fraction); });
}

void notify(const std::string& title, const std::string& body, const std::string& action_label, std::function<void()> on_action)
{
    ui_post([title, body, action_label, on_action = std::move(on_action)] {
        DesktopState& s = ds();
        GDBusConnection* c = bus();
        if (!c) return;
        if (!s.notify_subscribed) {
            s.notify_subscribed = true;
            // Only the notification service's own signals: another program on the bus cannot pick
            // an action for the user.
            g_dbus_connection_signal_subscribe(c, "org.freedesktop.Notifications", "org.freedesktop.Notifications", nullptr,
                "/org/freedesktop/Notifications",
                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_notification_signal, nullptr, nullptr);
        }
        const gchar* actions[] = { "default", action_label.c_str(), "watch", action_label.c_str(), nullptr };
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id));
        g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("x-orvenza.reminder"));
        auto* action = new std::function<void()>(on_action);
        g_dbus_connection_call(
            c, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
            "Notify",
            g_variant_new("(susss^asa{sv}i)", "Orvenza Player", 0u, app_id, title.c_str(), body.c_str(), actions, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (!reply) {
                    hostlog::write(std::string("[notify] not shown: ") + (error ? error->message : "?"));
                    if (error) g_error_free(error);
                    return;
                }
                guint32 id = 0;
                g_variant_get(reply, "(u)", &id);
                g_variant_unref(reply);
                ds().notifications[id] = *run;
                hostlog::write("[notify] shown #" + std::to_string(id));
            },
            action);
    });
}

void leave_desktop()
{
    DesktopState& s = ds();
    s.inhibit_wanted = false;
    if (GDBusConnection* c = s.bus; c && s.inhibit_cookie) {
        GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
            "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", s.inhibit_cookie), nullptr, G_DBUS_CALL_FLAGS_NONE,
            1000, nullptr, nullptr);
        if (r) g_variant_unref(r);
        s.inhibit_cookie = 0;
        hostlog::write("[desktop] screensaver released");
    }
    if (s.mpris_owner) g_bus_unown_name(s.mpris_owner);
    s.mpris_owner = 0;
    // The one-instance name goes too, and the bus has let it go when this returns: the program
    // started again in this process (after an update) finds it free, where it would otherwise hand
    // its launch to a player that is no more and end.
    if (GDBusConnection* c = s.bus; c && s.app && !g_application_get_is_remote(s.app)) {
        GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", app_id), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (r) g_variant_unref(r);
    }
}

} // namespace ovz::fw
