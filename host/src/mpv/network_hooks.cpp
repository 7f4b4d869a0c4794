#include "mpv/network_hooks.h"

#include <arpa/inet.h>
#include <netdb.h>

#include "doh/doh.h"
#include "net/guard.h"

namespace ovz::mpv {
namespace {

std::optional<std::vector<std::string>> system_resolve(const std::string& host, const std::string& port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return std::nullopt;
    std::vector<std::string> out;
    for (addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                                  : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
        if (inet_ntop(a->ai_family, raw, text, sizeof text)) out.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return out;
}


} // namespace

DohHooks with_network_defaults(DohHooks hooks)
{
    if (!hooks.active) hooks.active = [] { return ovz::doh::current_provider() != 0; };
    if (!hooks.resolve) hooks.resolve = [](const std::string& host) { return ovz::doh::resolve(host); };
    if (!hooks.ip_is_private) hooks.ip_is_private = [](const std::string& ip) { return ovz::net::ip_is_private(ip); };
    return hooks;
}

PlayGuardHooks with_network_defaults(PlayGuardHooks hooks)
{
    if (!hooks.allowed_host) hooks.allowed_host = [] { return ovz::net::allowed_host(); };
    if (!hooks.host_is_internal) hooks.host_is_internal = [](std::string_view h) { return ovz::net::host_is_internal(h); };
    if (!hooks.ip_is_private) hooks.ip_is_private = [](const std::string& ip) { return ovz::net::ip_is_private(ip); };
    if (!hooks.doh_resolve) hooks.doh_resolve = [](const std::string& host) { return ovz::doh::resolve(host); };
    if (!hooks.system_resolve) hooks.system_resolve = system_resolve;
    return hooks;
}

} // namespace ovz::mpv
