#include "doh/doh.h"
#include "http/client.h"
#include "base/paths.h"
#include "base/settings.h"
#include "base/host_log.h"
#include "net/guard.h"
#include "net/scheme_server.h"

#include "test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

using namespace ovz;
using namespace ovz::net;
using testkit::HttpRequest;
using testkit::HttpResponse;
using testkit::TestServer;

namespace {

// The vendor service of these tests is the loopback HTTPS server; settings are read once, so the
// override has to be in place before anything asks for them.
const bool vendor_override = [] {
    ::setenv("OVZ_SERVICE_BASE_URL", "https://127.0.0.1/", 1);
    return true;
}();

const std::string data_dir = OVZ_TEST_DATA_DIR "/net";
const testkit::TlsFiles tls { data_dir + "/server.pem", data_dir + "/server.key" };

std::string encode(std::string_view s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct Captured {
    fw::SchemeResponse response;
    int calls = 0;
};

// Runs serve() and waits for its one answer.
Captured call(fw::SchemeRequest request, std::chrono::seconds wait = std::chrono::seconds(20))
{
    auto promise = std::make_shared<std::promise<fw::SchemeResponse>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto future = promise->get_future();
    serve(std::move(request), [promise, calls](fw::SchemeResponse r) {
        if (calls->fetch_add(1) == 0) promise->set_value(std::move(r));
    });
    Captured c;
    if (future.wait_for(wait) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return c;
    }
    c.response = future.get();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.calls = calls->load();
    return c;
}

fw::SchemeRequest request(std::string uri, std::string method = "GET", fw::HeaderList headers = { { "Origin", "ovz://localhost" } }, std::string body = "")
{
    return fw::SchemeRequest { std::move(uri), std::move(method), std::move(headers), std::move(body) };
}

const fw::HeaderList cors = {
    { "Access-Control-Allow-Origin", "ovz://localhost" },
    { "Access-Control-Allow-Methods", "GET, POST, OPTIONS" },
    { "Access-Control-Allow-Headers", "content-type, x-app-key, x-app-proto, x-device-id, x-device-key" },
};

class SchemeServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vendor_override);
        doh::set_provider(0);
        set_allowed_host("127.0.0.1");
        http::set_ca_file(data_dir + "/ca.pem");
    }
    void TearDown() override
    {
        set_allowed_host(std::nullopt);
        http::set_ca_file(std::nullopt);
    }
    static std::string via_scheme(const std::string& target, const std::string& extra = "")
    {
        return "ovzfetch://localhost/?u=" + encode(target) + extra;
    }
};

} // namespace

TEST_F(SchemeServer, AnswersPreflightItselfWithTheCorsHeaders)
{
    auto c = call(request("ovzfetch://localhost/?u=x", "OPTIONS"));
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.response.status, 204);
    EXPECT_EQ(c.response.headers, cors);
    EXPECT_TRUE(c.response.content_type.empty());
    EXPECT_TRUE(c.response.body->empty());
}

TEST_F(SchemeServer, NamesOnlyTheApplicationOriginAsAllowed)
{
    for (fw::HeaderList headers : { fw::HeaderList { { "Origin", "https://evil.example" } }, fw::HeaderList {}, fw::HeaderList { { "origin", "ovz://localhost\x01" } },
             fw::HeaderList { { "ORIGIN", "ovz://LOCALHOST" } } }) {
        auto c = call(request("ovzfetch://localhost/", "OPTIONS", headers));
        EXPECT_EQ(c.response.headers, cors);
    }
}

