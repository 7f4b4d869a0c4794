#include "doh/doh.h"
#include "doh/doh_state.h"
#include "http/client.h"
#include "net/guard.h"
#include "net/probe.h"

#include "test_server.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ovz;
using testkit::HttpRequest;
using testkit::HttpResponse;
using testkit::TestServer;
namespace fs = std::filesystem;

namespace {

const std::string data_dir = OVZ_TEST_DATA_DIR "/net";
const testkit::TlsFiles tls { data_dir + "/server.pem", data_dir + "/server.key" };

class Probe : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("ovz-probe-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        ASSERT_TRUE(doh::write_doh_state(doh::doh_state_path(), 1));
        http::set_ca_file(data_dir + "/ca.pem");
    }
    void TearDown() override
    {
        doh::set_provider_table(std::nullopt);
        doh::set_provider(0);
        http::set_ca_file(std::nullopt);
        net::set_allowed_host(std::nullopt);
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
};

} // namespace

TEST_F(Probe, PrintsTheResolutionThePinAndTheResult)
{
    TestServer resolver([](const HttpRequest& r) { return HttpResponse { .body = testkit::dns_answer(r.body, { "127.0.0.1" }, 300) }; }, tls);
    TestServer site([](const HttpRequest&) { return HttpResponse { .body = "hello" }; });
    auto table = doh::default_providers();
    table[0].url = "https://doh.test:" + std::to_string(resolver.port()) + "/dns-query";
    table[0].bootstrap = { "127.0.0.1", "127.0.0.1" };
    doh::set_provider_table(table);

    std::string url = "http://probe.test:" + std::to_string(site.port()) + "/list.m3u";
    ::testing::internal::CaptureStdout();
    int refused = net::probe_url_main(url, std::nullopt);
    std::string refused_out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused, 1);
    EXPECT_NE(refused_out.find("resolved by DoH provider 1: 127.0.0.1"), std::string::npos) << refused_out;
    EXPECT_NE(refused_out.find("refused or failed [private_address]: probe.test rezolvă într-o adresă privată (127.0.0.1)"), std::string::npos) << refused_out;

    ::testing::internal::CaptureStdout();
    int fetched = net::probe_url_main(url, std::string("Probe.Test"));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(fetched, 0);
    EXPECT_NE(out.find("allowed host: probe.test"), std::string::npos) << out;
    EXPECT_NE(out.find("connection pinned to 127.0.0.1"), std::string::npos) << out;
    EXPECT_NE(out.find("final: status 200, 5 bytes"), std::string::npos) << out;
}

TEST_F(Probe, PrintsTheGuardRefusalOfAnInternalHost)
{
    ::testing::internal::CaptureStdout();
    int rc = net::probe_url_main("http://LOCALHOST:8080/", std::nullopt);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("refused or failed [internal_host]: host intern respins de garda anti-SSRF: localhost"), std::string::npos) << out;
}
