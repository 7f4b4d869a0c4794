#include "app/host.h"

#include "base/paths.h"

#include "doh/doh.h"
#include "framework/app.h"
#include "framework/command_table.h"
#include "framework/desktop.h"
#include "framework/events.h"
#include "framework/scheme.h"
#include "app/permissions.h"
#include "app/render_recovery.h"
#include "app/window_state.h"
#include "mpv/controller.h"
#include "base/host_log.h"
#include "net/commands.h"
#include "net/scheme_server.h"
#include "overlay/input.h"
#include "update/updater.h"

#include <cstdio>
#include <string>

namespace ovz {
namespace {

constexpr const char* bridge_source =
#include "bridge.js.inc"
    ;

AppState* g_state = nullptr;
RenderMode g_render_mode = RenderMode::Normal;

fw::CommandTable& command_table()
{
    // Leaked on purpose: worker threads may still dispatch while static destructors run at exit.
    static auto* table = new fw::CommandTable;
    return *table;
}

overlay::Button button_of(int b)
{
    switch (b) {
    case 1: return overlay::Button::Left;
    case 2: return overlay::Button::Middle;
    case 3: return overlay::Button::Right;
    default: return overlay::Button::Other;
    }
}

// The video host window's mouse input becomes the same "mpv-event" payloads mpv's own bindings send.
void on_video_host_input(const fw::PointerInput& input)
{
    switch (input.kind) {
    case fw::PointerInput::Kind::Motion: overlay::on_motion(input.x, input.y); break;
    case fw::PointerInput::Kind::Press: overlay::on_button_press(button_of(input.button)); break;
    case fw::PointerInput::Kind::DoublePress: overlay::on_double_click(button_of(input.button)); break;
    case fw::PointerInput::Kind::Release: overlay::on_button_release(button_of(input.button)); break;
    }
}

void on_main_window_event(fw::WindowEvent event)
{
    AppState& state = app_state();
    switch (event) {
    case fw::WindowEvent::Resized:
    case fw::WindowEvent::ScaleFactorChanged:
        apply_zoom(state);
        reapply_overlay(state);
        break;
    case fw::WindowEvent::Moved:
        reapply_overlay(state);
        break;
    case fw::WindowEvent::FocusLost:
        if (auto bar = state.placement.get().controls_window) fw::show_without_activation(*bar, false);
        break;
    case fw::WindowEvent::CloseRequested:
        save_window_state();
        break;
    case fw::WindowEvent::Destroyed:
        // The window can no longer be asked for its geometry here; the save at the close
        // request is the one that counts, and a save now would overwrite it with fallbacks.
        break;
    case fw::WindowEvent::FocusGained:
        break;
    }
}

fw::WindowOptions aux_window(const char* label, const char* url, int width, int height, const std::string& script)
{
    fw::WindowOptions o;
    o.label = label;
    o.url = url;
    o.title = "";
    o.width = width;
    o.height = height;
    // No frame, so the user cannot resize them; resizable for GTK, which otherwise holds a window
    // at the size it asks of its content and ignores the sizes the host gives it over the picture.
    o.resizable = true;
    o.visible = false;
    o.transparent = true;
    o.decorations = false;
    o.focused = false;
    o.owner_label = "main";
    o.init_script = script;
    // Built now so their handles exist, loaded once the main page is up: three engines starting
    // at once would slow the first paint the user waits for, and these two stay hidden until
    // playback anyway.
    o.defer_load = true;
    return o;
}

Result<void> setup()
{
    AppState& state = app_state();

    // Temporary files of a write the last run did not finish are of no use to anyone.
    (void)paths::remove_stale_temporaries(paths::config_dir());

    // The DoH provider is in force before any page can fetch.
    doh::load_provider_at_start();

    // The geometry the main window had when it was last closed.
    std::optional<WindowState> saved = load_window_state();

    // The availability flag must be settled before any page runs, and the video host window needs
    // the main window as its owner: build the main window first, create the video host and start
    // mpv, and only then let pages load (the web view loads asynchronously once the loop runs, but
    // its init script is fixed at creation, so it is created after the flag is known).
    fw::WindowOptions main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Orvenza Player";
    main.min_width = 1024;
    main.min_height = 600;
    main.width = 1600;
    main.height = 900;
    main.defer_load = true;
    main.closing_ends_app = true;
    apply_saved_state(main, saved);

    // A first window without a page gives the video host its owner; the page is attached below.
    OVZ_TRY(main_xid, fw::create_webview_window(main));

    // The video host window mpv draws into, owned by the main window.
    bool available = false;
    auto host = fw::create_video_host_window(main_xid, on_video_host_input);
    if (!host) {
        std::fputs("[mpv] overlay host creation failed — mpv disabled, web player fallback\n", stderr);
    } else {
        state.placement.update([&](Placement& p) { p.handles = WindowHandles { main_xid, *host }; });
        overlay::set_sinks(overlay::InputSinks {
            [](const nlohmann::json& payload) { fw::emit("mpv-event", payload); },
            [] { fw::present("main"); },
        });
        // mpv itself, embedded in the video host window.
        follow_picture(state);
        if (state.mpv && mpv::start(*state.mpv, *host)) {
            available = true;
        } else {
            std::fputs("[mpv] init failed (binar lipsă?) — redarea nativă indisponibilă\n", stderr);
        }
    }
    fw::load_page("main", init_js(available));

    std::string script = init_js(available);
    // The controls bar that floats over the bottom of the picture.
    auto bar = fw::create_webview_window(aux_window("controls", "index.html?controls=1", 960, 140, script));
    if (!bar) std::fprintf(stderr, "[controls] fereastra barei nu a putut fi creată: %s\n", bar.error().c_str());
    else state.placement.update([&](Placement& p) { p.controls_window = *bar; });
    // The on-screen display over the whole video area.
    auto osd = fw::create_webview_window(aux_window("osd", "index.html?osd=1", 1280, 720, script));
    if (!osd) std::fprintf(stderr, "[osd] fereastra OSD nu a putut fi creată: %s\n", osd.error().c_str());
    else state.placement.update([&](Placement& p) { p.osd_window = *osd; });

    if (bar || osd) {
        fw::after_first_load("main", [script, has_bar = bool(bar), has_osd = bool(osd)] {
            if (has_bar) fw::load_page("controls", script);
            if (has_osd) fw::load_page("osd", script);
        });
    }

    // A web process that ends under the pages is noticed, logged and recovered from.
    watch_web_process(g_render_mode);

    // The page zoom follows the window's width; window events keep the overlays in place.
    apply_zoom(state);
    fw::set_window_event_handler("main", on_main_window_event);
    start_desktop_session(state);
    return {};
}

} // namespace

AppState& app_state() { return *g_state; }

std::string init_js(bool mpv_available)
{
    std::string text = bridge_source;
    const std::string placeholder = "__MPV_DISPONIBIL__";
    const std::string flag = mpv_available ? "true" : "false";
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + flag.size()))
        text.replace(at, placeholder.size(), flag);
    return text;
}

