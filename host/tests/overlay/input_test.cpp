// Mouse input over the video host window, with a fake clock.

#include "overlay/input.h"

#include <gtest/gtest.h>

using namespace ovz::overlay;
using nlohmann::json;

namespace {

// events collects what the event sink receives, raises counts calls to the second sink, and now is
// the fake clock that set_clock returns, stepped in milliseconds by the throttle test.
class VideoHostInput : public ::testing::Test {
protected:
    std::vector<json> events;
    int raises = 0;
    int64_t now = 1000000;

    // reset_for_tests runs in both SetUp and TearDown so that state kept by the input module does
    // not carry over between tests.
    void SetUp() override
    {
        reset_for_tests();
        set_clock([this] { return now; });
    }
    void TearDown() override { reset_for_tests(); }
    void connect()
    {
        set_sinks(InputSinks { [this](const json& e) { events.push_back(e); }, [this] { ++raises; } });
    }
    // Counts events equal to exactly {"type": type}, so an event carrying extra fields does not
    // count.
    size_t count(const char* type) const
    {
        return static_cast<size_t>(std::count(events.begin(), events.end(), json { { "type", type } }));
    }
};

} // namespace

TEST_F(VideoHostInput, ProducesNothingBeforeTheSinksAreSet)
{
    on_motion(1, 1);
    on_button_press(Button::Left);
    on_double_click(Button::Left);
    on_button_release(Button::Right);
    connect();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(raises, 0);
    // The motion before the sinks was not recorded either, so the first one now counts.
    on_motion(1, 1);
    EXPECT_EQ(count("activity"), 1u);
}

// There are 100 moves, 10 ms apart, over one second, and only 5 activities are expected. The total
// of 5 events shows that motion emits nothing else.
TEST_F(VideoHostInput, ThrottlesActivityToFivePerSecond)
{
    connect();
    for (int ms = 0; ms < 1000; ms += 10) {
        now = 1000000 + ms;
        on_motion(ms, ms / 2);
    }
    EXPECT_EQ(count("activity"), 5u);
    EXPECT_EQ(events.size(), 5u);
}

// Repeating the same position, even 5 s later, emits nothing; a one-unit move emits again.
TEST_F(VideoHostInput, IgnoresMotionWithoutMovement)
{
    connect();
    on_motion(10, 20);
    now += 5000;
    on_motion(10, 20);
    EXPECT_EQ(count("activity"), 1u);
    on_motion(11, 20);
    EXPECT_EQ(count("activity"), 2u);
}

TEST_F(VideoHostInput, MapsButtonsToPageEvents)
{
    connect();
    struct Case {
        std::function<void()> input;
        std::vector<json> events;
        int raises;
    };
    std::vector<Case> cases = {
        { [] { on_button_release(Button::Right); }, { { { "type", "back" } } }, 0 },
        { [] { on_button_release(Button::Left); }, {}, 0 },
        { [] { on_double_click(Button::Left); }, { { { "type", "dblclick" } } }, 0 },
        { [] { on_double_click(Button::Right); }, {}, 0 },
        { [] { on_button_press(Button::Left); }, {}, 1 },
        { [] { on_button_press(Button::Right); }, {}, 1 },
        { [] { on_button_press(Button::Middle); }, {}, 1 },
        { [] { on_button_press(Button::Other); }, {}, 0 },
    };
    // Each case starts from cleared events and raises. Presses of Left, Right and Middle call the
    // raise sink, Other does nothing, and only a Right release and a Left double click emit
    // events.
    for (size_t i = 0; i < cases.size(); ++i) {
        events.clear();
        raises = 0;
        cases[i].input();
        EXPECT_EQ(events, cases[i].events) << "case " << i;
        EXPECT_EQ(raises, cases[i].raises) << "case " << i;
    }
}

TEST_F(VideoHostInput, KeepsTheFirstSinks)
{
    connect();
    int other = 0;
    // A second set_sinks is ignored, so events keep reaching the first sinks.
    set_sinks(InputSinks { [&other](const json&) { ++other; }, [] {} });
    on_button_release(Button::Right);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(count("back"), 1u);
}
