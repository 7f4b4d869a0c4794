/*
 * Relays RTSP sessions between mpv and a judged server through loopback listeners. route and
 * follow_redirect judge a host, then open_target opens a keyed listener whose accept thread starts
 * a detached serve thread per client. serve connects to the pinned address and feeds both
 * directions to forward_messages. forward_messages cuts the bytes into whole messages, rewrites
 * the relay prefix in requests to the server's, and turns each redirect into a new judged
 * listener. The shared State holds the judge, the open listeners (the oldest is closed past
 * max_listening) and a count of live sessions.
 */
#include "net/rtsp_relay.h"

#include "base/host_log.h"
#include "http/url.h"
#include "net/socket_io.h"

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ovz::net {
namespace {

// A head must end within 32 KiB; next_rtsp_frame fails a stream with no blank line in that many
// bytes.
constexpr size_t max_head = 32 * 1024;
// Largest Content-Length accepted, 1 MiB; a bigger one ends the session.
constexpr size_t max_body = 1024 * 1024;
// Two minutes with nothing to read on either side ends a session.
constexpr int idle_timeout_ms = 120000;
// Sessions past this count, across all listeners, are closed as soon as they are accepted.
constexpr int max_connections = 32;
// Relay addresses handed out and still open: the current stream, the hops of its redirects and a
// few before it (a retry reopens the address it was given).
constexpr size_t max_listening = 16;
// At most this many redirects may follow the first target.
constexpr int max_redirects = 5;
constexpr uint16_t rtsp_default_port = 554;

// Lowers ASCII only, without regard to the C locale.
char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower_char(a[i]) != lower_char(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Calls `each(name, value, value_begin, value_end)` for every header line of a head (after the
// first line), the offsets being the value's place in `message`.
template <typename Each>
void for_each_header(std::string_view message, Each each)
{
    // Starts past the first line, the request or status line, which is not a header.
    size_t at = message.find('\n');
    while (at != std::string_view::npos && at + 1 < message.size()) {
        size_t begin = at + 1;
        size_t end = message.find('\n', begin);
        if (end == std::string_view::npos) end = message.size();
        std::string_view line = message.substr(begin, end - begin);
        // Accepts CRLF and bare LF; the empty line that ends the head stops the walk.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return;
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            // Offsets point into message, not line, so with_location can splice a new value into
            // place.
            size_t value_begin = begin + colon + 1;
            size_t value_end = begin + line.size();
            while (value_begin < value_end && (message[value_begin] == ' ' || message[value_begin] == '\t'))
                ++value_begin;
            while (value_end > value_begin && (message[value_end - 1] == ' ' || message[value_end - 1] == '\t'))
                --value_end;
            // A true return from each stops the walk at the first wanted header.
            if (each(trim(line.substr(0, colon)), message.substr(value_begin, value_end - value_begin), value_begin, value_end)) return;
        }
        at = end;
    }
}

// The end of the head at the start of `data` (just past its empty line), accepting CRLF and bare
// LF line ends as mpv's RTSP reader does; npos while incomplete.
size_t head_end(std::string_view data)
{
    size_t at = 0;
    for (;;) {
        size_t nl = data.find('\n', at);
        if (nl == std::string_view::npos) return std::string_view::npos;
        std::string_view line = data.substr(at, nl - at);
        // A blank line or a lone CR ends the head: "X\r\n\r\n" gives 5, and data starting with
        // "\r\n" gives 2 at once.
        if (line.empty() || line == "\r") return nl + 1;
        at = nl + 1;
    }
}

} // namespace

std::string StreamUrl::authority() const
{
    // IPv6 hosts are stored bare; a colon marks one, so host ::1 with port 8554 gives [::1]:8554.
    std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (!port.empty()) out += ":" + port;
    return out;
}

uint16_t StreamUrl::port_or(uint16_t fallback) const
{
    if (port.empty()) return fallback;
    return static_cast<uint16_t>(std::stoul(port));
}

std::optional<StreamUrl> split_stream_url(std::string_view url)
{
    size_t sep = url.find("://");
    // sep 0 means nothing comes before "://", so there is no scheme.
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    StreamUrl out;
    for (char c : url.substr(0, sep)) {
        char l = lower_char(c);
        if (!((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '+' || l == '-' || l == '.')) return std::nullopt;
        out.scheme += l;
    }
    std::string_view after = url.substr(sep + 3);
    // The authority ends at the first /, ? or #; the path, query and fragment after it go
    // unchanged into rest.
    size_t authority_end = after.find_first_of("/?#");
    if (authority_end == std::string_view::npos) authority_end = after.size();
    std::string_view authority = after.substr(0, authority_end);
    out.rest = std::string(after.substr(authority_end));
    // The last @ splits off the user information, so an @ in a password stays in userinfo; the @
    // is kept so with_address can prepend userinfo as it is.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        out.userinfo = std::string(authority.substr(0, at + 1));
        authority = authority.substr(at + 1);
    }
    std::string_view host;
    std::string_view port;
    // The bracketed form must hold an IPv6 address: it needs a colon inside, and anything after ]
    // other than :port is refused.
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail.front() != ':') return std::nullopt;
            port = tail.substr(1);
        }
        if (host.find(':') == std::string_view::npos) return std::nullopt;
    } else {
        size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    for (char c : host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\' || c == '%' || c == '[' || c == ']') return std::nullopt;
    // An empty port after a trailing colon also goes to parse_port, so it does not pass as "no
    // port".
    if ((!port.empty() || authority.ends_with(":")) && !http::parse_port(port)) return std::nullopt;
    for (char c : host)
        out.host += lower_char(c);
    out.port = std::string(port);
    return out;
}

std::string with_address(const StreamUrl& url, std::string_view address, std::optional<uint16_t> port)
{
    std::string out = url.scheme + "://" + url.userinfo;
    if (address.find(':') != std::string_view::npos)
        out.append("[").append(address).append("]");
    else
        out.append(address);
    if (port)
        out += ":" + std::to_string(*port);
    else if (!url.port.empty())
        out += ":" + url.port;
    return out + url.rest;
}

Result<std::optional<RtspFrame>> next_rtsp_frame(std::string_view data)
{
    if (data.empty()) return std::optional<RtspFrame>();
    // Interleaved media is $, a channel byte, a 16-bit big-endian length, then the data; length
    // bytes 0x01 0x00 give 256 and a frame of 260.
    if (data.front() == '$') {
        if (data.size() < 4) return std::optional<RtspFrame>();
        size_t length = (static_cast<size_t>(static_cast<unsigned char>(data[2])) << 8) | static_cast<unsigned char>(data[3]);
        if (data.size() < 4 + length) return std::optional<RtspFrame>();
        return std::optional<RtspFrame>(RtspFrame { 4 + length, true });
    }
    // Only the first max_head bytes are searched, so each scan stays bounded while a head is still
    // incomplete.
    size_t end = head_end(data.substr(0, std::min(data.size(), max_head)));
    if (end == std::string_view::npos) {
        if (data.size() >= max_head) return fail("antet RTSP prea lung");
        return std::optional<RtspFrame>();
    }
    // A lone line end between messages passes as it is.
    if (end <= 2) return std::optional<RtspFrame>(RtspFrame { end, false });
    std::string_view head = data.substr(0, end);
    if (head.find('\0') != std::string_view::npos) return fail("antet RTSP invalid");
    size_t first_line = head.find('\n');
    // Only the first line is checked: a request ends with the RTSP/ version and an answer starts
    // with it.
    if (head.substr(0, first_line).find("RTSP/") == std::string_view::npos) return fail("nu este RTSP");
    std::optional<size_t> body;
    bool bad = false;
    for_each_header(head, [&](std::string_view name, std::string_view value, size_t, size_t) {
        if (!iequals(name, "Content-Length")) return false;
        size_t n = 0;
        // An empty value, more than 7 digits, a non-digit or a second Content-Length marks the
        // head bad. Seven digits keep n below 10,000,000 before the max_body check.
        if (value.empty() || value.size() > 7 || body) bad = true;
        for (char c : value) {
            if (c < '0' || c > '9') bad = true;
            else n = n * 10 + static_cast<size_t>(c - '0');
        }
        body = n;
        return bad;
    });
    if (bad || body.value_or(0) > max_body) return fail("Content-Length RTSP invalid");
    // A frame is whole only once its body has arrived; until then nullopt leaves the bytes in the
    // buffer.
    size_t total = end + body.value_or(0);
    if (data.size() < total) return std::optional<RtspFrame>();
    return std::optional<RtspFrame>(RtspFrame { total, false });
}

std::string retarget_request(std::string_view message, std::string_view from, std::string_view to)
{
    size_t line_end = message.find('\n');
    std::string_view line = message.substr(0, line_end);
    // Answers are passed as they are; only requests carry a URI to rewrite.
    if (line.starts_with("RTSP/")) return std::string(message);
    size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::string(message);
    size_t uri = space + 1;
    // The prefix must start the request URI, compared without regard to case.
    if (line.size() < uri + from.size() || !iequals(line.substr(uri, from.size()), from)) return std::string(message);
    // The relay's own address, not one that merely starts like it (":4000" against ":40001").
    char next = uri + from.size() < line.size() ? line[uri + from.size()] : ' ';
    if (next != '/' && next != '?' && next != ' ' && next != '#') return std::string(message);
    std::string out;
    out.reserve(message.size() + to.size());
    // Only the request line changes; headers that name the relay pass unchanged.
    out.append(message.substr(0, uri)).append(to).append(message.substr(uri + from.size()));
    return out;
}

RtspAnswer read_rtsp_answer(std::string_view message)
{
    RtspAnswer out;
    std::string_view line = message.substr(0, message.find('\n'));
    if (!line.starts_with("RTSP/")) return out;
    size_t space = line.find(' ');
    // A status line without three characters after its first space leaves status 0 and no
    // location.
    if (space == std::string_view::npos || line.size() < space + 4) return out;
    int status = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return out;
        status = status * 10 + (line[i] - '0');
    }
    out.status = status;
    // Only the head is searched, and the first Location header wins.
    for_each_header(message.substr(0, head_end(message)), [&](std::string_view name, std::string_view value, size_t, size_t) {
        if (!iequals(name, "Location")) return false;
        out.location = std::string(value);
        return true;
    });
    return out;
}

