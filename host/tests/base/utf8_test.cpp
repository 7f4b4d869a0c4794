// UTF-8 checks and repairs: which byte strings are well-formed, how ill-formed ones are repaired,
// and where a long text is cut.

#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace ovz;

namespace {
const std::string r = "\xEF\xBF\xBD"; // U+FFFD
}

TEST(Utf8, ChecksAndRepairsEachMaximalInvalidPartWithOneReplacementCharacter)
{
    struct Case {
        std::string in, repaired;
    };
    const Case cases[] = {
        { "", "" },
        { "plain", "plain" },
        { "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" },
        { "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF" }, // U+10FFFF, the last code point
        { "\xED\x9F\xBF", "\xED\x9F\xBF" }, // U+D7FF, just below the surrogates
        { "a\xFF"
          "b",
            "a" + r + "b" },
        { "\xC3", r }, // cut short at the end
        { "\xE2\x82", r },
        { "\xE2\x82"
          "A",
            r + "A" },
        { "\xED\xA0\x80", r + r + r }, // a surrogate is three invalid parts
        { "\xC0\xAF", r + r }, // overlong
        { "\xE0\x80\xAF", r + r + r }, // overlong, three bytes
        { "\xF0\x8F\xBF\xBF", r + r + r + r }, // overlong, four bytes
        { "\xF4\x90\x80\x80", r + r + r + r }, // above U+10FFFF
        { "\x80\x80", r + r }, // continuation bytes alone
        { "\xF8\x88\x80\x80\x80", r + r + r + r + r }, // the old five-byte form
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::lossy(c.in), c.repaired) << c.in;
        EXPECT_EQ(utf8::valid(c.in), c.in == c.repaired) << c.in;
    }
}

TEST(Utf8, CutsLongTextOnCharacterBoundaries)
{
    struct Case {
        std::string in;
        size_t limit;
        std::string out;
    };
    const Case cases[] = {
        { std::string(600, 'a'), 500, std::string(500, 'a') },
        { std::string(499, 'b') + "ă" + "tail", 500, std::string(499, 'b') }, // bytes 500 and 501 are ă
        { std::string(498, 'c') + "ă" + "tail", 500, std::string(498, 'c') + "ă" }, // ă ends at byte 500
        { "scurt", 500, "scurt" },
        { "\xF0\x9F\x98\x80"
          "x",
            3, "" }, // a four-byte character never fits in three
        { "ab", 0, "" },
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::cut(c.in, c.limit), c.out) << c.limit;
}
