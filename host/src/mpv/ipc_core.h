#pragma once
// The IPC controller's state machine: turns commands into mpv JSON IPC messages, reads mpv's
// replies and events, and runs the playback watchdog. It does no I/O and reads no clock of its
// own: the controller loop (run_controller in controller.cpp) hands it the time and the effects,
// so tests drive it line by line.

#include "mpv/command_queue.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovz::mpv {

using Instant = std::chrono::steady_clock::time_point;

// mpv 0.35 reads a request_id through a double, so the two largest unsigned 64-bit values come
// back as the same rounded float and could not be told apart. The watchdog's probes therefore use
// the two largest signed 64-bit values, which mpv echoes exactly; property queries count up from 1
// and never reach them.
inline constexpr uint64_t cache_probe_id = 9223372036854775807ULL;
inline constexpr uint64_t position_probe_id = 9223372036854775806ULL;
// The one property the player observes rather than asks for (observe_property's id).
inline constexpr int volume_observer_id = 1;

inline constexpr uint32_t stall_limit = 20;
inline constexpr uint32_t max_retries = 3;
inline constexpr auto healthy_play = std::chrono::seconds(30);
inline constexpr uint64_t retry_step_ms = 700;
inline constexpr double resume_threshold = 5.0;

struct IpcEffects {
    std::function<bool(const nlohmann::json&)> write; // one message to mpv; true when written
    std::function<void(const nlohmann::json&)> emit; // one "mpv-event" payload
    std::function<void(std::string_view)> log; // one host log line
    // Queue Retry {generation, url} after `delay_ms` (a separate task; the core only asks).
    std::function<void(uint64_t delay_ms, uint64_t generation, std::string url)> schedule_retry;
    // Whether mpv shows the current stream's own picture: false from each load and stop until the
    // stream's first frame. Until then mpv's window would show the previous stream's last frame.
    std::function<void(bool)> picture;
    // mpv's volume as a fraction of normal (1 = 100 %), at connect and each time it changes,
    // whoever changed it (the controls bar, the desktop's media controls, mpv's own keys).
    std::function<void(double)> volume;
};

// What one line of mpv's log (a "log-message" event) tells about the stream or the machine.
struct MpvFault {
    enum class Kind { NoVideoOutput,
        VideoOutputDetail,
        Http,
        Timeout,
        Format };
    Kind kind = Kind::Http;
    int status = 0; // the HTTP status for Kind::Http
    std::string text; // the message as mpv wrote it, without its line feed
};
std::optional<MpvFault> classify_log_message(std::string_view prefix, std::string_view level, std::string_view text);

// The player's name for why a stream failed, read by the page to choose its message: "no_video",
// "refused" (401, 403, 451), "not_found" (404, 410), "server" (5xx), "http" (any other status),
// "timeout", "format" or "unavailable" (anything else mpv reports as a failed load).
std::string failure_kind(std::string_view file_error, const std::optional<MpvFault>& fault);

class IpcCore {
public:
    enum class Flow { Continue,
        End };

    // `proxy_url`: the playback proxy every network hop of mpv goes through (set on each Play).
    IpcCore(IpcEffects effects, std::string proxy_url);

    // Right after the socket opened: the mouse-button key bindings.
    void on_connected();
    Flow handle_command(MpvCommand command, Instant now);
    // One line from mpv, without its line feed.
    void handle_line(std::string_view line, Instant now);
    void tick(Instant now);
    // Runs after every turn of the loop; does nothing without a pending failure.
    void failure_step(Instant now);
    // The controller ends: open property queries get nothing.
    void abandon_replies();

    // Read-only view of the state, for tests and diagnostics.
    uint64_t generation() const { return m_generation; }
    const std::optional<std::string>& current_url() const { return m_current_url; }
    bool live() const { return m_live; }
    uint32_t retry_count() const { return m_retry_count; }
    uint32_t cache_wait() const { return m_cache_wait; }
    double last_position() const { return m_last_position; }
    const std::optional<double>& resume_at() const { return m_resume_at; }
    const std::optional<std::string>& pending_failure() const { return m_pending_failure; }
    size_t open_replies() const { return m_pending_replies.size(); }

private:
    bool send(nlohmann::json command_array);
    // Drops the current picture, then loads `url` in place of the current stream.
    bool load(const std::string& url);
    void handle_reply(uint64_t id, const nlohmann::json& message);
    void set_picture(bool shown);
    void handle_event(const std::string& name, const nlohmann::json& message, std::string_view raw, Instant now);
    void handle_log_message(const nlohmann::json& message);
    void forget_load_faults();

    IpcEffects m_fx;
    std::string m_proxy_url;

    uint64_t m_generation = 0;
    std::optional<std::string> m_current_url;
    bool m_live = false;
    uint32_t m_retry_count = 0;
    uint32_t m_cache_wait = 0;
    std::optional<Instant> m_load_started;
    bool m_picture = false;
    bool m_awaiting_start = false; // a load was sent and mpv has not yet reported its start-file
    std::optional<Instant> m_playing_since;
    double m_last_position = 0;
    std::optional<double> m_resume_at;
    std::optional<std::string> m_pending_failure;
    std::string m_pending_kind;
    std::string m_last_failure;
    std::string m_last_kind;
    // What mpv's log said about the current load: the stream's fault, and whether no video output
    // could be opened (told to the page once per load, with the last reason the outputs gave).
    std::optional<MpvFault> m_stream_fault;
    bool m_no_video = false;
    std::string m_video_output_detail;
    // No video output opens on this machine (found once, kept for this mpv); the current load was
    // made with video.
    bool m_video_unavailable = false;
    std::string m_video_unavailable_detail;
    bool m_load_with_video = true;
    uint64_t m_next_request_id = 1;
    std::map<uint64_t, std::shared_ptr<ReplySlot>> m_pending_replies;
};

} // namespace ovz::mpv
