// Stand-ins for the desktop's screensaver and notification services on a private session bus, for
// the desktop suite: each call is printed on standard output as one JSON line, and a line
// "action <id> <key>" on standard input makes the notification service report that action chosen.

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr const char* xml = R"xml(<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit"><arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="out" type="u"/></method>
    <method name="UnInhibit"><arg direction="in" type="u"/></method>
  </interface>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="as"/><arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)xml";

GDBusConnection* connection = nullptr;
guint32 next_id = 1;
int names_owned = 0;

void record(const nlohmann::json& line)
{
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
    GDBusMethodInvocation* invocation, gpointer)
{
    std::string m = method;
    if (m == "Inhibit") {
        const gchar *app = nullptr, *reason = nullptr;
        g_variant_get(params, "(&s&s)", &app, &reason);
        guint32 cookie = next_id++;
        record({ { "call", m }, { "cookie", cookie }, { "app", app }, { "reason", reason }, { "sender", sender } });
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    } else if (m == "UnInhibit") {
        guint32 cookie = 0;
        g_variant_get(params, "(u)", &cookie);
        record({ { "call", m }, { "cookie", cookie } });
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (m == "GetCapabilities") {
        const gchar* caps[] = { "actions", "body", nullptr };
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (m == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "standin", "test", "1", "1.2"));
    } else if (m == "Notify") {
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        gint32 timeout = 0;
        GVariant* actions = nullptr;
        GVariant* hints = nullptr;
        g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
        nlohmann::json list = nlohmann::json::array();
        gsize n = 0;
        const gchar** items = g_variant_get_strv(actions, &n);
        for (gsize i = 0; i < n; ++i) list.push_back(items[i]);
        g_free(items);
        g_variant_unref(actions);
        g_variant_unref(hints);
        guint32 id = replaces ? replaces : next_id++;
        record({ { "call", m }, { "id", id }, { "app", app }, { "summary", summary }, { "body", body }, { "actions", list } });
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (m == "CloseNotification") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

const GDBusInterfaceVTable vtable = { on_call, nullptr, nullptr, { nullptr } };

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer)
{
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        std::exit(0);
    }
    unsigned id = 0;
    char key[64] = {};
    if (std::sscanf(line, "action %u %63s", &id, key) == 2 && connection) {
        g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
            "ActionInvoked", g_variant_new("(us)", id, key), nullptr);
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        record({ { "sent", "ActionInvoked" }, { "id", id }, { "key", key } });
    }
    g_free(line);
    return TRUE;
}

} // namespace

int main()
{
    GError* error = nullptr;
    connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    g_dbus_connection_register_object(connection, "/org/freedesktop/ScreenSaver", info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", info->interfaces[1], &vtable, nullptr, nullptr, nullptr);
    for (const char* name : { "org.freedesktop.ScreenSaver", "org.freedesktop.Notifications" }) {
        g_bus_own_name_on_connection(
            connection, name, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer) {
                if (++names_owned == 2) record({ { "ready", true } });
            },
            [](GDBusConnection*, const gchar* name, gpointer) {
                std::fprintf(stderr, "could not own %s\n", name);
                std::exit(1);
            },
            nullptr, nullptr);
    }
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
