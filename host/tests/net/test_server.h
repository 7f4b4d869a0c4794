/*
 * Runs an HTTP/1.1 test server. The constructor binds a listening socket on a kernel-chosen port
 * of the given address and starts an acceptor thread, which starts one worker thread per
 * connection. Each worker may first do a TLS handshake with the shared context. It then loops:
 * parse a request, record it under m_mutex, ask the handler for a response and write it, keeping
 * unread bytes for the next request. The destructor stops in a fixed order: flag, wake pipe,
 * listener shutdown, acceptor join, connection shutdown, worker join.
 */
#pragma once
// A small threaded HTTP/1.1 server for tests, plain or over TLS, on a loopback (or namespace)
// address. Each connection has its own thread and may carry several requests (keep-alive).
//
// TLS comes from the libssl that libcurl already loads; it is opened at run time so the test
// executables need no extra link flags.

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <fcntl.h>
#include <utility>
#include <vector>

namespace ovz::testkit {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Lowercases ASCII letters only and passes other bytes, UTF-8 included, through unchanged, which
// is enough for case-insensitive header names.
inline std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A client socket connected to 127.0.0.1:port with a receive time limit, or -1.
inline int connect_loopback(uint16_t port, int timeout_s = 10)
{
    // If either the socket or the connect fails, closes whatever was opened and returns -1.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    // The receive limit makes recv fail after timeout_s seconds instead of blocking forever, for
    // example against a silent server or a hanging request.
    timeval tv { timeout_s, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

struct HttpRequest {
    std::string method;
    std::string target;
    Headers headers;
    std::string body;

    // Case-insensitive lookup that returns the first header with that name, so "Content-Length"
    // matches "content-length"; an absent name gives nullopt.
    std::optional<std::string> header(const std::string& name) const
    {
        for (const auto& [k, v] : headers)
            if (lower(k) == lower(name)) return v;
        return std::nullopt;
    }
};

struct HttpResponse {
    // Sent as the status code; the reason phrase is always "Test".
    int status = 200;
    Headers headers;
    std::string body;
    uint64_t filler_bytes = 0; // this many 'x' bytes follow the body, streamed in 1 MiB pieces
    bool hang = false; // never answer this request
};

using Handler = std::function<HttpResponse(const HttpRequest&)>;

struct TlsFiles {
    std::string certificate_chain;
    std::string private_key;
};

// The libssl entry points the server needs, looked up once.
struct Ssl {
    decltype(&TLS_server_method) server_method = nullptr;
    decltype(&SSL_CTX_new) ctx_new = nullptr;
    decltype(&SSL_CTX_free) ctx_free = nullptr;
    decltype(&SSL_CTX_use_certificate_chain_file) use_chain = nullptr;
    decltype(&SSL_CTX_use_PrivateKey_file) use_key = nullptr;
    decltype(&SSL_new) ssl_new = nullptr;
    decltype(&SSL_free) ssl_free = nullptr;
    decltype(&SSL_set_fd) set_fd = nullptr;
    decltype(&SSL_accept) accept = nullptr;
    decltype(&SSL_read) read = nullptr;
    decltype(&SSL_write) write = nullptr;

    // A function-local static loads the library once, thread-safely, on the first call. The handle
    // is never closed, so the pointers stay valid. If libssl.so.3 cannot be opened, every pointer
    // stays null.
    static const Ssl& get()
    {
        static const Ssl s = [] {
            Ssl s;
            void* lib = dlopen("libssl.so.3", RTLD_NOW | RTLD_GLOBAL);
            if (!lib) return s;
            auto load = [&](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name)); };
            load(s.server_method, "TLS_server_method");
            load(s.ctx_new, "SSL_CTX_new");
            load(s.ctx_free, "SSL_CTX_free");
            load(s.use_chain, "SSL_CTX_use_certificate_chain_file");
            load(s.use_key, "SSL_CTX_use_PrivateKey_file");
            load(s.ssl_new, "SSL_new");
            load(s.ssl_free, "SSL_free");
            load(s.set_fd, "SSL_set_fd");
            load(s.accept, "SSL_accept");
            load(s.read, "SSL_read");
            load(s.write, "SSL_write");
            return s;
        }();
        return s;
    }
};

class TestServer {
public:
    enum class Mode { http,
        silent }; // silent: accept connections and never say a word

