// RTSP through the host: reading URLs and messages, and sessions relayed to the judged address with
// every redirect judged.

#include "base/host_log.h"
#include "net/rtsp_relay.h"

#include "test_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ovz;
using net::next_rtsp_frame;
using net::split_stream_url;

TEST(StreamUrl, SplitsAsWrittenAndPutsAnAddressInPlaceOfTheHost)
{
    struct Case {
        std::string url;
        std::string host, port, authority, rest;
        std::string with_v4, with_v6;
    };
    const Case cases[] = {
        { "rtsp://Cam.Example:8554/live/ch1?token=a@b", "cam.example", "8554", "cam.example:8554", "/live/ch1?token=a@b",
            "rtsp://203.0.113.7:8554/live/ch1?token=a@b", "rtsp://[2001:db8::7]:8554/live/ch1?token=a@b" },
        { "RTMP://u:p%40ss@tv.example/app/stream", "tv.example", "", "tv.example", "/app/stream", "rtmp://u:p%40ss@203.0.113.7/app/stream",
            "rtmp://u:p%40ss@[2001:db8::7]/app/stream" },
        { "rtsp://[2001:DB8::1]:554", "2001:db8::1", "554", "[2001:db8::1]:554", "", "rtsp://203.0.113.7:554", "rtsp://[2001:db8::7]:554" },
        { "rtsp://a:b@c@cam.example/x#f", "cam.example", "", "cam.example", "/x#f", "rtsp://a:b@c@203.0.113.7/x#f", "rtsp://a:b@c@[2001:db8::7]/x#f" },
    };
    for (const Case& c : cases) {
        auto u = split_stream_url(c.url);
        ASSERT_TRUE(u) << c.url;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->authority(), c.authority) << c.url;
        EXPECT_EQ(u->rest, c.rest) << c.url;
        EXPECT_EQ(net::with_address(*u, "203.0.113.7"), c.with_v4) << c.url;
        EXPECT_EQ(net::with_address(*u, "2001:db8::7"), c.with_v6) << c.url;
    }
    EXPECT_EQ(net::with_address(*split_stream_url("rtsp://u@cam.example:8554/a?b"), "127.0.0.1", 40001), "rtsp://u@127.0.0.1:40001/a?b");
    for (const char* bad : { "rtsp:/cam/x", "://cam/x", "rtsp://", "rtsp://:554/x", "rtsp://cam:0/x", "rtsp://cam:65536/x", "rtsp://cam:/x",
             "rtsp://cam:5a/x", "rtsp://[::1/x", "rtsp://[::1]x/", "rtsp://[cam]/x", "rtsp://a:b:c/x", "rtsp://ca m/x", "rtsp://cam%2e/x",
             "rt sp://cam/x" })
        EXPECT_FALSE(split_stream_url(bad)) << bad;
}

TEST(RtspFrame, FindsWholeMessagesAndMediaFramesAndRefusesWhatIsNotRtsp)
{
    const std::string media = std::string("$\x01\x00\x03", 4) + "abc";
    struct Case {
        std::string data;
        std::optional<size_t> size; // nullopt: more is needed
        bool media = false;
    };
    const Case cases[] = {
        { "", std::nullopt },
        { "OPTIONS rtsp://cam/x RTSP/1.0\r\nCSeq: 1\r\n\r\nDESCRIBE", 42 },
        { "OPTIONS rtsp://cam/x RTSP/1.0\r\nCSeq: 1\r\n", std::nullopt },
        { "RTSP/1.0 200 OK\r\nCSeq: 2\r\ncontent-length:  5 \r\n\r\nv=0\r\n$", 54 },
        { "RTSP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nv=0", std::nullopt },
        { "RTSP/1.0 200 OK\nCSeq: 2\n\n", 25 }, // bare line feeds, as some servers send
        { "\r\nRTSP/1.0 200 OK\r\n\r\n", 2 },
        { media + "$", 7, true },
        { media.substr(0, 6), std::nullopt, true },
        { "$\x02", std::nullopt, true },
    };
    for (const Case& c : cases) {
        auto f = next_rtsp_frame(c.data);
        ASSERT_TRUE(f) << c.data << f.error();
        ASSERT_EQ(f->has_value(), c.size.has_value()) << c.data;
        if (c.size) {
            EXPECT_EQ((*f)->size, *c.size) << c.data;
            EXPECT_EQ((*f)->media, c.media) << c.data;
        }
    }
    for (const std::string& bad : { std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), std::string("RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n"),
             std::string("RTSP/1.0 200 OK\r\nContent-Length: 1e3\r\n\r\n"), std::string("RTSP/1.0 200 OK\r\nContent-Length: 9999999\r\n\r\n"),
             std::string("RTSP/1.0 200 OK\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx"), std::string("RTSP/1.0 200\0 OK\r\n\r\n", 20),
             "RTSP/1.0 200 OK\r\nX: " + std::string(40000, 'a') })
        EXPECT_FALSE(next_rtsp_frame(bad)) << bad.substr(0, 60);
}

