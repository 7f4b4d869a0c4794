#include "mpv/controller.h"

#include "framework/desktop.h"
#include "framework/events.h"
#include "base/fd.h"
#include "base/paths.h"
#include "base/runtime.h"
#include "base/settings.h"
#include "base/spawn.h"
#include "base/host_log.h"
#include "mpv/network_hooks.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <random>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ovz::mpv {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// ---- process ----------------------------------------------------------------------------------

ChildProcess::~ChildProcess() { terminate(); }

void ChildProcess::terminate()
{
    if (m_pid <= 0) return;
    // mpv is not asked twice: it is killed at once, and ESRCH (already gone) is not an error.
    ::kill(m_pid, SIGKILL);
    (void)proc::reap(m_pid);
    m_pid = -1;
}

// ---- controller record ------------------------------------------------------------------------

MpvController::MpvController(std::string pipe_name) : m_pipe_name(std::move(pipe_name)) { }

MpvController::~MpvController()
{
    std::shared_ptr<CommandQueue> q;
    {
        std::lock_guard lock(m_commands_mutex);
        q = m_commands;
    }
    // Dropping the last sender tells the controller to quit.
    if (q) q->close_senders();
}

bool MpvController::send(MpvCommand command)
{
    const bool load = is_load(command);
    {
        std::lock_guard lock(m_commands_mutex);
        if (!m_commands || !m_commands->push(std::move(command))) return false;
    }
    // What mpv shows now is the stream being replaced: its picture goes at once, not when the
    // controller gets to the load (mpv may report that stream's first frame in between).
    if (load && m_on_picture) m_on_picture(false);
    return true;
}

std::optional<json> MpvController::query_property(const std::string& name, std::chrono::milliseconds limit)
{
    auto slot = std::make_shared<ReplySlot>();
    if (!send(cmd::GetProperty { name, slot })) return std::nullopt;
    return slot->wait(limit);
}

std::optional<pid_t> MpvController::child_pid()
{
    std::lock_guard lock(m_child_mutex);
    if (!m_child) return std::nullopt;
    return m_child->pid();
}

std::shared_ptr<MpvController> create_controller()
{
    return create_controller_at((paths::private_runtime_dir() / ("orvenza-mpv-" + std::to_string(::getpid()))).string());
}

std::shared_ptr<MpvController> create_controller_at(std::string socket_path)
{
    return std::make_shared<MpvController>(std::move(socket_path));
}

// ---- IPC loop ---------------------------------------------------------------------------------

namespace {

Fd connect_unix(const std::string& path)
{
    sockaddr_un addr {};
    if (path.size() >= sizeof addr.sun_path) return Fd();
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) return Fd();
    if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Fd();
    return sock;
}

bool write_all(int fd, const std::string& data)
{
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

void run_controller(std::shared_ptr<CommandQueue> queue, std::string socket_path, ControllerOptions options)
{
    auto finish = [&queue] { queue->close_receiver(); };

    Fd sock;
    for (int attempt = 0; attempt < options.connect_attempts; ++attempt) {
        sock = connect_unix(socket_path);
        if (sock) break;
        std::this_thread::sleep_for(options.connect_interval);
    }
    if (!sock) {
        hostlog::write("[pipe] connect timeout");
        finish();
        return;
    }
    const int fd = sock.get();
    hostlog::write("[pipe] IPC connected (overlapped)");

    std::weak_ptr<CommandQueue> weak_queue = queue;
    IpcEffects fx;
    fx.write = [fd](const json& message) {
        return write_all(fd, message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
    };
    fx.emit = [](const json& payload) { fw::emit("mpv-event", payload); };
    fx.log = [](std::string_view text) { hostlog::write(text); };
    auto gate = std::make_shared<PictureGate>(queue, std::move(options.on_picture));
    fx.picture = [gate](bool shown) { (*gate)(shown); };
    fx.volume = [](double fraction) { fw::update_media_volume(fraction); };
    fx.schedule_retry = [weak_queue](uint64_t delay_ms, uint64_t generation, std::string url) {
        rt::spawn([weak_queue, delay_ms, generation, url = std::move(url)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            if (auto q = weak_queue.lock()) q->push(cmd::Retry { generation, std::move(url) });
        });
    };
    IpcCore core(std::move(fx), options.proxy_url ? *options.proxy_url : playback_proxy_url());
    core.on_connected();

    bool closed_by_peer = false;
    std::string buffer;
    std::minstd_rand rng(std::random_device {}());
    Clock::time_point next_tick = Clock::now() + options.tick_period;
    std::vector<char> chunk(8192);

    for (;;) {
        enum Source { Line,
            Command,
            Tick };
        std::vector<Source> ready;
        if (buffer.find('\n') != std::string::npos) ready.push_back(Line);
        if (queue->has_items() || queue->senders_closed()) ready.push_back(Command);
        if (Clock::now() >= next_tick) ready.push_back(Tick);

        if (ready.empty()) {
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - Clock::now()).count() + 1;
            pollfd fds[2] = { { fd, POLLIN, 0 }, { queue->fd(), POLLIN, 0 } };
            int n = ::poll(fds, 2, static_cast<int>(std::max<long long>(wait, 0)));
            if (n < 0 && errno != EINTR) {
                closed_by_peer = true;
                break;
            }
            if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                // Lines of any length are collected through the fixed read buffer.
                ssize_t got = ::read(fd, chunk.data(), chunk.size());
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                    closed_by_peer = true;
                    break;
                }
                if (got > 0) buffer.append(chunk.data(), static_cast<size_t>(got));
            }
            continue;
        }

        // One source per turn, picked at random so none starves the others.
        Source pick = ready[std::uniform_int_distribution<size_t>(0, ready.size() - 1)(rng)];
        Clock::time_point now = Clock::now();
        if (pick == Line) {
            size_t end = buffer.find('\n');
            std::string_view line(buffer.data(), end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            core.handle_line(line, now);
            buffer.erase(0, end + 1);
        } else if (pick == Command) {
            std::optional<MpvCommand> c = queue->try_pop();
            if (!c && queue->senders_closed()) c = cmd::Quit {};
            if (c) gate->taken(*c);
            if (c && core.handle_command(std::move(*c), now) == IpcCore::Flow::End) break;
        } else {
            core.tick(now);
            // A late tick is delayed, not made up.
            next_tick += options.tick_period;
            if (next_tick < now) next_tick = now + options.tick_period;
        }
        core.failure_step(Clock::now());
    }
    std::optional<cmd::Play> playing;
    if (const std::optional<std::string>& url = core.current_url(); url.has_value()) playing = cmd::Play { *url, core.live() };
    core.abandon_replies();
    finish();
    // Logged once the queue refuses commands, so whoever reads this line sees send() fail.
    if (closed_by_peer) {
        hostlog::write("[pipe] read closed");
        if (options.on_lost) options.on_lost(std::move(playing));
    }
}

} // namespace

