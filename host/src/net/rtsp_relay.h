#pragma once
// RTSP and RTMP streams, which mpv's HTTP proxy option does not cover, reach the network on an
// address the guard judged.
//
// RTSP goes through the RTSP relay: for each stream mpv is given a loopback address of the relay
// instead of the stream's own. The relay connects to the judged address, passes the session
// through (requests, answers and the media interleaved on the same connection, which is mpv's
// default RTSP transport) with the request lines naming the stream's own URL again, and judges
// every redirect the server answers: a refused target ends the session before mpv sees it, an
// accepted one gets a relay address of its own. So mpv never resolves or connects to an RTSP host
// itself, and DoH applies to every hop. Each relay address carries a random key as its first path
// segment; a session whose first request does not name it is closed before anything is relayed,
// so no other program on the machine can use the relay.
//
// Plain RTMP has no redirects in mpv's network layer; its URL is handed over with the host
// replaced by the judged address, which pins the one connection it makes. RTMPS runs over mpv's TLS
// layer, which tunnels through the playback proxy like HTTPS (see mpv's environment).

#include "base/result.h"
#include "net/play_proxy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ovz::net {

// An rtsp:// or rtmp(s):// URL in its parts, as written: `userinfo` keeps its '@', `host` has no
// brackets, `port` is empty when the URL names none, `rest` is the path, query and fragment.
struct StreamUrl {
    std::string scheme; // lower case
    std::string userinfo;
    std::string host;
    std::string port;
    std::string rest;

    // host[:port] as the URL wrote it (IPv6 in brackets).
    std::string authority() const;
    uint16_t port_or(uint16_t fallback) const;
};
std::optional<StreamUrl> split_stream_url(std::string_view url);

// The URL with its host replaced by `address` (bracketed when IPv6) and its port by `port` when
// one is given; scheme, user information, path and query stay as written.
std::string with_address(const StreamUrl& url, std::string_view address, std::optional<uint16_t> port = std::nullopt);

// The next whole message at the start of what one side sent: an interleaved media frame
// ('$', channel, 16-bit length, data) or a request/answer head with its Content-Length body.
// nullopt while more bytes are needed; an error for what is not RTSP (an overlong head, a bad
// length), which ends the session.
struct RtspFrame {
    size_t size = 0;
    bool media = false;
};
Result<std::optional<RtspFrame>> next_rtsp_frame(std::string_view data);

// A request with its request-line URL moved from `from` (the relay's address, e.g.
// "rtsp://127.0.0.1:40000") to `to` (the stream's own, e.g. "rtsp://cam.example:8554"); other
// messages and other URLs come back unchanged.
std::string retarget_request(std::string_view message, std::string_view from, std::string_view to);

// An answer's status (0 when the message is not an answer) and its Location header.
struct RtspAnswer {
    int status = 0;
    std::string location;
};
RtspAnswer read_rtsp_answer(std::string_view message);

// The message with the value of its Location header replaced.
std::string with_location(std::string_view message, std::string_view location);

class RtspRelay {
public:
    static std::unique_ptr<RtspRelay> create(ProxyJudge judge);
    ~RtspRelay();
    RtspRelay(const RtspRelay&) = delete;
    RtspRelay& operator=(const RtspRelay&) = delete;

    // Judges an rtsp:// URL's host and answers the relay URL mpv opens instead (same user
    // information, path and query), or why not.
    Result<std::string> route(const std::string& url);

    struct State;

private:
    explicit RtspRelay(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace ovz::net
