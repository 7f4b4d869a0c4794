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

// True for loopback, private, link-local, shared (100.64/10), "this network" and broadcast IPv4;
// for IPv6 loopback, unspecified, unique local, link-local/site-local and multicast, and the
// IPv4-compatible and IPv4-mapped forms judged by their IPv4 part. False for text that is not an
// address.
bool ip_is_private(const std::string& address);

// The allowed host: trimmed and lower-cased; empty text or nullopt clears it.
void set_allowed_host(const std::optional<std::string>& host);
std::optional<std::string> allowed_host();

} // namespace ovz::net
