#include "net/guard.h"

#include "base/text.h"

#include <arpa/inet.h>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ovz::net {
namespace {

std::mutex g_allowed_mutex; // guards g_allowed
std::optional<std::string> g_allowed;

bool v4_private(uint8_t a, uint8_t b, uint8_t c, [[maybe_unused]] uint8_t d)
{
    if (a == 0 || a == 10 || a == 127) return true;
    if (a == 100 && b >= 64 && b <= 127) return true;
    if (a == 169 && b == 254) return true;
    if (a == 172 && b >= 16 && b <= 31) return true;
    if (a == 192 && b == 168) return true;
    if (a == 192 && b == 0 && c == 0) return true; // IETF protocol assignments (192.0.0.0/24)
    if (a == 198 && (b == 18 || b == 19)) return true; // benchmarking (198.18.0.0/15)
    // Multicast (224.0.0.0/4) and reserved (240.0.0.0/4, which holds the broadcast address).
    return a >= 224;
}

bool v6_private(const uint8_t* o)
{
    auto zero = [o](int from, int to) {
        for (int i = from; i < to; ++i)
            if (o[i] != 0) return false;
        return true;
    };
    // ::/96 (unspecified, loopback, IPv4-compatible), ::ffff:0:0/96 (IPv4-mapped) and
    // ::ffff:0:0:0/96 (IPv4-translated): no stream or panel lives at these forms, and a system
    // would reach an IPv4 address through them that the IPv4 rules never saw.
    if (zero(0, 10) && ((o[10] == 0 && o[11] == 0) || (o[10] == 0xff && o[11] == 0xff))) return true;
    if (zero(0, 8) && o[8] == 0xff && o[9] == 0xff && o[10] == 0 && o[11] == 0) return true;
    // NAT64 (64:ff9b::/96) carries an IPv4 address in its last 32 bits; the local-use NAT64
    // prefix (64:ff9b:1::/48) only reaches addresses of the site.
    if (o[0] == 0x00 && o[1] == 0x64 && o[2] == 0xff && o[3] == 0x9b) {
        if (zero(4, 12)) return v4_private(o[12], o[13], o[14], o[15]);
        if (o[4] == 0x00 && o[5] == 0x01) return true;
    }
    // 6to4 (2002::/16) carries an IPv4 address in bits 16 to 47.
    if (o[0] == 0x20 && o[1] == 0x02) return v4_private(o[2], o[3], o[4], o[5]);
    if (o[0] == 0xff) return true; // multicast
    if (o[0] == 0xfc || o[0] == 0xfd) return true; // unique local
    return o[0] == 0xfe && o[1] >= 0x80; // link-local and site-local
}

// Dotted-quad decimal as standard notation reads it: four parts of one to three digits, no
// leading zeros, each at most 255. Leading zeros are left to the legacy reader, which takes them
// as octal the way URL parsers do.
std::optional<uint32_t> strict_v4(std::string_view s)
{
    uint32_t value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        size_t start = i;
        uint32_t part = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 4) part = part * 10 + (s[i++] - '0');
        size_t len = i - start;
        if (len == 0 || len > 3 || part > 255 || (len > 1 && s[start] == '0')) return std::nullopt;
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= s.size() || s[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != s.size()) return std::nullopt;
    return value;
}

std::optional<uint64_t> legacy_part(std::string_view p)
{
    int base = 10;
    if (p.size() >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p.remove_prefix(2);
        if (p.empty()) return std::nullopt;
    } else if (p.size() > 1 && p[0] == '0') {
        base = 8;
        p.remove_prefix(1);
    }
    if (p.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : p) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        if (d >= base) return std::nullopt;
        v = v * base + d;
        if (v > 0xFFFFFFFFull) return std::nullopt; // too large for any position
    }
    return v;
}

// The legacy numeric forms (0x7f.1, 2130706433, 0177.0.0.1, 127.1) as URL parsers read them.
std::optional<uint32_t> legacy_v4(std::string_view s)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
        if (parts.size() > 4) return std::nullopt;
    }
    if (parts.empty() || parts.size() > 4) return std::nullopt;
    std::vector<uint64_t> values;
    for (auto p : parts) {
        auto v = legacy_part(p);
        if (!v) return std::nullopt;
        values.push_back(*v);
    }
    size_t n = values.size();
    for (size_t k = 0; k + 1 < n; ++k)
        if (values[k] > 255) return std::nullopt;
    uint64_t limit = 1ull << (32 - 8 * (n - 1));
    if (values[n - 1] >= limit) return std::nullopt;
    uint64_t address = values[n - 1];
    for (size_t k = 1; k < n; ++k) address += values[k - 1] << (32 - 8 * k);
    return static_cast<uint32_t>(address);
}

bool v4_value_private(uint32_t v) { return v4_private(v >> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff); }

} // namespace

bool ip_is_private(const std::string& address)
{
    if (auto v4 = strict_v4(address)) return v4_value_private(*v4);
    in6_addr a6 {};
    if (inet_pton(AF_INET6, address.c_str(), &a6) == 1) return v6_private(a6.s6_addr);
    return false;
}

bool host_is_internal(std::string_view host)
{
    size_t b = 0, e = host.size();
    while (b < e && (host[b] == '[' || host[b] == ']')) ++b;
    while (e > b && (host[e - 1] == '[' || host[e - 1] == ']')) --e;
    std::string h = text::ascii_lower(host.substr(b, e - b));
    if (h.empty() || h == "localhost" || h.ends_with(".localhost") || h.ends_with(".local")) return true;

    std::string bare = h.substr(0, h.find('%'));
    if (auto v4 = strict_v4(bare)) return v4_value_private(*v4);
    in6_addr a6 {};
    if (inet_pton(AF_INET6, bare.c_str(), &a6) == 1) return v6_private(a6.s6_addr);

    if (auto legacy = legacy_v4(h)) return v4_value_private(*legacy);
    return false;
}

void set_allowed_host(const std::optional<std::string>& host)
{
    std::optional<std::string> value;
    if (host) {
        const char* ws = " \t\n\r\f\v";
        size_t b = host->find_first_not_of(ws);
        if (b != std::string::npos) {
            size_t e = host->find_last_not_of(ws);
            value = text::ascii_lower(std::string_view(*host).substr(b, e - b + 1));
        }
    }
    std::lock_guard lock(g_allowed_mutex);
    g_allowed = std::move(value);
}

std::optional<std::string> allowed_host()
{
    std::lock_guard lock(g_allowed_mutex);
    return g_allowed;
}

} // namespace ovz::net