int run(int argc, char** argv)
{
    // The updater, and the fall-back to the safe rendering mode, start this program again with the
    // same arguments.
    update::remember_invocation(argc, argv);
    // The program's name and class before anything of GTK or the bus; then one player per session:
    // a second launch hands its arguments to the first and ends here.
    fw::apply_identity();
    if (auto code = fw::claim_single_instance(argc, argv, on_later_launch)) return *code;
    // Before GTK and WebKit start: the rendering mode is read from the environment by both.
    g_render_mode = settle_render_mode();
    auto* state = new AppState;
    state->mpv = mpv::create_controller();
    g_state = state;

    fw::register_scheme(
        "ovzfetch", [](fw::SchemeRequest req, fw::SchemeResponder respond) {
            net::serve(std::move(req), std::move(respond));
        },
        true);

    fw::CommandTable& table = command_table();
    register_window_commands(table, *state);
    net::register_net_commands(table);
    register_update_commands(table, *state);
    register_desktop_commands(table);
    mpv::register_playback_commands(table, state->mpv);
    register_record_commands(table, *state);
    // Every command the page may invoke has its handler; a declared one left out is a build of the
    // host that does not match its page.
    if (auto missing = table.missing(); !missing.empty()) {
        std::string names;
        for (auto name : missing) names += (names.empty() ? "" : ", ") + std::string(name);
        std::fprintf(stderr, "Orvenza Player: commands declared without a handler: %s\n", names.c_str());
        return 1;
    }
    fw::set_dispatcher([](fw::Call call, fw::Reply reply) { command_table().dispatch(call, std::move(reply)); });
    fw::set_message_gate(window_may);

    int code = fw::run_app(argc, argv, fw::AppCallbacks {
                                           setup,
                                           [] {
                                               fw::leave_desktop();
                                               stop_recordings();
                                               if (g_state && g_state->mpv) mpv::quit(*g_state->mpv);
                                           },
                                       });
    if (code < 0) {
        std::fputs("error while running Orvenza Player\n", stderr);
        return 1;
    }
    return code;
}

} // namespace ovz
