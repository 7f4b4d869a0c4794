// The IPC controller's state machine and watchdog, driven line by line with a fake clock.

#include "mpv/ipc_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ovz::mpv;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// One record per call of the schedule-retry effect: the pause asked for, the generation it belongs
// to and the URL to reload.
struct ScheduledRetry {
    uint64_t delay_ms;
    uint64_t generation;
    std::string url;
};

// The fixture's core writes nothing anywhere; every effect lands in the vectors below. Time moves
// only through advance, from a fixed starting instant.
class Core : public ::testing::Test {
protected:
    std::vector<std::string> sent; // compact JSON, as written to the socket
    std::vector<json> events;
    std::vector<std::string> logs;
    std::vector<ScheduledRetry> retries;
    // Returned by the send effect, so setting it false makes every write report failure while the
    // message is still recorded.
    bool write_ok = true;
    Instant now = Instant {} + 10000s;

    // Declared after the recording members, so they exist when effects() builds the lambdas that
    // capture this. The address is the one each Play sets as http-proxy.
    IpcCore core { effects(), "http://127.0.0.1:4321" };

    // Aggregate order: send, page event, log line, schedule retry. Tests that need the volume or
    // picture effect take this value and assign that member by name.
    IpcEffects effects()
    {
        return IpcEffects {
            [this](const json& m) {
                sent.push_back(m.dump());
                return write_ok;
            },
            [this](const json& e) { events.push_back(e); },
            [this](std::string_view t) { logs.emplace_back(t); },
            [this](uint64_t d, uint64_t g, std::string u) { retries.push_back({ d, g, std::move(u) }); },
        };
    }
    void command(MpvCommand c) { core.handle_command(std::move(c), now); }
    // failure_step runs at the same instant after each line, so a failure noticed in the line is
    // acted on (retry scheduled or error reported) before the test checks.
    void line(const std::string& l)
    {
        core.handle_line(l, now);
        core.failure_step(now);
    }
    void advance(std::chrono::milliseconds d) { now += d; }
    // The reason is pasted into the JSON unescaped, so callers pass plain text without quotes.
    void fail(const std::string& reason) { line(R"({"event":"end-file","reason":"error","file_error":")" + reason + R"("})"); }
    // Fakes the reply to the paused-for-cache probe, whose request id is the largest int64 value.
    // position_answer fakes the time-pos probe, one id below it (see ProbesOnlyWhileAStreamIsSet).
    void cache_answer(bool value) { line(R"({"request_id":9223372036854775807,"error":"success","data":)" + std::string(value ? "true" : "false") + "}"); }
    void position_answer(double pos) { line(R"({"request_id":9223372036854775806,"error":"success","data":)" + json(pos).dump() + "}"); }
    // Empties the list as it returns it, so each check sees only what the last step sent.
    std::vector<std::string> take_sent() { return std::exchange(sent, {}); }
    bool logged(const std::string& text) const { return std::find(logs.begin(), logs.end(), text) != logs.end(); }
};

} // namespace

