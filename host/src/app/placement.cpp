#include "framework/app.h"
#include "app/geometry.h"
#include "app/host.h"

namespace ovz {

bool place_video_host(NativeWindow host, NativeWindow main, const VideoRect& rect, bool visible)
{
    auto client = fw::client_rect(main);
    if (!client) return false;
    return fw::move_resize_top(host, geometry::video_host_rect(*client, rect), visible);
}

bool video_host_visible(const Placement& placement)
{
    return placement.video_rect.visible && placement.picture_shown && placement.main_shown;
}

void restack_over_main(const Placement& p)
{
    if (!p.handles) return;
    std::vector<NativeWindow> over { p.handles->video_host };
    if (p.controls_window) over.push_back(*p.controls_window);
    if (p.osd_window) over.push_back(*p.osd_window);
    fw::stack_above(p.handles->main, over);
}

void update_video_host(AppState& state)
{
    // The page's rectangle and mpv's picture change on different threads. Both are read here on the
    // UI thread, in the same turn that applies them, so a caller holding a value read before the
    // other changed can never show the window again after it was hidden for a load.
    fw::ui_sync([&state] {
        const Placement p = state.placement.get();
        if (!p.handles) return;
        bool appeared = place_video_host(p.handles->video_host, p.handles->main, p.video_rect, video_host_visible(p));
        // The picture goes on top as it is placed: the windows drawn over it go back above it.
        if (p.controls_window) fw::raise_if_shown(*p.controls_window, appeared);
        if (p.osd_window) fw::raise_if_shown(*p.osd_window, appeared);
        // All of them just above the player, not above another program's window over it.
        restack_over_main(p);
    });
}

void follow_picture(AppState& state)
{
    if (!state.mpv) return;
    state.mpv->on_picture([&state](bool shown) {
        state.placement.update([shown](Placement& p) { p.picture_shown = shown; });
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

void apply_osd_zoom(const Placement& placement, int width)
{
    fw::set_zoom("osd", geometry::osd_zoom(width, placement.scale_factor));
}

void apply_zoom(AppState& state)
{
    auto size = fw::inner_size("main");
    if (!size) return;
    double scale = fw::scale_factor("main").value_or(1.0);
    state.placement.update([scale](Placement& p) { p.scale_factor = scale; });
    fw::set_zoom("main", geometry::main_zoom(size->width, scale));
}

void reapply_overlay(AppState& state)
{
    const Placement p = state.placement.get();
    if (!p.handles) return;
    update_video_host(state);
    if (p.controls_window) place_controls_bar(*p.controls_window, p.handles->main, p.video_rect, p.picture_margins, p.scale_factor);
    if (p.osd_visible && p.osd_window) apply_osd_zoom(p, place_osd_window(*p.osd_window, p.handles->main, p.video_rect));
}

} // namespace ovz
