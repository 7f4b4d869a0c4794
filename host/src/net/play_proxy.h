#pragma once
// The playback proxy: a forward HTTP proxy on the loopback interface that mpv is told to use, so
// that every network hop of a stream (the first URL, each redirect, every playlist and segment
// URL, and each TLS tunnel) is judged by the address guard and connected to the very address that
// was judged. mpv never resolves a stream host itself, and DoH applies to every hop.

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ovz::net {

// One request as a client sent it to the proxy.
struct ProxyRequest {
    bool tunnel = false; // CONNECT host:port (TLS through the proxy)
    std::string host; // lower case, IPv6 without brackets
    uint16_t port = 0;
    std::string target; // what the request named, for the log: the URL, or host:port
    std::string upstream_head; // plain requests: the head to send to the origin server
};

// Reads a request head (everything up to and including the blank line). Plain requests must use
// an absolute http:// URL; the head sent upstream names only the path, drops the proxy and
// connection headers and asks for "Connection: close", so that every request reaches the proxy
// on a connection of its own and is judged.
Result<ProxyRequest> read_proxy_request(std::string_view head);

// 128 random bits from the kernel as 32 hex digits: the secret of a proxy or relay address.
std::optional<std::string> random_secret();

// Whether a stream may be fetched from or tunnelled to `port`: not one of the ports of other
// protocols that browsers refuse too.
bool stream_port_allowed(uint16_t port);

// The value of the Proxy-Authorization field of a request head, if it has one.
std::optional<std::string> proxy_authorization(std::string_view head);

// Judges a host and port and answers the one address to connect to (IPv4 or bare IPv6 text), or
// the reason for refusing.
using ProxyJudge = std::function<Result<std::string>(const std::string& host, uint16_t port)>;

// The guard's judgement of one stream hop, the rule of guarded fetches: the allowed host passes;
// otherwise an internal name or address is refused, the name is resolved over DoH when a provider
// is on (else by the system resolver), and every address of the answer must be public. The
// answer is the first address, which the connection is then pinned to.
Result<std::string> judge_stream_host(const std::string& host, uint16_t port);

class PlayProxy {
public:
    // Listens on 127.0.0.1 on a port the system picks.
    static Result<std::unique_ptr<PlayProxy>> start(ProxyJudge judge);
    ~PlayProxy();
    PlayProxy(const PlayProxy&) = delete;
    PlayProxy& operator=(const PlayProxy&) = delete;

    uint16_t port() const;
    // The proxy as mpv's http-proxy option names it, with the credentials of this run: every
    // request must carry them (Basic proxy authentication, asked for with a 407), so no other
    // program on the machine can use the proxy to reach what the guard lets through.
    std::string url() const;
    // The Proxy-Authorization value the proxy requires.
    std::string authorization() const;

    struct State;

private:
    explicit PlayProxy(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace ovz::net
