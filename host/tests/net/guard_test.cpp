/*
 * Table-driven checks of the two guard classifiers and the allowed-host setting. ip_is_private
 * judges bare textual IPv4 and IPv6 addresses. host_is_internal judges URL host strings, including
 * names, bracketed and zoned literals, and legacy numeric IPv4 forms. Each failing case prints its
 * input.
 */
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
        { "0.0.0.0", true },
        { "0.1.2.3", true },
        { "10.0.0.1", true },
        { "127.0.0.1", true },
        { "127.255.255.254", true },
        { "100.64.0.1", true },
        { "100.127.255.255", true },
        { "100.63.255.255", false },
        { "100.128.0.1", false },
        { "169.254.169.254", true },
        { "169.253.0.1", false },
        { "172.16.0.1", true },
        { "172.31.255.255", true },
        { "172.15.0.1", false },
        { "172.32.0.1", false },
        { "192.168.1.1", true },
        { "192.169.0.1", false },
        { "255.255.255.255", true },
        { "223.255.255.255", false },
        { "198.17.255.255", false },
        { "198.20.0.1", false },
        { "203.0.113.5", false },
        { "8.8.8.8", false },
        { "::", true },
        { "::1", true },
        { "::2", true },
        { "::ffff:192.168.1.1", true },
        { "::ffff:8.8.8.8", true },
        { "::192.168.1.1", true },
        { "::8.8.8.8", true },
        { "::ffff:127.0.0.1", true },
        { "::ffff:7f00:1", true },
        { "fc00::1", true },
        { "fd12:3456::1", true },
        { "fe80::1", true },
        { "fec0::1", true },
        { "febf::1", true },
        { "fe7f::1", false },
        { "ff02::1", true },
        { "2001:db8::1", false },
        { "2606:4700::1111", false },
        { "0:0:0:0:0:1:0:1", false },
        { "::fffe:10.0.0.1", false },
        { "not an address", false },
        { "010.0.0.1", false },
        { "", false },
    };
    for (const auto& c : cases) EXPECT_EQ(ip_is_private(c.address), c.is_private) << c.address;
}

TEST(GuardAddress, RefusesSpecialPurposeRangesAndEmbeddedPrivateAddresses)
{
    struct Case {
        const char* address;
        bool is_private;
    };
    // IPv4-mapped and compatible forms are refused whatever they embed, while NAT64 and 6to4
    // addresses are judged by the IPv4 address they carry.
    const Case cases[] = {
        // IPv4: benchmarking, IETF protocol assignments, multicast, reserved
        { "198.18.0.1", true },
        { "198.19.255.255", true },
        { "192.0.0.1", true },
        { "192.0.0.255", true },
        { "192.0.1.1", false },
        { "192.0.2.1", false },
        { "224.0.0.1", true },
        { "239.255.255.250", true },
        { "240.0.0.1", true },
        { "255.255.255.254", true },
        // IPv4-mapped, -compatible and -translated forms: refused whatever they carry
        { "::ffff:8.8.8.8", true },
        { "::ffff:203.0.113.5", true },
        { "::8.8.8.8", true },
        { "::ffff:0:8.8.8.8", true },
        { "::ffff:0:127.0.0.1", true },
        // NAT64: judged by the embedded address; the local-use prefix is refused
        { "64:ff9b::127.0.0.1", true },
        { "64:ff9b::10.1.2.3", true },
        { "64:ff9b::c0a8:101", true },
        { "64:ff9b::8.8.8.8", false },
        { "64:ff9b::203.0.113.5", false },
        { "64:ff9b:1::8.8.8.8", true },
        { "64:ff9b:2::1", false },
        // 6to4: judged by the embedded address
        { "2002:7f00:1::1", true },
        { "2002:c0a8:101::", true },
        { "2002:a00:1::5", true },
        { "2002:808:808::1", false },
        { "2002:cb00:7105::1", false },
        // multicast
        { "ff00::1", true },
        { "ff0e::1", true },
    };
    for (const auto& c : cases) EXPECT_EQ(ip_is_private(c.address), c.is_private) << c.address;
    // host_is_internal applies the same address rules to bracketed literals and bare dotted quads.
    for (const char* host : { "[64:ff9b::7f00:1]", "[2002:7f00:1::1]", "[::ffff:8.8.8.8]", "198.18.0.1", "224.0.0.251" })
        EXPECT_TRUE(host_is_internal(host)) << host;
}

TEST(GuardName, RefusesNamesAndLiteralsThatPointInside)
{
    struct Case {
        const char* host;
        bool internal;
    };
    // Names are internal when they equal localhost or end in .localhost or .local; "local" and
    // "mylocal" lack the dot and pass.
    const Case cases[] = {
        // names
        { "", true },
        { "localhost", true },
        { "LOCALHOST", true },
        { "api.localhost", true },
        { "printer.local", true },
        { "NAS.LOCAL", true },
        { "example.com", false },
        { "localhost.example.com", false },
        { "local", false },
        { "mylocal", false },
        // brackets and zones
        { "[::1]", true },
        { "[::ffff:192.168.1.1]", true },
        { "[::ffff:8.8.8.8]", true },
        { "[fe80::1%eth0]", true },
        { "fe80::1%25eth0", true },
        { "[2001:db8::1]", false },
        { "[]", true },
        { "[[localhost]]", true },
        { "[::]", true },
        { "[::a00:1]", true },
        { "[::127.0.0.1]", true },
        // standard dotted quads
        { "127.0.0.1", true },
        { "0.0.0.0", true },
        { "192.168.1.10", true },
        { "8.8.8.8", false },
        { "100.64.0.1", true },
        // legacy numeric forms
        { "2130706433", true },
        { "0x7f000001", true },
        { "0X7F000001", true },
        { "017700000001", true },
        { "0x7f.1", true },
        { "127.1", true },
        { "127.0.1", true },
        { "0177.0.0.1", true },
        { "0x7f.0x0.0x0.0x1", true },
        { "010.0.0.1", false },
        { "012.0.0.1", true },
        { "3232235777", true },
        { "0xc0.0xa8.1.1", true },
        { "134744072", false },
        { "0", true },
        { "0x", false },
        { "08.0.0.1", false },
        { "1.2.3.4.5", false },
        { "256.0.0.1", false },
        { "127.0.0.1.", false },
        { "4294967296", false },
        { "127.16777216", false },
        { "127.0.65536", false },
        { "127.0.0.256", false },
        { "0x1g", false },
        { "1.2.3.", false },
        { "99999999999999999999999", false },
    };
    for (const auto& c : cases) EXPECT_EQ(host_is_internal(c.host), c.internal) << c.host;
}

TEST(GuardAllowedHost, StoresTheTrimmedLowerCasedNameAndClearsOnEmpty)
{
    // Surrounding spaces and tabs are trimmed and letters lower-cased before storing.
    set_allowed_host("  Panel.LAN \t");
    EXPECT_EQ(allowed_host(), "panel.lan");
    // A value that trims to nothing clears the setting instead of storing an empty host.
    set_allowed_host("   ");
    EXPECT_EQ(allowed_host(), std::nullopt);
    set_allowed_host("x.test");
    // Passing nullopt clears a previously set host.
    set_allowed_host(std::nullopt);
    EXPECT_EQ(allowed_host(), std::nullopt);
}
