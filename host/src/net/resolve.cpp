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
    std::string bare = http::strip_brackets(host);
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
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
        if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
    }
    ::freeaddrinfo(list);
    return out;
}

Judgement resolve_and_judge(std::string_view host, bool allowed, const Resolvers& resolvers)
{
    Judgement out;
    if (!allowed && host_is_internal(host)) {
        out.verdict = Verdict::internal_host;
        return out;
    }
    std::string name(host);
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
    out.verdict = out.resolution.addresses.empty() ? Verdict::unresolved : Verdict::accepted;
    return out;
}

} // namespace ovz::net
