// Recording file names: only the channel, title and local time, safe on every file system, at most
// 150 bytes cut on a character boundary, duplicates numbered.

#include "base/utf8.h"
#include "record/naming.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

using namespace ovz::record;

TEST(RecordNaming, PartsAreCleanedOfWhatFileSystemsRefuse)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        { "News 24", "News 24" },
        { "a/b\\c", "a b c" },
        { "Q&A: <Live> \"now\" | why? *yes*", "Q&A Live now why yes" },
        { "tab\there\nnew\x7f"
          "line",
            "tab here new line" },
        { "C1\xc2\x85"
          "next",
            "C1 next" },
        { "...hidden", "hidden" },
        { "  spaced  out  ", "spaced out" },
        { "trailing. . .", "trailing" },
        { "../../etc/passwd", "etc passwd" },
        { "Știri – ediția de seară", "Știri – ediția de seară" },
        { "bad\xff"
          "byte",
            "bad\xef\xbf\xbd"
            "byte" },
        { "/\\:*?\"<>|", "" },
        { "", "" },
    };
    for (const Case& c : cases) EXPECT_EQ(clean_part(c.in), c.out) << c.in;
}

TEST(RecordNaming, StemJoinsChannelTitleAndTime)
{
    struct Case {
        std::string channel, title, stamp, out;
    };
    const Case cases[] = {
        { "Channel", "Title", "2026-12-15 2130", "Channel - Title - 2026-12-15 2130" },
        { "Channel", "", "2026-12-15 2130", "Channel - 2026-12-15 2130" },
        { "???", "***", "2026-12-15 2130", "2026-12-15 2130" },
        { "", "", "", "Recording" },
        { "TV: One", "Film/Two", "2026-01-02 0305", "TV One - Film Two - 2026-01-02 0305" },
    };
    for (const Case& c : cases) EXPECT_EQ(name_stem(c.channel, c.title, c.stamp), c.out);
}

TEST(RecordNaming, LongNamesAreCutOnACharacterBoundary)
{
    // 'ă' is two bytes, '€' three: no cut may split one, whatever the length before it.
    for (const std::string& unit : { std::string("a"), std::string("ă"), std::string("€"), std::string("😀") }) {
        std::string title;
        while (title.size() < 400) title += unit;
        for (int n : { 1, 2, 12 }) {
            for (const std::string& ext : { std::string(".part"), std::string(".ts") }) {
                std::string name = name_with(name_stem("Channel", title, "2026-12-15 2130"), n, ext);
                EXPECT_LE(name.size(), max_name_bytes) << unit;
                EXPECT_TRUE(ovz::utf8::valid(name)) << unit;
                EXPECT_TRUE(name.ends_with((n > 1 ? " (" + std::to_string(n) + ")" : std::string()) + ext)) << name;
            }
        }
    }
    // A cut that leaves only dots and spaces falls back.
    EXPECT_EQ(name_with(std::string(200, '.'), 1, ".ts"), "Recording.ts");
}

TEST(RecordNaming, DuplicatesGetTheNextFreeNumber)
{
    std::set<std::string> taken = { "News - 2026-12-15 2130", "News - 2026-12-15 2130 (2)" };
    auto is_taken = [&taken](const std::string& base) { return taken.contains(base); };
    EXPECT_EQ(unique_base("News - 2026-12-15 2130", ".part", is_taken), "News - 2026-12-15 2130 (3)");
    EXPECT_EQ(unique_base("Other", ".part", is_taken), "Other");
    // A long stem numbered stays within the limit with the longest extension.
    std::string long_stem(300, 'x');
    taken = { std::string(145, 'x') };
    std::string base = unique_base(long_stem, ".part", is_taken);
    EXPECT_TRUE(base.ends_with(" (2)"));
    EXPECT_LE(base.size() + 5, max_name_bytes);
}

TEST(RecordNaming, StampIsLocalTimeAcrossTheClockChange)
{
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Bucharest", 1);
    ::tzset();
    // 2026-10-25 00:30 UTC is 03:30 summer time; an hour later the clocks have gone back, and it
    // is 03:30 again, in winter time.
    const int64_t first = 1792888200000LL;
    EXPECT_EQ(stamp_of(local_time(first)), "2026-10-25 0330");
    EXPECT_EQ(stamp_of(local_time(first + 3600000)), "2026-10-25 0330");
    EXPECT_EQ(stamp_of(local_time(first + 2 * 3600000)), "2026-10-25 0430");
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}
