#include "net/play_proxy.h"

#include "base/host_log.h"
#include "http/url.h"
#include "net/guard.h"
#include "net/resolve.h"
#include "net/socket_io.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ovz::net {
namespace {

constexpr size_t max_head = 32 * 1024;
constexpr int head_timeout_ms = 10000;
// A stream that sends nothing for this long is over; mpv reconnects when it still wants it.
constexpr int idle_timeout_ms = 120000;
constexpr int max_connections = 64;
// Connections still sending their head (not yet shown to hold the secret). Past this many, a new
// one has only a short while to send its head: mpv sends it at once, while a local program that
// opens connections and sends nothing loses each of them quickly instead of holding the places
// mpv needs for the whole time limit.
constexpr int max_unproven = 16;
constexpr int crowded_head_timeout_ms = 1000;
// The user name of the proxy's credentials; the password is the secret of this run.
constexpr std::string_view proxy_user = "ovz";

std::string base64(std::string_view in)
{
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += table[n >> 18];
        out += table[(n >> 12) & 63];
        out += table[(n >> 6) & 63];
        out += table[n & 63];
    }
    if (i + 1 == in.size()) {
        uint32_t n = uint8_t(in[i]) << 16;
        out += table[n >> 18];
        out += table[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += table[n >> 18];
        out += table[(n >> 12) & 63];
        out += table[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Equal texts, compared in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
    }
    return true;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool token_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '!'
        || c == '#' || c == '$' || c == '%' || c == '&' || c == '\'' || c == '*' || c == '+' || c == '^' || c == '`' || c == '|' || c == '~';
}

// CONNECT's authority: host:port or [v6]:port, the port required.
Result<ProxyRequest> read_authority(std::string_view target)
{
    ProxyRequest out;
    out.tunnel = true;
    std::string_view host;
    std::string_view port;
    if (!target.empty() && target.front() == '[') {
        size_t close = target.find(']');
        if (close == std::string_view::npos || close + 1 >= target.size() || target[close + 1] != ':') return fail("CONNECT fără port");
        host = target.substr(1, close - 1);
        port = target.substr(close + 2);
        in6_addr a6 {};
        if (inet_pton(AF_INET6, std::string(host).c_str(), &a6) != 1) return fail("adresă IPv6 invalidă");
    } else {
        size_t colon = target.rfind(':');
        if (colon == std::string_view::npos) return fail("CONNECT fără port");
        host = target.substr(0, colon);
        port = target.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return fail("host invalid");
        for (char c : host)
            if (!(token_char(c) && c != '%' && c != '&' && c != '#')) return fail("host invalid");
    }
    auto p = http::parse_port(port);
    if (host.empty() || !p) return fail("host sau port invalid");
    out.host = lower(host);
    out.port = *p;
    out.target = std::string(target);
    return out;
}

} // namespace

std::optional<std::string> random_secret()
{
    unsigned char bytes[16];
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != sizeof bytes) return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

Result<std::string> judge_stream_host(const std::string& host, uint16_t)
{
    const std::optional<std::string> allowed = allowed_host();
    const bool is_allowed = allowed && !allowed->empty() && (*allowed == host || http::strip_brackets(*allowed) == host);
    Judgement j = resolve_and_judge(host, is_allowed);
    switch (j.verdict) {
    case Verdict::accepted:
        if (j.resolution.addresses.empty()) break;
        return j.resolution.addresses.front();
    case Verdict::internal_host:
    case Verdict::private_address:
    case Verdict::unresolved:
        break;
    }
    return fail(refusal_for(j, host, true).text);
}

bool stream_port_allowed(uint16_t port)
{
    // The ports browsers refuse to fetch from (the Fetch standard's "bad ports"), for the same
    // reason; RTSP's 554 among them, which reaches the relay, never this proxy.
    static constexpr uint16_t bad[] = { 0, 1, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 25, 37, 42, 43, 53, 69, 77, 79, 87, 95, 101, 102,
        103, 104, 109, 110, 111, 113, 115, 117, 119, 123, 135, 137, 139, 143, 161, 179, 389, 427, 465, 512, 513, 514, 515, 526, 530, 531,
        532, 540, 548, 554, 556, 563, 587, 601, 636, 989, 990, 993, 995, 1719, 1720, 1723, 2049, 3659, 4045, 4190, 5060, 5061, 6000, 6566,
        6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080 };
    for (uint16_t b : bad)
        if (b == port) return false;
    return true;
}

std::optional<std::string> proxy_authorization(std::string_view head)
{
    size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        at += 2;
        size_t end = head.find("\r\n", at);
        if (end == std::string_view::npos || end == at) return std::nullopt;
        std::string_view field = head.substr(at, end - at);
        size_t colon = field.find(':');
        if (colon != std::string_view::npos && iequals(field.substr(0, colon), "Proxy-Authorization")) {
            std::string_view value = field.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            return std::string(value);
        }
        at = end;
    }
    return std::nullopt;
}

