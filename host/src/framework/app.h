#pragma once
// The application layer over GTK 3 + WebKitGTK: main loop, labelled web view windows, the video
// host window, window queries and placement. Nothing outside host/src/framework includes GTK or
// WebKit. Functions marked "any thread" hop to the UI thread themselves and wait for the answer.

#include "base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovz::fw {

// Native window handle: an X11 window id on this platform.
using NativeWindow = unsigned long;

struct WindowOptions {
    std::string label;
    std::string url; // relative to the app origin, e.g. "index.html?osd=1"
    std::string title;
    int width = 800, height = 600; // inner size, logical units
    int min_width = 0, min_height = 0;
    std::optional<int> x, y; // outer position, logical units; absent: centred
    bool resizable = true;
    bool visible = true;
    bool transparent = false;
    bool decorations = true;
    bool focused = true;
    bool maximized = false;
    bool fullscreen = false;
    std::optional<std::string> owner_label;
    std::string init_script; // runs at document start, before the page's own scripts
    bool defer_load = false; // build the window now, attach the script and load with load_page()
    bool closing_ends_app = false; // destroying this window ends the main loop
};

enum class WindowEvent { Resized,
    Moved,
    ScaleFactorChanged,
    FocusLost,
    FocusGained,
    CloseRequested,
    Destroyed };

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A box as fractions of a window's width (x, width) and height (y, height).
struct FractionRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// Mouse input on the video host window, as the system reports it.
struct PointerInput {
    enum class Kind { Motion,
        Press,
        DoublePress,
        Release };
    Kind kind = Kind::Motion;
    int button = 0; // 1 left, 2 middle, 3 right, other numbers as reported; 0 for motion
    int x = 0, y = 0; // pointer position in window coordinates (motion)
};
using PointerHandler = std::function<void(const PointerInput&)>;

struct AppCallbacks {
    std::function<Result<void>()> setup; // on the UI thread once the loop exists, before pages load
    std::function<void()> exit_requested; // the application is about to exit, whatever the cause
};

// Runs the application until it exits; answers the exit code.
int run_app(int argc, char** argv, AppCallbacks callbacks);

// True on the UI thread.
bool on_ui_thread();
// Runs `fn` on the UI thread and waits for it (runs inline when already there). Any thread.
void ui_sync(const std::function<void()>& fn);
// Queues `fn` on the UI thread. Any thread.
void ui_post(std::function<void()> fn);

// UI thread (setup): builds a web view window; answers its native handle.
Result<NativeWindow> create_webview_window(const WindowOptions& options);
// UI thread (setup): adds `init_script` to a window built with defer_load and loads its page.
void load_page(const std::string& label, const std::string& init_script);
// UI thread: runs `fn` once, when the window's page has first finished loading.
void after_first_load(const std::string& label, std::function<void()> fn);
// UI thread (setup): the undecorated, never-focused popup mpv draws into, owned by `owner`. Its
// mouse input goes to `on_input` on the UI thread.
Result<NativeWindow> create_video_host_window(NativeWindow owner, PointerHandler on_input);
// Registers the handler of the main window's events (UI thread).
void set_window_event_handler(const std::string& label, std::function<void(WindowEvent)> handler);

// Window operations by label, any thread. Failures fall back as documented per command.
bool window_exists(const std::string& label);
std::optional<NativeWindow> native_handle(const std::string& label);
bool set_fullscreen(const std::string& label, bool on);
std::optional<bool> is_fullscreen(const std::string& label);
bool present(const std::string& label);
std::optional<double> scale_factor(const std::string& label);
// Inner size in physical pixels.
std::optional<Rect> inner_size(const std::string& label);
bool set_zoom(const std::string& label, double zoom);
std::optional<bool> is_maximized(const std::string& label);
// Outer position and inner size in logical units (for the saved window state).
std::optional<Rect> logical_geometry(const std::string& label);

// Native window operations, any thread. Coordinates in physical pixels, screen space.
// Client area of a window (the web view), origin in screen coordinates.
std::optional<Rect> client_rect(NativeWindow window);
// Moves and sizes without activation, puts it on top; shows/hides when `show` is given.
// Answers whether the window was hidden and is shown now.
bool move_resize_top(NativeWindow window, Rect rect, std::optional<bool> show);
// Visibility and z-order only: no move, no resize, no activation.
void show_without_activation(NativeWindow window, bool show);
// Takes a shown window off the screen while its owner is minimised, and puts it back, without
// changing whether it counts as shown (a window hidden meanwhile stays hidden).
void set_withdrawn(NativeWindow window, bool withdrawn);
// Stacks the shown ones of `windows` (bottom first) directly above `owner`, or above the frame a
// window manager put around it: above the player, and under any other program's window the user
// brought over it. Without a window manager that is the top of the screen.
void stack_above(NativeWindow owner, const std::vector<NativeWindow>& windows);
// UI thread: `on_restack` runs each time the window manager restacks the windows it manages (one
// was raised, lowered, minimised or closed), for windows kept above one of them by stack_above.
void follow_restacking(std::function<void()> on_restack);
// Puts a shown window on top again (nothing for a hidden one). `over_new_window`: a window under
// it was shown just now; a compositor that stacks X windows it does not manage by the order they
// were shown, and not by X's own order (Weston's Xwayland does), sees this one shown again after it.
void raise_if_shown(NativeWindow window, bool over_new_window = false);
// Where the screen has no compositing manager, X draws no transparency: the clear parts of a
// transparent window are opaque. There the window is cut down to `boxes` (fractions of its size;
// an empty list leaves nothing of it on screen); where windows are composited any cut is removed.
void fit_to_painted(NativeWindow window, const std::vector<FractionRect>& boxes);

// Monitors as physical-pixel rectangles.
std::vector<Rect> monitors();
// Scale factor of the monitor holding the physical point (x, y), else of the first monitor; 1
// without a display.
double scale_at(int x, int y);

// The shared web process of the windows ended: why (WebKit's reason) and the windows it served.
struct WebProcessEnd {
    std::string reason;
    std::vector<std::string> labels;
};
// UI thread: `handler` hears of each end of the web process, once per end (not once per view).
void set_web_process_handler(std::function<void(const WebProcessEnd&)> handler);
// UI thread: `handler` runs each time a page of any window finishes loading.
void set_page_loaded_handler(std::function<void()> handler);
// UI thread: loads again the pages of the windows the web process served when it ended.
void reload_crashed_views();
// UI thread: a modal message box with `title` and `text`, over the main window when there is one;
// returns when the user closed it.
void show_fatal_message(const std::string& title, const std::string& text);

// Asks the main loop to end with `code`; false when it cannot be delivered.
bool request_exit(int code);

} // namespace ovz::fw
