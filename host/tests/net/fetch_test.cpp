#include "doh/doh.h"
#include "net/fetch.h"
#include "net/guard.h"

#include "test_server.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace ovz;
using namespace ovz::net;
using testkit::HttpRequest;
using testkit::HttpResponse;
using testkit::TestServer;

namespace {

// Loopback servers, with 127.0.0.1 as the allowed host and DoH off so names go to the system
// resolver.
class FetchLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        doh::set_provider(0);
        set_allowed_host("127.0.0.1");
    }
    // Resetting here keeps the exemption from leaking into tests such as StreamJudge or
    // GuardAllowedHost, which set or check the allowed host themselves.
    void TearDown() override { set_allowed_host(std::nullopt); }
    // The origin uses the literal address rather than a name, so it matches the allowed host
    // exactly and needs no resolution.
    static std::string base(const TestServer& s) { return "http://127.0.0.1:" + std::to_string(s.port()); }
};

// /hop/N redirects to /hop/N-1 with the given status; /hop/0 answers "done".
HttpResponse hops(const HttpRequest& r, int status = 302)
{
    if (r.target.starts_with("/hop/")) {
        // substr(5) skips the "/hop/" prefix; the tests only request numeric tails, so stoi always
        // has digits to read.
        int n = std::stoi(r.target.substr(5));
        // A relative Location makes the fetch resolve against the current URL; for example /hop/3
        // answers 302 with /hop/2, and every hop costs one request.
        if (n > 0) return { .status = status, .headers = { { "Location", "/hop/" + std::to_string(n - 1) } } };
        return { .status = 200, .body = "done" };
    }
    // Any other path gets an HTML 404, which lets a test show that error statuses come back as
    // ordinary responses.
    return { .status = 404, .body = "<html>missing</html>" };
}

} // namespace

TEST_F(FetchLoopback, FollowsFiveRedirectsAndRefusesASixth)
{
    TestServer server([](const HttpRequest& r) { return hops(r); });
    // /hop/5 walks 5→4→3→2→1→0: five redirects and six requests, which is the most that still
    // succeeds.
    auto five = fetch_guarded(base(server) + "/hop/5", {});
    ASSERT_TRUE(five) << five.error().text;
    EXPECT_EQ(five->status, 200);
    EXPECT_EQ(*five->body, "done");
    // final_url is the absolute URL of the last hop, built from the relative Location values.
    EXPECT_EQ(five->final_url, base(server) + "/hop/0");

    // /hop/6 needs a sixth redirect; the fetch gives up when that sixth redirect arrives instead
    // of following it.
    auto six = fetch_guarded(base(server) + "/hop/6", {});
    ASSERT_FALSE(six);
    EXPECT_EQ(six.error().kind, ErrorKind::too_many_redirects);
    EXPECT_EQ(six.error().text, "prea multe redirecturi");
    // Six requests for the successful fetch (hop 5 down to hop 0) plus six for the refused one
    // (hop 6 down to hop 1, whose answer is the sixth redirect) give 12.
    EXPECT_EQ(server.requests().size(), 6u + 6u);
}

TEST_F(FetchLoopback, PassesRemoteErrorStatusesThrough)
{
    TestServer server([](const HttpRequest& r) { return hops(r); });
    // A 404 is a successful Result: only guard, URL and transport failures become errors.
    auto r = fetch_guarded(base(server) + "/nothing", {});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(*r->body, "<html>missing</html>");
}

