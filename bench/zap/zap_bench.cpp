// Channel changes through the player's own play path against bare mpv, in one process and one run,
// both timed from the command to the next channel's picture read off the X screen.
//
// Player side: the command enters as the invoke channel hands it on (a runtime task that runs the
// command table's mpv_play: the stream address check, the IPC controller's Play with its proxy and
// picture handling, loadfile) to mpv started by the host's own start() with its own arguments.
// Reference: the same mpv program with the same arguments (mpv_arguments(), only --wid and the
// socket its own), told nothing but `loadfile URL replace` over its socket.
// Clock: starts just before the command is handed on (player) or written (reference); stops when
// a read of the root window (XGetImage, every 2 ms) finds at least 90 % of a patch in the
// picture's middle within TOL of the next channel's colour.
//
// Usage: zap_bench URL_A URL_B CHANGES_PER_SIDE (DISPLAY and TMPDIR set by run.sh)

#include "base/host_log.h"
#include "base/runtime.h"
#include "framework/command_table.h"
#include "mpv/controller.h"
#include "net/guard.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace ovz;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int width = 640, height = 360;
constexpr int patch_x = static_cast<int>(width * 0.62), patch_y = static_cast<int>(height * 0.45), patch_w = 48, patch_h = 24;
constexpr int tol = 28;
constexpr int block = 8; // changes per block; the sides take turns block by block

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Rgb {
    double r = 0, g = 0, b = 0;
};

Display* dpy;

// Share of the patch within `tol` of `c`, and the patch's mean colour.
double match(const Rgb& c, Rgb* mean = nullptr)
{
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), patch_x, patch_y, patch_w, patch_h, AllPlanes, ZPixmap);
    if (!img) return 0;
    long hits = 0;
    double sum[3] = { 0, 0, 0 };
    for (int j = 0; j < patch_h; ++j)
        for (int i = 0; i < patch_w; ++i) {
            unsigned long p = XGetPixel(img, i, j);
            int pr = (p >> 16) & 0xff, pg = (p >> 8) & 0xff, pb = p & 0xff;
            sum[0] += pr;
            sum[1] += pg;
            sum[2] += pb;
            if (std::abs(pr - c.r) <= tol && std::abs(pg - c.g) <= tol && std::abs(pb - c.b) <= tol) ++hits;
        }
    XDestroyImage(img);
    if (mean) *mean = { sum[0] / (patch_w * patch_h), sum[1] / (patch_w * patch_h), sum[2] / (patch_w * patch_h) };
    return static_cast<double>(hits) / (patch_w * patch_h);
}

Rgb colour_now()
{
    Rgb m;
    match({}, &m);
    return m;
}

double apart(const Rgb& a, const Rgb& b) { return std::max({ std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b) }); }

