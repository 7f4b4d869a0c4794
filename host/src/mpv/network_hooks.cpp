#include "mpv/network_hooks.h"

#include "base/host_log.h"
#include "net/play_proxy.h"

namespace ovz::mpv {

std::string playback_proxy_url()
{
    static const std::string url = [] {
        auto proxy = ovz::net::PlayProxy::start(ovz::net::judge_stream_host);
        if (!proxy) {
            ovz::hostlog::write("[play] proxy de redare indisponibil: " + proxy.error());
            return std::string();
        }
        // Kept for the life of the process (mpv may use it until the very end), and reachable from
        // here so that leak checkers do not count it.
        static ovz::net::PlayProxy* const kept = proxy->release();
        return kept->url();
    }();
    return url;
}

} // namespace ovz::mpv