Result<ProxyRequest> read_proxy_request(std::string_view head)
{
    size_t line_end = head.find("\r\n");
    if (line_end == std::string_view::npos) return fail("cerere incompletă");
    std::string_view line = head.substr(0, line_end);
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return fail("linie de cerere invalidă");
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (method.empty() || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0")) return fail("linie de cerere invalidă");
    for (char c : method)
        if (!token_char(c)) return fail("metodă invalidă");
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return fail("țintă invalidă");

    if (method == "CONNECT") return read_authority(target);

    // Plain requests name an absolute http:// URL; anything else (a path alone, another scheme)
    // is not a proxy request of mpv's and is refused.
    if (target.size() < 8 || !iequals(target.substr(0, 7), "http://")) return fail("doar URL-uri http:// absolute");
    auto url = http::parse_url(target);
    if (!url) return fail("URL invalid: " + url.error());
    if (url->scheme != "http") return fail("doar URL-uri http:// absolute");
    ProxyRequest out;
    out.host = url->bare_host();
    out.port = url->port.value_or(80);
    out.target = std::string(target);
    if (out.host.empty()) return fail("URL fără host");

    // The path and query as the client wrote them, without the fragment.
    std::string_view rest = target.substr(7);
    size_t path_at = rest.find_first_of("/?#");
    std::string_view path = path_at == std::string_view::npos ? std::string_view() : rest.substr(path_at);
    if (size_t hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
    std::string origin_form = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);

    std::string upstream;
    upstream.reserve(head.size() + 32);
    upstream.append(method).append(" ").append(origin_form).append(" ").append(version).append("\r\n");
    bool has_host = false;
    size_t at = line_end + 2;
    for (;;) {
        size_t end = head.find("\r\n", at);
        if (end == std::string_view::npos) return fail("antet neterminat");
        std::string_view field = head.substr(at, end - at);
        at = end + 2;
        if (field.empty()) break;
        // A stray line feed or NUL would let one header split into two on the way upstream.
        for (char c : field)
            if (c == '\n' || c == '\r' || c == '\0') return fail("antet invalid");
        size_t colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) return fail("antet invalid");
        std::string_view name = field.substr(0, colon);
        for (char c : name)
            if (!token_char(c)) return fail("antet invalid");
        if (iequals(name, "Proxy-Connection") || iequals(name, "Proxy-Authorization") || iequals(name, "Connection") || iequals(name, "Keep-Alive"))
            continue;
        if (iequals(name, "Host")) has_host = true;
        upstream.append(field).append("\r\n");
    }
    if (!has_host) {
        std::string host_field = url->host;
        if (url->port) host_field += ":" + std::to_string(*url->port);
        upstream.append("Host: ").append(host_field).append("\r\n");
    }
    upstream.append("Connection: close\r\n\r\n");
    out.upstream_head = std::move(upstream);
    return out;
}

struct PlayProxy::State {
    ProxyJudge judge;
    Fd listen_fd;
    uint16_t port = 0;
    std::string secret;
    std::string expected_authorization; // "Basic " + base64("ovz:" + secret)
    std::atomic<bool> stopping { false };
    std::atomic<int> connections { 0 };
    std::atomic<int> unproven { 0 };
    std::thread acceptor;
};

namespace {

void answer(int fd, std::string_view status, std::string_view extra_headers = {})
{
    std::string text = "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra_headers) + "Content-Length: 0\r\nConnection: close\r\n\r\n";
    (void)send_all(fd, text.data(), text.size());
}

// Reads until the blank line that ends the head; bytes after it (a request body) are kept. The
// whole head must arrive within the time limit, however slowly its bytes come.
std::optional<std::pair<std::string, std::string>> read_head(int fd, int timeout_ms)
{
    std::string data;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t end = data.find("\r\n\r\n");
        if (end != std::string::npos) return std::make_pair(data.substr(0, end + 4), data.substr(end + 4));
        if (data.size() > max_head) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p { fd, POLLIN, 0 };
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        data.append(buf, static_cast<size_t>(n));
    }
}

