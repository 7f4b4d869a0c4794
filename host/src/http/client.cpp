#include "http/client.h"

#include "base/text.h"
#include "http/curl_global.h"
#include "http/url.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace ovz::http {

void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

using text::iequals;

bool is_tchar(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool valid_header_value(std::string_view v)
{
    for (unsigned char c : v)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

std::mutex g_ca_mutex; // guards g_ca_file
std::optional<std::string> g_ca_file;

struct SList {
    curl_slist* list = nullptr;
    SList() = default;
    SList(const SList&) = delete;
    SList& operator=(const SList&) = delete;
    ~SList() { curl_slist_free_all(list); }
    void add(const std::string& s) { list = curl_slist_append(list, s.c_str()); }
};

// The addresses a transfer may connect to, parsed once for the socket callback.
struct AllowedPeers {
    std::vector<in_addr> v4;
    std::vector<in6_addr> v6;
    bool any = true;

    explicit AllowedPeers(const std::optional<Pin>& pin)
    {
        if (!pin) return;
        any = false;
        for (const auto& a : pin->addresses) {
            in_addr a4 {};
            in6_addr a6 {};
            if (inet_pton(AF_INET, a.c_str(), &a4) == 1) v4.push_back(a4);
            else if (inet_pton(AF_INET6, a.c_str(), &a6) == 1) v6.push_back(a6);
        }
    }

    bool allows(const sockaddr* sa) const
    {
        if (any) return true;
        if (sa->sa_family == AF_INET) {
            auto* s = reinterpret_cast<const sockaddr_in*>(sa);
            for (const auto& a : v4)
                if (a.s_addr == s->sin_addr.s_addr) return true;
        } else if (sa->sa_family == AF_INET6) {
            auto* s = reinterpret_cast<const sockaddr_in6*>(sa);
            for (const auto& a : v6)
                if (std::memcmp(&a, &s->sin6_addr, sizeof a) == 0) return true;
        }
        return false;
    }
};

// Whatever curl resolves for itself (an international name it converts, a stale DNS entry), the
// socket is only ever opened towards a pinned address.
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address)
{
    const auto* peers = static_cast<const AllowedPeers*>(user);
    if (!peers->allows(&address->addr)) return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct Transfer {
    ResponseSink* sink = nullptr;
    CURL* easy = nullptr;
    ResponseHead head;
    bool head_done = false;
    bool stopped = false;

    bool deliver_head()
    {
        head_done = true;
        if (head.status == 0) {
            long code = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
            head.status = static_cast<int>(code);
        }
        if (!sink->on_head(head)) {
            stopped = true;
            return false;
        }
        return true;
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->head_done) return n; // trailers are ignored
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        t->head = {};
        size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            int status = 0;
            for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) status = status * 10 + (line[i] - '0');
            t->head.status = status;
        }
    } else if (line.empty()) {
        if (t->head.status >= 100 && t->head.status < 200) return n; // an interim response; the real one follows
        if (!t->deliver_head()) return 0;
    } else if (line.front() == ' ' || line.front() == '\t') {
        if (!t->head.headers.empty()) t->head.headers.back().second += std::string(line);
    } else {
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            t->head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
    }
    return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (!t->head_done && !t->deliver_head()) return 0;
    if (!t->sink->on_body(std::string_view(data, n))) {
        t->stopped = true;
        return 0;
    }
    return n;
}

} // namespace

// ---- HTTP ----------------------------------------------------------------------------------

const std::string* ResponseHead::find(std::string_view name) const
{
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return &v;
    return nullptr;
}

bool valid_method(std::string_view method)
{
    if (method.empty()) return false;
    for (unsigned char c : method)
        if (!is_tchar(c)) return false;
    return true;
}

struct Client::Handle {
    CURL* easy = curl_easy_init();
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { curl_easy_cleanup(easy); }
};

Client::Client(ClientSettings settings) : m_settings(std::move(settings)) { global_init(); }

Client::~Client() = default;