    // The address must be dotted IPv4. The port is left at zero so the kernel picks a free one,
    // which getsockname then reads back into m_port.
    explicit TestServer(Handler handler, std::optional<TlsFiles> tls = std::nullopt, std::string address = "127.0.0.1", Mode mode = Mode::http)
        : m_handler(std::move(handler)),
          m_mode(mode)
    {
        // A client that hangs up mid-answer must not kill the test process.
        std::signal(SIGPIPE, SIG_IGN);
        if (tls) {
            const Ssl& s = Ssl::get();
            m_ctx = s.ctx_new(s.server_method());
            s.use_chain(m_ctx, tls->certificate_chain.c_str());
            s.use_key(m_ctx, tls->private_key.c_str(), SSL_FILETYPE_PEM);
        }
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(m_listen, 64);
        socklen_t len = sizeof sa;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        // If the pipe cannot be made, both ends are -1. The destructor then skips its wake-up
        // write, and poll ignores the negative descriptor, so waiting relies on the 200 ms
        // timeout.
        if (::pipe2(m_stop_pipe, O_CLOEXEC) != 0) m_stop_pipe[0] = m_stop_pipe[1] = -1;
        // The acceptor starts last so that it sees every member already set.
        m_acceptor = std::thread([this] { accept_loop(); });
    }

    ~TestServer()
    {
        // Setting m_stopping first makes a failing accept4 end the loop. The byte written to the
        // pipe is never read, so the pipe stays readable and wakes every wait_for_stop at once.
        m_stopping = true;
        if (m_stop_pipe[1] >= 0) (void)!::write(m_stop_pipe[1], "x", 1);
        ::shutdown(m_listen, SHUT_RDWR);
        // Once the acceptor has joined, m_workers no longer grows, so the join loop below sees
        // every worker.
        m_acceptor.join();
        {
            std::lock_guard lock(m_mutex);
            // Uses shutdown rather than close so that workers blocked in read return and serve_one
            // fails. The descriptors stay owned by their workers, which close them in finish.
            for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : m_workers) t.join();
        ::close(m_listen);
        ::close(m_stop_pipe[0]);
        ::close(m_stop_pipe[1]);
        // The context is freed only after every worker, whose SSL objects use it, has been joined.
        if (m_ctx) Ssl::get().ctx_free(m_ctx);
    }

    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    uint16_t port() const { return m_port; }

    // Returns a copy taken under the lock, holding the requests from all connections in the order
    // they were parsed.
    std::vector<HttpRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Counts every accepted connection, including ones that have since closed.
    int connections() const { return m_connections.load(); }

private:
    // A single connection. With ssl null, reads and writes go straight to the socket; otherwise
    // they go through the loaded SSL_read and SSL_write.
    struct Conn {
        int fd;
        SSL* ssl = nullptr;
        // A result of zero or less means the peer closed, an error occurred or the receive timed
        // out; callers end the connection in every case.
        long read(char* buf, size_t n)
        {
            if (ssl) return Ssl::get().read(ssl, buf, static_cast<int>(n));
            return ::recv(fd, buf, n, 0);
        }
        bool write_all(const char* p, size_t n)
        {
            while (n > 0) {
                // TLS writes are capped at 1 MiB per call because SSL_write takes an int length,
                // while plain sends use MSG_NOSIGNAL. A partial write advances p and the loop
                // repeats.
                long w = ssl ? Ssl::get().write(ssl, p, static_cast<int>(std::min<size_t>(n, 1 << 20))) : ::send(fd, p, n, MSG_NOSIGNAL);
                if (w <= 0) return false;
                p += w;
                n -= static_cast<size_t>(w);
            }
            return true;
        }
    };

