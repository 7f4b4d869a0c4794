#pragma once
// The spine of the host: entry, setup, the windows over the picture and shutdown.

#include "app/app_state.h"

#include <memory>
#include <string>
#include <vector>

namespace ovz {

namespace fw {
class CommandTable;
}

// Process entry of the windowed application; answers the exit code.
int run(int argc, char** argv);

// The bridge script with the availability flag written in ("true" or "false").
std::string init_js(bool mpv_available);

// Placement helpers (any thread).
// Stacks the picture and the windows over it (in that order) just above the main window.
void restack_over_main(const Placement& p);
// Answers whether the window was hidden and is shown now.
bool place_video_host(NativeWindow host, NativeWindow main, const VideoRect& rect, bool visible);
// Whether the video host window is shown: where the page's rectangle is visible, and only once mpv
// draws the current stream's own picture, so that a zap never shows the previous channel's last
// frame again.
bool video_host_visible(const Placement& placement);
// Shows or hides the video host window as mpv's picture of the current stream comes and goes.
void follow_picture(AppState& state);
// Places the video host window by the page's latest rectangle, shown only while mpv shows the
// current stream's own picture; both are read on the UI thread as the window is placed.
void update_video_host(AppState& state);
void place_controls_bar(NativeWindow bar, NativeWindow main, const VideoRect& rect, const PictureMargins& margins, double scale);
int place_osd_window(NativeWindow osd, NativeWindow main, const VideoRect& rect);
void apply_osd_zoom(const Placement& placement, int width);
void apply_zoom(AppState& state);
void reapply_overlay(AppState& state);

// Registers the window commands and app_exit, working on `state`.
void register_window_commands(fw::CommandTable& table, AppState& state);

// Registers update_check and update_install.
void register_update_commands(fw::CommandTable& table, AppState& state);

// Registers the recording commands (rec_*) and starts the recordings' scheduler.
void register_record_commands(fw::CommandTable& table, AppState& state);
// The host is ending: running recordings finish their files (and are picked up at the next start).
void stop_recordings();

// The desktop session: idle_inhibit, and once the main window exists its identity, the media player
// interface and the screensaver hold following the window (desktop_session.cpp).
void register_desktop_commands(fw::CommandTable& table);
void start_desktop_session(AppState& state);
// A later launch of the player in the same session: its window comes to the front.
void on_later_launch(const std::vector<std::string>& args);

// The one AppState of the process (present once run() has created it).
AppState& app_state();

} // namespace ovz