TEST_F(SchemeServer, AnswersHostSideFailuresWith599AndTheReason)
{
    struct Case {
        std::string uri;
        std::string method;
        std::string text;
    };
    TestServer server([](const HttpRequest& r) {
        if (r.target == "/hostile") return HttpResponse { .status = 302, .headers = { { "Location", "http://[::1/" } } };
        return HttpResponse { .body = "ok" };
    });
    const std::string b = "http://127.0.0.1:" + std::to_string(server.port());
    const std::vector<Case> cases = {
        { "ovzfetch://localhost/", "GET", "lipseste parametrul u" },
        { "ovzfetch://localhost/?t=500&x=1", "GET", "lipseste parametrul u" },
        { "ovzfetch://localhost/?U=http%3A%2F%2Fexample.com%2F", "GET", "lipseste parametrul u" },
        { "ovzfetch://[zz/?u=x", "GET", "URI invalid: Bad IPv6 address" },
        { "ovzfetch://localhost:99999/?u=x", "GET", "URI invalid: Port number was not a decimal number between 0 and 65535" },
        { "not a uri", "GET", "URI invalid: " },
        { "ovzfetch://localhost/?u=", "GET", "URL invalid: " },
        { via_scheme("ftp://example.com/"), "GET", "schemă respinsă: ftp" },
        { via_scheme("http://localhost/"), "GET", "host intern respins de garda anti-SSRF: localhost" },
        { via_scheme(b + "/"), "GE T", "metodă invalidă: GE T" },
        { via_scheme(b + "/"), "", "metodă invalidă: " },
        { via_scheme(b + "/hostile"), "GET", "Location invalid: Bad IPv6 address" },
    };
    for (const auto& c : cases) {
        auto r = call(request(c.uri, c.method));
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.response.status, 599) << c.uri;
        EXPECT_EQ(r.response.content_type, "text/plain; charset=utf-8");
        EXPECT_EQ(r.response.headers, cors);
        EXPECT_TRUE(r.response.body->starts_with(c.text)) << c.uri << " gave " << *r.response.body;
    }
    EXPECT_EQ(server.requests().size(), 1u) << "only the hostile redirect reached the server";
}

TEST_F(SchemeServer, PassesTheRemoteStatusAndBytesThroughAsText)
{
    const std::string html = "<html>\xFF not found</html>";
    TestServer server([&](const HttpRequest&) { return HttpResponse { .status = 404, .headers = { { "Content-Type", "text/html" } }, .body = html }; });
    auto c = call(request(via_scheme("http://127.0.0.1:" + std::to_string(server.port()) + "/x")));
    EXPECT_EQ(c.response.status, 404);
    EXPECT_EQ(c.response.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(c.response.headers, cors);
    EXPECT_EQ(*c.response.body, html) << "bytes go out unchanged";
}

TEST_F(SchemeServer, ForwardsOnlyTheListedHeadersAndDeviceHeadersOnlyToTheVendorOverHttps)
{
    TestServer plain([](const HttpRequest&) { return HttpResponse { .body = "ok" }; });
    TestServer secure([](const HttpRequest&) { return HttpResponse { .body = "ok" }; }, tls);
    ASSERT_EQ(vendor_host(), "127.0.0.1");
    const fw::HeaderList headers = {
        { "Origin", "ovz://localhost" },
        { "Content-Type", "application/json" },
        { "X-App-Key", "key" },
        { "x-app-proto", "2" },
        { "X-Device-Id", "AA:BB" },
        { "X-Device-Key", "123456" },
        { "Cookie", "a=b" },
        { "User-Agent", "webkit" },
        { "Referer", "ovz://localhost/" },
    };
    auto over_http = call(request(via_scheme("http://127.0.0.1:" + std::to_string(plain.port()) + "/api"), "POST", headers, "{}"));
    ASSERT_EQ(over_http.response.status, 200) << *over_http.response.body;
    auto over_https = call(request(via_scheme("https://127.0.0.1:" + std::to_string(secure.port()) + "/api"), "POST", headers, "{}"));
    ASSERT_EQ(over_https.response.status, 200) << *over_https.response.body;

    auto p = plain.requests().at(0);
    EXPECT_EQ(p.header("content-type"), "application/json");
    EXPECT_EQ(p.header("x-app-key"), "key");
    EXPECT_EQ(p.header("x-app-proto"), "2");
    EXPECT_FALSE(p.header("x-device-id"));
    EXPECT_FALSE(p.header("x-device-key"));
    for (const char* dropped : { "cookie", "user-agent", "referer", "origin" }) EXPECT_FALSE(p.header(dropped)) << dropped;

    auto s = secure.requests().at(0);
    EXPECT_EQ(s.header("x-device-id"), "AA:BB");
    EXPECT_EQ(s.header("x-device-key"), "123456");
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.body, "{}");
}