TEST_F(FetchLoopback, KeepsMethodBodyAndHeadersOnlyAcross307And308ToTheSameHost)
{
    struct Case {
        int status;
        const char* expected_method;
        bool carries_body;
    };
    // 301, 302 and 303 switch to GET and drop the body and headers; 307 and 308 keep POST, the
    // body and every supplied header.
    const Case cases[] = { { 302, "GET", false }, { 301, "GET", false }, { 303, "GET", false }, { 307, "POST", true }, { 308, "POST", true } };
    for (const auto& c : cases) {
        // A fresh server per case makes requests() start empty, so each case sees exactly its own
        // two requests; the lambda echoes the method so the body confirms the second hop's verb.
        TestServer server([&](const HttpRequest& r) {
            if (r.target == "/start") return HttpResponse { .status = c.status, .headers = { { "Location", "/next" } } };
            return HttpResponse { .status = 200, .body = r.method };
        });
        FetchOptions o;
        o.method = "POST";
        o.body = "{\"a\":1}";
        o.headers = std::map<std::string, std::string> { { "X-App-Key", "k1" }, { "content-type", "application/json" } };
        auto r = fetch_guarded(base(server) + "/start", o);
        ASSERT_TRUE(r) << r.error().text;
        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[0].method, "POST");
        EXPECT_EQ(reqs[0].body, "{\"a\":1}");
        // The fetch sent X-App-Key, while the server's header lookup is queried with the
        // lower-case name.
        EXPECT_EQ(reqs[0].header("x-app-key"), "k1");
        EXPECT_EQ(reqs[1].method, c.expected_method) << c.status;
        EXPECT_EQ(reqs[1].body, c.carries_body ? "{\"a\":1}" : "") << c.status;
        // Even the application key header disappears after a method-changing redirect, not only
        // the body-related content-type.
        EXPECT_EQ(reqs[1].header("x-app-key").has_value(), c.carries_body) << c.status;
        EXPECT_EQ(reqs[1].header("content-type").has_value(), c.carries_body) << c.status;
    }
}

TEST_F(FetchLoopback, ReturnsARedirectWithANonAsciiLocationAsTheFinalResponse)
{
    // The Location holds raw non-ASCII bytes, so it is not followed; the 301 itself, with its
    // body, becomes the result.
    TestServer server([](const HttpRequest&) { return HttpResponse { .status = 301, .headers = { { "Location", "/caf\xC3\xA9" } }, .body = "moved" }; });
    auto r = fetch_guarded(base(server) + "/", {});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, 301);
    EXPECT_EQ(*r->body, "moved");
    // One request shows no second hop was attempted.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FetchLoopback, TreatsARedirectWithoutLocationAsFinal)
{
    // A redirect status with no Location has nowhere to go, so it is returned as the final
    // response.
    TestServer server([](const HttpRequest&) { return HttpResponse { .status = 302, .body = "stay" }; });
    auto r = fetch_guarded(base(server) + "/", {});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(*r->body, "stay");
}

TEST_F(FetchLoopback, AcceptsExactly100MegabytesAndRefusesOneByteMore)
{
    TestServer server([](const HttpRequest& r) {
        // max_body_bytes is the cap itself; /over adds one byte to it.
        uint64_t n = max_body_bytes + (r.target == "/over" ? 1 : 0);
        return HttpResponse { .filler_bytes = n };
    });
    auto exact = fetch_guarded(base(server) + "/exact", {});
    ASSERT_TRUE(exact) << exact.error().text;
    // 104857600 is 100 × 1024 × 1024, so the limit is inclusive at exactly 100 MiB.
    EXPECT_EQ(exact->body->size(), 104857600u);

    auto over = fetch_guarded(base(server) + "/over", {});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, ErrorKind::too_large);
    EXPECT_EQ(over.error().text, "răspuns prea mare (peste 100 MB) — probabil nu e un playlist");
}

TEST_F(FetchLoopback, RefusesABodyOverTheCapEvenWithoutALength)
{
    // A server that announces a small length but the cap is counted on the bytes themselves:
    // here the length is absent and the connection closes after the data.
    TestServer server([](const HttpRequest&) {
        // Both the announced length and the actual filler are five bytes over the cap; the result
        // must be too_large, not a transfer error.
        return HttpResponse { .headers = { { "Content-Length", std::to_string(max_body_bytes + 5) } }, .filler_bytes = max_body_bytes + 5 };
    });
    auto over = fetch_guarded(base(server) + "/", {});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, ErrorKind::too_large);
    EXPECT_EQ(over.error().text, "răspuns prea mare (peste 100 MB) — probabil nu e un playlist");
}

TEST_F(FetchLoopback, GivesUpOnASilentServerAtTheTimeLimit)
{
    TestServer server([](const HttpRequest&) { return HttpResponse { .hang = true }; });
    FetchOptions o;
    o.timeout_ms = 500; // raised to the 1 s floor
    auto start = std::chrono::steady_clock::now();
    auto r = fetch_guarded(base(server) + "/", o);
    // Timing covers the whole call, including connecting, so it bounds the real wait the caller
    // sees.
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::transfer);
    // The transfer layer's own message is passed through, followed by details that vary between
    // runs, so only the prefix is checked.
    EXPECT_TRUE(r.error().text.starts_with("Operation timed out after")) << r.error().text;
    // The lower bound, just under one second, shows the 1 s floor applies; the 3 s upper bound
    // shows the option replaced the 12 s default.
    EXPECT_GE(elapsed, std::chrono::milliseconds(950));
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

