#pragma once
// Resolve-and-judge: the one place a host name becomes addresses the host may connect to. The
// guarded fetch judges every hop with it, and playback judges a stream's host with it, so both
// follow the same rule for answers with several addresses.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovz::net {

enum class AddressSource { doh,
    system,
    none };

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

// Why the host refused or failed a network request. The text is what users and the page read (and
// stays as it always was); the kind is what code and tests decide on.
enum class ErrorKind {
    bad_url, // not a URL the host can fetch
    url_too_long,
    refused_scheme, // a scheme other than http and https
    internal_host, // the name itself names this machine or the local network
    private_address, // the name resolves to a private or special-purpose address
    unresolved, // no address for the name
    bad_method,
    bad_header, // a header name or value that would split the request
    bad_location, // a redirect whose target is not a URL
    too_many_redirects,
    too_large, // the answer is over the size cap
    transfer, // the connection or the transfer failed
};

struct NetError {
    ErrorKind kind = ErrorKind::transfer;
    std::string text;
};

// Stable lowercase name of a kind ("private_address"), as --probe-url prints it.
std::string_view kind_name(ErrorKind kind);

inline std::unexpected<NetError> refuse(ErrorKind kind, std::string text)
{
    return std::unexpected<NetError>(NetError { kind, std::move(text) });
}

// The refusal for a judgement that is not `accepted`, with the texts both the fetch and playback
// use; `host` is the name as the URL gave it. `name_address` adds the refused address to the text.
NetError refusal_for(const Judgement& judged, const std::string& host, bool name_address);

// The system resolver: the distinct addresses of `host` (brackets allowed), or nullopt on failure.
std::optional<std::vector<std::string>> system_resolve(const std::string& host);

} // namespace ovz::net
