#include "framework/app.h"
#include "app/geometry.h"
#include "app/host.h"

namespace ovz {

void place_video_host(NativeWindow host, NativeWindow main, const VideoRect& rect, bool visible)
{
    auto client = fw::client_rect(main);
    if (!client) return;
    fw::move_resize_top(host, geometry::video_host_rect(*client, rect), visible);
}

bool video_host_visible(const AppState& state, const VideoRect& rect)
{
    return rect.visible && state.picture_shown.get();
}

void update_video_host(AppState& state)
{
    // The page's rectangle and mpv's picture change on different threads. Both are read here on the
    // UI thread, in the same turn that applies them, so a caller holding a value read before the
    // other changed can never show the window again after it was hidden for a load.
    fw::ui_sync([&state] {
        auto handles = state.window_handles.get();
        if (!handles) return;
        VideoRect rect = state.video_rect.get();
        place_video_host(handles->video_host, handles->main, rect, video_host_visible(state, rect));
    });
}

void follow_picture(AppState& state)
{
    if (!state.mpv) return;
    state.mpv->on_picture([&state](bool shown) {
        state.picture_shown.set(shown);
        update_video_host(state);
    });
}

void place_controls_bar(NativeWindow bar, NativeWindow main, const VideoRect& rect, const PictureMargins& margins, double scale)
{
    auto client = fw::client_rect(main);
    if (!client) return;
    fw::move_resize_top(bar, geometry::controls_bar_rect(*client, rect, margins, scale), std::nullopt);
}

int place_osd_window(NativeWindow osd, NativeWindow main, const VideoRect& rect)
{
    auto client = fw::client_rect(main);
    if (!client) return 0;
    fw::Rect r = geometry::video_host_rect(*client, rect);
    fw::move_resize_top(osd, r, std::nullopt);
    return r.width;
}

void apply_osd_zoom(AppState& state, int width)
{
    double scale = state.scale_factor.get();
    fw::set_zoom("osd", geometry::osd_zoom(width, scale));
}

void apply_zoom(AppState& state)
{
    auto size = fw::inner_size("main");
    if (!size) return;
    double scale = fw::scale_factor("main").value_or(1.0);
    state.scale_factor.set(scale);
    fw::set_zoom("main", geometry::main_zoom(size->width, scale));
}

void reapply_overlay(AppState& state)
{
    auto handles = state.window_handles.get();
    if (!handles) return;
    VideoRect rect = state.video_rect.get();
    update_video_host(state);
    if (auto bar = state.controls_window.get()) {
        PictureMargins margins = state.picture_margins.get();
        double scale = state.scale_factor.get();
        place_controls_bar(*bar, handles->main, rect, margins, scale);
    }
    if (state.osd_visible.get()) {
        if (auto osd = state.osd_window.get()) {
            int w = place_osd_window(*osd, handles->main, rect);
            apply_osd_zoom(state, w);
        }
    }
}

} // namespace ovz
