#include "mpv/ipc_core.h"

#include "base/text.h"
#include "base/utf8.h"

#include <cmath>
#include <cstdio>

namespace ovz::mpv {

using nlohmann::json;

namespace {

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

std::string reconnect_text(uint32_t n) { return "Reconectare… (" + std::to_string(n) + "/" + std::to_string(max_retries) + ")"; }

} // namespace

namespace {

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> heads)
{
    for (std::string_view h : heads)
        if (text.starts_with(h)) return true;
    return false;
}

std::string_view trim_line(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<MpvFault> classify_log_message(std::string_view prefix, std::string_view level, std::string_view text)
{
    text = trim_line(text);
    if (level != "fatal" && level != "error" && level != "warn") return std::nullopt;
    // mpv's own words once every video output of --vo has failed (player/video.c).
    if (text.starts_with("Error opening/initializing the selected video_out") || text.starts_with("Error opening/initializing the VO window"))
        return MpvFault { MpvFault::Kind::NoVideoOutput, 0, std::string(text) };
    if (prefix == "vo" || prefix.starts_with("vo/")) {
        if (level == "warn") return std::nullopt;
        return MpvFault { MpvFault::Kind::VideoOutputDetail, 0, std::string(text) };
    }
    // FFmpeg's HTTP layer: "HTTP error 404 Not Found" (libavformat/http.c).
    if (auto at = text.find("HTTP error "); at != std::string_view::npos) {
        std::string_view rest = text.substr(at + 11);
        int status = 0;
        size_t digits = 0;
        while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9')
            status = status * 10 + (rest[digits++] - '0');
        if (digits == 3 && (digits == rest.size() || rest[digits] < '0' || rest[digits] > '9') && status >= 100)
            return MpvFault { MpvFault::Kind::Http, status, std::string(text) };
    }
    if (text.find("timed out") != std::string_view::npos || text.find("Connection timeout") != std::string_view::npos
        || starts_with_any(text, { "Timeout", "timeout" }))
        return MpvFault { MpvFault::Kind::Timeout, 0, std::string(text) };
    if (text.starts_with("Failed to recognize file format"))
        return MpvFault { MpvFault::Kind::Format, 0, std::string(text) };
    return std::nullopt;
}

std::string failure_kind(std::string_view file_error, const std::optional<MpvFault>& fault)
{
    if (fault) {
        switch (fault->kind) {
        case MpvFault::Kind::NoVideoOutput:
        case MpvFault::Kind::VideoOutputDetail: return "no_video";
        case MpvFault::Kind::Http:
            if (fault->status == 401 || fault->status == 403 || fault->status == 451) return "refused";
            if (fault->status == 404 || fault->status == 410) return "not_found";
            if (fault->status >= 500 && fault->status <= 599) return "server";
            return "http";
        case MpvFault::Kind::Timeout: return "timeout";
        case MpvFault::Kind::Format: return "format";
        }
    }
    // mpv's end-file errors (mpv_error_string).
    if (file_error == "unrecognized file format") return "format";
    if (file_error == "video output initialization failed") return "no_video";
    return "unavailable";
}

IpcCore::IpcCore(IpcEffects effects, std::string proxy_url) : m_fx(std::move(effects)),
                                                              m_proxy_url(std::move(proxy_url)) { }

bool IpcCore::send(json command_array)
{
    return m_fx.write(json { { "command", std::move(command_array) } });
}

bool IpcCore::load(const std::string& url)
{
    // mpv keeps the last picture of the stream it leaves and draws it again whenever its window is
    // exposed, until the next stream's first frame is drawn: a window shown in between would show
    // the previous channel. Deselecting the video track first makes mpv drop that picture at once
    // (with force-window on it clears its window to black); the load selects video again for
    // the new stream only (a file-local option), so the option never stays off.
    send(json::array({ "set_property", "vid", "no" }));
    // Once no video output could be opened, streams load without video: mpv would otherwise give up
    // on the whole stream when its video output fails, sound and all.
    m_load_with_video = !m_video_unavailable;
    bool ok = send(json::array({ "loadfile", url, "replace", m_load_with_video ? "vid=auto" : "vid=no" }));
    // Until mpv reports the new stream's start, its events (a late playback-restart among them)
    // are those of the stream being left.
    if (ok) m_awaiting_start = true;
    return ok;
}

void IpcCore::on_connected()
{
    send(json::array({ "keybind", "MBTN_RIGHT", "script-message app-back" }));
    send(json::array({ "keybind", "MBTN_LEFT_DBL", "script-message app-dblclick" }));
    // mpv's warnings and errors tell why a stream failed (an HTTP status) and whether any video
    // output could be opened; its end-file reason alone says only "loading failed".
    send(json::array({ "request_log_messages", "warn" }));
    send(json::array({ "observe_property", volume_observer_id, "volume" }));
}

void IpcCore::forget_load_faults()
{
    m_stream_fault.reset();
    m_no_video = false;
    m_video_output_detail.clear();
}

void IpcCore::handle_log_message(const json& message)
{
    auto field = [&](const char* name) -> std::string {
        auto it = message.find(name);
        return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto fault = classify_log_message(field("prefix"), field("level"), field("text"));
    if (!fault) return;
    switch (fault->kind) {
    case MpvFault::Kind::VideoOutputDetail:
        m_video_output_detail = fault->text;
        return;
    case MpvFault::Kind::NoVideoOutput: {
        m_video_unavailable = true;
        if (m_no_video) return;
        m_no_video = true;
        std::string detail = m_video_output_detail.empty() ? fault->text : m_video_output_detail;
        // The page puts it inside a sentence of its own.
        while (!detail.empty() && (detail.back() == '.' || detail.back() == '!')) detail.pop_back();
        m_video_unavailable_detail = detail;
        m_fx.log("[vo] nicio ieșire video nu a putut porni: " + detail);
        // The sound goes on: mpv plays the audio track without a picture.
        m_fx.emit(json { { "type", "novideo" }, { "text", detail } });
        m_stream_fault = fault;
        return;
    }
    default:
        m_fx.log("[pipe] mpv: " + fault->text);
        // A machine that cannot show video explains a failure better than what followed it.
        if (!m_no_video) m_stream_fault = fault;
        return;
    }
}

IpcCore::Flow IpcCore::handle_command(MpvCommand command, Instant now)
{
    return std::visit(
        [&](auto& c) -> Flow {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cmd::Play>) {
                ++m_generation;
                m_live = c.live;
                m_retry_count = 0;
                m_cache_wait = 0;
                m_playing_since.reset();
                // A start point is reached the way a retry resumes: a seek once the file is loaded.
                if (c.start > 0) m_resume_at = c.start;
                else m_resume_at.reset();
                m_last_position = 0;
                m_last_failure.clear();
                forget_load_faults();
                send(json::array({ "set_property", "network-timeout", c.live ? 5 : 10 }));
                // Every HTTP request and TLS tunnel of this stream (redirects, playlists, segments)
                // goes through the host's proxy, which resolves (over DoH when on), judges and pins
                // each hop; mpv itself never resolves a stream's host.
                send(json::array({ "set_property", "http-proxy", m_proxy_url }));
                // mpv starts without a window; from the first stream on it keeps one, so that the
                // picture dropped on each load leaves a black window instead of a destroyed one.
                // Not where no video output opens: mpv would fail the window before the sound.
                send(json::array({ "set_property", "force-window", !m_video_unavailable }));
                m_current_url = c.url;
                m_load_started = now;
                set_picture(false);
                bool ok = load(c.url);
                m_fx.log(std::string("[pipe] sent loadfile (ok=") + (ok ? "true" : "false") + ")");
                send(json::array({ "show-text", "Esc sau click-dreapta = înapoi", 4000 }));
            } else if constexpr (std::is_same_v<T, cmd::Retry>) {
                if (c.generation != m_generation || !m_current_url || *m_current_url != c.url) {
                    m_fx.log("[retry] anulat (fluxul s-a schimbat între timp)");
                    return Flow::Continue;
                }
                m_cache_wait = 0;
                m_playing_since.reset();
                m_load_started = now;
                set_picture(false);
                forget_load_faults();
                bool ok = load(c.url);
                m_fx.log("[retry] loadfile #" + std::to_string(m_retry_count) + " (ok=" + (ok ? "true" : "false") + ") " + c.url);
            } else if constexpr (std::is_same_v<T, cmd::Stop>) {
                ++m_generation;
                set_picture(false);
                m_current_url.reset();
                m_retry_count = 0;
                m_cache_wait = 0;
                m_playing_since.reset();
                m_resume_at.reset();
                send(json::array({ "stop" }));
            } else if constexpr (std::is_same_v<T, cmd::TogglePause>) {
                send(json::array({ "cycle", "pause" }));
            } else if constexpr (std::is_same_v<T, cmd::SetPause>) {
                send(json::array({ "set_property", "pause", c.paused }));
            } else if constexpr (std::is_same_v<T, cmd::Seek>) {
                send(json::array({ "seek", finite_or_null(c.secs), c.absolute ? "absolute" : "relative" }));
                send(json::array({ "show-progress" }));
            } else if constexpr (std::is_same_v<T, cmd::Osc>) {
                send(json::array({ "script-message", "osc-visibility", c.mode }));
            } else if constexpr (std::is_same_v<T, cmd::Volume>) {
                send(json::array({ "set_property", "volume", finite_or_null(c.value) }));
            } else if constexpr (std::is_same_v<T, cmd::GetProperty>) {
                uint64_t id = m_next_request_id++;
                if (auto old = m_pending_replies.find(id); old != m_pending_replies.end() && old->second) old->second->fulfil(std::nullopt);
                m_pending_replies[id] = c.reply;
                m_fx.write(json { { "command", json::array({ "get_property", c.name }) }, { "request_id", id } });
            } else if constexpr (std::is_same_v<T, cmd::Quit>) {
                send(json::array({ "quit" }));
                m_fx.log("[pipe] quit");
                return Flow::End;
            }
            return Flow::Continue;
        },
        command);
}

void IpcCore::handle_line(std::string_view line, Instant now)
{
    if (!utf8::valid(line)) return;
    json message = json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return;
    if (auto id = message.find("request_id"); id != message.end() && id->is_number_unsigned()) {
        handle_reply(id->get<uint64_t>(), message);
        return;
    }
    if (auto ev = message.find("event"); ev != message.end() && ev->is_string())
        handle_event(ev->get<std::string>(), message, line, now);
}

void IpcCore::handle_reply(uint64_t id, const json& message)
{
    auto error = message.find("error");
    bool success = error != message.end() && error->is_string() && error->get<std::string>() == "success";
    auto data = message.find("data");

    if (id == position_probe_id) {
        if (success && data != message.end() && data->is_number() && data->get<double>() > 0) m_last_position = data->get<double>();
        return;
    }
    if (id == cache_probe_id) {
        if (success && data != message.end() && data->is_boolean() && data->get<bool>()) {
            uint32_t before = m_cache_wait++;
            if (before >= stall_limit - 1 && m_current_url) {
                m_cache_wait = 0;
                m_pending_failure = "buffering peste " + std::to_string(stall_limit) + "s";
                m_pending_kind = "timeout";
            }
        } else {
            m_cache_wait = 0;
        }
        return;
    }
    auto it = m_pending_replies.find(id);
    if (it == m_pending_replies.end()) return;
    std::shared_ptr<ReplySlot> slot = std::move(it->second);
    m_pending_replies.erase(it);
    if (!slot) return;
    if (success)
        slot->fulfil(data != message.end() ? std::optional<json>(*data) : std::optional<json>(json(nullptr)));
    else
        slot->fulfil(std::nullopt);
}

void IpcCore::set_picture(bool shown)
{
    if (shown == m_picture) return;
    m_picture = shown;
    if (m_fx.picture) m_fx.picture(shown);
}

void IpcCore::handle_event(const std::string& name, const json& message, std::string_view raw, Instant now)
{
    if (name == "log-message") {
        handle_log_message(message);
        return;
    }
    if (name == "property-change") {
        auto property = message.find("name");
        auto data = message.find("data");
        if (property != message.end() && *property == "volume" && data != message.end() && data->is_number() && m_fx.volume) {
            double percent = data->get<double>();
            if (std::isfinite(percent) && percent >= 0) m_fx.volume(percent / 100);
        }
        return;
    }
    m_fx.log("[pipe] event: " + std::string(raw));
    if (name == "start-file") {
        m_awaiting_start = false;
    } else if (name == "playback-restart") {
        if (!m_playing_since) m_playing_since = now;
        m_cache_wait = 0;
        // A restart of the stream being left (its first frame or a seek, reported before mpv took
        // the load) is neither the new stream's first frame nor its picture: mpv would still be
        // drawing the old stream in a window shown now.
        if (m_awaiting_start) return;
        if (m_load_started) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_load_started).count();
            m_fx.log("[zap] first frame in " + std::to_string(ms) + " ms");
            m_load_started.reset();
        }
        set_picture(true);
    } else if (name == "client-message") {
        auto args = message.find("args");
        if (args == message.end() || !args->is_array() || args->empty() || !(*args)[0].is_string()) return;
        const std::string first = (*args)[0].get<std::string>();
        if (first == "app-dblclick")
            m_fx.emit(json { { "type", "dblclick" } });
        else if (first == "app-back")
            m_fx.emit(json { { "type", "back" } });
    } else if (name == "end-file") {
        auto reason = message.find("reason");
        if (reason == message.end() || !reason->is_string()) return;
        if (*reason == "eof") {
            m_fx.emit(json { { "type", "ended" } });
        } else if (*reason == "error") {
            if (m_no_video && m_load_with_video && m_current_url) {
                // This load failed for want of a video output: the same stream again, sound only,
                // at once and outside the retry budget (the stream itself did nothing wrong).
                m_fx.log("[vo] fluxul reluat doar cu sunet");
                send(json::array({ "set_property", "force-window", false }));
                load(*m_current_url);
                return;
            }
            auto fe = message.find("file_error");
            m_pending_failure = (fe != message.end() && fe->is_string()) ? fe->get<std::string>() : std::string("stream indisponibil");
            // Without a word from the stream, a machine that shows no video is the likely cause.
            std::optional<MpvFault> cause = m_stream_fault;
            if (!cause && m_video_unavailable) cause = MpvFault { MpvFault::Kind::NoVideoOutput, 0, {} };
            m_pending_kind = failure_kind(*m_pending_failure, cause);
        }
    } else if (name == "file-loaded") {
        m_cache_wait = 0;
        // A stream loaded without video because none can be shown: the page is told for this one
        // as well, mpv having no output to fail this time.
        if (!m_load_with_video && !m_no_video) {
            m_no_video = true;
            m_fx.emit(json { { "type", "novideo" }, { "text", m_video_unavailable_detail } });
        }
        if (m_resume_at) {
            double at = *m_resume_at;
            m_resume_at.reset();
            m_fx.log("[retry] reluare de la " + text::one_decimal(at) + "s");
            send(json::array({ "seek", at, "absolute" }));
        }
        m_fx.emit(json { { "type", "loaded" } });
    }
}

