#include "doh/cache.h"

#include <gtest/gtest.h>

using ovz::doh::AnswerCache;
using namespace std::chrono_literals;

TEST(DohCache, AnswersLiveEntriesAndNotExpiredOnes)
{
    AnswerCache cache;
    auto t0 = AnswerCache::Clock::time_point {} + 1h;
    cache.insert("a.test", { "1.2.3.4", "5.6.7.8" }, t0 + 60s, t0);
    EXPECT_EQ(cache.lookup("a.test", t0 + 59s), (std::vector<std::string> { "1.2.3.4", "5.6.7.8" }));
    EXPECT_FALSE(cache.lookup("a.test", t0 + 60s));
    EXPECT_FALSE(cache.lookup("b.test", t0));
    EXPECT_EQ(cache.size(), 1u) << "an expired entry stays until room is needed";
}

TEST(DohCache, DropsExpiredEntriesWhenFullAndKeepsLiveOnes)
{
    AnswerCache cache;
    auto t0 = AnswerCache::Clock::time_point {} + 1h;
    for (int i = 0; i < 256; ++i) cache.insert("n" + std::to_string(i), { "1.1.1.1" }, t0 + (i % 2 ? 10s : 100s), t0);
    ASSERT_EQ(cache.size(), 256u);
    cache.insert("new", { "2.2.2.2" }, t0 + 100s, t0 + 20s);
    EXPECT_EQ(cache.size(), 129u);
    EXPECT_TRUE(cache.lookup("n0", t0 + 20s));
    EXPECT_TRUE(cache.lookup("new", t0 + 20s));
}

TEST(DohCache, StartsOverWhenThe257thLiveEntryArrives)
{
    AnswerCache cache;
    auto t0 = AnswerCache::Clock::time_point {} + 1h;
    for (int i = 0; i < 256; ++i) cache.insert("n" + std::to_string(i), { "1.1.1.1" }, t0 + 100s, t0);
    cache.insert("n5", { "3.3.3.3" }, t0 + 100s, t0);
    EXPECT_EQ(cache.size(), 1u) << "even replacing a key, a full cache is emptied first";
    cache.insert("x", { "4.4.4.4" }, t0 + 100s, t0);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.lookup("n5", t0), (std::vector<std::string> { "3.3.3.3" }));
}
