// The playback commands: the stream address check, the statistics texts, the picture margins, and
// what every command answers when there is no controller.

#include "mpv/controller.h"
#include "base/host_log.h"
#include "support.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <fstream>

using namespace ovz;
using nlohmann::json;

namespace {

struct FakeNetwork {
    std::optional<std::string> allowed;
    std::map<std::string, std::vector<std::string>> doh;
    std::map<std::string, std::vector<std::string>> system;
    int lookups = 0;

    mpv::PlayGuardHooks hooks()
    {
        return mpv::PlayGuardHooks {
            [this] { return allowed; },
            net::Resolvers {
                [this](const std::string& h) -> std::optional<std::vector<std::string>> {
                    ++lookups;
                    if (auto it = doh.find(h); it != doh.end()) return it->second;
                    return std::nullopt;
                },
                [this](const std::string& h) -> std::optional<std::vector<std::string>> {
                    ++lookups;
                    if (auto it = system.find(h); it != system.end()) return it->second;
                    return std::nullopt;
                },
            },
        };
    }
};

} // namespace

TEST(StreamAddressCheck, AcceptsPublicStreamsAndRefusesInternalOnes)
{
    FakeNetwork net;
    net.doh["tv.example"] = { "203.0.113.9" };
    net.doh["rebind.example"] = { "203.0.113.9", "10.1.1.1" };
    net.system["sys.example"] = { "198.51.100.4" };
    net.system["lan.example"] = { "192.168.1.20" };
    struct Case {
        std::string url;
        bool allowed;
    };
    std::vector<Case> cases = {
        { "http://tv.example/live/u/p/1.ts", true },
        { "rtmps://tv.example/app/stream", true },
        { "rtsp://sys.example:554/cam", true },
        { "https://nowhere.example/x.m3u8", true }, // system resolver error: mpv fails on its own
        { "udp://239.0.0.1:1234", false },
        { "file:///etc/passwd", false },
        { "not a url", false },
        { "http://localhost:8080/x", false },
        { "http://192.168.1.20/x", false },
        { "http://rebind.example/x", false },
        { "http://lan.example/x", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(mpv::stream_url_allowed(c.url, net.hooks()), c.allowed) << c.url;
}

TEST(StreamAddressCheck, TheAllowedHostSkipsTheGuardAndResolution)
{
    FakeNetwork net;
    net.system["panel.lan"] = { "192.168.1.50" };
    EXPECT_FALSE(mpv::stream_url_allowed("http://panel.lan:8080/live/u/p/1.ts", net.hooks()));
    net.allowed = "Panel.LAN";
    net.lookups = 0;
    EXPECT_TRUE(mpv::stream_url_allowed("http://panel.lan:8080/live/u/p/1.ts", net.hooks()));
    EXPECT_EQ(net.lookups, 0);
}

TEST(PlaybackStats, FormatsResolutionBitrateAndNetworkSpeed)
{
    EXPECT_EQ(mpv::format_resolution(json { { "w", 1280 }, { "h", 720 } }), "1280x720");
    EXPECT_EQ(mpv::format_resolution(json { { "w", 1280.0 }, { "h", 720 } }), "");
    EXPECT_EQ(mpv::format_resolution(std::nullopt), "");

    struct Case {
        std::optional<json> value;
        std::string bitrate;
    };
    for (const Case& c : std::vector<Case> { { json(999600), "1000 Kbps" }, { json(1000000), "1.0 Mbps" }, { json(2560000.0), "2.6 Mbps" },
             { json(1500), "2 Kbps" }, { json(0), "" }, { json(-5), "" }, { json("x"), "" }, { std::nullopt, "" } })
        EXPECT_EQ(mpv::format_bitrate(c.value), c.bitrate);

    EXPECT_EQ(mpv::format_net(json(0)), "0.0 Mb/s");
    EXPECT_EQ(mpv::format_net(json(1250000)), "10.0 Mb/s");
    EXPECT_EQ(mpv::format_net(json(nullptr)), "");
}

TEST(PictureMargins, AreFractionsOfTheVideoAreaWithinLimits)
{
    auto dims = [](double ml, double mr, double mt, double mb) { return json { { "w", 1920 }, { "h", 1080 }, { "ml", ml }, { "mr", mr }, { "mt", mt }, { "mb", mb } }; };
    auto m = mpv::margins_from_osd_dimensions(dims(240, 240, 0, 54));
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->left, 0.125);
    EXPECT_DOUBLE_EQ(m->right, 0.125);
    EXPECT_DOUBLE_EQ(m->top, 0.0);
    EXPECT_DOUBLE_EQ(m->bottom, 0.05);
    EXPECT_FALSE(mpv::margins_from_osd_dimensions(dims(900, 900, 0, 0)));
    EXPECT_FALSE(mpv::margins_from_osd_dimensions(dims(0, 0, 500, 500)));
    auto negative = mpv::margins_from_osd_dimensions(dims(-10, 0, 0, 0));
    ASSERT_TRUE(negative);
    EXPECT_DOUBLE_EQ(negative->left, 0.0);
    EXPECT_FALSE(mpv::margins_from_osd_dimensions(json { { "w", 0 }, { "h", 1080 }, { "ml", 0 }, { "mr", 0 }, { "mt", 0 }, { "mb", 0 } }));
    EXPECT_FALSE(mpv::margins_from_osd_dimensions(json { { "w", 1920 }, { "h", 1080 } }));
    EXPECT_FALSE(mpv::margins_from_osd_dimensions(std::nullopt));
}

TEST(PlaybackCommands, AnswerFalseOrEmptyWithoutAController)
{
    auto controller = mpv::create_controller_at(test::temp_root() + "/never-started.sock");
    fw::CommandTable table;
    mpv::register_playback_commands(table, controller);
    auto call = [&](const std::string& name, json args) {
        fw::CommandResult result;
        table.dispatch(fw::Call { name, std::move(args), "main" }, [&](fw::CommandResult r) { result = std::move(r); });
        return result;
    };
    struct Case {
        std::string name;
        json args;
        json answer;
    };
    std::vector<Case> cases = {
        { "mpv_stop", json::object(), false },
        { "mpv_pause", json::object(), false },
        { "mpv_set_pause", { { "paused", true } }, false },
        { "mpv_seek", { { "secs", 10 }, { "absolute", false } }, false },
        { "mpv_osc", { { "mode", "auto" } }, false },
        { "mpv_volume", { { "value", 50 } }, false },
        { "mpv_play", { { "url", "https://203.0.113.10/live/u/p/1.ts" }, { "live", true } }, false },
        { "mpv_stats", json::object(), { { "resolution", "" }, { "bitrate", "" }, { "net", "" } } },
        { "mpv_position", json::object(), { { "position", 0.0 }, { "duration", 0.0 } } },
    };
    for (const Case& c : cases) {
        auto r = call(c.name, c.args);
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_EQ(*r, c.answer) << c.name;
    }
    EXPECT_FALSE(mpv::picture_margins(*controller));
    EXPECT_EQ(call("mpv_seek", { { "secs", 1 } }).error().text, fw::missing_argument_error("mpv_seek", "absolute"));
    EXPECT_EQ(call("mpv_play", { { "url", 3 }, { "live", true } }).error().text, fw::invalid_argument_error("mpv_play", "url", "a string"));
}

TEST(PlaybackCommands, ARefusedStreamIsLoggedAndNotQueued)
{
    hostlog::open();
    fw::CommandTable table;
    mpv::register_playback_commands(table, nullptr);
    for (const char* url : { "udp://239.1.1.1:5000", "file:///tmp/x.ts", "http://127.0.0.1/live/ionel/parola/1.ts" }) {
        fw::CommandResult result;
        table.dispatch(fw::Call { "mpv_play", { { "url", url }, { "live", true } }, "main" }, [&](fw::CommandResult r) { result = std::move(r); });
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, false);
    }
    EXPECT_EQ(test::host_log_texts(), (std::vector<std::string> { "[ssrf] redare respinsă pentru host intern: udp://239.1.1.1:5000", "[ssrf] redare respinsă pentru host intern: file:///tmp/x.ts", "[ssrf] redare respinsă pentru host intern: http://127.0.0.1/live/***/***/1.ts" }));
}

