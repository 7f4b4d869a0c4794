#pragma once
// The network side of playback: the host's playback proxy, through which mpv reaches every HTTP
// and TLS stream, and the RTSP relay and RTMP pinning for the streams the proxy cannot carry.

#include "base/result.h"

#include <string>

namespace ovz::mpv {

// The URL of the host's playback proxy (net::PlayProxy, started on the first call and kept for the
// life of the process), or "" when it could not be started.
std::string playback_proxy_url();

// What mpv is to open for a stream URL the guard accepted: rtsp:// becomes an address of the
// host's RTSP relay, rtmp:// names the judged address instead of its host, anything else (HTTP,
// HTTPS and RTMPS, which go through the playback proxy) is unchanged. An error when the host is
// refused or cannot be resolved now.
Result<std::string> player_url(const std::string& url);

} // namespace ovz::mpv