// Play sends network-timeout (5 for live, 10 otherwise), the proxy, force-window, vid no, then
// loadfile with vid=auto and a 4000 ms on-screen hint. GetProperty request ids count up from 1
// across the core's life: time-pos gets 1, duration 2.
TEST_F(Core, SendsTheExactMessagesForEachCommand)
{
    // nlohmann::json writes NaN and infinity as null, which is what the Seek and Volume cases with
    // them expect. Whole doubles print with .0, as in -10.0 and 65.0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        MpvCommand command;
        std::vector<std::string> lines;
    };
    std::vector<Case> cases = {
        { cmd::Play { "https://cdn.example/live/u/p/1.ts", true },
            { R"({"command":["set_property","network-timeout",5]})", R"({"command":["set_property","http-proxy","http://127.0.0.1:4321"]})", R"({"command":["set_property","force-window",true]})",
                R"({"command":["set_property","vid","no"]})", R"({"command":["loadfile","https://cdn.example/live/u/p/1.ts","replace","vid=auto"]})",
                R"({"command":["show-text","Esc sau click-dreapta = înapoi",4000]})" } },
        { cmd::Play { "https://cdn.example/movie/u/p/2.mp4", false },
            { R"({"command":["set_property","network-timeout",10]})", R"({"command":["set_property","http-proxy","http://127.0.0.1:4321"]})", R"({"command":["set_property","force-window",true]})",
                R"({"command":["set_property","vid","no"]})", R"({"command":["loadfile","https://cdn.example/movie/u/p/2.mp4","replace","vid=auto"]})",
                R"({"command":["show-text","Esc sau click-dreapta = înapoi",4000]})" } },
        { cmd::Stop {}, { R"({"command":["stop"]})" } },
        { cmd::TogglePause {}, { R"({"command":["cycle","pause"]})" } },
        { cmd::SetPause { true }, { R"({"command":["set_property","pause",true]})" } },
        { cmd::Seek { 30.5, true }, { R"({"command":["seek",30.5,"absolute"]})", R"({"command":["show-progress"]})" } },
        { cmd::Seek { -10, false }, { R"({"command":["seek",-10.0,"relative"]})", R"({"command":["show-progress"]})" } },
        { cmd::Seek { nan, true }, { R"({"command":["seek",null,"absolute"]})", R"({"command":["show-progress"]})" } },
        { cmd::Osc { "auto" }, { R"({"command":["script-message","osc-visibility","auto"]})" } },
        { cmd::Volume { 65 }, { R"({"command":["set_property","volume",65.0]})" } },
        { cmd::Volume { std::numeric_limits<double>::infinity() }, { R"({"command":["set_property","volume",null]})" } },
        { cmd::GetProperty { "time-pos", std::make_shared<ReplySlot>() }, { R"({"command":["get_property","time-pos"],"request_id":1})" } },
        { cmd::GetProperty { "duration", std::make_shared<ReplySlot>() }, { R"({"command":["get_property","duration"],"request_id":2})" } },
        { cmd::Quit {}, { R"({"command":["quit"]})" } },
    };
    for (auto& c : cases) {
        // The cases share one core, so the GetProperty ids keep counting from case to case.
        command(c.command);
        EXPECT_EQ(take_sent(), c.lines);
    }
    EXPECT_TRUE(logged("[pipe] sent loadfile (ok=true)"));
    EXPECT_TRUE(logged("[pipe] quit"));
}

// The two bindings make mpv send app-back and app-dblclick as client-message events (see
// TurnsMpvEventsIntoPageEvents). Volume is observed under id 1, the id the volume events in the
// next test carry.
TEST_F(Core, SendsTheMouseKeyBindingsOnConnect)
{
    core.on_connected();
    EXPECT_EQ(take_sent(), (std::vector<std::string> { R"({"command":["keybind","MBTN_RIGHT","script-message app-back"]})", R"({"command":["keybind","MBTN_LEFT_DBL","script-message app-dblclick"]})", R"({"command":["request_log_messages","warn"]})", R"({"command":["observe_property",1,"volume"]})" }));
}

// mpv's percentage is reported divided by 100: 100.0 gives 1.0, 35 gives 0.35, 130 gives 1.3. A
// change with no data, a negative or non-numeric value, and another property all report nothing.
TEST_F(Core, ReportsMpvsVolumeAsAFractionWhoeverChangedIt)
{
    std::vector<double> volumes;
    IpcEffects fx = effects();
    fx.volume = [&](double v) { volumes.push_back(v); };
    IpcCore observed { std::move(fx), "http://127.0.0.1:4321" };
    for (const char* l : {
             R"({"event":"property-change","id":1,"name":"volume","data":100.0})",
             R"({"event":"property-change","id":1,"name":"volume","data":35})",
             R"({"event":"property-change","id":1,"name":"volume","data":130})",
             R"({"event":"property-change","id":1,"name":"volume"})", // unavailable: no data
             R"({"event":"property-change","id":1,"name":"volume","data":-5})",
             R"({"event":"property-change","id":1,"name":"volume","data":"loud"})",
             R"({"event":"property-change","id":2,"name":"mute","data":true})",
         })
        observed.handle_line(l, now);
    EXPECT_EQ(volumes, (std::vector<double> { 1.0, 0.35, 1.3 }));
    EXPECT_TRUE(logs.empty()) << "property changes are not logged line by line";
}

TEST_F(Core, QuitEndsTheLoopAndAFailedLoadIsLogged)
{
    // A failed write does not stop the load being logged; it is logged with ok=false.
    write_ok = false;
    command(cmd::Play { "https://a.example/x", false });
    EXPECT_TRUE(logged("[pipe] sent loadfile (ok=false)"));
    // Quit is the one command here that ends the loop; Stop afterwards still continues.
    EXPECT_EQ(core.handle_command(cmd::Quit {}, now), IpcCore::Flow::End);
    EXPECT_EQ(core.handle_command(cmd::Stop {}, now), IpcCore::Flow::Continue);
}