TEST(RtspMessages, RequestsNameTheStreamsOwnUrlAndRedirectsAreReadAndRewritten)
{
    const std::string from = "rtsp://127.0.0.1:40000", to = "rtsp://cam.example:8554";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        { "DESCRIBE rtsp://127.0.0.1:40000/live?x=1 RTSP/1.0\r\nCSeq: 2\r\n\r\n", "DESCRIBE rtsp://cam.example:8554/live?x=1 RTSP/1.0\r\nCSeq: 2\r\n\r\n" },
        { "OPTIONS RTSP://127.0.0.1:40000 RTSP/1.0\r\n\r\n", "OPTIONS rtsp://cam.example:8554 RTSP/1.0\r\n\r\n" },
        // Control URLs the server gave itself go through unchanged, as do look-alike ports,
        // answers and headers that mention the relay.
        { "SETUP rtsp://cam.example:8554/live/trackID=0 RTSP/1.0\r\n\r\n", "SETUP rtsp://cam.example:8554/live/trackID=0 RTSP/1.0\r\n\r\n" },
        { "PLAY rtsp://127.0.0.1:400001/live RTSP/1.0\r\n\r\n", "PLAY rtsp://127.0.0.1:400001/live RTSP/1.0\r\n\r\n" },
        { "RTSP/1.0 200 OK\r\nContent-Base: rtsp://127.0.0.1:40000/\r\n\r\n", "RTSP/1.0 200 OK\r\nContent-Base: rtsp://127.0.0.1:40000/\r\n\r\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::retarget_request(c.in, from, to), c.out) << c.in;

    const std::string moved = "RTSP/1.0 302 Moved\r\nCSeq: 2\r\nlocation:   rtsp://127.0.0.1:9000/secret  \r\n\r\n";
    net::RtspAnswer a = net::read_rtsp_answer(moved);
    EXPECT_EQ(a.status, 302);
    EXPECT_EQ(a.location, "rtsp://127.0.0.1:9000/secret");
    EXPECT_EQ(net::with_location(moved, "rtsp://127.0.0.1:40001/x"), "RTSP/1.0 302 Moved\r\nCSeq: 2\r\nlocation:   rtsp://127.0.0.1:40001/x  \r\n\r\n");
    EXPECT_EQ(net::read_rtsp_answer("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\nLocation: in the body\r\n").location, "");
    EXPECT_EQ(net::read_rtsp_answer("DESCRIBE rtsp://x RTSP/1.0\r\nLocation: rtsp://y\r\n\r\n").status, 0);
    EXPECT_EQ(net::read_rtsp_answer("RTSP/1.0 3x2 Odd\r\n\r\n").status, 0);
}

namespace {

// A raw TCP server on loopback that answers each RTSP request with what `reply` makes of it and
// records every request it was sent.
class RawServer {
public:
    explicit RawServer(std::function<std::string(const std::string&)> reply) : m_reply(std::move(reply))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(m_fd, 8), 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                ++m_connections;
                std::string in;
                char buf[4096];
                ssize_t n;
                while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) {
                    in.append(buf, static_cast<size_t>(n));
                    size_t end;
                    while ((end = in.find("\r\n\r\n")) != std::string::npos) {
                        std::string request = in.substr(0, end + 4);
                        in.erase(0, end + 4);
                        {
                            std::lock_guard lock(m_mutex);
                            m_requests.push_back(request);
                        }
                        std::string out = m_reply(request);
                        (void)!::send(c, out.data(), out.size(), MSG_NOSIGNAL);
                    }
                }
                ::close(c);
            }
        });
    }
    ~RawServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    uint16_t port() const { return m_port; }
    int connections() const { return m_connections; }
    std::vector<std::string> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    std::function<std::string(const std::string&)> m_reply;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<int> m_connections { 0 };
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// A client of the relay: sends `out` and reads until `wanted` bytes came (0: one whole head) or the
// relay closed.
std::string exchange(uint16_t port, const std::string& out, size_t wanted = 0)
{
    int fd = testkit::connect_loopback(port);
    if (fd < 0) return "connect failed";
    (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    std::string in;
    char buf[4096];
    ssize_t n;
    auto done = [&] { return wanted ? in.size() >= wanted : in.find("\r\n\r\n") != std::string::npos; };
    while (!done() && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        in.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return in;
}

uint16_t port_of(const std::string& url) { return net::split_stream_url(url)->port_or(0); }

// Names of the tests: cam.example and other.example are pinned to loopback, anything else refused.
struct Relay {
    std::vector<std::string> judged;
    std::unique_ptr<net::RtspRelay> relay = net::RtspRelay::create([this](const std::string& host, uint16_t) -> Result<std::string> {
        judged.push_back(host);
        if (host == "cam.example" || host == "other.example") return std::string("127.0.0.1");
        return fail("host intern respins de garda anti-SSRF: " + host);
    });
};

} // namespace

TEST(RtspRelay, RelaysASessionToThePinnedAddressWithTheStreamsOwnUrlAndMediaUntouched)
{
    const std::string media = std::string("$\x00\x00\x05", 4) + std::string("\x80\x21\x00\x01\x00", 5);
    RawServer cam([&](const std::string& request) {
        if (request.find("PLAY rtsp") != std::string::npos) return "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n" + media;
        return std::string("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 4\r\n\r\nv=0\n");
    });
    Relay r;
    std::string remote = "rtsp://cam.example:" + std::to_string(cam.port());
    auto local = r.relay->route("rtsp://user:pw@cam.example:" + std::to_string(cam.port()) + "/live/1?q=a");
    ASSERT_TRUE(local) << local.error();
    uint16_t port = port_of(*local);
    // The relay's address carries a key of its own ahead of the stream's path.
    const std::string prefix = "rtsp://user:pw@127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_TRUE(local->starts_with(prefix) && local->ends_with("/live/1?q=a")) << *local;
    const std::string key = local->substr(prefix.size(), local->size() - prefix.size() - std::string("/live/1?q=a").size());
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(r.judged, std::vector<std::string> { "cam.example" });

    std::string at = "rtsp://127.0.0.1:" + std::to_string(port) + "/" + key;
    const std::string expected = "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 4\r\n\r\nv=0\nRTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n" + media;
    std::string answer = exchange(port,
        "DESCRIBE " + at + "/live/1?q=a RTSP/1.0\r\nCSeq: 2\r\n\r\n" + std::string("$\x01\x00\x02", 4) + "rr" + "PLAY " + at
            + "/live/1?q=a RTSP/1.0\r\nCSeq: 3\r\n\r\n",
        expected.size());
    EXPECT_EQ(answer, expected);
    auto seen = cam.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "DESCRIBE " + remote + "/live/1?q=a RTSP/1.0\r\nCSeq: 2\r\n\r\n");
    // The client's own media frame (a receiver report) went through ahead of the next request.
    EXPECT_EQ(seen[1], std::string("$\x01\x00\x02", 4) + "rrPLAY " + remote + "/live/1?q=a RTSP/1.0\r\nCSeq: 3\r\n\r\n");
}

