// Window commands of the page: full screen, focus, the controls bar and OSD windows, the video
// rectangle, and the exit.

#include "framework/app.h"
#include "framework/command_table.h"
#include "app/host.h"
#include "app/window_state.h"
#include "mpv/controller.h"

#include <cstdlib>

namespace ovz {
namespace {

using fw::Call;
using fw::CommandResult;
using fw::json;

void refresh_margins(AppState& state)
{
    if (!state.mpv) return;
    // Asked of mpv (a wait) before the placement's lock is taken.
    if (auto margins = mpv::picture_margins(*state.mpv))
        state.placement.update([&](Placement& p) { p.picture_margins = *margins; });
}

// A window over the picture just shown stays with the player: just above it in the stack, and off
// the screen while the player is minimised.
void keep_with_main(const Placement& p, NativeWindow window, bool shown)
{
    if (!shown) return;
    if (!p.main_shown) fw::set_withdrawn(window, true);
    restack_over_main(p);
}

} // namespace

void register_window_commands(fw::CommandTable& table, AppState& state)
{
    table.add_sync("set_fullscreen", [](const Call& call) -> CommandResult {
        OVZ_TRY(on, fw::arg_bool(call, "on"));
        fw::set_fullscreen(call.label, on);
        return json(nullptr);
    });

    table.add_sync("is_fullscreen", [](const Call& call) -> CommandResult {
        return json(fw::is_fullscreen(call.label).value_or(false));
    });

    table.add_sync("toggle_fullscreen", [](const Call& call) -> CommandResult {
        bool now = fw::is_fullscreen(call.label).value_or(false);
        fw::set_fullscreen(call.label, !now);
        return json(!now);
    });

    table.add_sync("focus_main", [](const Call&) -> CommandResult {
        fw::present("main");
        return json(nullptr);
    });

    table.add_sync("controls_show", [&state](const Call& call) -> CommandResult {
        OVZ_TRY(on, fw::arg_bool(call, "on"));
        if (on) refresh_margins(state);
        const Placement p = state.placement.get();
        if (!p.controls_window || !p.handles) return json(nullptr);
        if (on) place_controls_bar(*p.controls_window, p.handles->main, p.video_rect, p.picture_margins, p.scale_factor);
        fw::show_without_activation(*p.controls_window, on);
        keep_with_main(p, *p.controls_window, on);
        return json(nullptr);
    });

    table.add_sync("osd_show", [&state](const Call& call) -> CommandResult {
        OVZ_TRY(on, fw::arg_bool(call, "on"));
        if (call.label != "main") return fw::error_null();
        const Placement p = state.placement.update([on](Placement& now) { now.osd_visible = on; });
        if (!p.osd_window || !p.handles) return json(nullptr);
        if (on) {
            int w = place_osd_window(*p.osd_window, p.handles->main, p.video_rect);
            apply_osd_zoom(p, w);
            if (p.controls_window) fw::show_without_activation(*p.controls_window, false);
        }
        fw::show_without_activation(*p.osd_window, on);
        keep_with_main(p, *p.osd_window, on);
        return json(nullptr);
    });

    // The OSD page's painted boxes (fractions of its window), so that a screen without a
    // compositing manager shows the picture around them instead of the window's opaque clear parts.
    table.add_sync("osd_shape", [&state](const Call& call) -> CommandResult {
        if (call.label != "osd") return fw::error_null();
        auto it = call.args.find("boxes");
        if (it == call.args.end() || !it->is_array()) return fw::error_text(fw::invalid_argument_error("osd_shape", "boxes", "array"));
        std::vector<fw::FractionRect> boxes;
        for (const json& b : *it) {
            if (!b.is_array() || b.size() != 4) continue;
            if (!b[0].is_number() || !b[1].is_number() || !b[2].is_number() || !b[3].is_number()) continue;
            boxes.push_back({ b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>() });
        }
        if (auto osd = state.placement.get().osd_window) fw::fit_to_painted(*osd, boxes);
        return json(nullptr);
    });

    table.add_sync("mpv_set_rect", [&state](const Call& call) -> CommandResult {
        OVZ_TRY(fx, fw::arg_number(call, "fx"));
        OVZ_TRY(fy, fw::arg_number(call, "fy"));
        OVZ_TRY(fw_, fw::arg_number(call, "fw"));
        OVZ_TRY(fh, fw::arg_number(call, "fh"));
        OVZ_TRY(visible, fw::arg_bool(call, "visible"));
        const VideoRect rect { fx, fy, fw_, fh, visible };
        state.placement.update([&rect](Placement& p) { p.video_rect = rect; });
        update_video_host(state);
        if (rect.visible) refresh_margins(state);
        // One reading after the margins were refreshed: the rectangle, margins and scale placed
        // together are those of one moment.
        const Placement p = state.placement.get();
        if (p.handles) {
            if (p.controls_window)
                place_controls_bar(*p.controls_window, p.handles->main, p.video_rect, p.picture_margins, p.scale_factor);
            // The OSD may have been shown before the page reported where its video is (a zero
            // rectangle gives the smallest zoom), so its zoom follows the width it is given here.
            // The bridge reports a rectangle only when it changed.
            if (p.osd_visible && p.osd_window) apply_osd_zoom(p, place_osd_window(*p.osd_window, p.handles->main, p.video_rect));
        }
        return json(nullptr);
    });

    table.add_sync("app_exit", [&state](const Call&) -> CommandResult {
        if (fw::window_exists("main")) save_window_state();
        if (state.mpv) mpv::quit(*state.mpv);
        if (!fw::request_exit(0)) std::_Exit(0);
        return json(nullptr);
    });
}

} // namespace ovz
