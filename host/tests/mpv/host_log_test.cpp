// The host log's masking, line format and the page log command.

#include "mpv/controller.h"
#include "base/host_log.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace ovz;
using namespace std::chrono_literals;

// Each case pairs an input with the text mask must return. Path credentials after /live/, /movie/
// or /series/ are replaced only when a further segment follows them: "/live/a/b" and
// "/live/only-one/" stay as they are. Query keys username, password, token and pass are matched in
// any letter case. Their value is masked up to a space, quote or ampersand, and an empty value
// still becomes ***.
TEST(HostLogMask, HidesCredentialsInUrls)
{
    struct Case {
        std::string in;
        std::string out;
    };
    std::vector<Case> cases = {
        { "[play] live=true http://p.example:8080/live/ionel/parola123/4411.ts", "[play] live=true http://p.example:8080/live/***/***/4411.ts" },
        { "http://p/movie/u/p/1.mkv http://p/series/a/b/2.mkv", "http://p/movie/***/***/1.mkv http://p/series/***/***/2.mkv" },
        { "http://p/live/u/p/1.ts and http://q/live/x/y/2.ts", "http://p/live/***/***/1.ts and http://q/live/***/***/2.ts" },
        { "http://p/live/only-one/", "http://p/live/only-one/" },
        { "http://p/live/a/b", "http://p/live/a/b" },
        { "http://m.example/get.php?username=ionel&password=parola&type=m3u_plus", "http://m.example/get.php?username=***&password=***&type=m3u_plus" },
        { "Password=abc def", "Password=*** def" },
        { "USERNAME=x\"rest", "USERNAME=***\"rest" },
        { "url?token=&x=1", "url?token=***&x=1" },
        { "a?pass=secret", "a?pass=***" },
        { "password=a password=b", "password=*** password=***" },
        { "nothing to hide", "nothing to hide" },
    };
    // The input is streamed into each failure message, so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(hostlog::mask(c.in), c.out) << c.in;
}

// The stamp is the millisecond distance from the first written line, right-aligned in eight
// columns. First 0, then 1500, then 1500 + 123456789 = 123458289, which has nine digits and simply
// prints wider.
TEST(HostLog, PrefixesMillisecondsSinceTheFirstLineAndMasks)
{
    auto t = std::chrono::steady_clock::now();
    // The lambda reads t by reference, so every write is stamped with whatever t holds at that
    // moment.
    hostlog::set_clock([&t] { return t; });
    hostlog::open();
    hostlog::write("first");
    t += 1500ms;
    hostlog::write("second http://p/live/u/p/1.ts");
    t += 123456789ms;
    hostlog::write("third");
    // The lambda captures t by reference, so the clock is cleared before this test returns and t
    // goes out of scope.
    hostlog::set_clock(nullptr);
    EXPECT_EQ(test::host_log_lines(), (std::vector<std::string> { "[t=       0] first", "[t=    1500] second http://p/live/***/***/1.ts", "[t=123458289] third" }));
}

TEST(PageLog, WritesThePageEntryMaskedAndAnswersNull)
{
    hostlog::open();
    fw::CommandTable table;
    mpv::register_playback_commands(table, nullptr);
    // result is read right after dispatch returns, so this relies on the reply callback running
    // inside dispatch.
    auto call = [&](nlohmann::json args) {
        fw::CommandResult result;
        table.dispatch(fw::Call { "jurnal_pagina", std::move(args), "osd" }, [&](fw::CommandResult r) { result = std::move(r); });
        return result;
    };
    auto ok = call({ { "mesaj", "punte EȘEC http://p.example/player_api.php?username=ionel&password=x metoda=GET" } });
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(ok->is_null());
    // 499 'b's plus the two-byte "ă" make 501 bytes. The log keeps only the 499 'b's (see the last
    // expectation), so the entry is shortened without leaving half of the character behind.
    EXPECT_TRUE(call({ { "mesaj", std::string(499, 'b') + "ă" } }).has_value());
    // An absent argument and a non-string one both fail. Neither reaches the log, which holds
    // exactly the two successful entries.
    auto missing = call(nlohmann::json::object());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text, fw::missing_argument_error("jurnal_pagina", "mesaj"));
    EXPECT_FALSE(call({ { "mesaj", 5 } }).has_value());
    EXPECT_EQ(test::host_log_texts(), (std::vector<std::string> { "\t[pagina] punte EȘEC http://p.example/player_api.php?username=***&password=*** metoda=GET", "\t[pagina] " + std::string(499, 'b') }));
}
