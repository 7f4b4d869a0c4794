#include "net/fetch.h"

#include "doh/doh.h"
#include "http/client.h"
#include "http/url.h"
#include "base/runtime.h"
#include "net/guard.h"
#include "net/resolve.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace ovz::net {
namespace {

constexpr int max_redirects = 5;
constexpr long connect_timeout_ms = 8000;

std::mutex g_clients_mutex; // guards g_clients
std::map<std::string, std::shared_ptr<http::Client>> g_clients;

std::shared_ptr<http::Client> client_for(const std::string& host, const std::string& address, uint16_t port, uint64_t timeout_ms)
{
    std::string key = host + "|" + address + "|" + std::to_string(port) + "|" + std::to_string(timeout_ms);
    {
        std::lock_guard lock(g_clients_mutex);
        auto it = g_clients.find(key);
        if (it != g_clients.end()) return it->second;
        if (g_clients.size() >= 32) g_clients.clear();
    }
    http::ClientSettings settings;
    settings.connect_timeout_ms = connect_timeout_ms;
    settings.total_timeout_ms = static_cast<long>(timeout_ms);
    if (!address.empty()) settings.pin = http::Pin { http::strip_brackets(host), port, { address } };
    auto client = std::make_shared<http::Client>(std::move(settings));
    std::lock_guard lock(g_clients_mutex);
    g_clients[key] = client;
    return client;
}

bool visible_ascii(std::string_view v)
{
    return std::all_of(v.begin(), v.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 32 && u <= 126);
    });
}

std::string too_long_url_text(size_t bytes)
{
    return "URL prea lung (" + std::to_string(bytes) + " octeți; cel mult " + std::to_string(max_url_bytes) + ")";
}

std::string too_large_text()
{
    return "răspuns prea mare (peste " + std::to_string(max_body_bytes / (1024 * 1024)) + " MB) — probabil nu e un playlist";
}

std::string too_large_stream_text(uint64_t max_bytes)
{
    return "răspuns prea mare (peste " + std::to_string(max_bytes / (1024 * 1024)) + " MB)";
}

// Reads one hop's answer: a redirect is noted and the transfer stopped before its body; a final
// answer is buffered whole, up to the cap.
class HopSink : public http::ResponseSink {
public:
    HopSink(FetchOutcome& outcome, BodyStream* stream) : m_outcome(outcome),
                                                         m_stream(stream) { }

    std::optional<std::string> location;
    bool too_large = false;

    bool on_head(const http::ResponseHead& head) override
    {
        m_outcome.status = static_cast<uint16_t>(head.status);
        if (head.status >= 300 && head.status <= 399) {
            const std::string* loc = head.find("location");
            if (loc && visible_ascii(*loc)) {
                location = *loc;
                return false;
            }
        }
        m_outcome.headers = head.headers;
        if (m_stream) return !m_stream->on_head || m_stream->on_head(m_outcome.status, m_outcome.headers);
        if (const std::string* length = head.find("content-length")) {
            // Reserving the announced size up front keeps the buffer from being copied as it grows.
            char* end = nullptr;
            unsigned long long n = std::strtoull(length->c_str(), &end, 10);
            if (end && *end == '\0' && n > 0 && n <= max_body_bytes) m_outcome.body->reserve(n);
        }
        return true;
    }

    bool on_body(std::string_view chunk) override
    {
        if (m_stream) {
            m_streamed += chunk.size();
            if (m_streamed > m_stream->max_bytes) {
                too_large = true;
                return false;
            }
            return !m_stream->on_body || m_stream->on_body(chunk);
        }
        if (m_outcome.body->size() + chunk.size() > max_body_bytes) {
            too_large = true;
            return false;
        }
        m_outcome.body->append(chunk);
        return true;
    }

private:
    FetchOutcome& m_outcome;
    BodyStream* m_stream;
    uint64_t m_streamed = 0;
};

} // namespace

uint64_t effective_timeout_ms(const std::optional<uint64_t>& timeout_ms)
{
    if (!timeout_ms) return 12000;
    return std::clamp<uint64_t>(*timeout_ms, 1000, 120000);
}

