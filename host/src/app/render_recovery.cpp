#include "app/render_recovery.h"

#include "app/host.h"
#include "app/window_state.h"
#include "base/host_log.h"
#include "framework/app.h"
#include "update/updater.h"

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unistd.h>
#include <memory>
#include <string>

namespace ovz {

namespace {
// Set by the player itself when it starts over after repeated ends of the web process; a user can
// set it too, to start in the plainest mode at once.
constexpr const char* mode_variable = "OVZ_RENDERING";
} // namespace

WebCrashPolicy::Action WebCrashPolicy::on_crash(Instant now)
{
    m_crashes.push_back(now);
    while (!m_crashes.empty() && now - m_crashes.front() > window)
        m_crashes.pop_front();
    if (static_cast<int>(m_crashes.size()) < crash_limit) return Action::Reload;
    m_crashes.clear();
    if (m_mode == RenderMode::Normal) {
        m_mode = RenderMode::Safe;
        return Action::FallBack;
    }
    return Action::GiveUp;
}

bool has_render_node(const std::filesystem::path& dri)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with("renderD")) continue;
        if (::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

RenderMode settle_render_mode()
{
    // A user's own setting of the switch is left as it is.
    if (!has_render_node("/dev/dri") && !std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) {
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
        hostlog::write("[web] fără nod de randare GPU: fără tampoane DMA-BUF");
    }
    const char* asked = std::getenv(mode_variable);
    if (!asked || std::strcmp(asked, "safe") != 0) return RenderMode::Normal;
    // No accelerated compositing and no DMA-BUF buffers: WebKit paints each view in its own
    // process and hands plain pixels over, the path with the fewest moving parts.
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    hostlog::keep_at_next_open();
    return RenderMode::Safe;
}

void watch_web_process(RenderMode mode)
{
    if (mode == RenderMode::Safe) hostlog::write("[web] mod de randare sigur: fără compunere accelerată");
    auto policy = std::make_shared<WebCrashPolicy>(mode);
    fw::set_web_process_handler([policy](const fw::WebProcessEnd& end) {
        std::string windows;
        for (const auto& label : end.labels)
            windows += (windows.empty() ? "" : ", ") + label;
        hostlog::write("[web] procesul web s-a oprit (" + end.reason + ") pentru: " + windows);
        switch (policy->on_crash(std::chrono::steady_clock::now())) {
        case WebCrashPolicy::Action::Reload:
            fw::reload_crashed_views();
            return;
        case WebCrashPolicy::Action::FallBack: {
            hostlog::write("[web] opriri repetate: repornire în modul de randare sigur");
            save_window_state();
            // restart() ends this program's children (mpv, the web engine's processes) itself.
            ::setenv(mode_variable, "safe", 1);
            auto restarted = update::restart();
            // Only reached when the program could not be started again: carry on as we are.
            hostlog::write("[web] repornirea a eșuat: " + restarted.error());
            fw::reload_crashed_views();
            return;
        }
        case WebCrashPolicy::Action::GiveUp:
            hostlog::write("[web] opriri repetate și în modul sigur: închidere");
            fw::show_fatal_message("Orvenza Player cannot show its window on this computer",
                "The web engine that draws the player's screens stopped " + std::to_string(WebCrashPolicy::crash_limit)
                    + " times in a row (" + end.reason + "), also in its simplest drawing mode.\n\nWhat happened is written in the log: "
                    + hostlog::path());
            fw::request_exit(1);
            return;
        }
    });
}

} // namespace ovz