    void accept_loop()
    {
        for (;;) {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            // After stop the loop returns, EINTR and ECONNABORTED are retried, and any other error
            // also ends accepting.
            if (fd < 0) {
                if (m_stopping) return;
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            ++m_connections;
            // The worker starts while the lock is held, and its finish also takes the lock, so it
            // cannot erase fd before fd has been pushed to m_open.
            std::lock_guard lock(m_mutex);
            m_open.push_back(fd);
            m_workers.emplace_back([this, fd] { serve_connection(fd); });
        }
    }

    // Returns once m_stopping is set. The pipe byte wakes poll at once, and the 200 ms timeout
    // covers a missing pipe.
    void wait_for_stop()
    {
        pollfd p { m_stop_pipe[0], POLLIN, 0 };
        while (!m_stopping) ::poll(&p, 1, 200);
    }

    void serve_connection(int fd)
    {
        Conn c { fd };
        // Silent mode holds the connection open and never reads or writes until the server stops.
        if (m_mode == Mode::silent) {
            wait_for_stop();
        } else {
            if (m_ctx) {
                c.ssl = Ssl::get().ssl_new(m_ctx);
                Ssl::get().set_fd(c.ssl, fd);
                // A failed handshake ends the connection before any request is read.
                if (Ssl::get().accept(c.ssl) != 1) {
                    finish(c);
                    return;
                }
            }
            // buffer lives across requests on the connection, so bytes read past one request
            // (pipelining) begin the next one.
            std::string buffer;
            // The loop ends on peer close, a read error, a timeout, a hang response or stop.
            while (!m_stopping && serve_one(c, buffer)) { }
        }
        finish(c);
    }

    // The SSL object is freed before the socket is closed because it refers to fd. Erasing fd from
    // m_open under the lock keeps the destructor from shutting down a number that another socket
    // may reuse.
    void finish(Conn& c)
    {
        if (c.ssl) Ssl::get().ssl_free(c.ssl);
        std::lock_guard lock(m_mutex);
        std::erase(m_open, c.fd);
        ::close(c.fd);
    }

    bool serve_one(Conn& c, std::string& buffer)
    {
        char chunk[65536];
        size_t end;
        // Reads 64 KiB chunks until the blank line arrives; end marks where it starts.
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            long n = c.read(chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        HttpRequest req;
        std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        size_t line_end = head.find("\r\n");
        std::string line = head.substr(0, line_end);
        // The method is the text before the first space and the target is the text between the
        // first and last spaces, so "GET /a b HTTP/1.1" gives target "/a b".
        size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        req.method = line.substr(0, sp1);
        req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        // With no header lines, pos starts at head.size() and the loop below is skipped.
        size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string h = head.substr(pos, e - pos);
            size_t colon = h.find(':');
            // Lines without a colon are dropped. A value keeps everything after the first colon
            // minus leading spaces, so "Host:  x:1" gives "x:1".
            if (colon != std::string::npos) {
                std::string v = h.substr(colon + 1);
                while (!v.empty() && v.front() == ' ') v.erase(0, 1);
                req.headers.emplace_back(h.substr(0, colon), v);
            }
            pos = e + 2;
        }
        size_t length = 0;
        if (auto cl = req.header("content-length")) length = std::stoul(*cl);
        while (buffer.size() < length) {
            long n = c.read(chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        // Exactly length bytes form the body; any remaining bytes stay in buffer for the next
        // request. With no Content-Length header the body is empty.
        req.body = buffer.substr(0, length);
        buffer.erase(0, length);
        {
            // The request is recorded before the handler runs, so a request answered with hang
            // still appears in requests().
            std::lock_guard lock(m_mutex);
            m_requests.push_back(req);
        }

        HttpResponse res = m_handler(req);
        // A hang response keeps the connection silent until stop and then closes it.
        if (res.hang) {
            wait_for_stop();
            return false;
        }
        std::string out = "HTTP/1.1 " + std::to_string(res.status) + " Test\r\n";
        bool has_length = false;
        for (const auto& [k, v] : res.headers) {
            has_length = has_length || lower(k) == "content-length";
            out += k + ": " + v + "\r\n";
        }
        // Unless the handler set its own, Content-Length covers the body plus the filler, so body
        // "ok" with 3 MiB of filler gives 3145730.
        if (!has_length) out += "Content-Length: " + std::to_string(res.body.size() + res.filler_bytes) + "\r\n";
        out += "\r\n";
        // A HEAD answer carries the same headers, length included, but neither body nor filler.
        if (req.method != "HEAD") out += res.body;
        if (!c.write_all(out.data(), out.size())) return false;
        if (res.filler_bytes && req.method != "HEAD") {
            // A single 1 MiB buffer of 'x' is reused, and the last piece is cut to whatever is
            // left.
            std::string piece(1 << 20, 'x');
            uint64_t left = res.filler_bytes;
            while (left > 0) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
                if (!c.write_all(piece.data(), n)) return false;
                left -= n;
            }
        }
        return true;
    }

    Handler m_handler;
    Mode m_mode;
    // Null means plain HTTP; it is set only when TlsFiles were given.
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    // wait_for_stop polls the read end, and the destructor writes once to the write end.
    int m_stop_pipe[2] = { -1, -1 };
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_connections { 0 };
    std::thread m_acceptor;
    mutable std::mutex m_mutex; // guards m_requests, m_open, m_workers
    std::vector<HttpRequest> m_requests;
    // Sockets of live connections, which the destructor shuts down.
    std::vector<int> m_open;
    std::vector<std::thread> m_workers;
};

// A DNS answer to `query` (as the resolver received it) holding the given A records.
inline std::string dns_answer(const std::string& query, const std::vector<std::string>& addresses, uint32_t ttl, int rcode = 0)
{
    // Copies the 12-byte header of the query and sets fixed flags in bytes 2 and 3, with rcode in
    // the low bits of byte 3. Bytes 6 and 7 hold the answer count, most significant byte first, so
    // two addresses give 0 and 2. The question section is then echoed unchanged.
    std::string out = query.substr(0, 12);
    out[2] = '\x81';
    out[3] = static_cast<char>(0x80 | rcode);
    out[6] = static_cast<char>(addresses.size() >> 8);
    out[7] = static_cast<char>(addresses.size() & 0xff);
    out += query.substr(12);
    // Each record is a fixed 6-byte prefix, then the TTL as four bytes with the most significant
    // first (300 gives 0,0,1,44), then a fixed 2-byte field, then the four address bytes in
    // network order from inet_pton.
    for (const auto& a : addresses) {
        in_addr v4 {};
        inet_pton(AF_INET, a.c_str(), &v4);
        out += std::string("\xC0\x0C\x00\x01\x00\x01", 6);
        out += static_cast<char>(ttl >> 24);
        out += static_cast<char>(ttl >> 16);
        out += static_cast<char>(ttl >> 8);
        out += static_cast<char>(ttl);
        out += std::string("\x00\x04", 2);
        out.append(reinterpret_cast<const char*>(&v4), 4);
    }
    return out;
}

// The question name of a DNS query, dotted.
inline std::string dns_question_name(const std::string& query)
{
    std::string name;
    // Labels start after the 12-byte header. Each one is a length byte followed by that many
    // bytes, and the walk stops at a zero byte or the end of the data, so 1 'a' 2 'b' 'c' 0 gives
    // "a.bc".
    size_t at = 12;
    while (at < query.size() && query[at] != 0) {
        size_t len = static_cast<unsigned char>(query[at]);
        if (!name.empty()) name += '.';
        name += query.substr(at + 1, len);
        at += 1 + len;
    }
    return name;
}

// What the system resolver answers for a name, in its order.
inline std::vector<std::string> system_addresses(const std::string& host)
{
    std::vector<std::string> out;
    addrinfo hints {};
    // Restricting to stream sockets keeps getaddrinfo from listing each address once per socket
    // type. The family is left unspecified, so both IPv4 and IPv6 come back.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
    for (addrinfo* a = list; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ai_family == AF_INET) inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
        else if (a->ai_family == AF_INET6) inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
        // An entry of any other family adds an empty string.
        out.emplace_back(text);
    }
    freeaddrinfo(list);
    return out;
}

// Moves the calling thread into a fresh network namespace whose loopback interface also carries
// the given IPv4 addresses, so servers can live on addresses the guard treats as public; the
// thread returns to its namespace on destruction. Needs CAP_SYS_ADMIN; ok() is false without it.
class NetNamespace {
public:
    explicit NetNamespace(const std::vector<std::string>& addresses)
    {
        // The handle to this thread's own namespace, taken by thread id, is what the destructor
        // returns to with setns; unshare with CLONE_NEWNET moves only the calling thread.
        m_original = ::open(("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
        if (m_original < 0 || ::unshare(CLONE_NEWNET) != 0) return;
        // Set as soon as unshare succeeds, so the destructor still returns the thread even when
        // the setup below fails.
        m_entered = true;
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr {};
        std::strcpy(ifr.ifr_name, "lo");
        // Loopback in the new namespace starts down, so IFF_UP and IFF_RUNNING are added to its
        // current flags.
        ioctl(s, SIOCGIFFLAGS, &ifr);
        ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
        bool ok = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
        int n = 1;
        for (const auto& a : addresses) {
            ifreq alias {};
            // Each address goes on its own alias, named lo:1, lo:2 and so on. Once any ioctl
            // fails, ok is false and the short-circuit skips the remaining ones.
            std::snprintf(alias.ifr_name, sizeof alias.ifr_name, "lo:%d", n++);
            auto* sa = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
            sa->sin_family = AF_INET;
            inet_pton(AF_INET, a.c_str(), &sa->sin_addr);
            ok = ok && ioctl(s, SIOCSIFADDR, &alias) == 0;
        }
        ::close(s);
        m_ok = ok;
    }
    ~NetNamespace()
    {
        if (m_entered) (void)::setns(m_original, CLONE_NEWNET);
        if (m_original >= 0) ::close(m_original);
    }
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;
    bool ok() const { return m_ok; }

private:
    int m_original = -1;
    bool m_entered = false;
    bool m_ok = false;
};

} // namespace ovz::testkit
