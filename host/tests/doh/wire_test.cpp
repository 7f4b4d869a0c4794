#include "doh/wire.h"

#include <gtest/gtest.h>

using namespace ovz::doh;
using namespace std::string_literals;

namespace {

// Header with the given RCODE, question and answer counts.
std::string header(int rcode, int qd, int an)
{
    return "\x00\x00\x81"s + static_cast<char>(0x80 | rcode) + '\0' + static_cast<char>(qd) + '\0' + static_cast<char>(an) + "\x00\x00\x00\x00"s;
}

const std::string question = "\x07"
                             "example"
                             "\x03"
                             "com"
                             "\x00"
                             "\x00\x01\x00\x01"s;
std::string a_record(std::string ip4, std::string ttl) { return "\xC0\x0C\x00\x01\x00\x01"s + ttl + "\x00\x04"s + ip4; }
const std::string ttl_300 = "\x00\x00\x01\x2C"s;

} // namespace

TEST(DohWire, BuildsTheQueryOfRfc8484ForAName)
{
    auto q = build_query("www.example.com");
    ASSERT_TRUE(q);
    EXPECT_EQ(*q, "\x00\x00\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                  "\x03www\x07"
                  "example\x03"
                  "com\x00"
                  "\x00\x01\x00\x01"s);
    EXPECT_EQ(q->size(), 18 + std::string("www.example.com").size());
}

TEST(DohWire, RefusesNamesWithEmptyOrOverlongLabels)
{
    for (const std::string& bad : { "example.com."s, ".example.com"s, "a..b"s, ""s, std::string(64, 'a') + ".com" })
        EXPECT_FALSE(build_query(bad)) << bad;
    EXPECT_TRUE(build_query(std::string(63, 'a') + ".com"));
}

TEST(DohWire, ReadsAnswersFromATableOfMessages)
{
    struct Case {
        const char* what;
        std::string message;
        std::optional<std::vector<std::string>> addresses;
        uint32_t min_ttl = 0;
    };
    const std::string cname = "\xC0\x0C\x00\x05\x00\x01\x00\x00\x0E\x10\x00\x06\x03www\xC0\x0C"s;
    const std::vector<Case> cases = {
        { "one A record", header(0, 1, 1) + question + a_record("\x5D\xB8\xD8\x22"s, ttl_300), std::vector<std::string> { "93.184.216.34" }, 300 },
        { "CNAME then two A records in answer order", header(0, 1, 3) + question + cname + a_record("\x01\x02\x03\x04"s, "\x00\x00\x00\x78"s) + a_record("\x05\x06\x07\x08"s, "\x00\x00\x00\x3C"s),
            std::vector<std::string> { "1.2.3.4", "5.6.7.8" }, 60 },
        { "RCODE 3 (name error)", header(3, 1, 1) + question + a_record("\x01\x02\x03\x04"s, ttl_300), std::nullopt },
        { "RCODE 2 (server failure)", header(2, 1, 0) + question, std::nullopt },
        { "no A record, only a CNAME", header(0, 1, 1) + question + cname, std::nullopt },
        { "shorter than a header", "\x00\x00\x81\x80\x00"s, std::nullopt },
        { "question name runs past the end", header(0, 1, 0) + "\x07"
                                                               "exam"s,
            std::nullopt },
        { "record cut inside its fixed part", header(0, 1, 1) + question + "\xC0\x0C\x00\x01\x00\x01\x00"s, std::nullopt },
        { "A record whose address is cut short is skipped", header(0, 1, 1) + question + "\xC0\x0C\x00\x01\x00\x01\x00\x00\x01\x2C\x00\x04\x01\x02"s, std::nullopt },
        { "A record with RDLENGTH 6 is not an address", header(0, 1, 1) + question + "\xC0\x0C\x00\x01\x00\x01\x00\x00\x01\x2C\x00\x06\x01\x02\x03\x04\x05\x06"s, std::nullopt },
        { "uncompressed owner name", header(0, 1, 1) + question + "\x07"
                                                                  "example"
                                                                  "\x03"
                                                                  "com"
                                                                  "\x00"
                                                                  "\x00\x01\x00\x01\x00\x00\x00\x0A\x00\x04\x0A\x00\x00\x01"s,
            std::vector<std::string> { "10.0.0.1" }, 10 },
        { "reserved label type", header(0, 1, 1) + question + "\x80\x0C\x00\x01\x00\x01\x00\x00\x01\x2C\x00\x04\x01\x02\x03\x04"s, std::nullopt },
        { "pointer cut after its first byte", header(0, 1, 1) + question + "\xC0"s, std::nullopt },
    };
    for (const auto& c : cases) {
        auto answer = parse_answer(c.message);
        ASSERT_EQ(answer.has_value(), c.addresses.has_value()) << c.what;
        if (answer) {
            EXPECT_EQ(answer->addresses, *c.addresses) << c.what;
            EXPECT_EQ(answer->min_ttl, c.min_ttl) << c.what;
        }
    }
}

TEST(DohWire, KeepsAnswersBetweenOneMinuteAndOneHour)
{
    EXPECT_EQ(cache_lifetime(5).count(), 60);
    EXPECT_EQ(cache_lifetime(0).count(), 60);
    EXPECT_EQ(cache_lifetime(60).count(), 60);
    EXPECT_EQ(cache_lifetime(61).count(), 61);
    EXPECT_EQ(cache_lifetime(86400).count(), 3600);
    EXPECT_EQ(cache_lifetime(0xFFFFFFFFu).count(), 3600);
}
