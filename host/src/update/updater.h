#pragma once
// The updater: checks the release manifest, downloads and verifies the package, installs it with
// the system's package tools and starts the installed program in place of this one.
// Every fetch goes through the guarded fetch (address guard, DoH, pinned connection); the package
// is accepted only when its minisign signature verifies against the configured key.

#include "base/result.h"
#include "update/manifest.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ovz::update {

struct UpdateConfig {
    std::string endpoint; // the manifest's HTTPS URL
    std::string pubkey; // Base64 of the two-line minisign public key
    std::string target = update_target;
    std::string current_version;
};

// From the settings in force (settings.json, OVZ_UPDATE_ENDPOINT, OVZ_UPDATE_PUBKEY) and VERSION.
UpdateConfig config_from_settings();

// Fetches the manifest; the release when it is newer than the current version, nothing when not.
Result<std::optional<Release>> check(const UpdateConfig& config);

// Tells the release offer's status; pure part of check().
Result<std::optional<Release>> newer_release(const UpdateConfig& config, std::string_view manifest_body);

struct DownloadedPackage {
    std::filesystem::path file; // removed by the caller (remove_package)
    uint64_t bytes = 0;
    std::chrono::milliseconds download_time {};
    std::chrono::milliseconds verify_time {};
};

// Downloads the release's package into a private file, reporting percentages through `progress`
// (only when the size is announced), then checks its signature. A download answered with a status
// other than 2xx fails with "Download request failed with status: <status>".
Result<DownloadedPackage> download(const UpdateConfig& config, const Release& release, const std::function<void(int)>& progress);

// Checks what the package says of itself before anything is stopped or installed: this product's
// package, the release's version, an architecture this machine runs.
Result<void> check_package(const std::filesystem::path& file, const std::string& version);

// Installs the package (apt-get, else dpkg; through pkexec when not root). The error carries the
// installer's last lines. A failed install leaves the installed version as it was (the package
// tools roll back a failed unpack).
Result<void> install_package(const std::filesystem::path& file);

void remove_package(const std::filesystem::path& file);

// Notes how this process was started (the executable's path and the arguments), so that restart()
// can start the installed version the same way. Call it first thing in main.
void remember_invocation(int argc, char** argv);

// Replaces this process with the installed executable and the same arguments (the process id is
// kept). Returns only on failure.
Result<void> restart();

// The package name the updater installs.
inline constexpr const char* package_name = "orvenza-player";

} // namespace ovz::update