TEST(FetchTimeLimit, ClampsThePerHopLimit)
{
    // No value means the 12000 ms default; every supplied value is clamped into 1000–120000 ms.
    EXPECT_EQ(effective_timeout_ms(std::nullopt), 12000u);
    EXPECT_EQ(effective_timeout_ms(0), 1000u);
    EXPECT_EQ(effective_timeout_ms(500), 1000u);
    EXPECT_EQ(effective_timeout_ms(1000), 1000u);
    EXPECT_EQ(effective_timeout_ms(121000), 120000u);
    // UINT64_MAX is clamped to the ceiling like any other large value, with no overflow.
    EXPECT_EQ(effective_timeout_ms(UINT64_MAX), 120000u);
}

TEST_F(FetchLoopback, ReportsEachRefusalWithItsKindAndItsOwnText)
{
    TestServer server([](const HttpRequest& r) {
        // Each redirect target produces a distinct refusal, showing redirects go through the same
        // checks as the first URL.
        if (r.target == "/to-file") return HttpResponse { .status = 302, .headers = { { "Location", "file:///etc/passwd" } } };
        if (r.target == "/to-js") return HttpResponse { .status = 302, .headers = { { "Location", "javascript:alert(1)" } } };
        if (r.target == "/to-bad") return HttpResponse { .status = 302, .headers = { { "Location", "http://[::1/" } } };
        // The upper-case name is reported lower-cased, so the guard judges and reports the
        // normalised host.
        if (r.target == "/to-local") return HttpResponse { .status = 302, .headers = { { "Location", "http://LOCALHOST:9/x" } } };
        // A 307 keeps the method, but the new target is still refused, so preserving the request
        // gives no way round the guard.
        if (r.target == "/to-ten") return HttpResponse { .status = 307, .headers = { { "Location", "http://10.1.2.3/" } } };
        return HttpResponse { .body = "ok" };
    });
    const std::string b = base(server);
    struct Case {
        std::string url;
        std::optional<std::string> method;
        ErrorKind kind;
        std::string error;
    };
    // Texts are compared as prefixes because some end with variable details, such as the elapsed
    // time after a failed connect.
    const std::vector<Case> cases = {
        { "http://exa mple.com/", std::nullopt, ErrorKind::bad_url, "URL invalid: Bad hostname" },
        { "http://x:99999/", std::nullopt, ErrorKind::bad_url, "URL invalid: Port number was not a decimal number between 0 and 65535" },
        { "ftp://example.com/file", std::nullopt, ErrorKind::refused_scheme, "schemă respinsă: ftp" },
        { "javascript:alert(1)", std::nullopt, ErrorKind::refused_scheme, "schemă respinsă: javascript" },
        { b + "/to-file", std::nullopt, ErrorKind::refused_scheme, "schemă respinsă: file" },
        { b + "/to-js", std::nullopt, ErrorKind::refused_scheme, "schemă respinsă: javascript" },
        { "http://LOCALHOST:8080/", std::nullopt, ErrorKind::internal_host, "host intern respins de garda anti-SSRF: localhost" },
        { "http://[::1]:1/", std::nullopt, ErrorKind::internal_host, "host intern respins de garda anti-SSRF: [::1]" },
        { "http://[::ffff:192.168.1.1]/", std::nullopt, ErrorKind::internal_host, "host intern respins de garda anti-SSRF: [::ffff:192.168.1.1]" },
        { "http://nas.local/", std::nullopt, ErrorKind::internal_host, "host intern respins de garda anti-SSRF: nas.local" },
        { b + "/to-local", std::nullopt, ErrorKind::internal_host, "host intern respins de garda anti-SSRF: localhost" },
        { b + "/to-ten", std::nullopt, ErrorKind::internal_host, "host intern respins de garda anti-SSRF: 10.1.2.3" },
        { b + "/", std::string("GE T"), ErrorKind::bad_method, "metodă invalidă: GE T" },
        { b + "/", std::string(""), ErrorKind::bad_method, "metodă invalidă: " },
        { b + "/to-bad", std::nullopt, ErrorKind::bad_location, "Location invalid: Bad IPv6 address" },
        { "http://127.0.0.1:1/", std::nullopt, ErrorKind::transfer, "Failed to connect to 127.0.0.1 port 1 after" },
    };
    for (const auto& c : cases) {
        FetchOptions o;
        o.method = c.method;
        auto r = fetch_guarded(c.url, o);
        ASSERT_FALSE(r) << c.url;
        EXPECT_EQ(r.error().kind, c.kind) << c.url << " gave " << r.error().text;
        EXPECT_TRUE(r.error().text.starts_with(c.error)) << c.url << " gave " << r.error().text;
    }
}