bool restart_allowed(std::vector<std::chrono::steady_clock::time_point>& earlier, std::chrono::steady_clock::time_point now)
{
    std::erase_if(earlier, [now](auto t) { return now - t >= restart_window; });
    if (static_cast<int>(earlier.size()) >= max_restarts) return false;
    earlier.push_back(now);
    return true;
}

// mpv ended on its own (a crash, a kill): it is started again in the same window and given back
// the stream it was playing, so the picture returns by itself. Not after quit(), and not more than
// max_restarts times a minute; then the page is told that playback is unavailable.
void restart_after_loss(const std::weak_ptr<MpvController>& weak, std::optional<cmd::Play> playing)
{
    rt::spawn([weak, playing = std::move(playing)]() mutable {
        auto controller = weak.lock();
        if (!controller) return;
        unsigned long xid = 0;
        std::filesystem::path program;
        {
            std::lock_guard lock(controller->m_child_mutex);
            if (controller->m_quitting) return;
            if (!restart_allowed(controller->m_restarts, std::chrono::steady_clock::now())) {
                hostlog::write("[start] mpv s-a oprit de prea multe ori într-un minut; nu mai repornește");
                fw::emit("mpv-event", json { { "type", "error" }, { "kind", "unavailable" }, { "text", "mpv stopped" } });
                return;
            }
            // The ended process is reaped before the new one starts.
            if (controller->m_child) controller->m_child->terminate();
            controller->m_child.reset();
            xid = controller->m_xid;
            program = controller->m_program;
        }
        hostlog::write("[start] mpv s-a oprit neașteptat; repornire");
        // The log of this run goes on: starting mpv again must not empty it.
        hostlog::keep_at_next_open();
        if (auto started = start_with(*controller, xid, program); !started) {
            fw::emit("mpv-event", json { { "type", "error" }, { "kind", "unavailable" }, { "text", started.error() } });
            return;
        }
        if (playing) {
            hostlog::write("[start] fluxul de dinainte redat din nou");
            (void)controller->send(std::move(*playing));
        }
    });
}

bool attach_controller(MpvController& controller, ControllerOptions options)
{
    auto queue = std::make_shared<CommandQueue>();
    if (queue->fd() < 0) return false;
    if (!options.on_picture) options.on_picture = controller.m_on_picture;
    {
        std::lock_guard lock(controller.m_commands_mutex);
        controller.m_commands = queue;
    }
    rt::spawn_long([queue, path = controller.pipe_name(), options = std::move(options)]() mutable {
        run_controller(std::move(queue), std::move(path), std::move(options));
    });
    return true;
}

// ---- start and quit ---------------------------------------------------------------------------

