#pragma once
// Native playback: the mpv process embedded in the video host window, the JSON IPC controller that
// alone talks to it over a Unix socket, and the playback commands behind window.mpvNative.

#include "base/result.h"
#include "framework/command_table.h"
#include "net/resolve.h"
#include "mpv/command_queue.h"
#include "mpv/ipc_core.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace ovz::mpv {

// The black bars around the picture, as fractions of the video area (mpv's osd-dimensions).
struct PictureMargins {
    double left = 0, right = 0, top = 0, bottom = 0;
};

// How the IPC controller task is wired; the defaults are the real ones.
struct ControllerOptions {
    int connect_attempts = 100;
    std::chrono::milliseconds connect_interval { 100 };
    std::chrono::milliseconds tick_period { 1000 };
    std::optional<std::string> proxy_url; // absent: the host's playback proxy (started on first use)
    std::function<void(bool)> on_picture; // see IpcEffects::picture; empty: the controller's own listener
    // Called on the controller's thread when mpv ended without being asked to (the pipe closed),
    // with the stream it was playing, if any.
    std::function<void(std::optional<cmd::Play>)> on_lost;
};

// How often mpv is started again after ending on its own: a crash loop stops after this many
// within the window, and native playback is then unavailable until the program is restarted.
inline constexpr int max_restarts = 3;
inline constexpr std::chrono::seconds restart_window { 60 };

// Whether one more restart is allowed at `now`, given the times of the earlier ones (pruned here).
bool restart_allowed(std::vector<std::chrono::steady_clock::time_point>& earlier, std::chrono::steady_clock::time_point now);

// The running mpv process; terminates it when dropped.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : m_pid(pid) { }
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) { }
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    pid_t pid() const { return m_pid; }
    // Kills the process at once and reaps it; an already ended process is not an error.
    void terminate();

private:
    pid_t m_pid = -1;
};

// Shared state of native playback, created once at process start and held by the app state.
class MpvController : public std::enable_shared_from_this<MpvController> {
public:
    explicit MpvController(std::string pipe_name);
    ~MpvController();
    MpvController(const MpvController&) = delete;
    MpvController& operator=(const MpvController&) = delete;

    // The Unix socket path mpv serves its JSON IPC on.
    const std::string& pipe_name() const { return m_pipe_name; }

    // Hands one command to the controller; false when there is no controller or it has ended.
    bool send(MpvCommand command);

    // One property query, waiting at most `limit`; nothing on refusal, time-out, error or end.
    std::optional<nlohmann::json> query_property(const std::string& name, std::chrono::milliseconds limit = std::chrono::milliseconds(500));

    std::optional<pid_t> child_pid();

    // Told whether mpv shows the current stream's own picture: on the controller's thread, and
    // "no" also on the sending thread the moment a Play or Stop is queued. Set it before the
    // controller starts.
    void on_picture(std::function<void(bool)> listener) { m_on_picture = std::move(listener); }

private:
    friend Result<void> start_with(MpvController&, unsigned long, const std::filesystem::path&);
    friend bool attach_controller(MpvController&, ControllerOptions);
    friend void quit(MpvController&);

    std::string m_pipe_name;
    std::mutex m_child_mutex; // guards m_child only
    std::optional<ChildProcess> m_child;
    std::mutex m_commands_mutex; // guards m_commands only
    std::shared_ptr<CommandQueue> m_commands;
    std::function<void(bool)> m_on_picture;
    // For starting mpv again after it ended on its own (guarded by m_child_mutex).
    unsigned long m_xid = 0;
    std::filesystem::path m_program;
    bool m_quitting = false;
    std::vector<std::chrono::steady_clock::time_point> m_restarts;
    friend void restart_after_loss(const std::weak_ptr<MpvController>&, std::optional<cmd::Play>);
};

// "orvenza-mpv-<pid>" under the private runtime directory.
std::shared_ptr<MpvController> create_controller();
// A controller on a given socket path (tests, tools).
std::shared_ptr<MpvController> create_controller_at(std::string socket_path);

// Locates mpv, empties the host log, spawns mpv into the window and starts the IPC controller.
// The error says which of these failed (each failure is also in the host log).
// Call it on the UI thread (or another thread that lives as long as the process): mpv is killed
// by the kernel when the thread that started it ends, so a crashed host leaves no mpv behind.
Result<void> start(MpvController& controller, unsigned long video_host_xid);
// The same with a given program path (the locating step skipped).
Result<void> start_with(MpvController& controller, unsigned long video_host_xid, const std::filesystem::path& program);
// The program start() uses: mpv/mpv next to the executable, else the configured fallback.
std::filesystem::path locate_program();
// The 26 arguments after the program name.
std::vector<std::string> mpv_arguments(unsigned long video_host_xid, const std::string& pipe_name);

// Creates the command queue and starts the IPC controller task on the socket (the last part of start()).
bool attach_controller(MpvController& controller, ControllerOptions options = {});

// Writes "[destroy] quitting mpv", queues Quit and kills mpv at once.
void quit(MpvController& controller);

// Picture margins from one "osd-dimensions" query.
std::optional<PictureMargins> picture_margins(MpvController& controller);
std::optional<PictureMargins> margins_from_osd_dimensions(const std::optional<nlohmann::json>& value);

// The mpv_stats texts from the three property values.
std::string format_resolution(const std::optional<nlohmann::json>& video_params);
std::string format_bitrate(const std::optional<nlohmann::json>& video_bitrate);
std::string format_net(const std::optional<nlohmann::json>& cache_speed);

// What the playback address check consults; empty members use the network module's own.
struct PlayGuardHooks {
    std::function<std::optional<std::string>()> allowed_host;
    net::Resolvers resolvers;
};
// The playback address check: true when mpv may open `url`. The stream's host is judged by the
// same resolve-and-judge as every page fetch.
bool stream_url_allowed(const std::string& url, const PlayGuardHooks& hooks = {});

// The playback commands; `controller` may be null (no native player), and they answer false then.
void register_playback_commands(fw::CommandTable& table, std::shared_ptr<MpvController> controller);

} // namespace ovz::mpv