TEST(RtspRelay, ASessionThatDoesNotNameTheKeyFirstGetsNothingThrough)
{
    RawServer cam([](const std::string&) { return std::string("RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n"); });
    Relay r;
    auto local = r.relay->route("rtsp://cam.example:" + std::to_string(cam.port()) + "/live");
    ASSERT_TRUE(local);
    const std::string bare = "rtsp://127.0.0.1:" + std::to_string(port_of(*local));
    for (const std::string& first : { "DESCRIBE " + bare + "/live RTSP/1.0\r\nCSeq: 2\r\n\r\n",
             "DESCRIBE " + bare + "/0123456789abcdef0123456789abcdef/live RTSP/1.0\r\nCSeq: 2\r\n\r\n",
             "DESCRIBE rtsp://cam.example:" + std::to_string(cam.port()) + "/live RTSP/1.0\r\nCSeq: 2\r\n\r\n",
             std::string("$\x00\x00\x02", 4) + "xx" })
        EXPECT_EQ(exchange(port_of(*local), first), "") << first;
    EXPECT_TRUE(cam.requests().empty());
    // With the key, the same session goes through.
    EXPECT_EQ(exchange(port_of(*local), "DESCRIBE " + *local + " RTSP/1.0\r\nCSeq: 2\r\n\r\n"), "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n");
}

