// Failure propagation: OVZ_TRY hands on the value or returns the error unchanged.

#include "base/result.h"

#include <gtest/gtest.h>

#include <string>

using namespace ovz;

namespace {

Result<int> number(int n)
{
    if (n < 0) return fail("negative: " + std::to_string(n));
    return n;
}

Result<void> checked(int n)
{
    if (n == 0) return fail("zero");
    return {};
}

Result<int> sum_checked(int a, int b)
{
    OVZ_TRY(x, number(a));
    OVZ_TRY(y, number(b));
    OVZ_TRY_VOID(checked(x + y));
    return x + y;
}

} // namespace

TEST(Try, HandsOnTheValueOrReturnsTheFirstError)
{
    struct Case {
        int a, b;
        int value; // when there is no error
        std::string error;
    };
    const Case cases[] = {
        { 1, 2, 3, "" },
        { -1, 2, 0, "negative: -1" },
        { 1, -2, 0, "negative: -2" },
        { -1, -2, 0, "negative: -1" },
        { 0, 0, 0, "zero" },
    };
    for (const auto& c : cases) {
        auto got = sum_checked(c.a, c.b);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, c.value);
        } else {
            ASSERT_FALSE(got) << c.a << " " << c.b;
            EXPECT_EQ(got.error(), c.error);
        }
    }
}
