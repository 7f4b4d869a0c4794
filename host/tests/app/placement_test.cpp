// The placement of the windows over the picture is read and changed whole: a reader never sees
// part of one change with part of another, and the video host shows only a visible rectangle with
// the current stream's own picture.

#include "app/host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ovz;

TEST(Placement, AReaderNeverSeesHalfAnUpdate)
{
    Guarded<Placement> placement;
    placement.update([](Placement& p) { p.scale_factor = 0; }); // all fields 0: consistent
    std::atomic<bool> done { false };
    std::thread writer([&] {
        for (int i = 1; i <= 20000; ++i) {
            const double v = i;
            placement.update([v](Placement& p) {
                p.video_rect = VideoRect { v, v, v, v, true };
                p.picture_margins = PictureMargins { v, v, v, v };
                p.scale_factor = v;
            });
        }
        done = true;
    });
    size_t torn = 0, reads = 0;
    while (!done) {
        const Placement p = placement.get();
        const double v = p.scale_factor;
        if (p.video_rect.fx != v || p.video_rect.fh != v || p.picture_margins.left != v || p.picture_margins.bottom != v) ++torn;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
    EXPECT_EQ(placement.get().scale_factor, 20000.0);
}

TEST(Placement, UpdateAnswersThePlacementItLeft)
{
    Guarded<Placement> placement;
    placement.update([](Placement& p) { p.osd_window = 7; });
    const Placement left = placement.update([](Placement& p) { p.osd_visible = true; });
    EXPECT_TRUE(left.osd_visible);
    EXPECT_EQ(left.osd_window, std::optional<NativeWindow>(7));
}

TEST(Placement, TheVideoHostShowsOnlyAVisibleRectangleWithTheStreamsOwnPicture)
{
    struct Case {
        bool rect_visible, picture_shown, shown;
    };
    const Case cases[] = {
        { true, true, true },
        { true, false, false }, // a zap: the previous stream's last frame stays hidden
        { false, true, false },
        { false, false, false },
    };
    for (const auto& c : cases) {
        Placement p;
        p.video_rect.visible = c.rect_visible;
        p.picture_shown = c.picture_shown;
        EXPECT_EQ(video_host_visible(p), c.shown) << c.rect_visible << c.picture_shown;
    }
}
