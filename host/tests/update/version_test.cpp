/*
 * Checks compare_versions. The comparison reads versions as dot-separated numbers compared part by
 * part, and any malformed version is an error whichever side it appears on. VersionOrder reduces
 * the result to its sign, so only the ordering is tested and not the size of the difference.
 */
#include "update/version.h"

#include <gtest/gtest.h>

using namespace ovz::update;

namespace {

struct Order {
    const char* a;
    const char* b;
    int expected; // sign of the comparison
};

class VersionOrder : public testing::TestWithParam<Order> { };

TEST_P(VersionOrder, compares_number_by_number)
{
    auto r = compare_versions(GetParam().a, GetParam().b);
    ASSERT_TRUE(r) << r.error();
    // Maps any negative, zero or positive result to -1, 0 or 1.
    EXPECT_EQ((*r > 0) - (*r < 0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionOrder,
    testing::Values(
        Order { "1.0.36", "1.0.37", -1 },
        Order { "1.0.37", "1.0.36", 1 },
        Order { "1.0.100", "1.0.37", 1 }, // not a text comparison
        Order { "1.0.36", "1.0.100", -1 },
        Order { "1.1", "1.0.37", 1 },
        Order { "1.1", "1.1.0", 0 },
        Order { "1.0.36", "1.0.36", 0 },
        Order { "1.0.036", "1.0.36", 0 },
        Order { "2", "1.99.99", 1 }));

class MalformedVersion : public testing::TestWithParam<const char*> { };

TEST_P(MalformedVersion, is_an_error_naming_it)
{
    auto r = compare_versions(GetParam(), "1.0.36");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("invalid version"), std::string::npos);
    // The same bad text must also be refused when it is the second argument.
    EXPECT_FALSE(compare_versions("1.0.36", GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Versions, MalformedVersion,
    testing::Values("", "1..2", "1.0.", ".1", "v1.0.37", "1.0.37-beta", "1.0.x", " 1.0.37", "1.0.37 ", "-1.0", "1.+2",
        "1.0.1234567890", "1.2.3.4.5.6.7.8.9"));

} // namespace
