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
    if (auto margins = mpv::picture_margins(*state.mpv)) state.picture_margins.set(*margins);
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
        auto bar = state.controls_window.get();
        auto handles = state.window_handles.get();
        VideoRect rect = state.video_rect.get();
        if (!bar || !handles) return json(nullptr);
        if (on) {
            PictureMargins margins = state.picture_margins.get();
            double scale = state.scale_factor.get();
            place_controls_bar(*bar, handles->main, rect, margins, scale);
            fw::show_without_activation(*bar, true);
        } else {
            fw::show_without_activation(*bar, false);
        }
        return json(nullptr);
    });

    table.add_sync("osd_show", [&state](const Call& call) -> CommandResult {
        OVZ_TRY(on, fw::arg_bool(call, "on"));
        if (call.label != "main") return fw::error_null();
        state.osd_visible.set(on);
        auto osd = state.osd_window.get();
        auto handles = state.window_handles.get();
        VideoRect rect = state.video_rect.get();
        if (!osd || !handles) return json(nullptr);
        if (on) {
            int w = place_osd_window(*osd, handles->main, rect);
            apply_osd_zoom(state, w);
            if (auto bar = state.controls_window.get()) fw::show_without_activation(*bar, false);
        }
        fw::show_without_activation(*osd, on);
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
        if (auto osd = state.osd_window.get()) fw::fit_to_painted(*osd, boxes);
        return json(nullptr);
    });

    table.add_sync("mpv_set_rect", [&state](const Call& call) -> CommandResult {
        OVZ_TRY(fx, fw::arg_number(call, "fx"));
        OVZ_TRY(fy, fw::arg_number(call, "fy"));
        OVZ_TRY(fw_, fw::arg_number(call, "fw"));
        OVZ_TRY(fh, fw::arg_number(call, "fh"));
        OVZ_TRY(visible, fw::arg_bool(call, "visible"));
        VideoRect rect { fx, fy, fw_, fh, visible };
        state.video_rect.set(rect);
        auto handles = state.window_handles.get();
        update_video_host(state);
        if (rect.visible) refresh_margins(state);
        if (handles) {
            if (auto bar = state.controls_window.get()) {
                PictureMargins margins = state.picture_margins.get();
                double scale = state.scale_factor.get();
                place_controls_bar(*bar, handles->main, rect, margins, scale);
            }
            // The OSD may have been shown before the page reported where its video is (a zero
            // rectangle gives the smallest zoom), so its zoom follows the width it is given here.
            // The bridge reports a rectangle only when it changed.
            if (state.osd_visible.get()) {
                if (auto osd = state.osd_window.get()) apply_osd_zoom(state, place_osd_window(*osd, handles->main, rect));
            }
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
