#include "mpv/controller.h"

#include "base/host_log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "framework/invoke.h"
#include "http/url.h"
#include "mpv/network_hooks.h"
#include "net/guard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovz::mpv {

using nlohmann::json;

namespace {

bool queued(const std::shared_ptr<MpvController>& mpv, MpvCommand command) { return mpv && mpv->send(std::move(command)); }

} // namespace

bool stream_url_allowed(const std::string& url, const PlayGuardHooks& hooks)
{
    auto parsed = http::parse_url(url);
    if (!parsed || parsed->host.empty()) return false;
    static const char* const schemes[] = { "http", "https", "rtsp", "rtmp", "rtmps" };
    if (std::find(std::begin(schemes), std::end(schemes), parsed->scheme) == std::end(schemes)) return false;
    // The allowed host is compared without IPv6 brackets on either side, so "[::1]" and "::1" match.
    std::optional<std::string> allowed = hooks.allowed_host ? hooks.allowed_host() : net::allowed_host();
    if (allowed && !allowed->empty() && text::iequals(http::strip_brackets(*allowed), parsed->bare_host())) return true;
    // An unresolved name leaves no address to refuse: mpv fails on its own.
    net::Verdict verdict = net::resolve_and_judge(parsed->host, false, hooks.resolvers).verdict;
    return verdict == net::Verdict::accepted || verdict == net::Verdict::unresolved;
}

std::string format_resolution(const std::optional<json>& v)
{
    if (!v || !v->is_object()) return "";
    auto w = v->find("w");
    auto h = v->find("h");
    if (w == v->end() || h == v->end() || !w->is_number_integer() || !h->is_number_integer()) return "";
    return std::to_string(w->get<long long>()) + "x" + std::to_string(h->get<long long>());
}

std::string format_bitrate(const std::optional<json>& v)
{
    if (!v || !v->is_number()) return "";
    double bps = v->get<double>();
    if (!(bps > 0)) return "";
    if (bps >= 1000000.0) return text::one_decimal(bps / 1000000.0) + " Mbps";
    return std::to_string(std::llround(bps / 1000.0)) + " Kbps";
}

std::string format_net(const std::optional<json>& v)
{
    if (!v || !v->is_number()) return "";
    return text::one_decimal(v->get<double>() * 8.0 / 1000000.0) + " Mb/s";
}

std::optional<PictureMargins> margins_from_osd_dimensions(const std::optional<json>& v)
{
    if (!v || !v->is_object()) return std::nullopt;
    auto num = [&v](const char* key) -> std::optional<double> {
        auto it = v->find(key);
        if (it == v->end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    auto w = num("w"), h = num("h"), ml = num("ml"), mr = num("mr"), mt = num("mt"), mb = num("mb");
    if (!w || !h || !ml || !mr || !mt || !mb || !(*w > 0) || !(*h > 0)) return std::nullopt;
    PictureMargins m;
    m.left = std::max(*ml / *w, 0.0);
    m.right = std::max(*mr / *w, 0.0);
    if (m.left + m.right >= 0.9) return std::nullopt;
    m.top = std::max(*mt / *h, 0.0);
    m.bottom = std::max(*mb / *h, 0.0);
    if (m.top + m.bottom >= 0.9) return std::nullopt;
    return m;
}

std::optional<PictureMargins> picture_margins(MpvController& controller)
{
    return margins_from_osd_dimensions(controller.query_property("osd-dimensions"));
}

void register_playback_commands(fw::CommandTable& table, std::shared_ptr<MpvController> mpv)
{
    table.add_sync("mpv_play", [mpv](const fw::Call& call) -> fw::CommandResult {
        OVZ_TRY(url, fw::arg_string(call, "url"));
        OVZ_TRY(live, fw::arg_bool(call, "live"));
        if (!stream_url_allowed(url)) {
            hostlog::write("[ssrf] redare respinsă pentru host intern: " + url);
            return json(false);
        }
        // Without the playback proxy mpv would follow redirects and playlist entries unchecked.
        if (playback_proxy_url().empty()) {
            hostlog::write("[ssrf] redare respinsă: proxy de redare indisponibil: " + url);
            return json(false);
        }
        auto opened = player_url(url);
        if (!opened) {
            hostlog::write("[ssrf] redare respinsă pentru host intern: " + url + " (" + opened.error() + ")");
            return json(false);
        }
        hostlog::write(std::string("[play] live=") + (live ? "true" : "false") + " " + url);
        return json(queued(mpv, cmd::Play { *opened, live }));
    });
    table.add_sync("mpv_stop", [mpv](const fw::Call&) -> fw::CommandResult { return json(queued(mpv, cmd::Stop {})); });
    table.add_sync("mpv_pause", [mpv](const fw::Call&) -> fw::CommandResult { return json(queued(mpv, cmd::TogglePause {})); });
    table.add_sync("mpv_set_pause", [mpv](const fw::Call& call) -> fw::CommandResult {
        OVZ_TRY(paused, fw::arg_bool(call, "paused"));
        return json(queued(mpv, cmd::SetPause { paused }));
    });
    table.add_sync("mpv_seek", [mpv](const fw::Call& call) -> fw::CommandResult {
        OVZ_TRY(secs, fw::arg_number(call, "secs"));
        OVZ_TRY(absolute, fw::arg_bool(call, "absolute"));
        return json(queued(mpv, cmd::Seek { secs, absolute }));
    });
    table.add_sync("mpv_osc", [mpv](const fw::Call& call) -> fw::CommandResult {
        OVZ_TRY(mode, fw::arg_string(call, "mode"));
        return json(queued(mpv, cmd::Osc { mode }));
    });
    table.add_sync("mpv_volume", [mpv](const fw::Call& call) -> fw::CommandResult {
        OVZ_TRY(value, fw::arg_number(call, "value"));
        return json(queued(mpv, cmd::Volume { value }));
    });
    table.add_sync("mpv_stats", [mpv](const fw::Call&) -> fw::CommandResult {
        auto query = [&mpv](const char* name) { return mpv ? mpv->query_property(name) : std::nullopt; };
        std::string resolution = format_resolution(query("video-params"));
        std::string bitrate = format_bitrate(query("video-bitrate"));
        std::string net = format_net(query("cache-speed"));
        return json { { "resolution", resolution }, { "bitrate", bitrate }, { "net", net } };
    });
    table.add_sync("mpv_position", [mpv](const fw::Call&) -> fw::CommandResult {
        auto query = [&mpv](const char* name) { return mpv ? mpv->query_property(name) : std::nullopt; };
        auto pos = query("time-pos");
        auto dur = query("duration");
        double position = pos && pos->is_number() ? pos->get<double>() : 0.0;
        double duration = dur && dur->is_number() && std::isfinite(dur->get<double>()) && dur->get<double>() > 0 ? dur->get<double>() : 0.0;
        return json { { "position", position }, { "duration", duration } };
    });
    table.add_sync("jurnal_pagina", [](const fw::Call& call) -> fw::CommandResult {
        OVZ_TRY(mesaj, fw::arg_string(call, "mesaj"));
        // One page message is one log line: a line break in it cannot forge a line of the host's.
        hostlog::write("\t[pagina] " + text::one_line(utf8::cut(mesaj, 500)));
        return json(nullptr);
    });
}

} // namespace ovz::mpv
