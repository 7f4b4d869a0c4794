#include "mpv/network_hooks.h"

#include "base/host_log.h"
#include "net/play_proxy.h"
#include "net/rtsp_relay.h"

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

Result<std::string> player_url(const std::string& url)
{
    auto parsed = net::split_stream_url(url);
    if (!parsed) return url;
    if (parsed->scheme == "rtsp") {
        // Kept for the life of the process, like the proxy.
        static net::RtspRelay* const relay = net::RtspRelay::create(net::judge_stream_host).release();
        return relay->route(url);
    }
    if (parsed->scheme == "rtmp") {
        OVZ_TRY(address, net::judge_stream_host(parsed->host, parsed->port_or(1935)));
        return net::with_address(*parsed, address);
    }
    return url;
}

} // namespace ovz::mpv
