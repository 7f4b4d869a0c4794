#pragma once
// Where recordings go: the desktop's videos folder (XDG_VIDEOS_DIR, from the environment or
// user-dirs.dirs) + "/Orvenza", else ~/Videos/Orvenza; and the free space there.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovz::record {

// The videos folder named in the text of a user-dirs.dirs file (`XDG_VIDEOS_DIR="$HOME/Videos"`),
// with $HOME expanded; nothing when it is absent, not absolute, or the home folder itself (the
// desktop's way of saying "none").
std::optional<std::filesystem::path> videos_dir_in(std::string_view user_dirs_text, const std::filesystem::path& home);

// The default recordings folder, from the values given (the environment's and the file's).
std::filesystem::path default_folder_from(const char* xdg_videos_env, std::string_view user_dirs_text, const std::filesystem::path& home);

// The same from this process's environment and the user's files.
std::filesystem::path default_folder();

// This user's home folder ($HOME, else /tmp).
std::filesystem::path home_folder();

// The folder a user typed: "~" and "~/…" are in the home folder; anything else must be a full path.
// Normalised; an error when it is neither.
Result<std::filesystem::path> typed_folder(std::string_view typed, const std::filesystem::path& home);

// Free bytes for this user on the file system of `folder` (or of its nearest existing parent).
uint64_t free_bytes(const std::filesystem::path& folder);

// Creates `folder` when missing and proves a file can be written in it.
Result<void> prepare_folder(const std::filesystem::path& folder);

} // namespace ovz::record