void IpcCore::tick(Instant)
{
    if (!m_current_url) return;
    m_fx.write(json { { "command", json::array({ "get_property", "paused-for-cache" }) }, { "request_id", cache_probe_id } });
    m_fx.write(json { { "command", json::array({ "get_property", "time-pos" }) }, { "request_id", position_probe_id } });
}

void IpcCore::failure_step(Instant now)
{
    if (!m_pending_failure) return;
    std::string reason = std::move(*m_pending_failure);
    m_pending_failure.reset();
    m_last_failure = reason;
    m_last_kind = m_pending_kind.empty() ? "unavailable" : m_pending_kind;
    m_pending_kind.clear();

    uint32_t n = m_retry_count;
    if (m_playing_since && now - *m_playing_since >= healthy_play) n = 0;
    m_playing_since.reset();

    if (!m_current_url) {
        m_fx.emit(json { { "type", "error" }, { "text", reason }, { "kind", m_last_kind } });
        return;
    }
    if (n < max_retries) {
        m_retry_count = n + 1;
        if (!m_live && m_last_position > resume_threshold)
            m_resume_at = m_last_position;
        else
            m_resume_at.reset();
        std::string text = reconnect_text(m_retry_count);
        m_fx.log("[retry] " + text + " — motiv: " + reason);
        send(json::array({ "show-text", text, 3000 }));
        m_fx.emit(json { { "type", "retry" }, { "text", text } });
        m_fx.schedule_retry(m_retry_count * retry_step_ms, m_generation, *m_current_url);
        return;
    }
    m_fx.log("[retry] epuizat după " + std::to_string(max_retries) + " încercări: " + reason);
    ++m_generation;
    m_current_url.reset();
    m_resume_at.reset();
    m_fx.emit(json { { "type", "error" }, { "text", m_last_failure }, { "kind", m_last_kind } });
}

void IpcCore::abandon_replies()
{
    for (auto& [id, slot] : m_pending_replies)
        if (slot) slot->fulfil(std::nullopt);
    m_pending_replies.clear();
}

} // namespace ovz::mpv
