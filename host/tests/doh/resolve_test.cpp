#include "doh/doh.h"
#include "http/client.h"

#include "../net/test_server.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace ovz;
using ovz::testkit::HttpRequest;
using ovz::testkit::HttpResponse;
using ovz::testkit::TestServer;

namespace {

const std::string data_dir = OVZ_TEST_DATA_DIR "/net";
const testkit::TlsFiles tls { data_dir + "/server.pem", data_dir + "/server.key" };

// A resolver speaking RFC 8484 with a fixed zone.
HttpResponse answer_from_zone(const HttpRequest& req, const std::map<std::string, std::pair<std::vector<std::string>, uint32_t>>& zone)
{
    if (req.method != "POST" || req.target != "/dns-query" || req.header("content-type") != "application/dns-message"
        || req.header("accept") != "application/dns-message")
        return { .status = 400 };
    std::string name = testkit::dns_question_name(req.body);
    auto it = zone.find(name);
    std::string body = it == zone.end() ? testkit::dns_answer(req.body, {}, 0, 3) : testkit::dns_answer(req.body, it->second.first, it->second.second);
    return { .status = 200, .headers = { { "Content-Type", "application/dns-message" } }, .body = body };
}

class DohResolve : public ::testing::Test {
protected:
    void SetUp() override { http::set_ca_file(data_dir + "/ca.pem"); }
    void TearDown() override
    {
        doh::set_provider_table(std::nullopt);
        doh::set_provider(0);
        http::set_ca_file(std::nullopt);
    }
    // Provider 2 is the local resolver; the others point nowhere.
    void use_local_resolver(uint16_t port)
    {
        auto table = doh::default_providers();
        table[1].url = "https://doh.test:" + std::to_string(port) + "/dns-query";
        table[1].bootstrap = { "127.0.0.1", "127.0.0.1" };
        doh::set_provider_table(table);
        doh::set_provider(2);
    }
};

} // namespace

TEST_F(DohResolve, AsksTheChosenResolverOverHttpsAndCachesTheAnswer)
{
    TestServer server([](const HttpRequest& r) { return answer_from_zone(r, { { "panel.example", { { "203.0.113.5", "203.0.113.6" }, 300 } } }); }, tls);
    use_local_resolver(server.port());

    EXPECT_EQ(doh::resolve("panel.example"), (std::vector<std::string> { "203.0.113.5", "203.0.113.6" }));
    EXPECT_EQ(doh::resolve("PANEL.Example"), (std::vector<std::string> { "203.0.113.5", "203.0.113.6" })) << "mixed case shares the entry";
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(doh::cache_size(), 1u);

    doh::set_provider(2);
    EXPECT_EQ(doh::cache_size(), 0u) << "choosing a provider empties the cache, even the same one";
}

TEST_F(DohResolve, GivesNoAnswerForNameErrorsAndCachesNothing)
{
    TestServer server([](const HttpRequest& r) { return answer_from_zone(r, {}); }, tls);
    use_local_resolver(server.port());
    EXPECT_FALSE(doh::resolve("missing.example"));
    EXPECT_FALSE(doh::resolve("missing.example"));
    EXPECT_EQ(server.requests().size(), 2u) << "negative answers are not cached";
    EXPECT_EQ(doh::cache_size(), 0u);
}

TEST_F(DohResolve, GivesNoAnswerOnAnErrorStatusOrAForeignCertificate)
{
    TestServer failing([](const HttpRequest&) { return HttpResponse { .status = 500, .body = "oops" }; }, tls);
    use_local_resolver(failing.port());
    EXPECT_FALSE(doh::resolve("panel.example"));

    TestServer good([](const HttpRequest& r) { return answer_from_zone(r, { { "panel.example", { { "203.0.113.5" }, 300 } } }); }, tls);
    use_local_resolver(good.port());
    http::set_ca_file(std::nullopt); // the system's roots do not know the test authority
    EXPECT_FALSE(doh::resolve("panel.example"));

    http::set_ca_file(data_dir + "/ca.pem");
    auto table = doh::provider_table();
    table[1].url = "https://resolver.wrong:" + std::to_string(good.port()) + "/dns-query"; // not a name on the certificate
    doh::set_provider_table(table);
    EXPECT_FALSE(doh::resolve("panel.example"));
    EXPECT_EQ(good.requests().size(), 0u);
}

TEST_F(DohResolve, SendsNothingWhenOffOrForAddressLiteralsOrUnknownProviders)
{
    TestServer server([](const HttpRequest& r) { return answer_from_zone(r, { { "panel.example", { { "203.0.113.5" }, 300 } } }); }, tls);
    use_local_resolver(server.port());
    EXPECT_FALSE(doh::resolve("192.168.1.10"));
    EXPECT_FALSE(doh::resolve("[2001:db8::1]"));
    EXPECT_FALSE(doh::resolve(""));
    EXPECT_FALSE(doh::resolve("panel.example.")) << "a trailing dot makes an empty label";
    doh::set_provider(0);
    EXPECT_FALSE(doh::resolve("panel.example"));
    doh::set_provider(9);
    EXPECT_FALSE(doh::resolve("panel.example"));
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(DohResolve, GivesUpOnASilentResolverWithinFourSeconds)
{
    TestServer silent([](const HttpRequest&) { return HttpResponse {}; }, std::nullopt, "127.0.0.1", TestServer::Mode::silent);
    use_local_resolver(silent.port());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(doh::resolve("panel.example"));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(silent.connections(), 1);
    EXPECT_LT(elapsed, std::chrono::milliseconds(5500));
}
