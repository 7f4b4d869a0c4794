#pragma once
// Resolve-and-judge: the one place a host name becomes addresses the host may connect to. The
// guarded fetch judges every hop with it, and playback judges a stream's host with it, so both
// follow the same rule for answers with several addresses.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovz::net {

enum class AddressSource { doh, system, none };

struct Resolution {
    AddressSource source = AddressSource::none;
    int doh_provider = 0; // the provider that answered, when source is doh
    std::vector<std::string> addresses; // as the resolver answered, in its order
};

// The resolvers resolve_and_judge consults; empty members use the real ones (tests replace them).
struct Resolvers {
    // nullopt: no DoH answer (DoH off, or it failed), so the system resolver is asked instead.
    std::function<std::optional<std::vector<std::string>>(const std::string& host)> doh;
    // nullopt: the system resolver failed.
    std::function<std::optional<std::vector<std::string>>(const std::string& host)> system;
};

enum class Verdict {
    accepted, // every address may be connected to (or the host is the allowed host)
    internal_host, // the name itself names this machine or the local network
    private_address, // some address of the answer is private
    unresolved, // no address at all
};

struct Judgement {
    Verdict verdict = Verdict::unresolved;
    Resolution resolution;
    std::string private_address; // the first private address, when verdict is private_address
};

// Judges `host` (a URL host: brackets, zone suffix and legacy numeric IPv4 forms allowed). Unless
// `allowed`, a name that is internal by itself is refused before any lookup. The name is then
// resolved by DoH, else by the system resolver, and unless `allowed` every address of the answer
// is judged: a single private address refuses the whole answer, because the connection could end
// up on any of them (a rebinding answer puts a public address first and a private one after it).
Judgement resolve_and_judge(std::string_view host, bool allowed, const Resolvers& resolvers = {});

// The system resolver: the distinct addresses of `host` (brackets allowed), or nullopt on failure.
std::optional<std::vector<std::string>> system_resolve(const std::string& host);

} // namespace ovz::net