std::string with_location(std::string_view message, std::string_view location)
{
    std::string out(message);
    size_t end = head_end(message);
    // Replaces just the value span of the first Location header; without one the message comes
    // back unchanged.
    for_each_header(message.substr(0, end == std::string_view::npos ? message.size() : end), [&](std::string_view name, std::string_view, size_t begin, size_t stop) {
        if (!iequals(name, "Location")) return false;
        out = std::string(message.substr(0, begin)) + std::string(location) + std::string(message.substr(stop));
        return true;
    });
    return out;
}

// ---------------------------------------------------------------------------------------------

namespace {

struct Target {
    std::string host;
    uint16_t port = 0;
    std::string address; // the judged address the connection is pinned to
    std::string remote_prefix; // "rtsp://host[:port]" as the stream's URL names it
    // Redirects followed to reach this target: 0 for the URL route was given.
    int hops = 0;
};

struct Listening {
    Listener socket;
    Target target;
    std::string key; // the first path segment every session must name: only mpv was told it
    // Runs the accept loop; close_listening joins it.
    std::thread acceptor;
};

// Where the relay listens for one target: its address and the key its sessions must name.
struct LocalEnd {
    uint16_t port = 0;
    std::string key;
    std::string prefix() const { return "rtsp://127.0.0.1:" + std::to_string(port) + "/" + key; }
};

// The URL mpv opens for `url` at the relay's end `local`: same user information, path and query.
std::string relay_url(const StreamUrl& url, const LocalEnd& local)
{
    StreamUrl keyed = url;
    keyed.rest = "/" + local.key + url.rest;
    return with_address(keyed, "127.0.0.1", local.port);
}

} // namespace

