// When the web process ends: reload, then the plainest rendering mode, then give up with a message.

#include "app/render_recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace ovz;
using namespace std::chrono_literals;
using Action = WebCrashPolicy::Action;

TEST(WebCrashPolicy, ReloadsTwiceThenFallsBackThenGivesUp)
{
    WebCrashPolicy policy(RenderMode::Normal);
    auto t = WebCrashPolicy::Instant {} + 1000s;
    EXPECT_EQ(policy.on_crash(t), Action::Reload);
    EXPECT_EQ(policy.on_crash(t + 5s), Action::Reload);
    EXPECT_EQ(policy.on_crash(t + 10s), Action::FallBack);
    EXPECT_EQ(policy.mode(), RenderMode::Safe);
    // The safe mode starts a new count; three more ends within the window are the last word.
    EXPECT_EQ(policy.on_crash(t + 11s), Action::Reload);
    EXPECT_EQ(policy.on_crash(t + 12s), Action::Reload);
    EXPECT_EQ(policy.on_crash(t + 13s), Action::GiveUp);
}

TEST(WebCrashPolicy, EndsFurtherApartThanTheWindowAreEachReloaded)
{
    WebCrashPolicy policy(RenderMode::Safe);
    auto t = WebCrashPolicy::Instant {} + 1000s;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(policy.on_crash(t + i * 31s), Action::Reload) << i;
    EXPECT_EQ(policy.on_crash(t + 9 * 31s + 1s), Action::GiveUp);
}

TEST(RenderNode, OnlyARenderNodeCounts)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ovz-dri-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_FALSE(has_render_node(dir / "missing"));
    EXPECT_FALSE(has_render_node(dir));
    // A display node alone (a card without its render node) is not enough.
    std::ofstream(dir / "card0").put('x');
    EXPECT_FALSE(has_render_node(dir));
    std::ofstream(dir / "renderD128").put('x');
    EXPECT_TRUE(has_render_node(dir));
    std::filesystem::remove_all(dir);
}
