#pragma once
// The framework's UI-thread state, shared by its parts (windows, schemes, the invoke channel). Only
// code under host/src/framework includes this header, and only the UI thread touches this state.

#include "framework/app.h"
#include "framework/gtk_ptr.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <atomic>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay; // NOLINT(bugprone-reserved-identifier) -- the name is Xlib's. Xlib's Display, without Xlib's macros in every file of the framework

namespace ovz::fw {

inline constexpr const char* app_origin = "ovz://localhost/";

struct WindowRecord {
    std::string label;
    GtkWidget* window = nullptr; // owned by GTK as a toplevel until it is destroyed
    WebKitWebView* view = nullptr; // owned by the window
    NativeWindow xid = 0;
    std::function<void(WindowEvent)> handler;
    std::string url;
    // Full-screen state as last asked for or confirmed by the window manager. Reading it from the
    // window alone would lag behind a request (the manager applies it later) and would never
    // change at all on a display without a window manager.
    bool fullscreen = false;
    std::vector<std::function<void()>> on_first_load;
    bool loaded_once = false;
    bool load_requested = false; // its page was asked for (a crash reloads only those)
    bool crashed = false; // its web process ended and it has not been reloaded yet
    bool closing_ends_app = false;
    int last_x = INT_MIN, last_y = INT_MIN, last_w = -1, last_h = -1;
};

struct UiState {
    // A record is shared by this table (while its window lives) and by each signal connection of
    // its window, web view and content manager, which release it through their destroy notify.
    std::map<std::string, std::shared_ptr<WindowRecord>> by_label;
    std::map<NativeWindow, GtkWidget*> by_xid;
    GObjectPtr<WebKitWebContext> context;
    NativeWindow video_host = 0;
    PointerHandler video_host_input;
    int exit_code = 0;
    bool crash_pending = false;
    std::function<void(const WebProcessEnd&)> web_process_handler;
};

UiState& ui();
extern std::thread::id ui_thread_id;
extern std::atomic<bool> loop_running;

WindowRecord* find_label(const std::string& label);
GtkWidget* find_xid(NativeWindow xid);
NativeWindow xid_of(GtkWidget* window);
void map_embedded_children(GtkWidget* w);
// Puts a hidden window's web view into it before the window is first shown (see windows.cpp).
void attach_pending_view(GtkWidget* window);
// Follows the pointer over `window` and its descendants (mpv's windows inside the video host).
void watch_embedded_motion(::_XDisplay* display, unsigned long window);

// Connects `callback` with the record as its data; the connection holds a share of the record.
void connect_record(gpointer instance, const char* signal, GCallback callback, const std::shared_ptr<WindowRecord>& record);
// The record a handler connected by connect_record receives.
inline WindowRecord* record_of(gpointer data) { return static_cast<std::shared_ptr<WindowRecord>*>(data)->get(); }

// The one web context of every web view, with the application's schemes registered.
WebKitWebContext* web_context();
// The invoke channel's message handler and the event bus delivery.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);
void deliver_to_all(const std::string& name, const nlohmann::json& payload);

struct UserScriptUnref {
    void operator()(WebKitUserScript* s) const
    {
        if (s) webkit_user_script_unref(s);
    }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

} // namespace ovz::fw
