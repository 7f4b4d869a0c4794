#pragma once
// The main window's saved geometry: window-state.json in the per-user data folder.

#include "framework/app.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovz {

struct WindowState {
    int x = 0, y = 0; // outer frame, physical pixels
    unsigned w = 0, h = 0; // client area, physical pixels
    bool maximized = false;
    bool fullscreen = false;
};

// Pure parts. A missing or duplicated key, a wrong type or range, or malformed JSON: nullopt.
std::optional<WindowState> parse_window_state(std::string_view text);
std::string serialize_window_state(const WindowState& state);
bool fits_on_a_monitor(const WindowState& state, const fw::Rect& monitor);
// The geometry to open with: the saved one when some monitor passes (or none could be listed).
bool should_restore(const WindowState& state, const std::vector<fw::Rect>& monitors);
// The saved geometry brought onto the monitor it mostly lies on: no larger than that monitor (and
// than 16384 pixels a side) and moved inside it. Without monitors only the size limit applies.
WindowState clamp_to_monitors(const WindowState& state, const std::vector<fw::Rect>& monitors);
// The geometry to save: the live one for a normal window, else the one on disk (or the fallback).
WindowState state_to_save(bool fullscreen, bool maximized, std::optional<fw::Rect> outer_position,
    std::optional<fw::Rect> inner_size, const std::optional<WindowState>& on_disk);

// The saved geometry (physical pixels) as window options in GTK's logical units on a display of
// `scale`, never below the window's minimum size.
void restore_geometry(fw::WindowOptions& options, const WindowState& saved, double scale);

// Effects.
std::optional<WindowState> load_window_state();
void apply_saved_state(fw::WindowOptions& options, const std::optional<WindowState>& saved);
void save_window_state();

} // namespace ovz
