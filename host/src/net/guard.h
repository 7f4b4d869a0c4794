#pragma once
// The address guard: the name test and the address test applied to every hop of a guarded fetch
// and to stream URLs, and the one exception the user can grant (the allowed host).

#include <optional>
#include <string>
#include <string_view>

namespace ovz::net {

// True when a URL host (brackets, zone suffix and legacy numeric IPv4 forms allowed) names this
// machine or the local network: empty, localhost, *.localhost, *.local, or an address that
// ip_is_private judges private.
bool host_is_internal(std::string_view host);

// True for IPv4 loopback, private, link-local, shared (100.64/10), "this network", IETF protocol
// assignments (192.0.0/24), benchmarking (198.18/15), multicast (224/4) and reserved (240/4, with
// broadcast); for IPv6 the whole ::/96 (unspecified, loopback, IPv4-compatible), IPv4-mapped and
// IPv4-translated forms, unique local, link-local/site-local, multicast, local-use NAT64
// (64:ff9b:1::/48), and NAT64 (64:ff9b::/96) and 6to4 (2002::/16) addresses whose embedded IPv4
// address is private by these rules. False for text that is not an address.
bool ip_is_private(const std::string& address);

// The allowed host: trimmed and lower-cased; empty text or nullopt clears it.
void set_allowed_host(const std::optional<std::string>& host);
std::optional<std::string> allowed_host();

} // namespace ovz::net