namespace {

FetchResult fetch_hops(const std::string& url, const FetchOptions& options, const HopObserver& observer, BodyStream* stream)
{
    const uint64_t timeout = stream && stream->timeout_ms ? *stream->timeout_ms : effective_timeout_ms(options.timeout_ms);
    const std::string method = options.method.value_or("GET");
    const std::optional<std::string> allowed = allowed_host();

    // libcurl builds the request line in a buffer of bounded size and reports a longer one as
    // "Out of memory"; a URL that long is refused up front with its real reason.
    if (url.size() > max_url_bytes) return refuse(ErrorKind::url_too_long, too_long_url_text(url.size()));
    auto first = http::parse_url(url);
    if (!first) {
        // A browser's parser reads any "scheme:" text; curl refuses schemes it cannot fetch. Both
        // end in a refusal, and the scheme is the more useful reason.
        std::string scheme = http::leading_scheme(url);
        if (!scheme.empty() && scheme != "http" && scheme != "https") return refuse(ErrorKind::refused_scheme, "schemă respinsă: " + scheme);
        return refuse(ErrorKind::bad_url, "URL invalid: " + first.error());
    }
    http::Url current = std::move(*first);
    std::string first_host;
    bool previous_kept_method = false;

    for (int hop = 0;; ++hop) {
        HopReport report;
        report.hop = hop;
        report.url = current.text;
        auto finish = [&](FetchResult r) {
            if (observer) observer(report);
            return r;
        };

        if (current.scheme != "http" && current.scheme != "https") return finish(refuse(ErrorKind::refused_scheme, "schemă respinsă: " + current.scheme));
        // Checked before anything is resolved or sent: a plain hop is never made.
        if (options.https_only && current.scheme != "https") return finish(refuse(ErrorKind::refused_scheme, "doar HTTPS: " + current.text));
        const std::string& host = current.host;
        report.host = host;
        if (hop == 0) first_host = host;
        const bool same_host = host == first_host;
        const bool is_allowed = allowed && *allowed == host;
        report.allowed = is_allowed;
        const uint16_t port = current.port.value_or(current.scheme == "https" ? 443 : 80);

        Judgement judged = resolve_and_judge(host, is_allowed);
        if (judged.verdict == Verdict::internal_host) return finish(std::unexpected(refusal_for(judged, host, false)));
        report.resolved = true;
        report.source = judged.resolution.source;
        report.doh_provider = judged.resolution.doh_provider;
        report.addresses = judged.resolution.addresses;
        if (judged.verdict == Verdict::private_address) {
            // A DoH answer names the address it was refused for, as --probe-url users expect.
            return finish(std::unexpected(refusal_for(judged, host, judged.resolution.source == AddressSource::doh)));
        }
        // Without a judged address there is nothing safe to connect to: letting the HTTP client
        // resolve the name again could land on an address nobody checked.
        if (judged.verdict == Verdict::unresolved) return finish(std::unexpected(refusal_for(judged, host, false)));
        const std::string& address = judged.resolution.addresses.front();
        report.pinned = address;

        auto client = client_for(host, address, port, timeout);

        if (!http::valid_method(method)) return finish(refuse(ErrorKind::bad_method, "metodă invalidă: " + method));
        const bool full = hop == 0 || (previous_kept_method && same_host);
        http::Request request;
        request.url = current.text;
        if (full) {
            request.method = method;
            if (options.headers)
                for (const auto& [k, v] : *options.headers) {
                    if (auto problem = http::header_problem(k, v)) return finish(refuse(ErrorKind::bad_header, std::move(*problem)));
                    request.headers.emplace_back(k, v);
                }
            request.body = options.body;
        }

        FetchOutcome outcome;
        HopSink sink(outcome, stream);
        auto sent = client->send(request, sink);
        if (!sent) return finish(refuse(ErrorKind::transfer, sent.error()));
        report.status = outcome.status;

        if (sink.too_large) return finish(refuse(ErrorKind::too_large, stream ? too_large_stream_text(stream->max_bytes) : too_large_text()));
        if (sink.location) {
            auto next = http::resolve_url(current, *sink.location);
            std::string refused_scheme;
            if (!next) {
                std::string scheme = http::leading_scheme(*sink.location);
                if (scheme.empty() || scheme == "http" || scheme == "https") return finish(refuse(ErrorKind::bad_location, "Location invalid: " + next.error()));
                refused_scheme = scheme; // the next hop would refuse it
            }
            if (hop >= max_redirects) return finish(refuse(ErrorKind::too_many_redirects, "prea multe redirecturi"));
            if (!refused_scheme.empty()) {
                if (observer) observer(report);
                return refuse(ErrorKind::refused_scheme, "schemă respinsă: " + refused_scheme);
            }
            if (next && next->text.size() > max_url_bytes) return finish(refuse(ErrorKind::url_too_long, too_long_url_text(next->text.size())));
            previous_kept_method = outcome.status == 307 || outcome.status == 308;
            if (observer) observer(report);
            current = std::move(*next);
            continue;
        }
        outcome.final_url = current.text;
        return finish(std::move(outcome));
    }
}

} // namespace

FetchResult fetch_guarded(const std::string& url, const FetchOptions& options, const HopObserver& observer)
{
    return fetch_hops(url, options, observer, nullptr);
}

FetchResult fetch_guarded_stream(const std::string& url, const FetchOptions& options, BodyStream& stream)
{
    return fetch_hops(url, options, {}, &stream);
}

void fetch_guarded_async(std::string url, FetchOptions options, std::function<void(FetchResult)> done)
{
    rt::spawn([url = std::move(url), options = std::move(options), done = std::move(done)] { done(fetch_guarded(url, options)); });
}

size_t client_cache_size()
{
    std::lock_guard lock(g_clients_mutex);
    return g_clients.size();
}

} // namespace ovz::net
