#include "net/guard.h"

#include <gtest/gtest.h>

using namespace ovz::net;

TEST(GuardAddress, JudgesAddressesByTheirRanges)
{
    struct Case {
        const char* address;
        bool is_private;
    };
    const Case cases[] = {
        { "0.0.0.0", true }, { "0.1.2.3", true }, { "10.0.0.1", true }, { "127.0.0.1", true }, { "127.255.255.254", true },
        { "100.64.0.1", true }, { "100.127.255.255", true }, { "100.63.255.255", false }, { "100.128.0.1", false },
        { "169.254.169.254", true }, { "169.253.0.1", false }, { "172.16.0.1", true }, { "172.31.255.255", true },
        { "172.15.0.1", false }, { "172.32.0.1", false }, { "192.168.1.1", true }, { "192.169.0.1", false },
        { "255.255.255.255", true }, { "255.255.255.254", false }, { "224.0.0.1", false }, { "198.18.0.1", false },
        { "203.0.113.5", false }, { "8.8.8.8", false },
        { "::", true }, { "::1", true }, { "::2", true }, { "::ffff:192.168.1.1", true }, { "::ffff:8.8.8.8", false },
        { "::192.168.1.1", true }, { "::8.8.8.8", false }, { "::ffff:127.0.0.1", true }, { "::ffff:7f00:1", true },
        { "fc00::1", true }, { "fd12:3456::1", true }, { "fe80::1", true }, { "fec0::1", true }, { "febf::1", true },
        { "fe7f::1", false }, { "ff02::1", true }, { "2001:db8::1", false }, { "2606:4700::1111", false },
        { "0:0:0:0:0:1:0:1", false }, { "::fffe:10.0.0.1", false },
        { "not an address", false }, { "010.0.0.1", false }, { "", false },
    };
    for (const auto& c : cases) EXPECT_EQ(ip_is_private(c.address), c.is_private) << c.address;
}

TEST(GuardName, RefusesNamesAndLiteralsThatPointInside)
{
    struct Case {
        const char* host;
        bool internal;
    };
    const Case cases[] = {
        // names
        { "", true }, { "localhost", true }, { "LOCALHOST", true }, { "api.localhost", true }, { "printer.local", true },
        { "NAS.LOCAL", true }, { "example.com", false }, { "localhost.example.com", false }, { "local", false }, { "mylocal", false },
        // brackets and zones
        { "[::1]", true }, { "[::ffff:192.168.1.1]", true }, { "[::ffff:8.8.8.8]", false }, { "[fe80::1%eth0]", true },
        { "fe80::1%25eth0", true }, { "[2001:db8::1]", false }, { "[]", true }, { "[[localhost]]", true }, { "[::]", true },
        { "[::a00:1]", true }, { "[::127.0.0.1]", true },
        // standard dotted quads
        { "127.0.0.1", true }, { "0.0.0.0", true }, { "192.168.1.10", true }, { "8.8.8.8", false }, { "100.64.0.1", true },
        // legacy numeric forms
        { "2130706433", true }, { "0x7f000001", true }, { "0X7F000001", true }, { "017700000001", true }, { "0x7f.1", true },
        { "127.1", true }, { "127.0.1", true }, { "0177.0.0.1", true }, { "0x7f.0x0.0x0.0x1", true }, { "010.0.0.1", false },
        { "012.0.0.1", true }, { "3232235777", true }, { "0xc0.0xa8.1.1", true }, { "134744072", false }, { "0", true },
        { "0x", false }, { "08.0.0.1", false }, { "1.2.3.4.5", false }, { "256.0.0.1", false }, { "127.0.0.1.", false },
        { "4294967296", false }, { "127.16777216", false }, { "127.0.65536", false }, { "127.0.0.256", false },
        { "0x1g", false }, { "1.2.3.", false }, { "99999999999999999999999", false },
    };
    for (const auto& c : cases) EXPECT_EQ(host_is_internal(c.host), c.internal) << c.host;
}

TEST(GuardAllowedHost, StoresTheTrimmedLowerCasedNameAndClearsOnEmpty)
{
    set_allowed_host("  Panel.LAN \t");
    EXPECT_EQ(allowed_host(), "panel.lan");
    set_allowed_host("   ");
    EXPECT_EQ(allowed_host(), std::nullopt);
    set_allowed_host("x.test");
    set_allowed_host(std::nullopt);
    EXPECT_EQ(allowed_host(), std::nullopt);
}
