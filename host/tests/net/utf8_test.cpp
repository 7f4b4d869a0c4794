/*
 * Checks that utf8_lossy passes valid UTF-8 through unchanged and replaces invalid input with r,
 * the encoded replacement character. A cut-short sequence yields one r, while surrogate, overlong
 * and out-of-range sequences yield one r per byte.
 */
#include "net/utf8.h"

#include <gtest/gtest.h>

using ovz::net::utf8_lossy;

TEST(Utf8Lossy, ReplacesEachMaximalInvalidPartWithOneReplacementCharacter)
{
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        { "plain", "plain" },
        { "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" },
        { "a\xFF" "b", "a" + r + "b" },
        { "\xC3", r },
        { "\xE2\x82", r },
        { "\xE2\x82" "A", r + "A" },
        { "\xED\xA0\x80", r + r + r }, // a surrogate is three invalid parts
        { "\xC0\xAF", r + r }, // overlong
        { "\xF4\x90\x80\x80", r + r + r + r }, // above U+10FFFF
        { "\x80\x80", r + r },
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}
