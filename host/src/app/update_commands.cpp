// update_check and update_install: the page's side of the updater. Only the main window may call
// them; the install downloads and verifies the package, stops mpv, installs, and starts the
// installed version in this process's place.

#include "app/host.h"
#include "app/window_state.h"
#include "base/host_log.h"
#include "framework/app.h"
#include "framework/command_table.h"
#include "framework/desktop.h"
#include "framework/events.h"
#include "mpv/controller.h"
#include "update/updater.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace ovz {
namespace {

using fw::Call;
using fw::json;

// One install at a time: a second one would race the first for the download file and the
// package manager's lock.
std::atomic<bool> g_installing { false };

class InstallingFlag {
public:
    InstallingFlag() : m_owned(!g_installing.exchange(true)) { }
    ~InstallingFlag()
    {
        if (m_owned) g_installing.store(false);
    }
    InstallingFlag(const InstallingFlag&) = delete;
    InstallingFlag& operator=(const InstallingFlag&) = delete;
    bool owned() const { return m_owned; }

private:
    bool m_owned;
};

// The release the last check offered: the one the user agreed to when they chose to install.
std::mutex g_offered_mutex;
std::optional<update::Release> g_offered;

void remember_offer(const update::Release& release)
{
    std::lock_guard lock(g_offered_mutex);
    g_offered = release;
}

// Whether `release` is the version offered. Its package is checked against the release key on
// download whichever address serves it.
bool was_offered(const update::Release& release)
{
    std::lock_guard lock(g_offered_mutex);
    return g_offered && g_offered->version == release.version;
}

long long ms(std::chrono::milliseconds d) { return static_cast<long long>(d.count()); }

fw::CommandResult install(AppState& state)
{
    InstallingFlag flag;
    if (!flag.owned()) return fw::error_text("an update is already being installed");

    const update::UpdateConfig config = update::config_from_settings();
    auto offer = update::check(config);
    if (!offer) return fw::error_text(offer.error());
    const std::optional<update::Release>& offered = *offer;
    if (!offered.has_value()) return fw::error_text("no update");
    const update::Release& release = *offered;
    // The manifest is read again to download from it; what it names now must be what the user
    // was shown and agreed to, not a release published (or substituted) in between.
    if (!was_offered(release)) {
        hostlog::write("[update] the release offered changed since it was accepted: " + release.version);
        return fw::error_text("the release offered has changed since it was accepted; check for updates again");
    }

    hostlog::write("[update] downloading " + release.version + " from " + release.url);
    // Every percentage goes to the pages; the log keeps every tenth, enough to see it advance.
    int logged = -10;
    auto package = update::download(config, release, [&logged](int percent) {
        fw::emit("update://progress", percent);
        if (percent / 10 != logged / 10) {
            logged = percent;
            hostlog::write("[update] progress " + std::to_string(percent) + "%");
        }
    });
    if (!package) {
        hostlog::write("[update] " + package.error());
        return fw::error_text(package.error());
    }
    hostlog::write("[update] downloaded " + std::to_string(package->bytes) + " bytes in " + std::to_string(ms(package->download_time))
        + " ms; signature verified in " + std::to_string(ms(package->verify_time)) + " ms");

    if (auto fits = update::check_package(package->file, release.version); !fits) {
        update::remove_package(package->file);
        hostlog::write("[update] " + fits.error());
        return fw::error_text(fits.error());
    }

    // No child of ours runs while the installer replaces the program.
    if (state.mpv) mpv::quit(*state.mpv);

    const auto installing = std::chrono::steady_clock::now();
    auto installed = update::install_package(package->file);
    update::remove_package(package->file);
    if (!installed) {
        hostlog::write("[update] " + installed.error());
        return fw::error_text(installed.error());
    }
    auto install_time = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - installing);
    hostlog::write("[update] installed " + release.version + " in " + std::to_string(ms(install_time)) + " ms; restarting");

    if (fw::window_exists("main")) save_window_state();
    // The screensaver hold and the names on the session bus, let go of before the new image asks.
    fw::ui_sync([] { fw::leave_desktop(); });
    auto restarted = update::restart();
    // Only a failed start comes back here. The new version is installed all the same: the answer
    // is a success that asks for a restart, so the page does not offer to install it again.
    hostlog::write("[update] " + restarted.error());
    return json { { "installed", release.version }, { "restart", "needed" }, { "reason", restarted.error() } };
}

} // namespace

void register_update_commands(fw::CommandTable& table, AppState& state)
{
    table.add("update_check", [](const Call& call, fw::Reply reply) {
        if (call.label != "main") return reply(fw::error_text(fw::refused_text));
        auto offer = update::check(update::config_from_settings());
        if (!offer) {
            hostlog::write("[update] check: " + offer.error());
            return reply(fw::error_text(offer.error()));
        }
        if (!*offer) return reply(json(nullptr));
        remember_offer(**offer);
        hostlog::write("[update] offered " + (*offer)->version);
        reply(json { { "version", (*offer)->version }, { "notes", (*offer)->notes } });
    });

    table.add("update_install", [&state](const Call& call, fw::Reply reply) {
        if (call.label != "main") return reply(fw::error_text(fw::refused_text));
        reply(install(state));
    });
}

} // namespace ovz