// Waits up to `limit` for the patch to show `c`; answers the milliseconds from `t0`, or -1.
double wait_picture(const Rgb& c, Clock::time_point t0, std::chrono::milliseconds limit)
{
    while (Clock::now() - t0 < limit) {
        if (match(c) >= 0.9) return ms_since(t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// The colour a channel settles on: not black, not `other`, steady for a second.
std::optional<Rgb> settled(const std::optional<Rgb>& other)
{
    auto until = Clock::now() + std::chrono::seconds(30);
    Rgb prev = colour_now();
    auto since = Clock::now();
    while (Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Rgb c = colour_now();
        if (apart(c, prev) >= 6) since = Clock::now();
        prev = c;
        bool dark = std::max({ c.r, c.g, c.b }) < 24;
        if (!dark && !(other && apart(c, *other) < tol) && Clock::now() - since >= std::chrono::seconds(1)) return c;
    }
    return std::nullopt;
}

Window make_window()
{
    XSetWindowAttributes a {};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixel, &a);
    XSync(dpy, False);
    return w;
}

void show_only(Window shown, Window hidden)
{
    XUnmapWindow(dpy, hidden);
    XMapRaised(dpy, shown);
    XSync(dpy, False);
}

std::vector<long> host_zap_lines()
{
    std::vector<long> out;
    std::ifstream in(hostlog::path());
    const std::string marker = "[zap] first frame in ";
    for (std::string line; std::getline(in, line);)
        if (auto at = line.find(marker); at != std::string::npos) out.push_back(std::stol(line.substr(at + marker.size())));
    return out;
}

// ---- the reference: bare mpv over its own socket ----

class BareMpv {
public:
    BareMpv(const std::string& program, Window win, const std::string& socket_path)
    {
        std::vector<std::string> args = mpv::mpv_arguments(win, socket_path);
        std::vector<char*> argv;
        std::string prog = program;
        argv.push_back(prog.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, prog.c_str(), nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
        for (int i = 0; i < 100 && m_fd < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sockaddr_un addr {};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) m_fd = fd;
            else ::close(fd);
        }
    }
    ~BareMpv()
    {
        if (m_fd >= 0) ::close(m_fd);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool ok() const { return m_fd >= 0; }
    bool send(const std::string& line)
    {
        std::string out = line + "\n";
        return ::write(m_fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
    }
    // Reads what mpv sent; true when a playback-restart event is among it.
    bool restarted()
    {
        char buf[65536];
        bool seen = false;
        for (;;) {
            ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            m_pending.append(buf, static_cast<size_t>(n));
        }
        for (size_t at; (at = m_pending.find('\n')) != std::string::npos;) {
            if (m_pending.substr(0, at).find("\"event\":\"playback-restart\"") != std::string::npos) seen = true;
            m_pending.erase(0, at + 1);
        }
        return seen;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_pending;
};

std::string loadfile(const std::string& url) { return R"({"command":["loadfile",")" + url + R"(","replace"]})"; }

// ---- figures ----

double quantile(std::vector<double> v, double q)
{
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    double pos = (v.size() - 1) * q;
    size_t lo = static_cast<size_t>(pos);
    size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - lo);
}

// 95 % bootstrap interval of a statistic of one sample, or of the ratio of two samples' statistics.
std::pair<double, double> bootstrap(const std::vector<double>& a, const std::vector<double>* b, double q, std::mt19937& rng)
{
    std::vector<double> stats;
    auto resample = [&rng](const std::vector<double>& v) {
        std::uniform_int_distribution<size_t> pick(0, v.size() - 1);
        std::vector<double> out(v.size());
        for (auto& x : out) x = v[pick(rng)];
        return out;
    };
    for (int i = 0; i < 2000; ++i) {
        double s = quantile(resample(a), q);
        if (b) s /= quantile(resample(*b), q);
        stats.push_back(s);
    }
    return { quantile(stats, 0.025), quantile(stats, 0.975) };
}

struct Change {
    double frame_ms;
    double restart_ms; // mpv's own playback-restart, -1 when unknown
    bool down;
};

void summary_line(const char* name, const std::vector<double>& v, std::mt19937& rng)
{
    auto [lo, hi] = bootstrap(v, nullptr, 0.5, rng);
    std::printf("%s n=%zu  median %.0f ms (95%% CI %.0f-%.0f)  p90 %.0f ms  IQR %.0f-%.0f  min %.0f  max %.0f\n", name, v.size(), quantile(v, 0.5), lo,
        hi, quantile(v, 0.9), quantile(v, 0.25), quantile(v, 0.75), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: zap_bench URL_A URL_B CHANGES_PER_SIDE\n");
        return 2;
    }
    const std::string url_a = argv[1], url_b = argv[2];
    const int per_side = std::max(block, std::atoi(argv[3]));
    const int rounds = (per_side + block - 1) / block;

    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    Window player_win = make_window(), bare_win = make_window();
    XMapRaised(dpy, player_win);
    XSync(dpy, False);

    // The streams are served from this machine; the page would set the panel as allowed host.
    net::set_allowed_host("127.0.0.1");
    auto controller = mpv::create_controller();
    fw::CommandTable table;
    mpv::register_playback_commands(table, controller);
    if (!mpv::start(*controller, player_win)) {
        std::fprintf(stderr, "mpv did not start (see %s)\n", hostlog::path().c_str());
        return 1;
    }
    const std::string program = mpv::locate_program().string();
    BareMpv bare(program, bare_win, std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bare-mpv.sock");
    if (!bare.ok()) {
        std::fprintf(stderr, "the reference mpv never opened its socket\n");
        return 1;
    }

    // The command as the invoke channel hands it on: a runtime task running the command table.
    auto invoke_play = [&table](const std::string& url) {
        rt::spawn([&table, url] {
            table.dispatch(fw::Call { "mpv_play", { { "url", url }, { "live", true } }, "main" }, [](fw::CommandResult r) {
                if (!r || *r != true) std::fprintf(stderr, "mpv_play refused\n");
            });
        });
    };
    auto invoke_stop = [&table] {
        rt::spawn([&table] { table.dispatch(fw::Call { "mpv_stop", nlohmann::json::object(), "main" }, [](fw::CommandResult) { }); });
    };

    // The two channels' colours, read on the player side (untimed), and the first loads of both
    // sides, which also start mpv's outputs.
    invoke_play(url_a);
    auto col_a = settled(std::nullopt);
    invoke_play(url_b);
    auto col_b = col_a ? settled(col_a) : std::nullopt;
    if (!col_a || !col_b || apart(*col_a, *col_b) < 3 * tol) {
        std::fprintf(stderr, "the two channels' pictures could not be told apart in the patch\n");
        return 1;
    }
    std::printf("channel A rgb(%.0f %.0f %.0f), channel B rgb(%.0f %.0f %.0f); %d changes per side in blocks of %d, 1-3 s apart at random\n", col_a->r,
        col_a->g, col_a->b, col_b->r, col_b->g, col_b->b, per_side, block);
    std::fflush(stdout);

    std::mt19937 rng(std::random_device {}());
    std::uniform_real_distribution<double> gap(1000, 3000);
    std::vector<Change> player, reference;

    auto player_block = [&] {
        show_only(player_win, bare_win);
        invoke_play(url_a);
        wait_picture(*col_a, Clock::now(), std::chrono::seconds(20));
        for (int k = 0; k < block; ++k) {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(gap(rng)));
            bool down = k % 2 == 0;
            size_t lines = host_zap_lines().size();
            auto t0 = Clock::now();
            invoke_play(down ? url_b : url_a);
            double frame = wait_picture(down ? *col_b : *col_a, t0, std::chrono::seconds(15));
            std::vector<long> now;
            for (int i = 0; i < 250 && (now = host_zap_lines()).size() == lines; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            player.push_back({ frame, now.size() > lines ? static_cast<double>(now.back()) : -1, down });
        }
        invoke_stop();
    };
    auto bare_block = [&] {
        show_only(bare_win, player_win);
        bare.send(loadfile(url_a));
        wait_picture(*col_a, Clock::now(), std::chrono::seconds(20));
        for (int k = 0; k < block; ++k) {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(gap(rng)));
            bool down = k % 2 == 0;
            bare.restarted(); // events of the previous channel do not count
            auto t0 = Clock::now();
            bare.send(loadfile(down ? url_b : url_a));
            const Rgb& target = down ? *col_b : *col_a;
            double frame = -1, restart = -1;
            while (Clock::now() - t0 < std::chrono::seconds(15)) {
                if (restart < 0 && bare.restarted()) restart = ms_since(t0);
                if (match(target) >= 0.9) {
                    frame = ms_since(t0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            for (int i = 0; i < 250 && restart < 0; ++i) {
                if (bare.restarted()) restart = ms_since(t0);
                else std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            reference.push_back({ frame, restart, down });
        }
        bare.send(R"({"command":["stop"]})");
    };

    for (int round = 0; round < rounds; ++round) {
        bool player_first = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == player_first) player_block();
            else bare_block();
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
        }
        double load[3] = { 0, 0, 0 };
        if (getloadavg(load, 3) < 0) load[0] = -1;
        std::printf("round %d/%d: player", round + 1, rounds);
        for (size_t i = player.size() - block; i < player.size(); ++i) std::printf(" %.0f", player[i].frame_ms);
        std::printf(" | bare mpv");
        for (size_t i = reference.size() - block; i < reference.size(); ++i) std::printf(" %.0f", reference[i].frame_ms);
        std::printf("  (load %.2f)\n", load[0]);
        std::fflush(stdout);
    }

    auto frames = [](const std::vector<Change>& v, int dir) {
        std::vector<double> out;
        for (const Change& c : v)
            if (c.frame_ms >= 0 && (dir < 0 || c.down == (dir == 1))) out.push_back(c.frame_ms);
        return out;
    };
    auto restarts = [](const std::vector<Change>& v) {
        std::vector<double> out;
        for (const Change& c : v)
            if (c.restart_ms >= 0) out.push_back(c.restart_ms);
        return out;
    };
    auto timeouts = [](const std::vector<Change>& v) { return std::count_if(v.begin(), v.end(), [](const Change& c) { return c.frame_ms < 0; }); };

    std::printf("\n== command -> next channel's picture on the X screen\n");
    std::vector<double> p = frames(player, -1), r = frames(reference, -1);
    if (p.empty() || r.empty()) {
        std::fprintf(stderr, "no change reached the screen\n");
        return 1;
    }
    summary_line("player   (invoke channel -> picture)", p, rng);
    summary_line("  channel A -> B", frames(player, 1), rng);
    summary_line("  channel B -> A", frames(player, 0), rng);
    summary_line("bare mpv (loadfile written -> picture)", r, rng);
    summary_line("  channel A -> B", frames(reference, 1), rng);
    summary_line("  channel B -> A", frames(reference, 0), rng);
    if (timeouts(player) || timeouts(reference))
        std::printf("timed out (left out): player %ld, bare mpv %ld\n", static_cast<long>(timeouts(player)), static_cast<long>(timeouts(reference)));
    auto [mlo, mhi] = bootstrap(p, &r, 0.5, rng);
    auto [plo, phi] = bootstrap(p, &r, 0.9, rng);
    std::printf("ratio player/bare mpv: median %.2fx (95%% CI %.2f-%.2f), p90 %.2fx (95%% CI %.2f-%.2f) (goal <= 1.10x)\n", quantile(p, 0.5) / quantile(r, 0.5),
        mlo, mhi, quantile(p, 0.9) / quantile(r, 0.9), plo, phi);
    std::printf("\n== mpv's own playback-restart, for comparison (not the screen)\n");
    summary_line("player   ([zap] host log line: loadfile sent -> playback-restart)", restarts(player), rng);
    summary_line("bare mpv (loadfile written -> playback-restart)                ", restarts(reference), rng);

    mpv::quit(*controller);
    XCloseDisplay(dpy);
    return 0;
}