std::unique_ptr<Client::Handle> Client::take_handle()
{
    {
        std::lock_guard lock(m_idle_mutex);
        if (!m_idle.empty()) {
            auto h = std::move(m_idle.back());
            m_idle.pop_back();
            return h;
        }
    }
    return std::make_unique<Handle>();
}

void Client::give_back(std::unique_ptr<Handle> handle)
{
    // A handle keeps its idle connections; a few per client are enough for a page's bursts.
    constexpr size_t max_idle = 4;
    std::lock_guard lock(m_idle_mutex);
    if (m_idle.size() < max_idle) m_idle.push_back(std::move(handle));
}

std::optional<std::string> header_problem(const std::string& name, std::string_view value)
{
    if (!valid_method(name)) return "invalid HTTP header name: " + name;
    if (!valid_header_value(value)) return "invalid HTTP header value for " + name;
    return std::nullopt;
}

Result<SendOutcome> Client::send(const Request& request, ResponseSink& sink)
{
    if (!valid_method(request.method)) return fail("invalid HTTP method: " + request.method);
    SList headers;
    bool has_content_type = false, has_expect = false;
    for (const auto& [name, value] : request.headers) {
        if (auto problem = header_problem(name, value)) return fail(std::move(*problem));
        has_content_type = has_content_type || iequals(name, "content-type");
        has_expect = has_expect || iequals(name, "expect");
        // curl sends "Name;" as a header with an empty value ("Name:" would remove it).
        std::string line = name;
        if (value.empty()) line += ';';
        else line.append(": ").append(value);
        headers.add(line);
    }
    // curl would otherwise add a form content type to every body and hold large bodies back for a
    // "100 Continue"; the request should carry exactly what the caller asked for.
    if (request.body && !has_content_type) headers.add("Content-Type:");
    if (!has_expect) headers.add("Expect:");

    SList resolve;
    if (m_settings.pin && !m_settings.pin->addresses.empty() && !is_ip_literal(m_settings.pin->host)) {
        std::string entry = m_settings.pin->host + ":" + std::to_string(m_settings.pin->port) + ":";
        for (size_t i = 0; i < m_settings.pin->addresses.size(); ++i) {
            const std::string& a = m_settings.pin->addresses[i];
            if (i) entry += ",";
            entry += a.find(':') != std::string::npos ? "[" + a + "]" : a;
        }
        resolve.add(entry);
    }
    AllowedPeers peers(m_settings.pin);

    std::optional<std::string> ca;
    {
        std::lock_guard lock(g_ca_mutex);
        ca = g_ca_file;
    }

    auto handle = take_handle();
    if (!handle->easy) return fail("failed to create an HTTP transfer");
    CURL* e = handle->easy;
    curl_easy_reset(e);
    char errbuf[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.sink = &sink;
    transfer.easy = e;

    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROXY, ""); // a proxy would defeat the address pinning
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, m_settings.connect_timeout_ms);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, m_settings.total_timeout_ms);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.list);
    if (resolve.list) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.list);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &peers);
    if (ca) curl_easy_setopt(e, CURLOPT_CAINFO, ca->c_str());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

    if (request.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && !request.body) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.body || request.method == "POST") {
            // curl reads the body from the caller's buffer during the transfer; no copy is made.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body ? request.body->size() : 0));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
        }
    }

    CURLcode rc = curl_easy_perform(e);
    // Options pointing at this frame's lists must not outlive it on a pooled handle.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(e, CURLOPT_RESOLVE, nullptr);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, nullptr);

    SendOutcome outcome;
    outcome.status = transfer.head.status;
    if (transfer.stopped) {
        outcome.stopped = true;
        give_back(std::move(handle));
        return outcome;
    }
    if (rc != CURLE_OK) {
        std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        return fail(text);
    }
    if (!transfer.head_done && !transfer.deliver_head()) outcome.stopped = true;
    outcome.status = transfer.head.status;
    give_back(std::move(handle));
    return outcome;
}

void set_ca_file(std::optional<std::string> path)
{
    std::lock_guard lock(g_ca_mutex);
    g_ca_file = std::move(path);
}

} // namespace ovz::http
