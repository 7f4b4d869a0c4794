// Page fetches and playback refuse the same DoH answers: a public address followed by a private one
// (the shape of a DNS rebinding answer) is refused by both, through the real DoH resolver.

#include "doh/doh.h"
#include "http/client.h"
#include "mpv/controller.h"
#include "mpv/network_hooks.h"
#include "net/fetch.h"
#include "net/guard.h"

#include "../net/test_server.h"

#include <gtest/gtest.h>

using namespace ovz;
using testkit::HttpRequest;
using testkit::HttpResponse;
using testkit::TestServer;

namespace {

const std::string data_dir = OVZ_TEST_DATA_DIR "/net";
const testkit::TlsFiles tls { data_dir + "/server.pem", data_dir + "/server.key" };

const std::map<std::string, std::vector<std::string>> zone = {
    { "rebind.test", { "203.0.113.10", "10.1.2.4" } },
    { "rebind6.test", { "203.0.113.10", "192.168.7.7" } },
    { "private-first.test", { "10.1.2.4", "203.0.113.10" } },
    { "tv.test", { "203.0.113.11" } },
};

class OneAddressRule : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_resolver = std::make_unique<TestServer>(
            [](const HttpRequest& r) {
                auto it = zone.find(testkit::dns_question_name(r.body));
                return HttpResponse { .body = testkit::dns_answer(r.body, it == zone.end() ? std::vector<std::string> {} : it->second, 300,
                                          it == zone.end() ? 3 : 0) };
            },
            tls);
        http::set_ca_file(data_dir + "/ca.pem");
        auto table = doh::default_providers();
        table[0].url = "https://doh.test:" + std::to_string(m_resolver->port()) + "/dns-query";
        table[0].bootstrap = { "127.0.0.1", "127.0.0.1" };
        doh::set_provider_table(table);
        doh::set_provider(1);
        net::set_allowed_host(std::nullopt);
    }
    void TearDown() override
    {
        m_resolver.reset();
        doh::set_provider_table(std::nullopt);
        doh::set_provider(0);
        http::set_ca_file(std::nullopt);
    }
    std::unique_ptr<TestServer> m_resolver;
};

} // namespace

TEST_F(OneAddressRule, ADohAnswerWithAPublicThenAPrivateAddressIsRefusedForFetchAndPlaybackAlike)
{
    struct Case {
        std::string host;
        std::string fetch_error;
    };
    for (const Case& c : std::vector<Case> {
             { "rebind.test", "rebind.test rezolvă într-o adresă privată (10.1.2.4)" },
             { "rebind6.test", "rebind6.test rezolvă într-o adresă privată (192.168.7.7)" },
             { "private-first.test", "private-first.test rezolvă într-o adresă privată (10.1.2.4)" },
         }) {
        auto fetched = net::fetch_guarded("http://" + c.host + "/get.php?username=u&password=p", {});
        ASSERT_FALSE(fetched) << c.host;
        EXPECT_EQ(fetched.error().kind, net::ErrorKind::private_address) << c.host;
        EXPECT_EQ(fetched.error().text, c.fetch_error);
        EXPECT_FALSE(mpv::stream_url_allowed("http://" + c.host + "/live/u/p/1.ts")) << c.host;
    }
}

// RTSP and RTMP, which the playback proxy cannot carry, are handed to mpv on the address judged
// from the DoH answer (tv.test is known only to the DoH server): RTMP names it, RTSP names the
// relay that connects to it. HTTP and RTMPS are unchanged (the proxy carries them).
TEST_F(OneAddressRule, RtspAndRtmpReachOnlyTheAddressJudgedFromTheDohAnswer)
{
    EXPECT_EQ(mpv::player_url("rtmp://u:p@tv.test:1936/live/ch?k=1").value_or("refused"), "rtmp://u:p@203.0.113.11:1936/live/ch?k=1");
    auto relayed = mpv::player_url("rtsp://tv.test/cam/1");
    ASSERT_TRUE(relayed) << relayed.error();
    EXPECT_TRUE(relayed->starts_with("rtsp://127.0.0.1:") && relayed->ends_with("/cam/1")) << *relayed;
    for (const char* same : { "http://tv.test/live/u/p/1.ts", "https://tv.test/a.m3u8", "rtmps://tv.test/live/ch" })
        EXPECT_EQ(mpv::player_url(same).value_or("refused"), same);
    for (const char* refused : { "rtmp://rebind.test/live/ch", "rtsp://private-first.test/cam", "rtsp://unknown.test/cam", "rtmp://127.0.0.1/live/ch" })
        EXPECT_FALSE(mpv::player_url(refused)) << refused;
}
