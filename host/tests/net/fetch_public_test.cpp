// Guarded fetches between hosts on addresses the guard treats as public (TEST-NET-3) and on a
// private LAN address, in a network namespace of their own, with names resolved over DoH by a
// local resolver.

#include "doh/doh.h"
#include "http/client.h"
#include "net/fetch.h"
#include "net/guard.h"

#include "test_server.h"

#include <gtest/gtest.h>

using namespace ovz;
using namespace ovz::net;
using testkit::HttpRequest;
using testkit::HttpResponse;
using testkit::TestServer;

namespace {

const std::string data_dir = OVZ_TEST_DATA_DIR "/net";
const testkit::TlsFiles tls { data_dir + "/server.pem", data_dir + "/server.key" };

const std::map<std::string, std::string> zone = {
    { "panel.test", "203.0.113.10" },
    { "other.test", "203.0.113.11" },
    { "private.test", "10.1.2.3" },
    { "panel.lan", "192.168.1.20" },
    { "nas.lan", "192.168.1.21" },
};

class FetchPublic : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ns = std::make_unique<testkit::NetNamespace>(std::vector<std::string> { "203.0.113.10", "203.0.113.11", "192.168.1.20", "192.168.1.21" });
        if (!m_ns->ok()) GTEST_SKIP() << "needs a network namespace (CAP_SYS_ADMIN)";
        m_resolver = std::make_unique<TestServer>(
            [](const HttpRequest& r) {
                auto it = zone.find(testkit::dns_question_name(r.body));
                std::vector<std::string> answer;
                if (it != zone.end()) answer.push_back(it->second);
                return HttpResponse { .body = testkit::dns_answer(r.body, answer, 300, it == zone.end() ? 3 : 0) };
            },
            tls);
        http::set_ca_file(data_dir + "/ca.pem");
        auto table = doh::default_providers();
        table[0].url = "https://doh.test:" + std::to_string(m_resolver->port()) + "/dns-query";
        table[0].bootstrap = { "127.0.0.1", "127.0.0.1" };
        doh::set_provider_table(table);
        doh::set_provider(1);
        set_allowed_host(std::nullopt);
    }
    void TearDown() override
    {
        m_resolver.reset();
        doh::set_provider_table(std::nullopt);
        doh::set_provider(0);
        http::set_ca_file(std::nullopt);
        set_allowed_host(std::nullopt);
        m_ns.reset();
    }
    std::unique_ptr<testkit::NetNamespace> m_ns;
    std::unique_ptr<TestServer> m_resolver;
};

} // namespace

TEST_F(FetchPublic, PinsTheConnectionToTheDohAddressAndChecksTheCertificateAgainstTheName)
{
    TestServer panel([](const HttpRequest& r) { return HttpResponse { .body = "host=" + r.header("host").value_or("") }; }, tls, "203.0.113.10");
    std::vector<HopReport> hops;
    std::string url = "https://panel.test:" + std::to_string(panel.port()) + "/player_api.php";
    auto r = fetch_guarded(url, {}, [&](const HopReport& h) { hops.push_back(h); });
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(*r->body, "host=panel.test:" + std::to_string(panel.port()));
    ASSERT_EQ(hops.size(), 1u);
    EXPECT_EQ(hops[0].source, HopReport::Source::doh);
    EXPECT_EQ(hops[0].pinned, "203.0.113.10");

    // The same server under an address literal has no certificate for that name.
    auto by_address = fetch_guarded("https://203.0.113.10:" + std::to_string(panel.port()) + "/", {});
    ASSERT_FALSE(by_address);
}

TEST_F(FetchPublic, SendsOnlyAPlainGetToAnotherHostWhateverTheRedirectStatus)
{
    TestServer other([](const HttpRequest& r) { return HttpResponse { .body = r.method + ":" + r.body }; }, std::nullopt, "203.0.113.11");
    for (int status : { 302, 307, 308 }) {
        TestServer panel([&](const HttpRequest&) {
            return HttpResponse { .status = status, .headers = { { "Location", "http://other.test:" + std::to_string(other.port()) + "/next" } } };
        },
            std::nullopt, "203.0.113.10");
        FetchOptions o;
        o.method = "POST";
        o.body = "secret=1";
        o.headers = std::map<std::string, std::string> { { "x-device-key", "123456" } };
        auto r = fetch_guarded("http://panel.test:" + std::to_string(panel.port()) + "/start", o);
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(*r->body, "GET:") << status;
        EXPECT_EQ(r->final_url, "http://other.test:" + std::to_string(other.port()) + "/next");
    }
    for (const auto& req : other.requests()) EXPECT_FALSE(req.header("x-device-key")) << "device headers never leave for another host";
}

