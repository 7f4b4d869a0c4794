#pragma once
// Placement arithmetic for the windows that float over the page's video area. Pure: it takes the
// main window's client rectangle (physical pixels, screen coordinates) and answers rectangles.

#include "framework/app.h"
#include "app/app_state.h"

namespace ovz::geometry {

using fw::Rect;

// The video host window over the video rectangle; at least 1 × 1.
Rect video_host_rect(const Rect& client, const VideoRect& rect);

// The controls bar on the bottom edge of the visible picture, inside any black bars.
Rect controls_bar_rect(const Rect& client, const VideoRect& rect, const PictureMargins& margins, double scale);

// Zoom of the OSD web view for an OSD window `width` pixels wide.
double osd_zoom(int width, double scale);

// Zoom of the main web view: max(width ÷ scale ÷ 1920, 0.5).
double main_zoom(int width, double scale);

} // namespace ovz::geometry
