/*
 * Turns a URL host into addresses and a verdict, then into a typed error. resolve_and_judge
 * refuses internal names before any lookup. It asks DoH first and the system resolver only when
 * DoH gives no answer, then checks every address. kind_name and refusal_for turn the outcome into
 * the stable kind and the text users read. Resolvers can replace either lookup.
 */
#include "net/resolve.h"

#include "doh/doh.h"
#include "http/url.h"
#include "net/guard.h"

#include <arpa/inet.h>
#include <algorithm>
#include <netdb.h>
#include <sys/socket.h>

namespace ovz::net {

std::optional<std::vector<std::string>> system_resolve(const std::string& host)
{
    // getaddrinfo takes a bare address, so "[::1]" must lose its brackets first.
    std::string bare = http::strip_brackets(host);
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // SOCK_STREAM keeps one entry per address instead of one per socket type; any repeats left are
    // dropped below.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(bare.c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
    std::vector<std::string> out;
    for (addrinfo* a = list; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ai_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
        else if (a->ai_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
        else
            continue;
        // Keeps the resolver's order while dropping repeats, so the first address stays the one
        // the resolver put first.
        if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
    }
    ::freeaddrinfo(list);
    return out;
}

Judgement resolve_and_judge(std::string_view host, bool allowed, const Resolvers& resolvers)
{
    Judgement out;
    // Refused before any lookup, so no query is made for an internal name; the allowed host skips
    // this check.
    if (!allowed && host_is_internal(host)) {
        out.verdict = Verdict::internal_host;
        return out;
    }
    std::string name(host);
    // Any DoH answer wins, even an empty list: the system resolver is asked only on nullopt, so an
    // empty DoH answer ends as unresolved.
    auto doh_answer = resolvers.doh ? resolvers.doh(name) : doh::resolve(name);
    if (doh_answer) {
        out.resolution.source = AddressSource::doh;
        out.resolution.doh_provider = doh::current_provider();
        out.resolution.addresses = std::move(*doh_answer);
    } else if (auto sys = resolvers.system ? resolvers.system(name) : system_resolve(name)) {
        out.resolution.source = AddressSource::system;
        out.resolution.addresses = std::move(*sys);
    }
    if (!allowed) {
        for (const std::string& address : out.resolution.addresses) {
            if (ip_is_private(address)) {
                out.verdict = Verdict::private_address;
                out.private_address = address;
                return out;
            }
        }
    }
    // The allowed host also reaches this line: it is accepted whatever its addresses, but still
    // unresolved when none came back.
    out.verdict = out.resolution.addresses.empty() ? Verdict::unresolved : Verdict::accepted;
    return out;
}

std::string_view kind_name(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::bad_url: return "bad_url";
    case ErrorKind::url_too_long: return "url_too_long";
    case ErrorKind::refused_scheme: return "refused_scheme";
    case ErrorKind::internal_host: return "internal_host";
    case ErrorKind::private_address: return "private_address";
    case ErrorKind::unresolved: return "unresolved";
    case ErrorKind::bad_method: return "bad_method";
    case ErrorKind::bad_header: return "bad_header";
    case ErrorKind::bad_location: return "bad_location";
    case ErrorKind::too_many_redirects: return "too_many_redirects";
    case ErrorKind::too_large: return "too_large";
    case ErrorKind::transfer: return "transfer";
    }
    // Reached only for a value outside the listed kinds, such as one made by a cast.
    return "transfer";
}

NetError refusal_for(const Judgement& judged, const std::string& host, bool name_address)
{
    switch (judged.verdict) {
    case Verdict::internal_host:
        return { ErrorKind::internal_host, "host intern respins de garda anti-SSRF: " + host };
    case Verdict::private_address:
        if (name_address && !judged.private_address.empty())
            return { ErrorKind::private_address, host + " rezolvă într-o adresă privată (" + judged.private_address + ")" };
        return { ErrorKind::private_address, host + " rezolvă într-o adresă privată" };
    case Verdict::accepted:
    case Verdict::unresolved:
        break;
    }
    // Both accepted and unresolved end with the unresolved text.
    return { ErrorKind::unresolved, "Could not resolve host: " + host };
}

} // namespace ovz::net
