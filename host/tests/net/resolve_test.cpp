// Resolve-and-judge: one rule for every address of an answer, whichever resolver gave it.

#include "net/resolve.h"

#include <gtest/gtest.h>

#include <map>

using namespace ovz;
using net::AddressSource;
using net::Verdict;

namespace {

using Zone = std::map<std::string, std::vector<std::string>>;

struct FakeResolvers {
    Zone doh;
    Zone system;
    int lookups = 0;

    net::Resolvers get()
    {
        auto from = [this](const Zone& zone) {
            return [this, &zone](const std::string& host) -> std::optional<std::vector<std::string>> {
                ++lookups;
                if (auto it = zone.find(host); it != zone.end()) return it->second;
                return std::nullopt;
            };
        };
        return { from(doh), from(system) };
    }
};

} // namespace

TEST(ResolveAndJudge, JudgesEveryAddressOfADohOrSystemAnswer)
{
    FakeResolvers r;
    r.doh["tv.example"] = { "203.0.113.9", "198.51.100.7" };
    r.doh["rebind.example"] = { "203.0.113.9", "10.1.1.1" };
    r.doh["v6.example"] = { "203.0.113.9", "fd00::1" };
    r.system["sys.example"] = { "198.51.100.4" };
    r.system["sysrebind.example"] = { "198.51.100.4", "192.168.1.20" };
    r.system["empty.example"] = {};
    struct Case {
        std::string host;
        Verdict verdict;
        AddressSource source;
        std::string private_address;
    };
    std::vector<Case> cases = {
        { "tv.example", Verdict::accepted, AddressSource::doh, "" },
        { "rebind.example", Verdict::private_address, AddressSource::doh, "10.1.1.1" },
        { "v6.example", Verdict::private_address, AddressSource::doh, "fd00::1" },
        { "sys.example", Verdict::accepted, AddressSource::system, "" },
        { "sysrebind.example", Verdict::private_address, AddressSource::system, "192.168.1.20" },
        { "empty.example", Verdict::unresolved, AddressSource::system, "" },
        { "nowhere.example", Verdict::unresolved, AddressSource::none, "" },
        { "localhost", Verdict::internal_host, AddressSource::none, "" },
        { "[::1]", Verdict::internal_host, AddressSource::none, "" },
        { "0x7f.1", Verdict::internal_host, AddressSource::none, "" },
    };
    for (const Case& c : cases) {
        auto j = net::resolve_and_judge(c.host, false, r.get());
        EXPECT_EQ(j.verdict, c.verdict) << c.host;
        EXPECT_EQ(j.resolution.source, c.source) << c.host;
        EXPECT_EQ(j.private_address, c.private_address) << c.host;
    }
}

TEST(ResolveAndJudge, AnInternalNameIsRefusedBeforeAnyLookup)
{
    FakeResolvers r;
    EXPECT_EQ(net::resolve_and_judge("printer.local", false, r.get()).verdict, Verdict::internal_host);
    EXPECT_EQ(r.lookups, 0);
}

TEST(ResolveAndJudge, TheAllowedHostIsResolvedButNotJudged)
{
    FakeResolvers r;
    r.doh["panel.lan"] = { "192.168.1.50", "10.0.0.2" };
    auto j = net::resolve_and_judge("panel.lan", true, r.get());
    EXPECT_EQ(j.verdict, Verdict::accepted);
    EXPECT_EQ(j.resolution.addresses, (std::vector<std::string> { "192.168.1.50", "10.0.0.2" }));
    EXPECT_EQ(net::resolve_and_judge("localhost", true, r.get()).verdict, Verdict::unresolved) << "allowed, looked up, nothing found";
}