TEST(MpvLaunch, BuildsTheFixedCommandLine)
{
    auto args = mpv::mpv_arguments(4242, "/run/user/0/orvenza-mpv-7");
    ASSERT_EQ(args.size(), 28u);
    EXPECT_EQ(args.front(), "--wid=4242");
    // The plain X11 output where no OpenGL works: virtual machines, remote desktops.
    EXPECT_NE(std::find(args.begin(), args.end(), "--vo=gpu-next,x11"), args.end());
    // No helper of mpv's resolves a page into another URL that mpv would open past the guard.
    EXPECT_NE(std::find(args.begin(), args.end(), "--ytdl=no"), args.end());
    EXPECT_EQ(args[1], "--input-ipc-server=/run/user/0/orvenza-mpv-7");
    EXPECT_EQ(args[13], "--demuxer-lavf-o-add=fflags=+nobuffer,probesize=200000,analyzeduration=0");
    EXPECT_EQ(args[args.size() - 2], "--user-agent=OrvenzaPlayer");
    auto c = mpv::create_controller();
    EXPECT_TRUE(c->pipe_name().ends_with("/orvenza-mpv-" + std::to_string(::getpid())));
}

TEST(MpvLaunch, AMissingProgramIsLoggedAndFails)
{
    auto c = mpv::create_controller_at(test::temp_root() + "/missing.sock");
    std::string program = test::temp_root() + "/nowhere/mpv";
    EXPECT_FALSE(mpv::start_with(*c, 77, program));
    EXPECT_EQ(test::host_log_texts(), (std::vector<std::string> { "[start] pid=" + std::to_string(::getpid()) + " pipe=" + c->pipe_name() + " wid=77 mpv=" + program, "[start] BINAR LIPSA: " + program }));
    EXPECT_FALSE(c->send(mpv::cmd::Stop {}));
}

