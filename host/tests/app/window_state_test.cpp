// The main window's saved geometry: reading, writing and the decisions around it.

#include "app/window_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ovz {
namespace {

std::string show(const std::optional<WindowState>& s)
{
    if (!s) return "absent";
    return serialize_window_state(*s);
}

TEST(WindowStateParse, readsTheSixKeysInAnyOrderAndIgnoresUnknownOnes)
{
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        { R"({"x":10,"y":20,"w":1600,"h":900,"maximized":false,"fullscreen":false})",
            R"({"x":10,"y":20,"w":1600,"h":900,"maximized":false,"fullscreen":false})" },
        { R"({ "fullscreen": true, "h": 600, "maximized": true, "w": 1024, "y": -30, "x": -2000 })",
            R"({"x":-2000,"y":-30,"w":1024,"h":600,"maximized":true,"fullscreen":true})" },
        { R"({"x":1,"y":2,"w":3,"h":4,"maximized":false,"fullscreen":true,"extra":[1,{"x":"nested"}],"zoom":1.5})",
            R"({"x":1,"y":2,"w":3,"h":4,"maximized":false,"fullscreen":true})" },
        { R"({"x":-2147483648,"y":2147483647,"w":4294967295,"h":0,"maximized":false,"fullscreen":false})",
            R"({"x":-2147483648,"y":2147483647,"w":4294967295,"h":0,"maximized":false,"fullscreen":false})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(parse_window_state(c.text)), c.expected) << c.text;
}

TEST(WindowStateParse, treatsAnyMissingDuplicatedMistypedOrOutOfRangeKeyAsAnAbsentFile)
{
    const char* cases[] = {
        R"({"x":10,"y":20,"w":1600,"h":900,"maximized":false})", // no fullscreen
        R"({"y":20,"w":1600,"h":900,"maximized":false,"fullscreen":false})", // no x
        R"({"x":10,"x":11,"y":20,"w":1600,"h":900,"maximized":false,"fullscreen":false})",
        R"({"x":10,"y":20,"w":1600,"h":900,"maximized":false,"fullscreen":false,"fullscreen":false})",
        R"({"x":"10","y":20,"w":1600,"h":900,"maximized":false,"fullscreen":false})",
        R"({"x":10.5,"y":20,"w":1600,"h":900,"maximized":false,"fullscreen":false})",
        R"({"x":10,"y":20,"w":1600,"h":900,"maximized":0,"fullscreen":false})",
        R"({"x":10,"y":20,"w":1600,"h":900,"maximized":false,"fullscreen":null})",
        R"({"x":2147483648,"y":20,"w":1600,"h":900,"maximized":false,"fullscreen":false})",
        R"({"x":10,"y":-2147483649,"w":1600,"h":900,"maximized":false,"fullscreen":false})",
        R"({"x":10,"y":20,"w":-1,"h":900,"maximized":false,"fullscreen":false})",
        R"({"x":10,"y":20,"w":1600,"h":4294967296,"maximized":false,"fullscreen":false})",
        R"({"x":10,"y":20,"w":1600,"h":900,"maximized":false,"fullscreen":false)", // truncated
        R"([10,20,1600,900,false,false])",
        "",
        "null",
    };
    for (const char* text : cases)
        EXPECT_EQ(show(parse_window_state(text)), "absent") << text;
}

TEST(WindowStateSerialize, writesSixCompactKeysNumbersFirstWithNegativePositions)
{
    WindowState s { -2000, -35, 1600, 900, true, false };
    std::string text = serialize_window_state(s);
    EXPECT_EQ(text, R"({"x":-2000,"y":-35,"w":1600,"h":900,"maximized":true,"fullscreen":false})");
    EXPECT_EQ(show(parse_window_state(text)), text);
}

TEST(WindowStateMonitors, restoresAWindowOverlappingAMonitorByAtLeast120By120Pixels)
{
    const fw::Rect monitor { 0, 0, 1920, 1080 };
    struct {
        const char* name;
        WindowState state;
        bool fits;
    } cases[] = {
        { "inside the monitor", { 100, 100, 1600, 900 }, true },
        { "exactly 120 x 120 at the left edge", { -1480, 960, 1600, 900 }, true },
        { "119 pixels wide at the left edge", { -1481, 100, 1600, 900 }, false },
        { "119 pixels tall at the bottom edge", { 100, 961, 1600, 900 }, false },
        { "exactly 120 x 120 at the bottom right", { 1800, 960, 1600, 900 }, true },
        { "119 pixels wide at the right edge", { 1801, 100, 1600, 900 }, false },
        { "x = -2000 with w = 1600: overlap width -400", { -2000, 100, 1600, 900 }, false },
        { "a window smaller than 120 pixels never fits", { 100, 100, 119, 900 }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fits_on_a_monitor(c.state, monitor), c.fits) << c.name;
}

TEST(WindowStateMonitors, anyPassingMonitorRestoresAndAnEmptyListRestoresToo)
{
    const WindowState on_second { 2000, 100, 1600, 900, false, false };
    const fw::Rect primary { 0, 0, 1920, 1080 }, secondary { 1920, 0, 2560, 1440 };
    EXPECT_TRUE(should_restore(on_second, { primary, secondary }));
    EXPECT_FALSE(should_restore(on_second, { primary }));
    EXPECT_TRUE(should_restore(on_second, {}));
    EXPECT_FALSE(should_restore(WindowState { -2000, 100, 1600, 900, false, false }, { primary }));
}

TEST(WindowStateClamp, bringsAnOversizedOrStrayGeometryOntoTheMonitorItMostlyLiesOn)
{
    const std::vector<fw::Rect> two = { { 0, 0, 1920, 1080 }, { 1920, 0, 2560, 1440 } };
    struct {
        WindowState saved;
        std::vector<fw::Rect> monitors;
        const char* expected;
    } cases[] = {
        { { 0, 0, 32768, 32768, false, false }, two, R"({"x":1920,"y":0,"w":2560,"h":1440,"maximized":false,"fullscreen":false})" },
        { { 100, 100, 1600, 900, false, false }, two, R"({"x":100,"y":100,"w":1600,"h":900,"maximized":false,"fullscreen":false})" },
        { { 1800, 50, 1600, 900, true, false }, two, R"({"x":1920,"y":50,"w":1600,"h":900,"maximized":true,"fullscreen":false})" },
        { { 200, 700, 1600, 900, false, false }, two, R"({"x":200,"y":180,"w":1600,"h":900,"maximized":false,"fullscreen":false})" },
        { { -500, -400, 3000, 3000, false, true }, two, R"({"x":0,"y":0,"w":1920,"h":1080,"maximized":false,"fullscreen":true})" },
        { { 5000, 5000, 800, 600, false, false }, two, R"({"x":1120,"y":480,"w":800,"h":600,"maximized":false,"fullscreen":false})" },
        { { 10, 20, 4000000000u, 4000000000u, false, false }, {}, R"({"x":10,"y":20,"w":16384,"h":16384,"maximized":false,"fullscreen":false})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(serialize_window_state(clamp_to_monitors(c.saved, c.monitors)), c.expected) << serialize_window_state(c.saved);
}

TEST(WindowStateSave, takesTheLiveGeometryOfANormalWindowAndTheFallbackWhenAQueryFails)
{
    const fw::Rect outer { -40, 30, 0, 0 }, inner { 0, 0, 1280, 720 };
    const std::optional<WindowState> disk = WindowState { 5, 6, 700, 800, false, false };
    EXPECT_EQ(show(state_to_save(false, false, outer, inner, disk)),
        R"({"x":-40,"y":30,"w":1280,"h":720,"maximized":false,"fullscreen":false})");
    EXPECT_EQ(show(state_to_save(false, false, std::nullopt, std::nullopt, disk)),
        R"({"x":100,"y":100,"w":1600,"h":900,"maximized":false,"fullscreen":false})");
}

TEST(WindowStateSave, keepsTheGeometryOnDiskWhileMaximizedOrFullScreen)
{
    const fw::Rect outer { 0, 0, 0, 0 }, inner { 0, 0, 3840, 2160 };
    const std::optional<WindowState> disk = WindowState { -300, 40, 1400, 800, true, false };
    EXPECT_EQ(show(state_to_save(false, true, outer, inner, disk)),
        R"({"x":-300,"y":40,"w":1400,"h":800,"maximized":true,"fullscreen":false})");
    EXPECT_EQ(show(state_to_save(true, false, outer, inner, disk)),
        R"({"x":-300,"y":40,"w":1400,"h":800,"maximized":false,"fullscreen":true})");
    EXPECT_EQ(show(state_to_save(true, true, outer, inner, std::nullopt)),
        R"({"x":100,"y":100,"w":1600,"h":900,"maximized":true,"fullscreen":true})");
}

TEST(WindowStateSave, survivesAnyNumberOfRunsSpentMaximized)
{
    std::optional<WindowState> disk = state_to_save(false, false, fw::Rect { 50, 60, 0, 0 }, fw::Rect { 0, 0, 1500, 850 }, std::nullopt);
    for (int run = 0; run < 3; ++run)
        disk = parse_window_state(serialize_window_state(state_to_save(false, true, fw::Rect { 0, 0, 0, 0 }, fw::Rect { 0, 0, 1920, 1050 }, disk)));
    EXPECT_EQ(show(disk), R"({"x":50,"y":60,"w":1500,"h":850,"maximized":true,"fullscreen":false})");
}

TEST(WindowStateRestore, reopensAtTheSavedSizeOnTheScreenWhateverTheMonitorScale)
{
    // The window as GTK saw it (logical units), saved in physical pixels, then opened again.
    struct {
        int scale;
        fw::Rect logical_outer;
        fw::Rect logical_inner;
    } cases[] = {
        { 1, { 100, 80, 0, 0 }, { 0, 0, 1600, 900 } },
        { 2, { 100, 80, 0, 0 }, { 0, 0, 1600, 900 } },
        { 3, { -640, 0, 0, 0 }, { 0, 0, 1280, 720 } },
    };
    for (const auto& c : cases) {
        fw::Rect outer { c.logical_outer.x * c.scale, c.logical_outer.y * c.scale, 0, 0 };
        fw::Rect inner { 0, 0, c.logical_inner.width * c.scale, c.logical_inner.height * c.scale };
        auto saved = parse_window_state(serialize_window_state(state_to_save(false, false, outer, inner, std::nullopt)));
        ASSERT_TRUE(saved);
        fw::WindowOptions o;
        o.min_width = 1024;
        o.min_height = 600;
        restore_geometry(o, *saved, c.scale);
        EXPECT_EQ(o.x, c.logical_outer.x) << "scale " << c.scale;
        EXPECT_EQ(o.y, c.logical_outer.y) << "scale " << c.scale;
        EXPECT_EQ(o.width, c.logical_inner.width) << "scale " << c.scale;
        EXPECT_EQ(o.height, c.logical_inner.height) << "scale " << c.scale;
    }
}

TEST(WindowStateRestore, keepsTheMinimumSizeAndTheWindowModes)
{
    fw::WindowOptions o;
    o.min_width = 1024;
    o.min_height = 600;
    restore_geometry(o, WindowState { 10, 20, 1200, 700, true, false }, 2);
    EXPECT_EQ(o.width, 1024);
    EXPECT_EQ(o.height, 600);
    EXPECT_TRUE(o.maximized);
    EXPECT_FALSE(o.fullscreen);
}

} // namespace
} // namespace ovz