// Scheme, letter case and host form make no difference: loadfile always gets the URL unchanged at
// index 4, after network-timeout, proxy, force-window and vid.
TEST_F(Core, LoadsEveryUrlAsGivenWithThePlaybackProxySetFirst)
{
    for (std::string url : { "http://tv.example:8080/live/u/p/1.ts", "HTTP://TV.EXAMPLE/1.ts", "https://tv.example/1.m3u8", "http://198.51.100.7/1.ts",
             "rtmp://tv.example/live/x" }) {
        SCOPED_TRACE(url);
        logs.clear();
        command(cmd::Play { url, true });
        auto lines = take_sent();
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[1], R"({"command":["set_property","http-proxy","http://127.0.0.1:4321"]})");
        EXPECT_EQ(lines[2], R"({"command":["set_property","force-window",true]})");
        EXPECT_EQ(lines[3], R"({"command":["set_property","vid","no"]})");
        EXPECT_EQ(lines[4], json({ { "command", { "loadfile", url, "replace", "vid=auto" } } }).dump());
        EXPECT_EQ(core.current_url(), url);
        // A retry loads the same URL through the same proxy (the property stays set), and drops
        // the stalled picture first as well.
        command(cmd::Retry { core.generation(), url });
        EXPECT_EQ(take_sent(),
            (std::vector<std::string> { R"({"command":["set_property","vid","no"]})", json({ { "command", { "loadfile", url, "replace", "vid=auto" } } }).dump() }));
    }
}

// Three requests get ids 1, 2 and 3 and are answered out of order. Id 42 matches nothing and is
// dropped, and the error reply for 3 fulfils its slot with nullopt. Once all three are answered
// none stays open.
TEST_F(Core, MatchesRepliesByIdWhateverTheirOrder)
{
    auto first = std::make_shared<ReplySlot>();
    auto second = std::make_shared<ReplySlot>();
    auto third = std::make_shared<ReplySlot>();
    command(cmd::GetProperty { "video-params", first });
    command(cmd::GetProperty { "video-bitrate", second });
    command(cmd::GetProperty { "cache-speed", third });
    line(R"({"request_id":2,"error":"success","data":2500000})");
    line(R"({"event":"audio-reconfig"})");
    line(R"({"request_id":42,"error":"success","data":1})"); // nobody asked
    line(R"({"request_id":3,"error":"property unavailable"})");
    line(R"({"request_id":1,"error":"success","data":{"w":640,"h":360}})");
    EXPECT_EQ(second->wait(0ms), json(2500000));
    EXPECT_EQ(first->wait(0ms), json({ { "w", 640 }, { "h", 360 } }));
    EXPECT_EQ(third->wait(0ms), std::nullopt);
    EXPECT_EQ(core.open_replies(), 0u);
    // An error reply fulfils its slot with nothing and later replies with that id find nothing.
    line(R"({"request_id":3,"error":"success","data":5})");
    EXPECT_EQ(third->wait(0ms), std::nullopt);
    EXPECT_TRUE(logged(R"([pipe] event: {"event":"audio-reconfig"})"));
}

// The byte-escaped lines carry invalid UTF-8, and "[1,2]" is JSON but not an object. All five are
// dropped with no event and without consuming the pending reply, which the valid line afterwards
// still fulfils under id 1.
TEST_F(Core, IgnoresLinesThatAreNotJsonOrNotUtf8)
{
    auto slot = std::make_shared<ReplySlot>();
    command(cmd::GetProperty { "p", slot });
    for (const std::string& bad : { std::string("not json"), std::string("{\"request_id\":1,\"error\":\"success\",\"data\":\"\xC3\x28\"}"),
             std::string("{\"event\":\"end-file\",\"reason\":\"eof\"\xFF}"), std::string("[1,2]"), std::string("") }) {
        line(bad);
    }
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(core.open_replies(), 1u);
    line(R"({"request_id":1,"error":"success","data":"ă"})");
    EXPECT_EQ(slot->wait(0ms), json("ă"));
}

