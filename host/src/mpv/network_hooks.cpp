#include "mpv/network_hooks.h"

#include "doh/doh.h"
#include "net/guard.h"

namespace ovz::mpv {

DohHooks with_network_defaults(DohHooks hooks)
{
    if (!hooks.active) hooks.active = [] { return ovz::doh::current_provider() != 0; };
    if (!hooks.resolve) hooks.resolve = [](const std::string& host) { return ovz::doh::resolve(host); };
    if (!hooks.ip_is_private) hooks.ip_is_private = [](const std::string& ip) { return ovz::net::ip_is_private(ip); };
    return hooks;
}

} // namespace ovz::mpv