TEST_F(FetchPublic, RefusesANameWhoseDohAddressIsPrivate)
{
    auto r = fetch_guarded("http://private.test/", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::private_address);
    EXPECT_EQ(r.error().text, "private.test rezolvă într-o adresă privată (10.1.2.3)");
}

TEST_F(FetchPublic, LetsTheAllowedLanHostThroughButNotItsRedirectsToOtherPrivateHosts)
{
    TestServer nas([](const HttpRequest&) { return HttpResponse { .body = "nas" }; }, std::nullopt, "192.168.1.21");
    TestServer lan([&](const HttpRequest& r) {
        if (r.target == "/to-nas") return HttpResponse { .status = 302, .headers = { { "Location", "http://nas.lan:" + std::to_string(nas.port()) + "/" } } };
        if (r.target == "/to-ten") return HttpResponse { .status = 302, .headers = { { "Location", "http://10.1.2.3/" } } };
        return HttpResponse { .body = "panel" };
    },
        std::nullopt, "192.168.1.20");
    const std::string base = "http://panel.lan:" + std::to_string(lan.port());

    auto refused = fetch_guarded(base + "/", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::private_address);
    EXPECT_EQ(refused.error().text, "panel.lan rezolvă într-o adresă privată (192.168.1.20)");

    set_allowed_host(" Panel.LAN  ");
    auto ok = fetch_guarded(base + "/", {});
    ASSERT_TRUE(ok) << ok.error().text;
    EXPECT_EQ(*ok->body, "panel");

    auto to_nas = fetch_guarded(base + "/to-nas", {});
    ASSERT_FALSE(to_nas);
    EXPECT_EQ(to_nas.error().kind, ErrorKind::private_address);
    EXPECT_EQ(to_nas.error().text, "nas.lan rezolvă într-o adresă privată (192.168.1.21)");
    auto to_ten = fetch_guarded(base + "/to-ten", {});
    ASSERT_FALSE(to_ten);
    EXPECT_EQ(to_ten.error().kind, ErrorKind::internal_host);
    EXPECT_EQ(to_ten.error().text, "host intern respins de garda anti-SSRF: 10.1.2.3");
    EXPECT_EQ(nas.connections(), 0);
}

TEST_F(FetchPublic, StreamsOnlyTheFinalAnswerAfterAGuardedRedirect)
{
    const std::string payload(100000, 'p');
    TestServer files([&](const HttpRequest& r) {
        if (r.target == "/missing") return HttpResponse { .status = 404, .body = "no" };
        return HttpResponse { .body = payload };
    },
        std::nullopt, "203.0.113.11");
    TestServer panel([&](const HttpRequest&) {
        return HttpResponse { .status = 302, .headers = { { "Location", "http://other.test:" + std::to_string(files.port()) + "/package" } } };
    },
        std::nullopt, "203.0.113.10");

    std::vector<uint16_t> heads;
    size_t received = 0;
    BodyStream stream;
    stream.on_head = [&](uint16_t status, const auto&) {
        heads.push_back(status);
        return status == 200;
    };
    stream.on_body = [&](std::string_view chunk) {
        received += chunk.size();
        return true;
    };
    auto r = fetch_guarded_stream("http://panel.test:" + std::to_string(panel.port()) + "/latest", {}, stream);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(heads, (std::vector<uint16_t> { 200 })) << "the redirect's own answer is not streamed";
    EXPECT_EQ(received, payload.size());
    EXPECT_TRUE(r->body->empty());
    EXPECT_EQ(r->final_url, "http://other.test:" + std::to_string(files.port()) + "/package");

    // A stream that declines the answer stops the transfer without an error.
    heads.clear();
    received = 0;
    auto missing = fetch_guarded_stream("http://other.test:" + std::to_string(files.port()) + "/missing", {}, stream);
    ASSERT_TRUE(missing) << missing.error().text;
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(received, 0u);

    // Its own size cap, with a clear text.
    stream.max_bytes = 1000;
    auto capped = fetch_guarded_stream("http://other.test:" + std::to_string(files.port()) + "/package", {}, stream);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().kind, ErrorKind::too_large);
    EXPECT_NE(capped.error().text.find("prea mare"), std::string::npos) << capped.error().text;
}