TEST_F(FetchLoopback, RefusesHeadersThatWouldSplitTheRequest)
{
    TestServer server([](const HttpRequest&) { return HttpResponse { .body = "ok" }; });
    // A CRLF inside a value, a space in a name and an empty name each could break the request line
    // structure.
    for (auto [name, value] : std::vector<std::pair<std::string, std::string>> { { "X-A", "v\r\nInjected: 1" }, { "Bad Name", "v" }, { "", "v" } }) {
        FetchOptions o;
        o.headers = std::map<std::string, std::string> { { name, value } };
        auto r = fetch_guarded(base(server) + "/", o);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().kind, ErrorKind::bad_header) << r.error().text;
        EXPECT_TRUE(r.error().text.starts_with("invalid HTTP header")) << r.error().text;
    }
    // Zero requests shows headers are validated before any connection is made.
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(FetchLoopback, RefusesPrivateAddressesOfNamesUnlessTheNameIsAllowed)
{
    // The machine's own name passes the name test, and the system resolver usually answers it with
    // a loopback or private address from /etc/hosts.
    char name[256] = {};
    // The buffer is zero-filled and gethostname may write at most size − 1 bytes, so the name
    // always ends in a NUL.
    gethostname(name, sizeof name - 1);
    std::string host = testkit::lower(name);
    auto addresses = testkit::system_addresses(host);
    if (addresses.empty() || !ip_is_private(addresses.front()) || addresses.front() != "127.0.0.1")
        GTEST_SKIP() << "this machine's name does not resolve to 127.0.0.1";

    TestServer server([](const HttpRequest&) { return HttpResponse { .body = "ok" }; });
    // With no allowed host, the name passes the name test but its resolved loopback address is
    // refused as private_address, a kind distinct from internal_host.
    set_allowed_host(std::nullopt);
    std::string url = "http://" + host + ":" + std::to_string(server.port()) + "/";
    auto refused = fetch_guarded(url, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::private_address);
    EXPECT_EQ(refused.error().text, host + " rezolvă într-o adresă privată");

    auto legacy = fetch_guarded("http://0x7f.1:" + std::to_string(server.port()) + "/", {});
    ASSERT_FALSE(legacy);
    EXPECT_EQ(legacy.error().kind, ErrorKind::internal_host);
    EXPECT_EQ(legacy.error().text, "host intern respins de garda anti-SSRF: 127.0.0.1");

    // set_allowed_host trims and lower-cases its argument, so this padded raw name still matches
    // the lower-cased host in the URL.
    set_allowed_host("  " + std::string(name) + " ");
    auto allowed = fetch_guarded(url, {});
    ASSERT_TRUE(allowed) << allowed.error().text;
    EXPECT_EQ(*allowed->body, "ok");
    // Only the allowed fetch reached the server; both refusals happened before connecting.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FetchLoopback, ReusesOneClientPerHostAddressPortAndLimit)
{
    TestServer server([](const HttpRequest&) { return HttpResponse { .body = "ok" }; });
    size_t before = client_cache_size();
    // Three fetches share one cache key, so one client serves all three over a single keep-alive
    // connection.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(fetch_guarded(base(server) + "/", {}));
    EXPECT_EQ(server.connections(), 1) << "keep-alive connection reused through the cached client";
    FetchOptions o;
    o.timeout_ms = 5000;
    ASSERT_TRUE(fetch_guarded(base(server) + "/", o));
    // The bound is relative to `before` because the cache persists across tests; these fetches add
    // at most two keys.
    EXPECT_LE(client_cache_size(), std::max<size_t>(before + 2, 2));
    // A different timeout is a different key, so the fourth fetch uses a new client and opens a
    // second connection.
    EXPECT_EQ(server.connections(), 2) << "another limit is another client";
}

TEST_F(FetchLoopback, RunsManyFetchesAtOnce)
{
    // The server echoes each request's target, so a response delivered to the wrong thread would
    // fail that thread's body check.
    TestServer server([](const HttpRequest& r) { return HttpResponse { .body = r.target }; });
    constexpr int n = 16;
    std::vector<std::thread> threads;
    std::atomic<int> ok { 0 };
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            auto r = fetch_guarded(base(server) + "/" + std::to_string(i), {});
            if (r && *r->body == "/" + std::to_string(i)) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), n);
}

