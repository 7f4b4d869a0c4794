#pragma once
// The HTTP client over libcurl: address pinning, time limits and a streaming body callback. With
// url.h it is the host's one wrapper around libcurl; nothing outside host/src/http includes curl.

#include "base/result.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovz::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// ---- HTTP ----------------------------------------------------------------------------------

// Where a client may connect: the host name is sent to these addresses only, so TLS and the Host
// header keep the name while the connection goes to an address that was judged beforehand.
struct Pin {
    std::string host; // without brackets
    uint16_t port = 0;
    std::vector<std::string> addresses; // standard text form, IPv4 or IPv6
};

struct ClientSettings {
    std::optional<Pin> pin;
    long connect_timeout_ms = 8000;
    long total_timeout_ms = 12000;
};

struct Request {
    std::string url;
    std::string method = "GET";
    HeaderList headers;
    std::optional<std::string> body;
};

struct ResponseHead {
    int status = 0;
    HeaderList headers; // names as the server sent them

    // First value of a header, compared ASCII case-insensitively.
    const std::string* find(std::string_view name) const;
};

// Receives one response as it streams in. Returning false from either call stops the transfer;
// send() then reports `stopped` instead of an error.
class ResponseSink {
public:
    virtual ~ResponseSink() = default;
    virtual bool on_head(const ResponseHead& head) = 0;
    virtual bool on_body(std::string_view chunk) = 0;
};

struct SendOutcome {
    int status = 0;
    bool stopped = false; // the sink asked to stop
};

// True when `method` is an HTTP token (RFC 9110: one or more tchar).
bool valid_method(std::string_view method);

// Why a header could not be sent as given ("invalid HTTP header name: …"), or nullopt when it can:
// a name must be a token and a value must not hold control characters that would split the request.
std::optional<std::string> header_problem(const std::string& name, std::string_view value);

// A shared HTTP client: one set of settings and a small pool of connections kept alive between
// requests. Safe to use from several threads at once; each request takes its own transfer handle.
class Client {
public:
    explicit Client(ClientSettings settings);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Performs one request, blocking. Header names and values are checked before anything is sent.
    // The error is the client's text (a transport error, a time limit, a refused header).
    Result<SendOutcome> send(const Request& request, ResponseSink& sink);

    const ClientSettings& settings() const { return m_settings; }

private:
    struct Handle;
    std::unique_ptr<Handle> take_handle();
    void give_back(std::unique_ptr<Handle> handle);

    ClientSettings m_settings;
    std::mutex m_idle_mutex; // guards m_idle
    std::vector<std::unique_ptr<Handle>> m_idle;
};

// A certificate bundle to trust instead of the system's roots. Tests point it at their own
// certificate authority; the product never sets it.
void set_ca_file(std::optional<std::string> path);

} // namespace ovz::http
