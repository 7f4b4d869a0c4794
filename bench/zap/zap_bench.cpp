// Channel changes through the player's own play path: mpv_play → address check → IPC controller →
// mpv, with the first-frame time read back from the host log's "[zap] first frame in N ms" lines.
// Usage: zap_bench URL_A URL_B COUNT (DISPLAY, MPV_HOME and TMPDIR set by run.sh).

#include "base/host_log.h"
#include "framework/command_table.h"
#include "mpv/controller.h"
#include "net/guard.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

using namespace ovz;

namespace {

std::vector<long> zap_figures()
{
    std::vector<long> out;
    std::ifstream in(hostlog::path());
    const std::string marker = "[zap] first frame in ";
    for (std::string line; std::getline(in, line);)
        if (auto at = line.find(marker); at != std::string::npos) out.push_back(std::stol(line.substr(at + marker.size())));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: zap_bench URL_A URL_B COUNT\n");
        return 2;
    }
    const std::string url_a = argv[1], url_b = argv[2];
    const int count = std::atoi(argv[3]);

    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 640, 360, 0, 0, 0);
    XMapWindow(dpy, win);
    XFlush(dpy);

    // The streams are served from this machine; the page would set the panel as allowed host.
    net::set_allowed_host("127.0.0.1");
    auto controller = mpv::create_controller();
    fw::CommandTable table;
    mpv::register_playback_commands(table, controller);
    if (!mpv::start(*controller, win)) {
        std::fprintf(stderr, "mpv did not start (see %s)\n", hostlog::path().c_str());
        return 1;
    }

    std::vector<long> figures;
    for (int i = 0; i <= count; ++i) {
        size_t before = zap_figures().size();
        bool played = false;
        table.dispatch(fw::Call { "mpv_play", { { "url", i % 2 ? url_b : url_a }, { "live", true } }, "main" },
            [&](fw::CommandResult r) { played = r && *r == true; });
        if (!played) {
            std::fprintf(stderr, "mpv_play refused\n");
            return 1;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<long> now;
        while ((now = zap_figures()).size() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (now.size() == before) {
            std::fprintf(stderr, "no first frame within 20 s\n");
            return 1;
        }
        if (i > 0) { // the first load also starts mpv's outputs; both sides drop it
            figures.push_back(now.back());
            std::printf("[zap] first frame in %ld ms\n", now.back());
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    mpv::quit(*controller);
    XCloseDisplay(dpy);
    return 0;
}