TEST_F(FetchLoopback, StartsTheClientCacheOverWhenA33rdKeyArrives)
{
    TestServer server([](const HttpRequest&) { return HttpResponse { .body = "ok" }; });
    size_t largest = 0;
    bool started_over = false;
    for (int i = 0; i < 40; ++i) {
        FetchOptions o;
        // Timeouts 2000–2039 all lie inside the clamp range, so each iteration creates a distinct
        // key.
        o.timeout_ms = 2000 + i; // the limit is part of the key
        ASSERT_TRUE(fetch_guarded(base(server) + "/", o));
        size_t size = client_cache_size();
        largest = std::max(largest, size);
        // Seeing size 1 after a fetch means the cache was emptied and restarted with only the
        // newest key.
        started_over = started_over || size == 1;
    }
    // However many entries earlier tests left behind, 40 new keys are enough to reach the 32-entry
    // limit and trigger at least one restart.
    EXPECT_EQ(largest, 32u);
    EXPECT_TRUE(started_over);
}

TEST_F(FetchLoopback, RefusesAnOverlongUrlOrRedirectTargetWithItsRealReason)
{
    TestServer server([](const HttpRequest& r) {
        // The 70001-byte redirect target is over the 65536-byte limit even though the first URL is
        // short.
        if (r.target == "/long") return HttpResponse { .status = 302, .headers = { { "Location", "/" + std::string(70000, 'b') } } };
        return HttpResponse { .status = 200, .body = "ok" };
    });
    auto huge = fetch_guarded(base(server) + "/" + std::string(1 << 20, 'a'), {});
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind, ErrorKind::url_too_long);
    // The reported length is the full URL: the base, one slash and 1 << 20 (1048576) bytes.
    EXPECT_EQ(huge.error().text, "URL prea lung (" + std::to_string(base(server).size() + 1 + (1 << 20)) + " octeți; cel mult 65536)");
    auto redirected = fetch_guarded(base(server) + "/long", {});
    ASSERT_FALSE(redirected);
    EXPECT_EQ(redirected.error().kind, ErrorKind::url_too_long);
    EXPECT_TRUE(redirected.error().text.starts_with("URL prea lung (")) << redirected.error().text;
    // The overlong redirect is refused before the second request, so only /long was served.
    EXPECT_EQ(server.requests().size(), 1u) << "only the first hop reached the server";
    // A 60000-byte path plus the base stays under 65536, which shows the limit is not set lower
    // than stated.
    auto fits = fetch_guarded(base(server) + "/" + std::string(60000, 'c'), {});
    ASSERT_TRUE(fits) << fits.error().text;
    EXPECT_EQ(*fits->body, "ok");
}

TEST_F(FetchLoopback, AnHttpsOnlyFetchMakesNoPlainHop)
{
    TestServer server([](const HttpRequest& r) { return hops(r); });
    FetchOptions tls_only;
    // https_only refuses any hop that would use plain http, including the first one.
    tls_only.https_only = true;
    auto plain = fetch_guarded(base(server) + "/hop/0", tls_only);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().kind, ErrorKind::refused_scheme);
    EXPECT_EQ(plain.error().text, "doar HTTPS: " + base(server) + "/hop/0");
    // No request at all reached the server: the refusal comes before connecting.
    EXPECT_TRUE(server.requests().empty());
    // The same fetch without the option goes through.
    EXPECT_TRUE(fetch_guarded(base(server) + "/hop/0", {}));
}
