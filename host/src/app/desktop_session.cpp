// The player's part in the desktop session: the screensaver hold the page asks for, reminders as
// desktop notifications, the media player interface driven through the page, later launches
// raising the window.

#include "app/host.h"
#include "app/media_art.h"
#include "app/window_state.h"
#include "base/desktop_state.h"
#include "base/host_log.h"
#include "framework/app.h"
#include "framework/command_table.h"
#include "framework/desktop.h"
#include "framework/events.h"
#include "mpv/controller.h"

#include <mutex>

namespace ovz {
namespace {

std::mutex inhibit_mutex;
desktop::InhibitGate inhibit_gate;

std::mutex view_mutex;
desktop::MediaView current_view; // as last published, with the local copy of its picture

// What plays, for the desktop: with the local copy of its logo or poster when there is one, else
// as it is, the copy fetched meanwhile and added once it arrives (if the same thing still plays).
void publish_media_view(desktop::MediaView view)
{
    const std::string source = view.art_source;
    {
        std::lock_guard lock(view_mutex);
        if (!source.empty() && source == current_view.art_source) view.art_url = current_view.art_url;
        current_view = view;
    }
    if (!source.empty() && view.art_url.empty()) {
        if (auto file = art::cached(art::cache_dir(), source)) {
            view.art_url = *file;
            std::lock_guard lock(view_mutex);
            current_view.art_url = *file;
        } else {
            art::fetch(source, [source](std::string url) {
                desktop::MediaView now;
                {
                    std::lock_guard lock(view_mutex);
                    if (current_view.art_source != source) return;
                    current_view.art_url = std::move(url);
                    now = current_view;
                }
                fw::update_media_player(now);
            });
        }
    }
    fw::update_media_player(view);
}

void apply_inhibit(std::optional<bool> change)
{
    if (change) fw::set_idle_inhibit(*change);
}

} // namespace

void register_desktop_commands(fw::CommandTable& table)
{
    table.add_sync("idle_inhibit", [](const fw::Call& call) -> fw::CommandResult {
        OVZ_TRY(on, fw::arg_bool(call, "on"));
        hostlog::write(std::string("[desktop] the page ") + (on ? "holds" : "lets go of") + " the screensaver");
        std::lock_guard lock(inhibit_mutex);
        apply_inhibit(inhibit_gate.set_page_hold(on));
        return fw::json(nullptr);
    });
    // A reminder seen when the window is behind another: the action raises it and tells the page,
    // which plays the channel.
    table.add_sync("notify_reminder", [](const fw::Call& call) -> fw::CommandResult {
        OVZ_TRY(title, fw::arg_string(call, "title"));
        OVZ_TRY(body, fw::arg_string(call, "body"));
        OVZ_TRY(action, fw::arg_string(call, "action"));
        OVZ_TRY(token, fw::arg_string(call, "token"));
        fw::notify(title, body, action, [token] {
            fw::present("main");
            fw::emit("notify-action", nlohmann::json { { "token", token } });
        });
        return fw::json(nullptr);
    });
}

void start_desktop_session(AppState& state)
{
    fw::mark_application_window("main");
    fw::watch_window_shown("main", [&state](bool shown) {
        hostlog::write(std::string("[desktop] main window ") + (shown ? "shown" : "hidden"));
        {
            std::lock_guard lock(inhibit_mutex);
            apply_inhibit(inhibit_gate.set_window_shown(shown));
        }
        // The picture and the windows over it are not the window manager's: a minimised player
        // would leave them on the screen. They go with the main window and come back with it.
        state.placement.update([shown](Placement& p) { p.main_shown = shown; });
        const Placement p = state.placement.get();
        if (p.controls_window) fw::set_withdrawn(*p.controls_window, !shown);
        if (p.osd_window) fw::set_withdrawn(*p.osd_window, !shown);
        update_video_host(state);
    });
    // Another program's window raised over the player covers the picture too; the player raised
    // again has it on top.
    fw::follow_restacking([&state] { restack_over_main(state.placement.get()); });
    // What plays, as the main window publishes it for the controls bar, is what the desktop sees.
    fw::set_bus_observer([](const std::string& name, const nlohmann::json& payload) {
        if (name == "player-state") publish_media_view(desktop::media_view_of(payload));
    });
    fw::export_media_player([&state](const std::string& method, double value) {
        if (method == "Raise") {
            fw::present("main");
        } else if (method == "Quit") {
            if (fw::window_exists("main")) save_window_state();
            if (state.mpv) mpv::quit(*state.mpv);
            fw::request_exit(0);
        } else if (method == "Volume") {
            // The page keeps no volume of its own: the level goes to mpv as the controls bar sends it.
            if (state.mpv) state.mpv->send(mpv::cmd::Volume { value * 100 });
        } else {
            // Everything else is the player's: the page takes it the way it takes its keys.
            static const std::pair<const char*, const char*> actions[] = { { "Play", "play" }, { "Pause", "pause" },
                { "PlayPause", "playpause" }, { "Stop", "stop" }, { "Next", "next" }, { "Previous", "previous" },
                { "Seek", "seek" }, { "SetPosition", "position" } };
            for (const auto& [m, action] : actions) {
                if (method != m) continue;
                nlohmann::json payload = { { "action", action } };
                if (method == "Seek" || method == "SetPosition") payload["seconds"] = value;
                fw::emit("media-control", payload);
            }
        }
    });
}

void on_later_launch(const std::vector<std::string>& args)
{
    hostlog::write("[instance] launched again with " + std::to_string(args.size()) + " argument(s): raised");
    fw::present("main");
}

} // namespace ovz