// Copies bytes both ways until both sides have finished or nothing moves for the idle time.
void splice(int a, int b)
{
    bool a_open = true, b_open = true;
    char buf[64 * 1024];
    while (a_open || b_open) {
        pollfd p[2] = { { a_open ? a : -1, POLLIN, 0 }, { b_open ? b : -1, POLLIN, 0 } };
        int ready = ::poll(p, 2, idle_timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        for (int side = 0; side < 2; ++side) {
            if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int from = side == 0 ? a : b;
            int to = side == 0 ? b : a;
            ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || !send_all(to, buf, static_cast<size_t>(n))) {
                if (n < 0 || n > 0) return; // a reset or a failed write ends the whole exchange
                ::shutdown(to, SHUT_WR);
                (side == 0 ? a_open : b_open) = false;
            }
        }
    }
}

void serve(const std::shared_ptr<PlayProxy::State>& state, int client, int head_limit_ms)
{
    Fd client_fd(client);
    auto head = read_head(client, head_limit_ms);
    --state->unproven;
    if (!head) return;
    // Only the mpv of this run knows the secret: another local user or a local web page gets
    // nothing through, not even a judgement.
    auto given = proxy_authorization(head->first);
    if (!given || !same_secret(*given, state->expected_authorization)) {
        answer(client, "407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"orvenza\"\r\n");
        return;
    }
    auto request = read_proxy_request(head->first);
    if (!request) {
        answer(client, "400 Bad Request");
        return;
    }
    // A port of another protocol (mail, shell, file sharing...) is never a stream's: a request or a
    // tunnel there could speak to that service in its own tongue.
    if (!stream_port_allowed(request->port)) {
        hostlog::write("[ssrf] redare respinsă pentru portul " + std::to_string(request->port) + ": " + request->target);
        answer(client, "403 Forbidden");
        return;
    }
    auto address = state->judge(request->host, request->port);
    if (!address) {
        hostlog::write("[ssrf] redare respinsă pentru host intern: " + request->target);
        answer(client, "403 Forbidden");
        return;
    }
    auto upstream = connect_to(*address, request->port);
    if (!upstream) {
        hostlog::write("[play] conectare eșuată la " + request->target + ": " + upstream.error());
        answer(client, "502 Bad Gateway");
        return;
    }
    const Fd upstream_fd = std::move(*upstream);
    const int server = upstream_fd.get();
    if (request->tunnel) {
        static constexpr std::string_view established = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (!send_all(client, established.data(), established.size())) return;
    } else {
        if (!send_all(server, request->upstream_head.data(), request->upstream_head.size())) return;
    }
    if (!head->second.empty() && !send_all(server, head->second.data(), head->second.size())) return;
    splice(client, server);
}

void accept_loop(const std::shared_ptr<PlayProxy::State>& state)
{
    while (!state->stopping) {
        int client = ::accept4(state->listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
            return;
        }
        if (state->stopping || state->connections.load() >= max_connections) {
            ::close(client);
            continue;
        }
        ++state->connections;
        const int head_limit_ms = state->unproven.fetch_add(1) >= max_unproven ? crowded_head_timeout_ms : head_timeout_ms;
        std::thread([state, client, head_limit_ms] {
            serve(state, client, head_limit_ms);
            --state->connections;
        }).detach();
    }
}

} // namespace

Result<std::unique_ptr<PlayProxy>> PlayProxy::start(ProxyJudge judge)
{
    auto state = std::make_shared<State>();
    state->judge = std::move(judge);
    auto secret = random_secret();
    if (!secret) return fail("no random secret for the playback proxy");
    state->secret = *secret;
    state->expected_authorization = "Basic " + base64(std::string(proxy_user) + ":" + state->secret);
    OVZ_TRY(listener, listen_loopback(64));
    state->listen_fd = std::move(listener.fd);
    state->port = listener.port;
    state->acceptor = std::thread([state] { accept_loop(state); });
    return std::unique_ptr<PlayProxy>(new PlayProxy(std::move(state)));
}

PlayProxy::PlayProxy(std::shared_ptr<State> state) : m_state(std::move(state)) { }

PlayProxy::~PlayProxy()
{
    m_state->stopping = true;
    // shutdown() wakes the blocked accept(); open connections finish on their own threads.
    ::shutdown(m_state->listen_fd.get(), SHUT_RDWR);
    if (m_state->acceptor.joinable()) m_state->acceptor.join();
    m_state->listen_fd.reset();
    // Requests in flight finish on their own threads; a short wait lets those that are ending do
    // so before the proxy is gone, so none outlives it by more than a moment.
    for (int i = 0; i < 200 && m_state->connections.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

uint16_t PlayProxy::port() const { return m_state->port; }

std::string PlayProxy::url() const
{
    return "http://" + std::string(proxy_user) + ":" + m_state->secret + "@127.0.0.1:" + std::to_string(m_state->port);
}

std::string PlayProxy::authorization() const { return m_state->expected_authorization; }

} // namespace ovz::net
