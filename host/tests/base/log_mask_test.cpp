// Credential masking of host log lines: every form the page builds, user information and
// credential-like query keys, in one linear pass.

#include "base/host_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ovz::hostlog::mask;

namespace {

struct Case {
    std::string in;
    std::string out;
};

const std::vector<Case> cases = {
    // Stream paths: both account segments.
    { "http://p/live/ionel/parola/1.ts", "http://p/live/***/***/1.ts" },
    { "http://p/timeshift/ionel/parola/45/2024-05-01:20-00/3.ts", "http://p/timeshift/***/***/45/2024-05-01:20-00/3.ts" },
    { "http://p/LIVE/u/p/1.ts", "http://p/LIVE/***/***/1.ts" },
    { "http://p/live/u/p/live/x/y/2.ts", "http://p/live/***/***/live/***/***/2.ts" },
    { "http://p/live/a/b", "http://p/live/a/b" },
    { "http://p/lives/a/b/", "http://p/lives/a/b/" },
    // Token accounts, live and on demand.
    { "http://p/tkn/T0K3N/17.ts", "http://p/tkn/***/17.ts" },
    { "http://p/tkn/T0K3N/movie/5.mkv", "http://p/tkn/***/movie/5.mkv" },
    { "http://p/tkn/T0K3N", "http://p/tkn/***" },
    { "http://p/tkn/", "http://p/tkn/" },
    // User information.
    { "http://ionel:parola@p.example:8080/get.php", "http://***:***@p.example:8080/get.php" },
    { "https://ionel:p@r:ola@p.example/x", "https://***:***@p.example/x" },
    { "rtmp://t0ken@p.example/live", "rtmp://***@p.example/live" },
    { "http://p.example/x?next=a:b@c", "http://p.example/x?next=a:b@c" },
    { "http://p.example/a@b", "http://p.example/a@b" },
    // Query keys: the panel's own anywhere, other credential keys as whole parameter names.
    { "get.php?username=ionel&password=parola&type=m3u", "get.php?username=***&password=***&type=m3u" },
    { "x?pwd=1&passwd=2&access_token=3&auth=4&api_key=5&apikey=6&secret=7&sig=8&signature=9",
        "x?pwd=***&passwd=***&access_token=***&auth=***&api_key=***&apikey=***&secret=***&sig=***&signature=***" },
    { "x?KEY=abc&monkey=banana", "x?KEY=***&monkey=banana" },
    { "x?user=ana&session=s", "x?user=***&session=***" },
    { "Password=abc def \"token=q\"", "Password=*** def \"token=***\"" },
    { "x?token=&y=1", "x?token=***&y=1" },
    // Everything at once, and text with nothing to hide.
    { "[play] live=true http://u:p@h/live/a/b/1.ts?token=t", "[play] live=true http://***:***@h/live/***/***/1.ts?token=***" },
    { "nothing to hide: http://p.example/x.m3u8", "nothing to hide: http://p.example/x.m3u8" },
    { "", "" },
};

} // namespace

TEST(LogMask, HidesEveryCredentialForm)
{
    for (const Case& c : cases)
        EXPECT_EQ(mask(c.in), c.out) << c.in;
}

TEST(LogMask, MaskingTwiceChangesNothingMore)
{
    for (const Case& c : cases)
        EXPECT_EQ(mask(mask(c.in)), mask(c.in)) << c.in;
}

TEST(LogMask, MasksMegabytesOfRepeatedCredentialsInOnePass)
{
    struct Repeat {
        std::string unit;
        std::string masked;
    };
    for (const Repeat& r : { Repeat { "/live/a/b/", "/live/***/***/" }, Repeat { "http://u:p@h/", "http://***:***@h/" },
             Repeat { "/tkn/t/", "/tkn/***/" }, Repeat { "&pass=x", "&pass=***" } }) {
        size_t n = (4u << 20) / r.unit.size();
        std::string text, expected;
        for (size_t i = 0; i < n; ++i) {
            text += r.unit;
            expected += r.masked;
        }
        EXPECT_EQ(mask(text), expected) << r.unit;
    }
    // Markers whose delimiter never comes: each is looked at once.
    std::string endless = "/live/" + std::string(4u << 20, 'a');
    EXPECT_EQ(mask(endless), endless);
    std::string authority = "http://" + std::string(4u << 20, 'u');
    EXPECT_EQ(mask(authority), authority);
}