TEST_F(SchemeServer, DropsHeaderValuesWithControlCharactersAndRepairsTheBody)
{
    TestServer server([](const HttpRequest&) { return HttpResponse { .body = "ok" }; });
    auto c = call(request(via_scheme("http://127.0.0.1:" + std::to_string(server.port()) + "/"), "POST",
        { { "X-App-Key", "a\r\nX-Injected: 1" }, { "x-app-proto", "caf\xC3\xA9" }, { "content-type", "text/plain" } }, "a\xFF"
                                                                                                                       "b"));
    ASSERT_EQ(c.response.status, 200) << *c.response.body;
    auto r = server.requests().at(0);
    EXPECT_FALSE(r.header("x-app-key"));
    EXPECT_FALSE(r.header("x-injected"));
    EXPECT_FALSE(r.header("x-app-proto")) << "non-ASCII values are not forwarded";
    EXPECT_EQ(r.header("content-type"), "text/plain");
    EXPECT_EQ(r.body, "a\xEF\xBF\xBD"
                      "b");
}

TEST_F(SchemeServer, ReturnsAtOnceAndAppliesTheTimeLimitFromT)
{
    TestServer server([](const HttpRequest&) { return HttpResponse { .hang = true }; });
    auto start = std::chrono::steady_clock::now();
    auto promise = std::make_shared<std::promise<fw::SchemeResponse>>();
    auto future = promise->get_future();
    serve(request(via_scheme("http://127.0.0.1:" + std::to_string(server.port()) + "/", "&t=500")), [promise](fw::SchemeResponse r) { promise->set_value(std::move(r)); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "serve must not block its caller";
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto r = future.get();
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 599);
    EXPECT_TRUE(r.body->starts_with("Operation timed out after")) << *r.body;
    EXPECT_GE(elapsed, std::chrono::milliseconds(950)) << "t=500 is raised to one second";
}

TEST(SchemeQuery, ReadsFormEncodedPairsAndTheTimeLimit)
{
    auto pairs = form_pairs("u=http%3A%2F%2Fa.b%2F%3Fx%3D1+2&t=5&&k&u=last&bad=%zz%4&utf=%C3%A9%FF");
    const std::vector<std::pair<std::string, std::string>> expected = {
        { "u", "http://a.b/?x=1 2" },
        { "t", "5" },
        { "k", "" },
        { "u", "last" },
        { "bad", "%zz%4" },
        { "utf", "\xC3\xA9\xEF\xBF\xBD" },
    };
    EXPECT_EQ(pairs, expected);

    EXPECT_EQ(read_timeout("500"), 500u);
    EXPECT_EQ(read_timeout("+500"), 500u);
    EXPECT_EQ(read_timeout("18446744073709551615"), UINT64_MAX);
    for (const char* bad : { "", "abc", "-1", "1.5", "18446744073709551616", "+", " 5", "5 " }) EXPECT_FALSE(read_timeout(bad)) << bad;
}

TEST(SchemeLog, WritesOneBridgeLineForEveryRequest)
{
    auto dir = std::filesystem::temp_directory_path() / ("ovz-scheme-log-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("TMPDIR", dir.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    hostlog::open();
    call(request("ovzfetch://localhost/?u=x", "OPTIONS", { { "Origin", "https://evil.example" } }, "abc"));
    call(request("ovzfetch://localhost/", "POST", {}));
    std::ifstream in(hostlog::path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("] [punte] OPTIONS corp=3B origine cerută=https://evil.example răspuns=ovz://localhost\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("] [punte] POST corp=0B origine cerută=(niciuna) răspuns=ovz://localhost\n"), std::string::npos) << text.str();
    ::unsetenv("TMPDIR");
    std::filesystem::remove_all(dir);
}

TEST(SchemeAnswer, KeepsTheContentTypeOfRasterImagesOnly)
{
    using H = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        H headers;
        std::string type;
    };
    const Case cases[] = {
        { { { "Content-Type", "image/png" } }, "image/png" },
        { { { "content-type", "IMAGE/JPEG; charset=binary" } }, "image/jpeg" },
        { { { "Content-Type", " image/webp " } }, "image/webp" },
        { { { "Content-Type", "image/gif" }, { "X-Other", "1" } }, "image/gif" },
        { { { "Content-Type", "image/svg+xml" } }, "text/plain; charset=utf-8" },
        { { { "Content-Type", "text/html" } }, "text/plain; charset=utf-8" },
        { { { "Content-Type", "application/json" } }, "text/plain; charset=utf-8" },
        { { { "Content-Type", "image/pngx" } }, "text/plain; charset=utf-8" },
        { {}, "text/plain; charset=utf-8" },
    };
    for (const Case& c : cases) EXPECT_EQ(net::answer_content_type(c.headers), c.type);
}
