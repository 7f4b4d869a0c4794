// Real mpv (the system's program) started by start() into a plain X11 window under Xvfb, playing a
// stream generated with ffmpeg and served by a small local HTTP server.

#include "framework/events.h"
#include "mpv/controller.h"
#include "base/host_log.h"
#include "base/settings.h"
#include "net/guard.h"
#include "support.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace ovz;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// libX11 is loaded at run time so the test binary needs nothing beyond the playback module.
struct Xlib {
    void* lib = nullptr;
    Display* (*open_display)(const char*) = nullptr;
    Window (*default_root)(Display*) = nullptr;
    Window (*create_simple)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) = nullptr;
    int (*map)(Display*, Window) = nullptr;
    int (*flush)(Display*) = nullptr;
    int (*close_display)(Display*) = nullptr;

    bool load()
    {
        lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        open_display = reinterpret_cast<decltype(open_display)>(::dlsym(lib, "XOpenDisplay"));
        default_root = reinterpret_cast<decltype(default_root)>(::dlsym(lib, "XDefaultRootWindow"));
        create_simple = reinterpret_cast<decltype(create_simple)>(::dlsym(lib, "XCreateSimpleWindow"));
        map = reinterpret_cast<decltype(map)>(::dlsym(lib, "XMapWindow"));
        flush = reinterpret_cast<decltype(flush)>(::dlsym(lib, "XFlush"));
        close_display = reinterpret_cast<decltype(close_display)>(::dlsym(lib, "XCloseDisplay"));
        return open_display && default_root && create_simple && map && flush && close_display;
    }
};

pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int run(const std::vector<std::string>& args)
{
    pid_t pid = spawn(args);
    if (pid < 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts Xvfb on a free display when the environment has no usable one.
class XServer {
public:
    bool ensure(Xlib& x)
    {
        if (const char* d = std::getenv("DISPLAY"); d && *d) {
            if (Display* dpy = x.open_display(d)) {
                x.close_display(dpy);
                return true;
            }
        }
        int fds[2];
        if (::pipe(fds) != 0) return false;
        m_pid = spawn({ "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x720x24", "-nolisten", "tcp" });
        ::close(fds[1]);
        if (m_pid < 0) {
            ::close(fds[0]);
            return false;
        }
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        char c;
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty()) return false;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }
    ~XServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
};

// Serves one file for every GET on 127.0.0.1 until stopped.
class FileServer {
public:
    explicit FileServer(std::string file) : m_file(std::move(file))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::listen(m_listen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FileServer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        std::ifstream in(m_file, std::ios::binary);
        std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!m_stop) {
            pollfd p { m_listen, POLLIN, 0 };
            if (::poll(&p, 1, 200) <= 0) continue;
            int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string request;
            char buf[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            std::string reply = head + body;
            size_t off = 0;
            while (off < reply.size()) {
                ssize_t n = ::send(c, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += static_cast<size_t>(n);
            }
            ::close(c);
        }
    }
    std::string m_file;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace

TEST(RealMpv, PlaysAStreamInAnXWindowAndSurvivesMpvDying)
{
    if (::access("/usr/bin/mpv", X_OK) != 0 && ::access(settings().mpv_fallback.c_str(), X_OK) != 0) GTEST_SKIP() << "mpv is not installed";
    Xlib x;
    if (!x.load()) GTEST_SKIP() << "libX11 is not available";
    XServer xserver;
    if (!xserver.ensure(x)) GTEST_SKIP() << "no X server could be started";
    Display* dpy = x.open_display(nullptr);
    if (!dpy) GTEST_SKIP() << "cannot open the X display";
    Window win = x.create_simple(dpy, x.default_root(dpy), 0, 0, 640, 360, 0, 0, 0);
    x.map(dpy, win);
    x.flush(dpy);

    const std::string& dir = test::temp_root();
    const std::string stream = dir + "/stream.ts";
    ASSERT_EQ(run({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "10",
                  "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac", "-f", "mpegts", stream }),
        0);
    FileServer server(stream);
    net::set_allowed_host("127.0.0.1");

    std::mutex events_mutex;
    std::vector<json> events;
    fw::set_emit_sink([&](const std::string& name, const json& payload) {
        std::lock_guard lock(events_mutex);
        if (name == "mpv-event") events.push_back(payload);
    });
    auto saw = [&](const std::string& type) {
        std::lock_guard lock(events_mutex);
        return std::any_of(events.begin(), events.end(), [&](const json& e) { return e["type"] == type; });
    };

    auto controller = mpv::create_controller();
    fw::CommandTable table;
    mpv::register_playback_commands(table, controller);
    auto call = [&](const std::string& name, json args = json::object()) {
        json answer;
        table.dispatch(fw::Call { name, std::move(args), "main" }, [&](fw::CommandResult r) { answer = r.has_value() ? *r : json("error"); });
        return answer;
    };

    ASSERT_TRUE(mpv::start(*controller, win));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/live/testuser/s3cr3tpass/1.ts";
    EXPECT_EQ(call("mpv_play", { { "url", url }, { "live", false } }), true);
    ASSERT_TRUE(test::wait_until([&] { return saw("loaded"); }, 20s));

    std::string resolution;
    test::wait_until([&] { return (resolution = call("mpv_stats")["resolution"].get<std::string>()) == "640x360"; }, 10s);
    EXPECT_EQ(resolution, "640x360");
    double first = 0, later = 0;
    test::wait_until([&] { return (first = call("mpv_position")["position"].get<double>()) > 0; }, 10s);
    std::this_thread::sleep_for(1500ms);
    later = call("mpv_position")["position"].get<double>();
    EXPECT_GT(later, first);
    EXPECT_TRUE(test::host_log_has("[zap] first frame in "));

    // mpv killed while it plays: the controller starts it again and gives it the same stream back.
    auto count = [&](const std::string& type) {
        std::lock_guard lock(events_mutex);
        return std::count_if(events.begin(), events.end(), [&](const json& e) { return e["type"] == type; });
    };
    auto pid = controller->child_pid();
    ASSERT_TRUE(pid);
    const auto loaded_before = count("loaded");
    ::kill(*pid, SIGKILL);
    EXPECT_TRUE(test::wait_until([] { return test::host_log_has("[pipe] read closed"); }, 5s));
    EXPECT_TRUE(test::wait_until([&] { auto now = controller->child_pid(); return now && *now != *pid; }, 10s));
    EXPECT_TRUE(test::wait_until([&] { return count("loaded") > loaded_before; }, 20s));
    EXPECT_TRUE(test::host_log_has("[start] mpv s-a oprit neașteptat; repornire"));
    EXPECT_TRUE(test::host_log_has("[start] fluxul de dinainte redat din nou"));
    EXPECT_TRUE(test::wait_until([&] { return call("mpv_position")["position"].get<double>() > 0; }, 10s));

    EXPECT_EQ(call("mpv_stop"), true);
    EXPECT_TRUE(test::wait_until([&] { return call("mpv_position")["position"].get<double>() == 0; }, 5s));

    mpv::quit(*controller);
    fw::set_emit_sink(nullptr);
    net::set_allowed_host(std::nullopt);
    x.close_display(dpy);

    std::ifstream log(hostlog::path());
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[start] mpv spawned pid="), std::string::npos);
    // The first run's lines are still there after the restart.
    EXPECT_NE(text.find("[zap] first frame in "), std::string::npos);
    EXPECT_NE(text.find("/live/***/***/1.ts"), std::string::npos);
    EXPECT_EQ(text.find("s3cr3tpass"), std::string::npos);
    EXPECT_EQ(text.find("testuser"), std::string::npos);
}