struct RtspRelay::State {
    ProxyJudge judge;
    // Guards listening only; connections is atomic and is used without this mutex.
    std::mutex mutex;
    std::deque<std::shared_ptr<Listening>> listening;
    // Live sessions across every listener, compared with max_connections by each accept thread.
    std::atomic<int> connections { 0 };
};

namespace {

void close_listening(const std::shared_ptr<Listening>& l)
{
    // shutdown() wakes the blocked accept(); sessions already open go on on their own threads.
    ::shutdown(l->socket.fd.get(), SHUT_RDWR);
    // The join must come after shutdown, or it would wait on an accept that never returns; the fd
    // is reset only once the thread is gone.
    if (l->acceptor.joinable()) l->acceptor.join();
    l->socket.fd.reset();
}

// Declared here because follow_redirect opens a listener while open_target's sessions are what
// follow redirects.
Result<LocalEnd> open_target(const std::shared_ptr<RtspRelay::State>& state, Target target);

// A redirect the server answered: the target must be rtsp:// and pass the guard; it then gets a
// relay address of its own, which is what mpv is told instead.
Result<std::string> follow_redirect(const std::shared_ptr<RtspRelay::State>& state, const Target& from, const std::string& location)
{
    auto url = split_stream_url(location);
    if (!url || url->scheme != "rtsp") {
        hostlog::write("[ssrf] redare respinsă: redirecționare RTSP către altceva decât rtsp://: " + location);
        return fail("redirecționare refuzată");
    }
    // hops counts the chain so far, so with max_redirects 5 a sixth redirect is refused.
    if (from.hops >= max_redirects) {
        hostlog::write("[play] prea multe redirecționări RTSP: " + location);
        return fail("prea multe redirecționări");
    }
    uint16_t port = url->port_or(rtsp_default_port);
    // The redirect target is judged like the first URL, and its listener is pinned to the address
    // answered here.
    auto address = state->judge(url->host, port);
    if (!address) {
        hostlog::write("[ssrf] redare respinsă pentru host intern: " + location);
        return fail(address.error());
    }
    OVZ_TRY(local, open_target(state, Target { url->host, port, *address, "rtsp://" + url->authority(), from.hops + 1 }));
    // mpv is told the new relay address, so the redirected session also passes through the relay.
    return relay_url(*url, local);
}

// Moves whole messages from `buffer` to `to`; answers false when the session must end.
bool forward_messages(std::string& buffer, int to, const std::shared_ptr<RtspRelay::State>& state, const Target& target,
    const std::string& local_prefix, bool from_client, bool& proven)
{
    // done counts bytes already sent; they are erased once, at the end, instead of per message.
    size_t done = 0;
    for (;;) {
        std::string_view pending(buffer.data() + done, buffer.size() - done);
        auto frame = next_rtsp_frame(pending);
        if (!frame) {
            hostlog::write("[play] sesiune RTSP încheiată: " + frame.error());
            return false;
        }
        const auto& found = *frame;
        // An incomplete message stays in buffer until more bytes arrive.
        if (!found.has_value()) break;
        const auto& whole = *found;
        std::string_view message = pending.substr(0, whole.size);
        done += whole.size;
        if (whole.media) {
            // Nothing passes for a client that has not named the relay's key yet.
            if (from_client && !proven) return false;
            if (!send_all(to, message.data(), message.size())) return false;
            continue;
        }
        std::string out;
        if (from_client) {
            // The relay prefix in the request line becomes the server's, so the server sees its
            // own URL.
            out = retarget_request(message, local_prefix, target.remote_prefix);
            // The first request names the relay's address with its key, as mpv was told it; later
            // ones may name the server's own (its Content-Base) on the same connection.
            if (!proven) {
                // An unchanged first request did not start with the relay's prefix and key, so the
                // session closes before anything reaches the server.
                if (out == message) {
                    hostlog::write("[ssrf] sesiune RTSP fără cheia releului: închisă");
                    return false;
                }
                proven = true;
            }
        } else {
            out = std::string(message);
            RtspAnswer answer = read_rtsp_answer(message);
            // A 3xx with a Location goes on only after its target is judged and given a listener
            // of its own; a refused redirect ends the session.
            if (answer.status >= 300 && answer.status < 400 && !answer.location.empty()) {
                auto moved = follow_redirect(state, target, answer.location);
                if (!moved) return false;
                out = with_location(message, *moved);
            }
        }
        if (!send_all(to, out.data(), out.size())) return false;
    }
    buffer.erase(0, done);
    return true;
}

void serve(const std::shared_ptr<RtspRelay::State>& state, const Target& target, const LocalEnd& local, int client)
{
    // Owns the client socket, so every return closes it.
    Fd client_fd(client);
    // Connects to the address the judge answered, not to the name, so no second lookup takes part.
    auto upstream = connect_to(target.address, target.port);
    if (!upstream) {
        hostlog::write("[play] conectare eșuată la " + target.remote_prefix + ": " + upstream.error());
        return;
    }
    const Fd upstream_fd = std::move(*upstream);
    const int server = upstream_fd.get();
    const std::string local_prefix = local.prefix();
    bool proven = false;
    std::string from_client, from_server;
    char buf[64 * 1024];
    for (;;) {
        pollfd p[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
        // A timeout (0) or any error other than EINTR ends the session.
        int ready = ::poll(p, 2, idle_timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        for (int side = 0; side < 2; ++side) {
            // POLLHUP and POLLERR lead to a read too, so a closed peer shows up as recv returning
            // 0 or less.
            if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int from = side == 0 ? client : server;
            ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            // Either side closing ends the session: RTSP has no half-open use.
            if (n <= 0) return;
            std::string& buffer = side == 0 ? from_client : from_server;
            buffer.append(buf, static_cast<size_t>(n));
            // Client bytes go to the server and server bytes to the client; proven is shared by
            // both directions of this session.
            if (!forward_messages(buffer, side == 0 ? server : client, state, target, local_prefix, side == 0, proven)) return;
        }
    }
}

Result<LocalEnd> open_target(const std::shared_ptr<RtspRelay::State>& state, Target target)
{
    auto key = random_secret();
    if (!key) return fail("no random key for the RTSP relay");
    OVZ_TRY(socket, listen_loopback(8));
    auto l = std::make_shared<Listening>();
    l->socket = std::move(socket);
    l->target = std::move(target);
    l->key = *key;
    // The accept thread keeps a raw pointer; close_listening joins that thread before the
    // Listening is let go.
    Listening* raw = l.get();
    l->acceptor = std::thread([state, raw] {
        for (;;) {
            int client = ::accept4(raw->socket.fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                // Interruptions, aborted connections and running out of descriptors keep the loop
                // accepting; any other error ends it, which is how close_listening stops it.
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
                return;
            }
            // Over the cap, the client is closed at once and the listener keeps accepting.
            if (state->connections.load() >= max_connections) {
                ::close(client);
                continue;
            }
            ++state->connections;
            // Each session copies its target and local end, so it goes on after its listener is
            // closed.
            std::thread([state, target = raw->target, local = LocalEnd { raw->socket.port, raw->key }, client] {
                serve(state, target, local, client);
                --state->connections;
            }).detach();
        }
    });
    LocalEnd local { l->socket.port, l->key };
    std::shared_ptr<Listening> dropped;
    {
        std::lock_guard lock(state->mutex);
        state->listening.push_back(std::move(l));
        // The seventeenth listener closes the oldest; sessions already running on it continue.
        if (state->listening.size() > max_listening) {
            dropped = std::move(state->listening.front());
            state->listening.pop_front();
        }
    }
    // Closed outside the lock because the join waits for the accept thread.
    if (dropped) close_listening(dropped);
    return local;
}

} // namespace

std::unique_ptr<RtspRelay> RtspRelay::create(ProxyJudge judge)
{
    // No listener opens until route is called.
    auto state = std::make_shared<State>();
    state->judge = std::move(judge);
    return std::unique_ptr<RtspRelay>(new RtspRelay(std::move(state)));
}

RtspRelay::RtspRelay(std::shared_ptr<State> state) : m_state(std::move(state)) { }

RtspRelay::~RtspRelay()
{
    // Listeners are moved out under the lock and closed outside it; detached sessions keep State
    // alive through their own shared_ptr.
    std::deque<std::shared_ptr<Listening>> all;
    {
        std::lock_guard lock(m_state->mutex);
        all.swap(m_state->listening);
    }
    for (auto& l : all)
        close_listening(l);
}

Result<std::string> RtspRelay::route(const std::string& url)
{
    auto parsed = split_stream_url(url);
    if (!parsed || parsed->scheme != "rtsp") return fail("nu este un URL rtsp://");
    // Without a port, 554 is judged and connected to, while remote_prefix keeps the authority as
    // written, with no port.
    uint16_t port = parsed->port_or(rtsp_default_port);
    // A refused judgement returns its reason before any listener opens.
    OVZ_TRY(address, m_state->judge(parsed->host, port));
    OVZ_TRY(local, open_target(m_state, Target { parsed->host, port, address, "rtsp://" + parsed->authority(), 0 }));
    return relay_url(*parsed, local);
}

} // namespace ovz::net
