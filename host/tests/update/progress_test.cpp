/*
 * Checks DownloadProgress. The reported() helper feeds chunk sizes into one tracker and keeps each
 * percentage that add() returns, so the resulting vector shows both when a percentage is reported
 * and what its value is.
 */
#include "update/progress.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ovz::update;

namespace {

std::vector<int> reported(std::optional<uint64_t> total, std::vector<uint64_t> chunks)
{
    DownloadProgress progress(total);
    std::vector<int> out;
    for (uint64_t c : chunks)
        if (auto p = progress.add(c)) out.push_back(*p);
    return out;
}

TEST(DownloadProgress, reports_after_every_chunk_of_a_known_size)
{
    EXPECT_EQ(reported(1000, { 300, 300, 300, 100 }), (std::vector<int> { 30, 60, 90, 100 }));
}

TEST(DownloadProgress, rounds_down_and_reaches_100_only_at_the_end)
{
    // 1 of 1000 bytes is 0.1%, reported as 0; 999 is reported as 99; only the full 1000 gives 100.
    EXPECT_EQ(reported(1000, { 1, 998, 1 }), (std::vector<int> { 0, 99, 100 }));
}

TEST(DownloadProgress, never_goes_past_100_when_more_arrives_than_announced)
{
    // 1200 bytes of an announced 1000 are capped at 100.
    EXPECT_EQ(reported(1000, { 600, 600 }), (std::vector<int> { 60, 100 }));
}

TEST(DownloadProgress, says_nothing_for_an_unknown_or_zero_length)
{
    EXPECT_TRUE(reported(std::nullopt, { 300, 300, 400 }).empty());
    // A total of 0 gives no percentages at all rather than a division by zero.
    EXPECT_TRUE(reported(0, { 300 }).empty());
}

TEST(DownloadProgress, keeps_the_running_total)
{
    DownloadProgress progress(std::nullopt);
    (void)progress.add(300);
    (void)progress.add(250);
    EXPECT_EQ(progress.received(), 550u);
}

TEST(DownloadProgress, percentages_of_a_size_beyond_32_bits_are_exact)
{
    // 6 GiB is 6442450944 bytes, which is more than 32 bits can hold; half of it must still come
    // out as exactly 50.
    const uint64_t total = 6ull * 1024 * 1024 * 1024;
    EXPECT_EQ(reported(total, { total / 2 }), (std::vector<int> { 50 }));
}

} // namespace