TEST(MpvLaunch, QuitTwiceLogsTwiceAndIsHarmless)
{
    hostlog::open();
    auto c = mpv::create_controller_at(test::temp_root() + "/q.sock");
    mpv::quit(*c);
    mpv::quit(*c);
    EXPECT_EQ(test::host_log_texts(), (std::vector<std::string> { "[destroy] quitting mpv", "[destroy] quitting mpv" }));
}

TEST(MpvLaunch, ASpawnTheSystemRefusesIsLoggedAndFails)
{
    auto c = mpv::create_controller_at(test::temp_root() + "/refused.sock");
    std::string program = test::temp_root() + "/not-executable";
    std::ofstream(program) << "plain text";
    EXPECT_FALSE(mpv::start_with(*c, 5, program));
    auto texts = test::host_log_texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "[start] spawn error: Permission denied");
    EXPECT_FALSE(c->child_pid());
}

TEST(PageLog, APageMessageIsOneLineWhateverItHolds)
{
    hostlog::open();
    fw::CommandTable table;
    mpv::register_playback_commands(table, nullptr);
    fw::CommandResult result;
    const std::string forged = "ok\n[t=    9999] [update] installed 9.9.9 in 1 ms; restarting\r\nend";
    table.dispatch(fw::Call { "jurnal_pagina", { { "mesaj", forged } }, "osd" }, [&](fw::CommandResult r) { result = std::move(r); });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(test::host_log_texts(),
        (std::vector<std::string> { "\t[pagina] ok\\n[t=    9999] [update] installed 9.9.9 in 1 ms; restarting\\r\\nend" }));
}

TEST(MpvRestart, AtMostThreeTimesAMinute)
{
    using namespace std::chrono;
    std::vector<steady_clock::time_point> earlier;
    const auto t0 = steady_clock::now();
    struct Case {
        seconds at;
        bool allowed;
    };
    const Case cases[] = { { 0s, true }, { 10s, true }, { 20s, true }, { 30s, false }, { 59s, false }, { 60s, true }, { 61s, false }, { 71s, true } };
    for (const auto& c : cases) EXPECT_EQ(mpv::restart_allowed(earlier, t0 + c.at), c.allowed) << c.at.count() << " s";
}