TEST(RtspRelay, JudgesEveryRedirectAndEndsTheSessionOnARefusedOne)
{
    RawServer other([](const std::string&) { return std::string("RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n"); });
    std::string to_other = "rtsp://other.example:" + std::to_string(other.port()) + "/moved?x=1";
    std::string location;
    RawServer cam([&](const std::string&) { return "RTSP/1.0 302 Found\r\nCSeq: 2\r\nLocation: " + location + "\r\n\r\n"; });
    Relay r;
    auto local = r.relay->route("rtsp://cam.example:" + std::to_string(cam.port()) + "/live");
    ASSERT_TRUE(local);
    std::string describe = "DESCRIBE " + *local + " RTSP/1.0\r\nCSeq: 2\r\n\r\n";

    // A public target gets a relay address of its own, which reaches the other server.
    location = to_other;
    std::string answer = exchange(port_of(*local), describe);
    size_t at = answer.find("Location: ");
    ASSERT_NE(at, std::string::npos) << answer;
    std::string moved = answer.substr(at + 10, answer.find("\r\n", at) - at - 10);
    EXPECT_TRUE(moved.starts_with("rtsp://127.0.0.1:") && moved.ends_with("/moved?x=1")) << moved;
    EXPECT_NE(port_of(moved), port_of(*local));
    EXPECT_EQ(exchange(port_of(moved), "DESCRIBE " + moved + " RTSP/1.0\r\nCSeq: 2\r\n\r\n"), "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n");
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0], "DESCRIBE " + to_other + " RTSP/1.0\r\nCSeq: 2\r\n\r\n");

    // Refused targets (internal, another scheme) end the session: the client never sees where to.
    for (const std::string& refused : { std::string("rtsp://127.0.0.1:9/secret"), std::string("rtsp://internal.example/x"),
             "rtsps://other.example:" + std::to_string(other.port()) + "/x", "http://other.example:" + std::to_string(other.port()) + "/x" }) {
        location = refused;
        EXPECT_EQ(exchange(port_of(*local), describe), "") << refused;
    }
    EXPECT_EQ(other.connections(), 1);
}

TEST(RtspRelay, RefusesAStreamWhoseHostTheGuardRefusesAndStopsRedirectLoops)
{
    Relay r;
    auto refused = r.relay->route("rtsp://internal.example/live");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("internal.example"), std::string::npos);
    EXPECT_FALSE(r.relay->route("http://cam.example/live"));

    // A server redirecting to itself for ever: the relay stops after five hops.
    uint16_t self_port = 0;
    RawServer loop([&](const std::string&) { return "RTSP/1.0 302 Found\r\nCSeq: 2\r\nLocation: rtsp://cam.example:" + std::to_string(self_port) + "/again\r\n\r\n"; });
    self_port = loop.port();
    auto url = r.relay->route("rtsp://cam.example:" + std::to_string(self_port) + "/again");
    ASSERT_TRUE(url);
    std::string next = *url;
    int hops = 0;
    for (; hops < 10; ++hops) {
        std::string answer = exchange(port_of(next), "DESCRIBE " + next + " RTSP/1.0\r\nCSeq: 2\r\n\r\n");
        size_t at = answer.find("Location: ");
        if (at == std::string::npos) break;
        next = answer.substr(at + 10, answer.find("\r\n", at) - at - 10);
    }
    EXPECT_EQ(hops, 5);
}