// Only eof end-files, file-loaded and the two bound client messages become page events. dblclick
// matches on its first argument even with more after it; empty or non-string args match nothing.
// Every line is logged whether or not it maps.
TEST_F(Core, TurnsMpvEventsIntoPageEvents)
{
    struct Case {
        std::string line;
        std::optional<json> event;
    };
    std::vector<Case> cases = {
        { R"({"event":"end-file","reason":"eof"})", json { { "type", "ended" } } },
        { R"({"event":"end-file","reason":"stop"})", std::nullopt },
        { R"({"event":"end-file","reason":"quit"})", std::nullopt },
        { R"({"event":"client-message","args":["app-back"]})", json { { "type", "back" } } },
        { R"({"event":"client-message","args":["app-dblclick","x"]})", json { { "type", "dblclick" } } },
        { R"({"event":"client-message","args":["other"]})", std::nullopt },
        { R"({"event":"client-message","args":[]})", std::nullopt },
        { R"({"event":"client-message","args":[7]})", std::nullopt },
        { R"({"event":"file-loaded"})", json { { "type", "loaded" } } },
        { R"({"event":"seek"})", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        events.clear();
        line(c.line);
        if (c.event)
            EXPECT_EQ(events, std::vector<json> { *c.event });
        else
            EXPECT_TRUE(events.empty());
        EXPECT_TRUE(logged("[pipe] event: " + c.line));
    }
}

// With no stream set after Stop, an error end-file is reported straight away as unavailable.
// Without file_error the text falls back to a fixed message, and nothing is scheduled.
TEST_F(Core, AnEndFileErrorAfterStopIsReportedWithoutRetry)
{
    command(cmd::Stop {});
    line(R"({"event":"end-file","reason":"error","file_error":"loading failed"})");
    line(R"({"event":"end-file","reason":"error"})");
    EXPECT_EQ(events, (std::vector<json> { { { "type", "error" }, { "text", "loading failed" }, { "kind", "unavailable" } }, { { "type", "error" }, { "text", "stream indisponibil" }, { "kind", "unavailable" } } }));
    EXPECT_TRUE(retries.empty());
}

// Start-file and Play share an instant, and the first playback-restart 437 ms later is timed. The
// restart 2000 ms after it adds no second zap line.
TEST_F(Core, LogsTheTimeFromLoadToFirstFrameOnce)
{
    command(cmd::Play { "https://a.example/1.ts", true });
    line(R"({"event":"start-file","playlist_entry_id":1})");
    advance(437ms);
    line(R"({"event":"playback-restart"})");
    advance(2000ms);
    line(R"({"event":"playback-restart"})");
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](auto& l) { return l.starts_with("[zap] "); }), 1);
    EXPECT_TRUE(logged("[zap] first frame in 437 ms"));
}

// With no stream set, tick sends nothing. Once a Play sets one, tick sends the cache probe and the
// position probe under their fixed high ids, apart from the counting ids GetProperty uses.
TEST_F(Core, ProbesOnlyWhileAStreamIsSet)
{
    core.tick(now);
    EXPECT_TRUE(sent.empty());
    command(cmd::Play { "https://a.example/1.ts", true });
    take_sent();
    core.tick(now);
    EXPECT_EQ(take_sent(), (std::vector<std::string> { R"({"command":["get_property","paused-for-cache"],"request_id":9223372036854775807})", R"({"command":["get_property","time-pos"],"request_id":9223372036854775806})" }));
}

// The counter counts true answers in a row and restarts on a false one. 19 true, one false and 19
// true leave it at 19, so nothing fires. The next true makes 20, which starts retry 1/3 and resets
// the counter to 0.
TEST_F(Core, TwentyCacheWaitsInARowMakeOneFailure)
{
    command(cmd::Play { "https://a.example/1.ts", true });
    for (int i = 0; i < 19; ++i)
        cache_answer(true);
    cache_answer(false);
    for (int i = 0; i < 19; ++i)
        cache_answer(true);
    EXPECT_TRUE(events.empty());
    cache_answer(true);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], json({ { "type", "retry" }, { "text", "Reconectare… (1/3)" } }));
    EXPECT_TRUE(logged("[retry] Reconectare… (1/3) — motiv: buffering peste 20s"));
    EXPECT_EQ(core.cache_wait(), 0u);
}