std::vector<std::string> mpv_arguments(unsigned long xid, const std::string& pipe_name)
{
    return {
        "--wid=" + std::to_string(xid),
        "--input-ipc-server=" + pipe_name,
        "--idle=yes",
        // No window until the first stream (an idle mpv without its video output holds about 25 MiB
        // less); every load then asks for one (IpcCore::handle_command), so that from the first
        // stream on an emptied picture is a black window rather than a destroyed one.
        "--force-window=no",
        "--keep-open=no",
        "--script-opts=osc-visibility=never,osc-idlescreen=no",
        "--osd-level=1",
        "--no-border",
        "--no-input-default-bindings",
        "--input-vo-keyboard=no",
        "--no-terminal",
        "--really-quiet",
        "--demuxer=lavf",
        "--demuxer-lavf-o-add=fflags=+nobuffer,probesize=200000,analyzeduration=0",
        "--audio-buffer=0",
        "--cache-pause-initial=no",
        "--hls-bitrate=max",
        "--hwdec=auto-safe",
        // A GPU where there is one; where the only OpenGL is a software one (virtual machines,
        // remote desktops, blocked drivers) gpu-next renders with it instead of refusing, and where
        // no OpenGL works at all the plain X11 output still shows the picture.
        "--vo=gpu-next,x11",
        "--gpu-sw=yes",
        "--cache=yes",
        "--cache-secs=4",
        "--demuxer-max-bytes=64MiB",
        "--demuxer-max-back-bytes=64MiB",
        "--demuxer-readahead-secs=4",
        "--network-timeout=10",
        "--user-agent=OrvenzaPlayer",
        // No yt-dlp hook (Debian's mpv recommends yt-dlp): it would turn a web page from an
        // accepted host into a URL that mpv then opens itself, around the proxy and the guard.
        "--ytdl=no",
    };
}

std::filesystem::path locate_program()
{
    std::error_code ec;
    std::filesystem::path bundled = paths::exe_dir() / "mpv" / "mpv";
    if (std::filesystem::is_regular_file(bundled, ec)) return bundled;
    return std::filesystem::path(settings().mpv_fallback);
}

Result<void> start(MpvController& controller, unsigned long video_host_xid)
{
    return start_with(controller, video_host_xid, locate_program());
}

Result<void> start_with(MpvController& controller, unsigned long xid, const std::filesystem::path& program)
{
    hostlog::open();
    hostlog::write("[start] pid=" + std::to_string(::getpid()) + " pipe=" + controller.pipe_name() + " wid=" + std::to_string(xid) + " mpv=" + program.string());

    struct stat st { };
    if (::stat(program.c_str(), &st) != 0) {
        hostlog::write("[start] BINAR LIPSA: " + program.string());
        return fail("mpv is missing: " + program.string());
    }

    // mpv gets the host's environment, working directory and standard streams, and is tied to the
    // host's life: if the host dies without running quit() (a crash, a kill), the kernel kills mpv
    // too instead of leaving an idle player behind.
    proc::SpawnOptions options;
    options.argv.push_back(program.string());
    for (std::string& a : mpv_arguments(xid, controller.pipe_name()))
        options.argv.push_back(std::move(a));
    options.die_with_parent = true;
    // The host's environment without no_proxy (a list there would let mpv's network layer go
    // around the playback proxy for the hosts it names), and with http_proxy naming the playback
    // proxy: mpv's TLS layer reads only that variable, so RTMPS (TLS below RTMP) tunnels through
    // the proxy like HTTPS does.
    // Without WAYLAND_DISPLAY: in a Wayland session mpv would open a Wayland surface of its own and
    // ignore the X window it is told to draw in; it goes through Xwayland like the player does.
    options.env_unset = { "no_proxy", "NO_PROXY", "http_proxy", "WAYLAND_DISPLAY" };
    const std::string proxy = playback_proxy_url();
    if (!proxy.empty()) options.env_set.push_back("http_proxy=" + proxy);

    auto spawned = proc::spawn(options);
    if (!spawned) {
        hostlog::write("[start] spawn error: " + spawned.error());
        return fail("mpv could not be started: " + spawned.error());
    }
    pid_t pid = spawned->pid;
    hostlog::write("[start] mpv spawned pid=" + std::to_string(pid));
    {
        std::lock_guard lock(controller.m_child_mutex);
        controller.m_child.emplace(pid);
        controller.m_xid = xid;
        controller.m_program = program;
    }
    ControllerOptions wiring;
    wiring.on_lost = [weak = controller.weak_from_this()](std::optional<cmd::Play> playing) {
        restart_after_loss(weak, std::move(playing));
    };
    if (!attach_controller(controller, std::move(wiring))) return fail("the mpv controller could not start");
    return {};
}

void quit(MpvController& controller)
{
    hostlog::write("[destroy] quitting mpv");
    {
        std::lock_guard lock(controller.m_child_mutex);
        controller.m_quitting = true;
    }
    (void)controller.send(cmd::Quit {});
    std::optional<ChildProcess> child;
    {
        std::lock_guard lock(controller.m_child_mutex);
        if (controller.m_child) {
            child.emplace(std::move(*controller.m_child));
            controller.m_child.reset();
        }
    }
    if (child) child->terminate();
}

} // namespace ovz::mpv
