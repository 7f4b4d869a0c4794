#pragma once
// The player on the desktop session: its identity (application id, window class, icon), one
// instance per session, the screensaver held off, the media player interface (MPRIS) and desktop
// notifications. All of it over the session bus through GIO; without a session bus the player runs
// as before, alone with its window.

#include "base/desktop_state.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ovz::fw {

inline constexpr const char* app_id = "com.orvenza.player";
inline constexpr const char* program_class = "orvenza-player";

// Before run_app, on the main thread. When another instance of the player runs in this session,
// hands it this launch's arguments (it raises its window) and answers the exit code to leave with;
// answers nothing when this process is the one instance. `on_launch` then hears the arguments of
// each later launch, on the UI thread.
std::optional<int> claim_single_instance(int argc, char** argv, std::function<void(const std::vector<std::string>&)> on_launch);

// Before any window: the program's name and class (WM_CLASS) and the windows' default icon, from
// the icon theme when installed, else from the icon built into the program.
void apply_identity();
// UI thread: marks the label's window with the application id (docks match it to the desktop entry).
void mark_application_window(const std::string& label);

// Any thread: holds the screensaver and screen blanking off (org.freedesktop.ScreenSaver) or lets
// them run again. `on_change` hears whether the hold is in force, for the log.
void set_idle_inhibit(bool on);
// UI thread: follows the label's window being minimised or shown and tells `on_shown`.
void watch_window_shown(const std::string& label, std::function<void(bool)> on_shown);

// MPRIS: exports org.mpris.MediaPlayer2.orvenza_player. `on_method` hears each method called
// (Raise, Quit, Play, Pause, PlayPause, Stop, Next, Previous, Seek, SetPosition, Volume) with its
// argument in seconds or as a fraction where it has one; on the UI thread.
void export_media_player(std::function<void(const std::string& method, double value)> on_method);
// Any thread: the player's state as the interface reports it.
void update_media_player(const desktop::MediaView& view);
// Any thread: mpv's volume (1 = normal), read back whoever set it.
void update_media_volume(double fraction);

// Any thread: a desktop notification with one action ("watch" labelled `action_label`); `on_action`
// runs on the UI thread when the user picks it. Without a notification service nothing shows.
void notify(const std::string& title, const std::string& body, const std::string& action_label,
    std::function<void()> on_action);

// At exit: releases the screensaver hold and the bus names.
void leave_desktop();

} // namespace ovz::fw
