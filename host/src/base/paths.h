#pragma once
// Where the host keeps its files on this platform.

#include "base/result.h"

#include <filesystem>
#include <string>

namespace ovz::paths {

// $XDG_CONFIG_HOME (default ~/.config) + "/com.orvenza.player", created on demand for this user
// alone (0700; a folder left readable to others is tightened).
std::filesystem::path config_dir();

// $XDG_DATA_HOME (default ~/.local/share) + "/com.orvenza.player": the web views' own storage,
// which holds the device key; created and tightened like config_dir().
std::filesystem::path data_dir();

// $XDG_CACHE_HOME (default ~/.cache) + "/com.orvenza.player": copies of what can be fetched
// again (the logos the desktop's media controls show); created and tightened like config_dir().
std::filesystem::path cache_dir();

// $TMPDIR, else /tmp.
std::filesystem::path temp_dir();

// A directory only this user can reach, for the mpv socket: $XDG_RUNTIME_DIR when set and private,
// else a 0700 directory the host creates (and checks) under the temporary folder.
std::filesystem::path private_runtime_dir();

// Folder of the running executable.
std::filesystem::path exe_dir();

// Writes `contents` to `target` by writing a sibling temporary file of its own (target + ".tmp-"
// + six random characters), syncing it, renaming it over the target and syncing the folder, so a
// crash mid-write never leaves a broken file and concurrent writers never mix. The error names the
// failing step and the system's reason.
Result<void> write_file_atomic(const std::filesystem::path& target, const std::string& contents);

// Removes the temporary files write_file_atomic leaves behind when the process dies mid-write
// (regular files of this user named <name>.tmp-XXXXXX); answers how many went.
size_t remove_stale_temporaries(const std::filesystem::path& dir);

} // namespace ovz::paths