// The pause grows by 700 ms per attempt (700, 1400, 2100) and every retry keeps the Play's
// generation. The fourth failure exceeds the three attempts: the error goes to the page, no fourth
// retry is scheduled, the URL is cleared and the generation moves on.
TEST_F(Core, RetriesThreeTimesWithGrowingPausesThenGivesUp)
{
    command(cmd::Play { "https://a.example/live/u/p/1.ts", true });
    const uint64_t gen = core.generation();
    for (uint32_t n = 1; n <= 3; ++n) {
        take_sent();
        fail("boom");
        ASSERT_EQ(retries.size(), n);
        EXPECT_EQ(retries.back().delay_ms, 700u * n);
        EXPECT_EQ(retries.back().generation, gen);
        std::string text = "Reconectare… (" + std::to_string(n) + "/3)";
        EXPECT_EQ(events.back(), json({ { "type", "retry" }, { "text", text } }));
        // The retry text is also drawn on mpv's screen for 3000 ms, as the only message sent at
        // failure time.
        EXPECT_EQ(take_sent(), std::vector<std::string> { json({ { "command", { "show-text", text, 3000 } } }).dump() });
        advance(std::chrono::milliseconds(700 * n));
        command(cmd::Retry { gen, "https://a.example/live/u/p/1.ts" });
        EXPECT_EQ(take_sent(),
            (std::vector<std::string> { R"({"command":["set_property","vid","no"]})", R"({"command":["loadfile","https://a.example/live/u/p/1.ts","replace","vid=auto"]})" }));
        EXPECT_TRUE(logged("[retry] loadfile #" + std::to_string(n) + " (ok=true) https://a.example/live/u/p/1.ts"));
    }
    fail("boom");
    EXPECT_EQ(events.back(), json({ { "type", "error" }, { "text", "boom" }, { "kind", "unavailable" } }));
    EXPECT_TRUE(logged("[retry] epuizat după 3 încercări: boom"));
    EXPECT_EQ(retries.size(), 3u);
    EXPECT_FALSE(core.current_url());
    EXPECT_NE(core.generation(), gen);
}

// Positions from the time-pos probe are remembered, and a non-positive one leaves the last value
// in place. After a failure and retry, file-loaded seeks back for the non-live stream at 812.4 but
// not at 4.0. A live stream never resumes.
TEST_F(Core, ResumesVideoOnDemandAtTheLastPosition)
{
    struct Case {
        bool live;
        double position;
        bool resumes;
    };
    for (const Case& c : { Case { false, 812.4, true }, Case { false, 4.0, false }, Case { true, 812.4, false } }) {
        SCOPED_TRACE(c.position);
        events.clear();
        logs.clear();
        command(cmd::Play { "https://a.example/movie/u/p/9.mkv", c.live });
        // The tick sends the time-pos probe that position_answer then answers.
        core.tick(now);
        position_answer(c.position);
        position_answer(-1); // not positive: ignored
        fail("reset");
        command(cmd::Retry { core.generation(), "https://a.example/movie/u/p/9.mkv" });
        take_sent();
        line(R"({"event":"file-loaded"})");
        if (c.resumes) {
            EXPECT_EQ(take_sent(), std::vector<std::string> { R"({"command":["seek",812.4,"absolute"]})" });
            EXPECT_TRUE(logged("[retry] reluare de la 812.4s"));
        } else {
            EXPECT_TRUE(take_sent().empty());
        }
        EXPECT_EQ(events.back(), json({ { "type", "loaded" } }));
    }
}

// The start point applies once per Play: start 0 sends no seek, 1520 seeks on the first
// file-loaded only. The loop reuses the core, so the second Play's start is not blocked by the
// first one's load.
TEST_F(Core, AFileGivenAStartPointBeginsThereOnceLoaded)
{
    for (double start : { 0.0, 1520.0 }) {
        SCOPED_TRACE(start);
        command(cmd::Play { "/home/u/Videos/Orvenza/a.ts", false, start });
        take_sent();
        line(R"({"event":"file-loaded"})");
        std::vector<std::string> want;
        if (start > 0) want = { R"({"command":["seek",1520.0,"absolute"]})" };
        EXPECT_EQ(take_sent(), want);
        // Only once: a later load of the same stream starts where mpv starts it.
        line(R"({"event":"file-loaded"})");
        EXPECT_TRUE(take_sent().empty());
    }
}

// Two retries in a row make retry_count 2. A failure 45 s after a playback-restart begins a new
// run at 1/3, while one 29 s after a restart carries the run on to 2/3.
TEST_F(Core, AStreamThatPlayedWellStartsANewRunOfRetries)
{
    command(cmd::Play { "https://a.example/1.ts", true });
    fail("a");
    command(cmd::Retry { core.generation(), "https://a.example/1.ts" });
    fail("b");
    command(cmd::Retry { core.generation(), "https://a.example/1.ts" });
    EXPECT_EQ(core.retry_count(), 2u);
    line(R"({"event":"playback-restart"})");
    advance(45s);
    fail("c");
    EXPECT_EQ(events.back(), json({ { "type", "retry" }, { "text", "Reconectare… (1/3)" } }));
    // A failure soon after a restart continues the run.
    command(cmd::Retry { core.generation(), "https://a.example/1.ts" });
    line(R"({"event":"playback-restart"})");
    advance(29s);
    fail("d");
    EXPECT_EQ(events.back(), json({ { "type", "retry" }, { "text", "Reconectare… (2/3)" } }));
}

// Stop during the 1400 ms pause moves the generation on. The Retry arriving later with the old
// generation sends nothing and logs the cancellation.
TEST_F(Core, AStopDuringThePauseCancelsTheRetry)
{
    command(cmd::Play { "https://a.example/1.ts", true });
    fail("a");
    command(cmd::Retry { core.generation(), "https://a.example/1.ts" });
    fail("b");
    ASSERT_EQ(retries.size(), 2u);
    EXPECT_EQ(retries.back().delay_ms, 1400u);
    command(cmd::Stop {});
    take_sent();
    advance(1400ms);
    command(cmd::Retry { retries.back().generation, retries.back().url });
    EXPECT_TRUE(take_sent().empty());
    EXPECT_TRUE(logged("[retry] anulat (fluxul s-a schimbat între timp)"));
}

TEST_F(Core, AbandonedQueriesGetNothing)
{
    auto slot = std::make_shared<ReplySlot>();
    command(cmd::GetProperty { "x", slot });
    // Pending slots are fulfilled with nothing, so a waiter returns nullopt at once instead of
    // waiting.
    core.abandon_replies();
    EXPECT_EQ(slot->wait(0ms), std::nullopt);
}

// Picture changes are reported only when they change. The first Play reports nothing since nothing
// was shown, and file-loaded is not a picture. The first playback-restart after the current
// stream's start reports true. A new Play, a Retry or a Stop reports false, and further restarts
// change nothing.
TEST_F(Core, ThePictureCountsAsShownOnlyFromTheStreamsFirstFrame)
{
    std::vector<bool> picture;
    IpcEffects fx = effects();
    fx.picture = [&](bool shown) { picture.push_back(shown); };
    IpcCore zapping { std::move(fx), "http://127.0.0.1:4321" };
    auto feed = [&](const std::string& l) { zapping.handle_line(l, now); };

    zapping.handle_command(cmd::Play { "http://a.example/live/u/p/105.ts", true }, now);
    feed(R"({"event":"start-file","playlist_entry_id":1})");
    feed(R"({"event":"file-loaded"})");
    EXPECT_EQ(picture, std::vector<bool> {}) << "loaded is not yet a picture";
    feed(R"({"event":"playback-restart"})");
    EXPECT_EQ(picture, std::vector<bool> { true });

    // A zap: mpv still holds channel 105's last frame until 106's first one.
    zapping.handle_command(cmd::Play { "http://a.example/live/u/p/106.ts", true }, now);
    EXPECT_EQ(picture, (std::vector<bool> { true, false }));
    feed(R"({"event":"end-file","reason":"stop"})");
    feed(R"({"event":"start-file","playlist_entry_id":2})");
    feed(R"({"event":"file-loaded"})");
    EXPECT_EQ(picture.back(), false);
    feed(R"({"event":"playback-restart"})");
    feed(R"({"event":"playback-restart"})"); // a seek or a cache refill: no change
    EXPECT_EQ(picture, (std::vector<bool> { true, false, true }));

    // A silent reload and a stop take the picture away again.
    const uint64_t gen = zapping.generation();
    zapping.handle_command(cmd::Retry { gen, "http://a.example/live/u/p/106.ts" }, now);
    EXPECT_EQ(picture.back(), false);
    feed(R"({"event":"start-file","playlist_entry_id":3})");
    feed(R"({"event":"playback-restart"})");
    zapping.handle_command(cmd::Stop {}, now);
    EXPECT_EQ(picture, (std::vector<bool> { true, false, true, false, true, false }));
}

// The first Play's restart arrives after the second Play was sent, so it counts neither as picture
// nor as zap time. Only the restart after the new stream's start-file (entry 2) reports true and
// logs 300 ms.
TEST_F(Core, ARestartOfTheStreamBeingLeftNeitherShowsThePictureNorCountsAsTheFirstFrame)
{
    std::vector<bool> picture;
    IpcEffects fx = effects();
    fx.picture = [&](bool shown) { picture.push_back(shown); };
    fx.log = [&](std::string_view l) { logs.emplace_back(l); };
    IpcCore zapping { std::move(fx), "http://127.0.0.1:4321" };
    auto feed = [&](const std::string& l) { zapping.handle_line(l, now); };

    // Channel 105 is still starting when the user moves on to 106: its first frame is reported
    // after the load of 106 was sent, while mpv still draws 105.
    zapping.handle_command(cmd::Play { "http://a.example/live/u/p/105.ts", true }, now);
    feed(R"({"event":"start-file","playlist_entry_id":1})");
    zapping.handle_command(cmd::Play { "http://a.example/live/u/p/106.ts", true }, now);
    feed(R"({"event":"playback-restart"})");
    EXPECT_EQ(picture, std::vector<bool> {}) << "105's frame is not 106's picture";
    EXPECT_FALSE(std::any_of(logs.begin(), logs.end(), [](auto& l) { return l.starts_with("[zap] first frame"); }));

    feed(R"({"event":"end-file","reason":"stop","playlist_entry_id":1})");
    feed(R"({"event":"start-file","playlist_entry_id":2})");
    advance(300ms);
    feed(R"({"event":"playback-restart"})");
    EXPECT_EQ(picture, std::vector<bool> { true });
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](auto& l) { return l == "[zap] first frame in 300 ms"; }));
}

