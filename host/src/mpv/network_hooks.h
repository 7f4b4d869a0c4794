#pragma once
// The network side of playback: the host's playback proxy, through which mpv reaches every stream.

#include <string>

namespace ovz::mpv {

// The URL of the host's playback proxy (net::PlayProxy, started on the first call and kept for the
// life of the process), or "" when it could not be started.
std::string playback_proxy_url();

} // namespace ovz::mpv
