// Placement of the windows that float over the page's video area.

#include "app/geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace ovz::geometry {
namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

std::string show(const Rect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" + std::to_string(r.height);
}

struct HostCase {
    const char* name;
    Rect client;
    VideoRect rect;
    Rect expected;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class VideoHostRect : public testing::TestWithParam<HostCase> { };

TEST_P(VideoHostRect, placesTheHostWindowOverTheVideoArea)
{
    const HostCase& c = GetParam();
    EXPECT_EQ(show(video_host_rect(c.client, c.rect)), show(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoHostRect,
    testing::Values(
        HostCase { "fractions of the client area, offset by its origin", { 100, 50, 1000, 500 }, { 0.1, 0.2, 0.5, 0.5, true }, { 200, 150, 500, 250 } },
        HostCase { "rounding to the nearest pixel", { 0, 0, 1000, 1000 }, { 0.1234, 0.0006, 0.3336, 0.2224, true }, { 123, 1, 334, 222 } },
        HostCase { "a zero width still gives a one-pixel-wide window", { 100, 50, 1000, 500 }, { 0.1, 0.2, 0, 0.5, true }, { 200, 150, 1, 250 } },
        HostCase { "an all-zero rectangle gives a 1 x 1 window at the origin", { 10, 20, 1920, 1080 }, {}, { 10, 20, 1, 1 } },
        HostCase { "NaN positions fall back to the client origin", { 100, 50, 1000, 500 }, { nan_value, nan_value, 0.5, 0.5, true }, { 100, 50, 500, 250 } },
        HostCase { "NaN sizes fall back to zero and so to one pixel", { 100, 50, 1000, 500 }, { 0.1, 0.2, nan_value, nan_value, true }, { 200, 150, 1, 1 } },
        HostCase { "huge values clamp to the 32-bit range", { 100, 50, 1000, 500 }, { 1e12, -1e12, 1e12, 1e12, true }, { INT_MAX, INT_MIN, INT_MAX, INT_MAX } },
        HostCase { "a negative size still gives one pixel", { 0, 0, 1000, 500 }, { 0.5, 0.5, -0.2, -0.2, true }, { 500, 250, 1, 1 } },
        HostCase { "a monitor left of the primary one gives negative coordinates", { -1920, 0, 1920, 1080 }, { 0.25, 0.25, 0.5, 0.5, true }, { -1440, 270, 960, 540 } }),
    [](const testing::TestParamInfo<HostCase>& info) { return "case" + std::to_string(info.index); });

struct BarCase {
    const char* name;
    Rect client;
    VideoRect rect;
    PictureMargins margins;
    double scale;
    Rect expected;
};

void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class ControlsBarRect : public testing::TestWithParam<BarCase> { };

TEST_P(ControlsBarRect, sitsOnTheBottomEdgeOfTheVisiblePicture)
{
    const BarCase& c = GetParam();
    EXPECT_EQ(show(controls_bar_rect(c.client, c.rect, c.margins, c.scale)), show(c.expected)) << c.name;
}

constexpr VideoRect full { 0, 0, 1, 1, true };

INSTANTIATE_TEST_SUITE_P(Cases, ControlsBarRect,
    testing::Values(
        BarCase { "104 pixels tall at scale 1, across the whole picture", { 0, 0, 1920, 1080 }, full, {}, 1.0, { 0, 976, 1920, 104 } },
        BarCase { "twice as tall at scale 2", { 0, 0, 1920, 1080 }, full, {}, 2.0, { 0, 872, 1920, 208 } },
        BarCase { "scale 0.3 takes the 0.5 floor: 52 pixels", { 0, 0, 1920, 1080 }, full, {}, 0.3, { 0, 1028, 1920, 52 } },
        BarCase { "offset by the client origin and the video position", { 100, 50, 1000, 500 }, { 0.1, 0.2, 0.5, 0.5, true }, {}, 1.0,
            { 200, 296, 500, 104 } },
        BarCase { "a picture shorter than the bar limits the bar to the picture height", { 0, 0, 1920, 1080 }, { 0, 0.5, 1, 0.05, true }, {}, 1.0,
            { 0, 540, 1920, 54 } },
        BarCase { "a zero-height picture gives a one-pixel bar", { 0, 0, 1920, 1080 }, { 0, 0.5, 1, 0, true }, {}, 1.0, { 0, 539, 1920, 1 } },
        BarCase { "black bars: the bar spans only the picture inside them", { 0, 0, 1920, 1080 }, full, { 0.1, 0.1, 0.125, 0.125 }, 1.0,
            { 192, 841, 1536, 104 } },
        BarCase { "letterbox bars taller than the picture allows shrink the bar", { 0, 0, 1920, 1080 }, full, { 0, 0, 0.48, 0.48 }, 1.0,
            { 0, 518, 1920, 43 } },
        BarCase { "a zero-width picture still gives a one-pixel-wide bar", { 0, 0, 1920, 1080 }, { 0.5, 0, 0, 1, true }, {}, 1.0, { 960, 976, 1, 104 } },
        BarCase { "NaN positions fall back to the client origin", { 100, 50, 1000, 500 }, { nan_value, nan_value, 1, 1, true }, {}, 1.0,
            { 100, 50, 1000, 104 } },
        BarCase { "huge values clamp to the 32-bit range", { 0, 0, 1000, 500 }, { -1e12, 0, 1e12, 1, true }, {}, 1.0, { INT_MIN, 396, INT_MAX, 104 } }),
    [](const testing::TestParamInfo<BarCase>& info) { return "case" + std::to_string(info.index); });

TEST(Zoom, theOsdZoomFollowsItsWidthWithAHalfScaleFloorAndAQuarterZoomFloor)
{
    struct {
        int width;
        double scale;
        double expected;
    } cases[] = {
        { 1920, 1.0, 1.0 },
        { 1920, 2.0, 0.5 },
        { 1920, 0.3, 2.0 }, // computed with 0.5
        { 960, 0.5, 1.0 },
        { 100, 1.0, 0.25 },
        { 0, 1.0, 0.25 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(osd_zoom(c.width, c.scale), c.expected) << c.width << " @ " << c.scale;
}

TEST(Zoom, theMainZoomLaysOutA1920PixelViewportAndNeverGoesBelowHalf)
{
    struct {
        int width;
        double scale;
        double expected;
    } cases[] = {
        { 1920, 1.0, 1.0 },
        { 3840, 2.0, 1.0 },
        { 2880, 1.0, 1.5 },
        { 1440, 1.0, 0.75 },
        { 960, 1.0, 0.5 },
        { 500, 1.0, 0.5 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(main_zoom(c.width, c.scale), c.expected) << c.width << " @ " << c.scale;
}

} // namespace
} // namespace ovz::geometry
