#include "doh/doh.h"

#include "base/text.h"
#include "doh/cache.h"
#include "doh/doh_state.h"
#include "doh/wire.h"
#include "http/client.h"
#include "http/url.h"

#include <atomic>
#include <mutex>

namespace ovz::doh {
namespace {

std::atomic<uint8_t> g_provider { 0 };
AnswerCache g_cache;

std::mutex g_table_mutex; // guards g_table
std::optional<std::vector<Provider>> g_table;

// Collects a response body of at most a DNS message's size.
class BodySink : public http::ResponseSink {
public:
    int status = 0;
    std::string body;
    bool on_head(const http::ResponseHead& head) override
    {
        status = head.status;
        return true;
    }
    bool on_body(std::string_view chunk) override
    {
        if (body.size() + chunk.size() > 65535) return false;
        body.append(chunk);
        return true;
    }
};

} // namespace

const std::vector<Provider>& default_providers()
{
    static const std::vector<Provider> table {
        { 1, "Cloudflare", "https://cloudflare-dns.com/dns-query", { "1.1.1.1", "1.0.0.1" } },
        { 2, "Google", "https://dns.google/dns-query", { "8.8.8.8", "8.8.4.4" } },
        { 3, "AdGuard", "https://dns.adguard-dns.com/dns-query", { "94.140.14.14", "94.140.15.15" } },
        { 4, "Quad9", "https://dns.quad9.net/dns-query", { "9.9.9.9", "149.112.112.112" } },
    };
    return table;
}

void set_provider_table(std::optional<std::vector<Provider>> table)
{
    {
        std::lock_guard lock(g_table_mutex);
        g_table = std::move(table);
    }
    g_cache.clear();
}

std::vector<Provider> provider_table()
{
    std::lock_guard lock(g_table_mutex);
    return g_table ? *g_table : default_providers();
}

void set_provider(int id)
{
    g_provider.store(static_cast<uint8_t>(id));
    g_cache.clear();
}

int current_provider() { return g_provider.load(); }

Result<void> set_and_save_provider(int id, const std::filesystem::path& file)
{
    // One lock over both steps: without it two callers can set in one order and write in the
    // other, leaving the file naming a provider that is not in force.
    static std::mutex save_mutex;
    std::lock_guard lock(save_mutex);
    set_provider(id);
    return write_doh_state(file, static_cast<uint8_t>(id));
}

void load_provider_at_start()
{
    set_provider(read_doh_state(doh_state_path()).value_or(1));
}

size_t cache_size() { return g_cache.size(); }

std::optional<std::vector<std::string>> resolve(const std::string& host)
{
    uint8_t provider_id = g_provider.load();
    if (host.empty() || provider_id == 0) return std::nullopt;
    if (http::is_ip_literal(host)) return std::nullopt;
    std::string name = text::ascii_lower(host);

    if (auto hit = g_cache.lookup(name, AnswerCache::Clock::now())) return hit;

    std::optional<Provider> provider;
    for (auto& p : provider_table())
        if (p.id == provider_id) provider = p;
    if (!provider) return std::nullopt;

    auto endpoint = http::parse_url(provider->url);
    if (!endpoint || endpoint->scheme != "https") return std::nullopt;
    uint16_t port = endpoint->port.value_or(443);
    // The resolver is reached at its bootstrap addresses without any DNS lookup, while TLS still
    // checks its certificate against its host name.
    http::Client client(http::ClientSettings {
        .pin = http::Pin { endpoint->host, port, provider->bootstrap },
        .connect_timeout_ms = 3000,
        .total_timeout_ms = 4000,
    });

    auto query = build_query(name);
    if (!query) return std::nullopt;

    http::Request request;
    request.url = endpoint->text;
    request.method = "POST";
    request.headers = { { "content-type", "application/dns-message" }, { "accept", "application/dns-message" } };
    request.body = std::move(*query);
    BodySink sink;
    auto sent = client.send(request, sink);
    if (!sent || sent->stopped || sink.status < 200 || sink.status > 299) return std::nullopt;

    auto answer = parse_answer(sink.body);
    if (!answer) return std::nullopt;
    auto now = AnswerCache::Clock::now();
    g_cache.insert(name, answer->addresses, now + cache_lifetime(answer->min_ttl), now);
    return answer->addresses;
}

} // namespace ovz::doh