// Only warn and error lines are classified: the same 404 at info gives nothing. The status must be
// a three-digit number, so 4040 is rejected, and decoder errors are not faults. Every fault text
// loses its trailing newline.
TEST(MpvLog, NamesWhatALogLineTellsAboutTheStreamOrTheMachine)
{
    struct Case {
        const char* prefix;
        const char* level;
        const char* text;
        std::optional<MpvFault::Kind> kind;
        int status;
    };
    const Case cases[] = {
        { "vo", "error", "Error opening/initializing the selected video_out (--vo) device.\n", MpvFault::Kind::NoVideoOutput, 0 },
        { "cplayer", "error", "Error opening/initializing the selected video_out (--vo) device.", MpvFault::Kind::NoVideoOutput, 0 },
        { "vo/gpu-next", "error", "Failed initializing any suitable GPU context!\n", MpvFault::Kind::VideoOutputDetail, 0 },
        { "vo/gpu-next/opengl", "warn", "Suspected software renderer or indirect context.\n", std::nullopt, 0 },
        { "ffmpeg", "warn", "http: HTTP error 403 Forbidden\n", MpvFault::Kind::Http, 403 },
        { "ffmpeg", "error", "http: HTTP error 503 Service Unavailable\n", MpvFault::Kind::Http, 503 },
        { "ffmpeg", "warn", "http: HTTP error 4040 odd\n", std::nullopt, 0 },
        { "ffmpeg", "warn", "tcp: Connection to tcp://203.0.113.9:80 failed: Connection timed out\n", MpvFault::Kind::Timeout, 0 },
        { "demux", "error", "Failed to recognize file format.\n", MpvFault::Kind::Format, 0 },
        { "ffmpeg", "info", "http: HTTP error 404 Not Found\n", std::nullopt, 0 },
        { "ffmpeg/video", "error", "h264: decode_slice_header error\n", std::nullopt, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto fault = classify_log_message(c.prefix, c.level, c.text);
        ASSERT_EQ(fault.has_value(), c.kind.has_value());
        if (!fault) continue;
        EXPECT_EQ(fault->kind, *c.kind);
        EXPECT_EQ(fault->status, c.status);
        EXPECT_FALSE(fault->text.ends_with("\n"));
    }
}

// HTTP 401 and 403 map to refused, 404 and 410 to not_found, 502 to server and other statuses such
// as 429 to http. A no-video fault wins over the message. Without a fault the message alone can
// pick format or no_video, and anything else is unavailable.
TEST(MpvLog, TellsAProviderRefusalFromAMachineThatCannotShowVideo)
{
    auto http = [](int status) { return std::optional<MpvFault>(MpvFault { MpvFault::Kind::Http, status, "" }); };
    const std::pair<std::string, std::string> cases[] = {
        { failure_kind("loading failed", http(401)), "refused" },
        { failure_kind("loading failed", http(403)), "refused" },
        { failure_kind("loading failed", http(404)), "not_found" },
        { failure_kind("loading failed", http(410)), "not_found" },
        { failure_kind("loading failed", http(502)), "server" },
        { failure_kind("loading failed", http(429)), "http" },
        { failure_kind("loading failed", MpvFault { MpvFault::Kind::Timeout, 0, "" }), "timeout" },
        { failure_kind("something happened", MpvFault { MpvFault::Kind::NoVideoOutput, 0, "" }), "no_video" },
        { failure_kind("unrecognized file format", std::nullopt), "format" },
        { failure_kind("video output initialization failed", std::nullopt), "no_video" },
        { failure_kind("loading failed", std::nullopt), "unavailable" },
        { failure_kind("something happened", std::nullopt), "unavailable" },
    };
    for (const auto& [got, want] : cases)
        EXPECT_EQ(got, want);
}

// A 403 from the log is written to the host log as "[pipe] mpv: …" without its newline. Each Retry
// forgets the fault, so the final failure carries only its own 404 and reports not_found.
TEST_F(Core, AFailedStreamCarriesWhatMpvsLogSaidAndEachLoadStartsAfresh)
{
    command(cmd::Play { "https://a.example/live/u/p/1.ts", true });
    const uint64_t gen = core.generation();
    line(R"({"event":"log-message","prefix":"ffmpeg","level":"warn","text":"http: HTTP error 403 Forbidden\n"})");
    fail("loading failed");
    EXPECT_TRUE(logged("[pipe] mpv: http: HTTP error 403 Forbidden"));
    // The retry loads again with nothing remembered; its own failure names its own cause.
    command(cmd::Retry { gen, "https://a.example/live/u/p/1.ts" });
    fail("loading failed");
    command(cmd::Retry { gen, "https://a.example/live/u/p/1.ts" });
    line(R"({"event":"log-message","prefix":"ffmpeg","level":"warn","text":"http: HTTP error 404 Not Found\n"})");
    fail("loading failed");
    command(cmd::Retry { gen, "https://a.example/live/u/p/1.ts" });
    line(R"({"event":"log-message","prefix":"ffmpeg","level":"warn","text":"http: HTTP error 404 Not Found\n"})");
    fail("loading failed");
    EXPECT_EQ(events.back(), json({ { "type", "error" }, { "text", "loading failed" }, { "kind", "not_found" } }));
    // Log lines that say nothing of the stream are not written to the host log.
    line(R"({"event":"log-message","prefix":"cplayer","level":"warn","text":"Something else\n"})");
    EXPECT_FALSE(std::any_of(logs.begin(), logs.end(), [](auto& l) { return l.find("Something else") != std::string::npos; }));
}

// The GPU-context detail, then the output error, give one novideo event with the detail as text,
// and the repeated output error adds none. The next failure reloads at once with no window and
// vid=no, outside the retry budget and with no page error.
TEST_F(Core, WithoutAnyVideoOutputTheStreamPlaysAgainAtOnceWithSoundOnlyAndSoDoLaterOnes)
{
    const std::string url = "https://a.example/movie/u/p/2.mp4";
    command(cmd::Play { url, false });
    take_sent();
    line(R"({"event":"log-message","prefix":"vo/gpu-next","level":"error","text":"Failed initializing any suitable GPU context!\n"})");
    line(R"({"event":"log-message","prefix":"vo","level":"error","text":"Error opening/initializing the selected video_out (--vo) device.\n"})");
    line(R"({"event":"log-message","prefix":"vo","level":"error","text":"Error opening/initializing the selected video_out (--vo) device.\n"})");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], json({ { "type", "novideo" }, { "text", "Failed initializing any suitable GPU context" } }));
    EXPECT_TRUE(logged("[vo] nicio ieșire video nu a putut porni: Failed initializing any suitable GPU context"));

    // mpv gives the stream up when its video fails before its sound has started: loaded again
    // without video, outside the retry budget, with no error shown.
    fail("something happened");
    EXPECT_EQ(events.size(), 1u);
    EXPECT_TRUE(retries.empty());
    EXPECT_EQ(take_sent(),
        (std::vector<std::string> { R"({"command":["set_property","force-window",false]})", R"({"command":["set_property","vid","no"]})",
            json({ { "command", { "loadfile", url, "replace", "vid=no" } } }).dump() }));

    // Sound-only failing as well goes through the retries, and is put down to the machine.
    for (int i = 0; i < 4; ++i) {
        fail("something happened");
        if (i < 3) command(cmd::Retry { core.generation(), url });
    }
    EXPECT_EQ(events.back(), json({ { "type", "error" }, { "text", "something happened" }, { "kind", "no_video" } }));

    // The next stream asks for no window and no video from the start.
    take_sent();
    // The no-video state outlives the failed stream: the next Play already asks for force-window
    // false and vid=no.
    command(cmd::Play { "https://a.example/live/u/p/3.ts", true });
    auto sent_now = take_sent();
    EXPECT_NE(std::find(sent_now.begin(), sent_now.end(), R"({"command":["set_property","force-window",false]})"), sent_now.end());
    EXPECT_NE(std::find(sent_now.begin(), sent_now.end(), R"({"command":["loadfile","https://a.example/live/u/p/3.ts","replace","vid=no"]})"), sent_now.end());
    // mpv has no output to fail this time; the page still hears why there is no picture.
    events.clear();
    // On this load the page hears the remembered novideo text again, ahead of loaded, although mpv
    // reported no output error this time.
    line(R"({"event":"file-loaded"})");
    EXPECT_EQ(events, (std::vector<json> { { { "type", "novideo" }, { "text", "Failed initializing any suitable GPU context" } }, { { "type", "loaded" } } }));
}
