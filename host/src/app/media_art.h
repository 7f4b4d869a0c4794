#pragma once
// Local copies of the logos and posters the desktop's media controls show. The desktop is given a
// file of ours and never the provider's address, which may carry the account's credentials.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovz::art {

inline constexpr size_t max_bytes = 2 * 1024 * 1024;

// The cache file name for an image address: a digest of the address, and the type ("png", …).
std::string file_name(std::string_view source, std::string_view type);

// The cache's "art" folder, created for this user alone.
std::filesystem::path cache_dir();

// file:// of the local copy of `source` in `dir`, when there is one.
std::optional<std::string> cached(const std::filesystem::path& dir, std::string_view source);

// Any thread: the local copy of `source`, fetched through the guarded fetch (address guard, DoH,
// pinning) when there is none yet, kept only when it is a raster image of at most max_bytes.
// `done` hears its file:// address on a worker thread; nothing when it cannot be had.
void fetch(std::string source, std::function<void(std::string file_url)> done);

} // namespace ovz::art
