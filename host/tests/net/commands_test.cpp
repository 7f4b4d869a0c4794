#include "doh/doh.h"
#include "doh/doh_state.h"
#include "net/commands.h"
#include "net/guard.h"

#include "test_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

using namespace ovz;
using fw::json;
using testkit::HttpRequest;
using testkit::HttpResponse;
using testkit::TestServer;
namespace fs = std::filesystem;

namespace {

class NetCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        net::register_net_commands(m_table);
        m_dir = fs::temp_directory_path() / ("ovz-net-commands-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        doh::set_provider(0);
        net::set_allowed_host(std::nullopt);
    }
    void TearDown() override
    {
        net::set_allowed_host(std::nullopt);
        doh::set_provider(0);
        fs::remove_all(m_dir);
    }

    fw::CommandResult invoke(const std::string& command, json args, const std::string& label = "main")
    {
        std::promise<fw::CommandResult> promise;
        auto future = promise.get_future();
        auto calls = std::make_shared<std::atomic<int>>(0);
        m_table.dispatch(fw::Call { command, std::move(args), label }, [&promise, calls](fw::CommandResult r) {
            if (calls->fetch_add(1) == 0) promise.set_value(std::move(r));
        });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }

    std::optional<std::string> doh_file()
    {
        std::ifstream in(m_dir / "com.orvenza.player" / "doh.json");
        if (!in) return std::nullopt;
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fw::CommandTable m_table;
    fs::path m_dir;
};

} // namespace

TEST_F(NetCommands, NetFetchAnswersStatusBodyAndFinalUrl)
{
    TestServer server([](const HttpRequest& r) {
        if (r.target == "/start") return HttpResponse { .status = 302, .headers = { { "Location", "/end" } } };
        return HttpResponse { .status = 201, .body = r.method + " " + r.header("x-custom").value_or("-") + " bad\xFF" };
    });
    net::set_allowed_host("127.0.0.1");
    std::string base = "http://127.0.0.1:" + std::to_string(server.port());

    auto plain = invoke("net_fetch", { { "url", base + "/end" } });
    ASSERT_TRUE(plain) << plain.error().text.value_or("null");
    EXPECT_EQ(*plain, (json { { "status", 201 }, { "body", "GET - bad\xEF\xBF\xBD" }, { "url", base + "/end" } }));

    auto with_options = invoke("net_fetch", { { "url", base + "/start" }, { "options", { { "method", "PUT" }, { "headers", { { "X-Custom", "v" } } }, { "timeout_ms", 0 }, { "allow_host", "ignored" }, { "extra", 1 } } } });
    ASSERT_TRUE(with_options);
    EXPECT_EQ((*with_options)["body"], "GET - bad\xEF\xBF\xBD") << "a 302 continues as a plain GET";
    EXPECT_EQ((*with_options)["url"], base + "/end");
    EXPECT_EQ(server.requests().at(1).method, "PUT");
    EXPECT_EQ(server.requests().at(1).header("x-custom"), "v");
}

TEST_F(NetCommands, NetFetchRefusesOtherWindowsAndSendsNothing)
{
    TestServer server([](const HttpRequest&) { return HttpResponse { .body = "ok" }; });
    net::set_allowed_host("127.0.0.1");
    for (const char* label : { "controls", "osd" }) {
        auto r = invoke("net_fetch", { { "url", "http://127.0.0.1:" + std::to_string(server.port()) + "/" } }, label);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "comandă indisponibilă din această fereastră");
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(NetCommands, NetFetchReportsGuardAndArgumentErrors)
{
    auto refused = invoke("net_fetch", { { "url", "http://localhost/" } });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "host intern respins de garda anti-SSRF: localhost");

    auto missing = invoke("net_fetch", json::object());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, fw::missing_argument_error("net_fetch", "url"));

    for (json bad : { json { { "timeout_ms", -1 } }, json { { "headers", { { "a", 1 } } } }, json { { "method", 5 } }, json("GET") }) {
        auto r = invoke("net_fetch", { { "url", "http://example.com/" }, { "options", bad } });
        ASSERT_FALSE(r) << bad.dump();
        EXPECT_TRUE(r.error().text.has_value());
    }
}

TEST_F(NetCommands, SetAllowedHostOnlyFromTheMainWindow)
{
    auto other = invoke("set_allowed_host", { { "host", "panel.lan" } }, "controls");
    ASSERT_FALSE(other);
    EXPECT_FALSE(other.error().text.has_value()) << "a silent refusal";
    EXPECT_EQ(net::allowed_host(), std::nullopt);

    ASSERT_TRUE(invoke("set_allowed_host", { { "host", "  Panel.LAN " } }));
    EXPECT_EQ(net::allowed_host(), "panel.lan");
    ASSERT_TRUE(invoke("set_allowed_host", { { "host", nullptr } }));
    EXPECT_EQ(net::allowed_host(), std::nullopt);
}

TEST_F(NetCommands, DohInfoListsTheTableAndTheCurrentProvider)
{
    doh::set_provider(3);
    auto r = invoke("doh_info", json::object(), "osd");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (json { { "provider", 3 }, { "providers", json::array({ { { "id", 1 }, { "label", "Cloudflare" } }, { { "id", 2 }, { "label", "Google" } }, { { "id", 3 }, { "label", "AdGuard" } }, { { "id", 4 }, { "label", "Quad9" } } }) } }));
}

TEST_F(NetCommands, DohSetNormalisesStoresAndAnswersTheProviderInForce)
{
    struct Case {
        int asked, in_force;
    };
    for (auto c : { Case { 9, 1 }, Case { 0, 0 }, Case { 4, 4 }, Case { 255, 1 } }) {
        auto r = invoke("doh_set", { { "id", c.asked } });
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, c.in_force);
        EXPECT_EQ(doh::current_provider(), c.in_force);
        EXPECT_EQ(doh_file(), "{\"provider\":" + std::to_string(c.in_force) + "}");
    }

    auto other = invoke("doh_set", { { "id", 2 } }, "controls");
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, 1) << "other windows get the provider in force";
    EXPECT_EQ(doh_file(), "{\"provider\":1}") << "and the file is left alone";

    for (json bad : { json(256), json(-1), json(1.5), json("2") }) EXPECT_FALSE(invoke("doh_set", { { "id", bad } })) << bad.dump();
}

TEST_F(NetCommands, ConcurrentDohSetsLeaveTheFileNamingTheProviderInForce)
{
    for (int round = 0; round < 3; ++round) {
        std::vector<std::future<fw::CommandResult>> calls;
        for (int i = 0; i < 300; ++i)
            calls.push_back(std::async(std::launch::async, [this, i, round] { return invoke("doh_set", { { "id", (i * 7 + round) % 5 } }); }));
        for (auto& c : calls) ASSERT_TRUE(c.get());
        EXPECT_EQ(doh_file(), "{\"provider\":" + std::to_string(doh::current_provider()) + "}") << "round " << round;
        size_t leftovers = 0;
        for (const auto& e : fs::directory_iterator(m_dir / "com.orvenza.player"))
            leftovers += e.path().filename().string() != "doh.json";
        EXPECT_EQ(leftovers, 0u) << "no temporary file stays behind";
    }
}
