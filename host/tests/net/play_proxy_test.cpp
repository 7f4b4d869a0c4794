// The playback proxy: reading proxy requests, and every request and tunnel judged and pinned.

#include "base/host_log.h"
#include "net/guard.h"
#include "net/play_proxy.h"

#include "test_server.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace ovz;
using net::read_proxy_request;
using testkit::HttpRequest;
using testkit::HttpResponse;
using testkit::TestServer;

// The upstream head is rewritten to origin form: the fragment is dropped, hop-by-hop and proxy
// headers are removed, Connection: close is appended, Host is added when absent, and an empty path
// becomes /.
TEST(ProxyRequest, ReadsAbsoluteRequestsIntoAPinnableTargetAndAnOriginFormHead)
{
    struct Case {
        std::string head;
        std::string host;
        uint16_t port;
        std::string upstream;
    };
    // The first case lower-cases the host, keeps User-Agent, Host and Range in order, and strips
    // Connection, Proxy-Connection, Keep-Alive and Proxy-Authorization.
    const Case cases[] = {
        { "GET http://Tv.Example:8080/live/u/p/1.ts?x=1#frag HTTP/1.1\r\nUser-Agent: OrvenzaPlayer\r\nHost: tv.example:8080\r\n"
          "Connection: keep-alive\r\nProxy-Connection: keep-alive\r\nKeep-Alive: 5\r\nProxy-Authorization: Basic eDp5\r\nRange: bytes=0-\r\n\r\n",
            "tv.example", 8080,
            "GET /live/u/p/1.ts?x=1 HTTP/1.1\r\nUser-Agent: OrvenzaPlayer\r\nHost: tv.example:8080\r\nRange: bytes=0-\r\nConnection: close\r\n\r\n" },
        { "GET http://h.example HTTP/1.1\r\n\r\n", "h.example", 80, "GET / HTTP/1.1\r\nHost: h.example\r\nConnection: close\r\n\r\n" },
        { "GET http://h.example?q=1 HTTP/1.0\r\nHost: h.example\r\n\r\n", "h.example", 80, "GET /?q=1 HTTP/1.0\r\nHost: h.example\r\nConnection: close\r\n\r\n" },
        // Where the connection goes comes from the URL alone: a Host header or user information
        // cannot steer it.
        { "GET http://203.0.113.5/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "203.0.113.5", 80, "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" },
        { "GET http://u:p@127.0.0.1:9000/x HTTP/1.1\r\n\r\n", "127.0.0.1", 9000, "GET /x HTTP/1.1\r\nHost: 127.0.0.1:9000\r\nConnection: close\r\n\r\n" },
        { "GET http://[::1]:9000/ HTTP/1.1\r\n\r\n", "::1", 9000, "GET / HTTP/1.1\r\nHost: [::1]:9000\r\nConnection: close\r\n\r\n" },
    };
    for (const Case& c : cases) {
        auto r = read_proxy_request(c.head);
        ASSERT_TRUE(r) << c.head << r.error();
        EXPECT_FALSE(r->tunnel);
        EXPECT_EQ(r->host, c.host) << c.head;
        EXPECT_EQ(r->port, c.port) << c.head;
        EXPECT_EQ(r->upstream_head, c.upstream) << c.head;
    }
}

TEST(ProxyRequest, ReadsTunnelsWithTheirPort)
{
    struct Case {
        std::string target;
        std::string host;
        uint16_t port;
    };
    // The CONNECT target is kept verbatim in target, while host is lower-cased and has its IPv6
    // brackets removed.
    for (const Case& c : { Case { "cdn.example:443", "cdn.example", 443 }, Case { "CDN.Example:8443", "cdn.example", 8443 },
             Case { "[2001:db8::1]:443", "2001:db8::1", 443 }, Case { "127.0.0.1:22", "127.0.0.1", 22 } }) {
        auto r = read_proxy_request("CONNECT " + c.target + " HTTP/1.1\r\nHost: " + c.target + "\r\n\r\n");
        ASSERT_TRUE(r) << c.target;
        EXPECT_TRUE(r->tunnel);
        EXPECT_EQ(r->host, c.host);
        EXPECT_EQ(r->port, c.port);
        EXPECT_EQ(r->target, c.target);
    }
}

TEST(ProxyRequest, RefusesWhatIsNotAnAbsoluteHttpRequestOrATunnelWithAPort)
{
    // Among the refused heads are origin form, https and other schemes, an empty authority,
    // HTTP/2, extra tokens, a double space, control bytes, malformed or bare-LF header lines, a
    // head with no blank line, port 0 and CONNECT targets with no port, a bad port or user
    // information.
    for (const char* head : {
             "GET /live/u/p/1.ts HTTP/1.1\r\nHost: tv.example\r\n\r\n", // origin form: a browser reaching the port
             "GET https://tv.example/ HTTP/1.1\r\n\r\n", "GET ftp://tv.example/ HTTP/1.1\r\n\r\n", "GET file:///etc/passwd HTTP/1.1\r\n\r\n",
             "GET http:// HTTP/1.1\r\n\r\n", "GET http://tv.example/ HTTP/2\r\n\r\n", "GET http://tv.example/ a HTTP/1.1\r\n\r\n",
             "GET  http://tv.example/ HTTP/1.1\r\n\r\n", "G(T http://tv.example/ HTTP/1.1\r\n\r\n", "GET http://tv.example/\x01 HTTP/1.1\r\n\r\n",
             "GET http://tv.example/ HTTP/1.1\r\nno colon here\r\n\r\n", "GET http://tv.example/ HTTP/1.1\r\n: empty name\r\n\r\n",
             "GET http://tv.example/ HTTP/1.1\r\nBad Name: x\r\n\r\n", "GET http://tv.example/ HTTP/1.1\r\nX: a\nHost: evil\r\n\r\n", "GET http://tv.example/ HTTP/1.1\r\nHost: x\r\n",
             "GET http://tv.example:0/ HTTP/1.1\r\n\r\n", "GET http://\xd9nn\xd9:0 HTTP/1.1\r\n\r\n",
             "CONNECT tv.example HTTP/1.1\r\n\r\n", "CONNECT tv.example:0 HTTP/1.1\r\n\r\n", "CONNECT tv.example:65536 HTTP/1.1\r\n\r\n",
             "CONNECT tv.example:44a HTTP/1.1\r\n\r\n", "CONNECT :443 HTTP/1.1\r\n\r\n", "CONNECT [::1:443 HTTP/1.1\r\n\r\n",
             "CONNECT [nothex]:443 HTTP/1.1\r\n\r\n", "CONNECT a:b:443 HTTP/1.1\r\n\r\n", "CONNECT u@tv.example:443 HTTP/1.1\r\n\r\n", "", "\r\n\r\n" })
        EXPECT_FALSE(read_proxy_request(head)) << head;
}

namespace {

// Reads one whole answer (head and a Content-Length body) and appends it to `in`.
void read_answer(int fd, std::string& in)
{
    // start marks where this answer begins, so a second call after CONNECT looks for the end of
    // the head only in newly read data.
    size_t start = in.size();
    char buf[4096];
    auto more = [&] {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A closed or failed socket stops reading; the caller then sees whatever partial answer
        // arrived.
        if (n <= 0) return false;
        in.append(buf, static_cast<size_t>(n));
        return true;
    };
    size_t end;
    while ((end = in.find("\r\n\r\n", start)) == std::string::npos)
        if (!more()) return;
    size_t length = 0;
    std::string head = testkit::lower(in.substr(start, end - start));
    // 15 is the length of "content-length:"; stoul skips the whitespace after the colon, and a
    // missing header means no body is awaited.
    if (size_t at = head.find("content-length:"); at != std::string::npos) length = std::stoul(head.substr(at + 15));
    // The answer is complete once the head, its four-byte blank line and the body are all
    // buffered.
    while (in.size() < end + 4 + length)
        if (!more()) return;
}

// A raw client of the proxy: one request (or a CONNECT and then one request through the tunnel).
std::string exchange(uint16_t port, const std::string& out, const std::string& after_connect = "")
{
    int fd = testkit::connect_loopback(port);
    // Returning a text instead of throwing makes the callers' prefix checks fail with a readable
    // value.
    if (fd < 0) return "connect failed";
    (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    std::string in;
    read_answer(fd, in);
    // The tunnelled request goes out only after the CONNECT answer has been read, and both answers
    // accumulate in one string.
    if (!after_connect.empty()) {
        (void)!::send(fd, after_connect.data(), after_connect.size(), MSG_NOSIGNAL);
        read_answer(fd, in);
    }
    ::close(fd);
    return in;
}

struct Proxy {
    // Counts calls to the judge; tests check it stays zero to show a refusal came before judging.
    std::atomic<int> judged { 0 };
    std::unique_ptr<net::PlayProxy> proxy;
    Proxy()
    {
        // Names of the test: origin.test is pinned to the loopback server, everything else refused.
        auto started = net::PlayProxy::start([this](const std::string& host, uint16_t) -> Result<std::string> {
            ++judged;
            if (host == "origin.test") return std::string("127.0.0.1");
            return fail("host intern respins de garda anti-SSRF: " + host);
        });
        EXPECT_TRUE(started);
        // proxy stays null when start fails, and each test asserts on it before use.
        if (started) proxy = std::move(*started);
    }
    // The credentials line mpv sends once the proxy has asked for them.
    std::string auth() const { return "Proxy-Authorization: " + proxy->authorization() + "\r\n"; }
};

} // namespace

TEST(PlayProxy, ForwardsAJudgedRequestToThePinnedAddressOnAConnectionOfItsOwn)
{
    TestServer origin([](const HttpRequest& r) { return HttpResponse { .status = 200, .body = r.target + "|" + r.header("host").value_or("-") + "|" + r.header("connection").value_or("-") }; });
    Proxy p;
    ASSERT_TRUE(p.proxy);
    std::string port = std::to_string(origin.port());
    std::string answer = exchange(p.proxy->port(), "GET http://origin.test:" + port + "/seg1.ts?k=v HTTP/1.1\r\nHost: origin.test:" + port + "\r\nConnection: keep-alive\r\n" + p.auth() + "\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    // The origin sees the origin-form target, the client's Host and Connection: close, even though
    // the client asked for keep-alive.
    EXPECT_TRUE(answer.ends_with("/seg1.ts?k=v|origin.test:" + port + "|close")) << answer;
    EXPECT_EQ(p.judged.load(), 1);
}

TEST(PlayProxy, RefusesAHostTheGuardRefusesWithoutConnectingAnywhere)
{
    std::atomic<int> hits { 0 };
    TestServer origin([&hits](const HttpRequest&) {
        ++hits;
        return HttpResponse { .status = 200, .body = "leaked" };
    });
    Proxy p;
    ASSERT_TRUE(p.proxy);
    hostlog::open();
    std::string port = std::to_string(origin.port());
    // This judge refuses everything but origin.test, so loopback targets get 403 for both GET and
    // CONNECT.
    EXPECT_TRUE(exchange(p.proxy->port(), "GET http://127.0.0.1:" + port + "/x HTTP/1.1\r\n" + p.auth() + "\r\n").starts_with("HTTP/1.1 403"));
    EXPECT_TRUE(exchange(p.proxy->port(), "CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\n" + p.auth() + "\r\n").starts_with("HTTP/1.1 403"));
    // An origin-form head is rejected by the parser with 400 before any judging.
    EXPECT_TRUE(exchange(p.proxy->port(), "GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + p.auth() + "\r\n").starts_with("HTTP/1.1 400"));
    // Zero hits shows none of the three requests led to a connection to the origin.
    EXPECT_EQ(hits.load(), 0);
}

TEST(PlayProxy, TunnelsAJudgedConnectToThePinnedAddress)
{
    TestServer origin([](const HttpRequest& r) { return HttpResponse { .status = 200, .body = "tunnelled " + r.target }; });
    Proxy p;
    ASSERT_TRUE(p.proxy);
    std::string port = std::to_string(origin.port());
    std::string answer = exchange(p.proxy->port(), "CONNECT origin.test:" + port + " HTTP/1.1\r\nHost: origin.test:" + port + "\r\n" + p.auth() + "\r\n",
        "GET /inside HTTP/1.1\r\nHost: origin.test\r\nConnection: close\r\n\r\n");
    // The CONNECT answer carries no headers; after it, the bytes of the inner exchange are relayed
    // as they are.
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200")) << answer;
    EXPECT_TRUE(answer.ends_with("tunnelled /inside")) << answer;
}

TEST(StreamJudge, AppliesTheGuardAndTheAllowedHost)
{
    net::set_allowed_host(std::nullopt);
    for (const char* host : { "127.0.0.1", "localhost", "::1", "10.1.2.3", "printer.local", "64:ff9b::7f00:1", "198.18.0.1" })
        EXPECT_FALSE(net::judge_stream_host(host, 80)) << host;
    EXPECT_EQ(net::judge_stream_host("203.0.113.9", 80).value_or("refused"), "203.0.113.9");
    net::set_allowed_host("127.0.0.1");
    EXPECT_EQ(net::judge_stream_host("127.0.0.1", 8080).value_or("refused"), "127.0.0.1");
    EXPECT_FALSE(net::judge_stream_host("127.0.0.2", 8080));
    net::set_allowed_host(std::nullopt);
}

TEST(PlayProxy, AsksForItsCredentialsAndJudgesNothingWithoutThem)
{
    std::atomic<int> hits { 0 };
    TestServer origin([&hits](const HttpRequest& r) {
        ++hits;
        return HttpResponse { .status = 200, .body = "reached|" + r.header("proxy-authorization").value_or("none") };
    });
    Proxy p;
    ASSERT_TRUE(p.proxy);
    // The URL mpv is given carries the credentials; they are those the proxy asks for.
    const std::string url = p.proxy->url();
    ASSERT_TRUE(url.starts_with("http://ovz:")) << url;
    ASSERT_TRUE(url.ends_with("@127.0.0.1:" + std::to_string(p.proxy->port()))) << url;
    const std::string secret = url.substr(11, url.find('@') - 11);
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_TRUE(p.proxy->authorization().starts_with("Basic "));
    Proxy other;
    ASSERT_TRUE(other.proxy);
    // The first 43 characters cover the prefix plus the 32-character secret, so two proxies differ
    // in their secrets.
    EXPECT_NE(other.proxy->url().substr(0, 43), url.substr(0, 43)) << "two runs share a secret";

    std::string port = std::to_string(origin.port());
    const std::string get = "GET http://origin.test:" + port + "/x HTTP/1.1\r\nHost: origin.test\r\n";
    // No credentials, wrong ones, another proxy's valid ones and an empty header must all get the
    // 407 challenge.
    for (const std::string& credentials : { std::string(), std::string("Proxy-Authorization: Basic b3Z6Ondyb25n\r\n"),
             "Proxy-Authorization: " + other.proxy->authorization() + "\r\n", std::string("Proxy-Authorization: ") + "\r\n" }) {
        std::string answer = exchange(p.proxy->port(), get + credentials + "\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"orvenza\"\r\n")) << answer;
        answer = exchange(p.proxy->port(), "CONNECT origin.test:" + port + " HTTP/1.1\r\n" + credentials + "\r\n", "GET / HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 407")) << answer;
    }
    // Both counters stay zero: authentication is checked before the judge runs or any connection
    // is made.
    EXPECT_EQ(p.judged.load(), 0);
    EXPECT_EQ(hits.load(), 0);
    // With them the request goes through; the credentials stay between mpv and the proxy.
    EXPECT_TRUE(exchange(p.proxy->port(), get + p.auth() + "\r\n").ends_with("reached|none"));
    EXPECT_EQ(p.judged.load(), 1);
}

TEST(PlayProxy, AHeadSentByteByByteIsCutOffAtTheWholeHeadsTimeLimit)
{
    Proxy p;
    ASSERT_TRUE(p.proxy);
    int fd = testkit::connect_loopback(p.proxy->port());
    ASSERT_GE(fd, 0);
    // The head has no terminating blank line, so the proxy can never finish reading it.
    const std::string head = "GET http://origin.test/slow HTTP/1.1\r\nX-Pad: " + std::string(64, 'a');
    auto started = std::chrono::steady_clock::now();
    bool closed = false;
    // A byte every 200 ms keeps each read short of the limit; only the whole head's limit ends it.
    for (size_t i = 0; i < head.size() && !closed; ++i) {
        if (::send(fd, head.data() + i, 1, MSG_NOSIGNAL) != 1) closed = true;
        pollfd pf { fd, POLLIN, 0 };
        // A poll with nothing to read waits the full 200 ms, so the loop also paces the bytes;
        // readable data or EOF means the proxy answered or hung up.
        if (::poll(&pf, 1, 200) > 0) {
            char c;
            if (::recv(fd, &c, 1, 0) <= 0) closed = true;
        }
    }
    ::close(fd);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(closed) << "the proxy waited for the whole slow head";
    // The loop needs well over 13 s to send every byte, so finishing sooner shows the head-wide
    // limit cut the connection.
    EXPECT_LT(took, std::chrono::seconds(13));
    EXPECT_EQ(p.judged.load(), 0);
}

TEST(PlayProxy, NeverSpeaksToThePortOfAnotherProtocol)
{
    // Ports of other well-known protocols, such as mail and remote shell, are refused.
    for (uint16_t port : { 22, 25, 110, 143, 465, 587, 993, 6667 })
        EXPECT_FALSE(net::stream_port_allowed(port)) << port;
    for (uint16_t port : { 80, 443, 1935, 8000, 8080, 8443, 25461 })
        EXPECT_TRUE(net::stream_port_allowed(port)) << port;
    Proxy p;
    ASSERT_TRUE(p.proxy);
    // The port check runs before the judge, so judged stays zero even for the pinned origin.test.
    EXPECT_TRUE(exchange(p.proxy->port(), "CONNECT origin.test:25 HTTP/1.1\r\n" + p.auth() + "\r\n").starts_with("HTTP/1.1 403"));
    EXPECT_TRUE(exchange(p.proxy->port(), "GET http://origin.test:22/ HTTP/1.1\r\n" + p.auth() + "\r\n").starts_with("HTTP/1.1 403"));
    EXPECT_EQ(p.judged.load(), 0);
}
