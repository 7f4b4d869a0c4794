/*
 * Runs one guarded fetch from the command line and prints how each hop was handled. probe_url_main
 * loads the DoH provider and may set the allowed host. It then passes print_hop to fetch_guarded
 * as the per-hop callback, so each hop's lines print as that hop is judged. The final status or
 * refusal line comes last.
 */
#include "net/probe.h"

#include "doh/doh.h"
#include "net/fetch.h"
#include "net/guard.h"

#include <cstdio>

namespace ovz::net {
namespace {

std::string join(const std::vector<std::string>& list)
{
    std::string out;
    // Puts ", " only between items, so {"a","b","c"} gives "a, b, c" and an empty list gives an
    // empty string.
    for (const auto& a : list) out += (out.empty() ? "" : ", ") + a;
    return out;
}

void print_hop(const HopReport& r)
{
    std::printf("hop %d: %s\n", r.hop, r.url.c_str());
    // A hop with no host prints only its URL line.
    if (r.host.empty()) return;
    std::printf("  host: %s%s\n", r.host.c_str(), r.allowed ? " (allowed host)" : "");
    switch (r.source) {
    case HopReport::Source::doh:
        std::printf("  resolved by DoH provider %d: %s\n", r.doh_provider, join(r.addresses).c_str());
        break;
    case HopReport::Source::system:
        std::printf("  resolved by the system resolver: %s\n", r.addresses.empty() ? "(no address)" : join(r.addresses).c_str());
        break;
    case HopReport::Source::none:
        // With source none, a line prints only when the hop reports resolved; a hop refused before
        // any lookup adds nothing here.
        if (r.resolved) std::printf("  the system resolver found no address\n");
        break;
    }
    if (!r.pinned.empty()) std::printf("  connection pinned to %s\n", r.pinned.c_str());
    if (r.status) std::printf("  status %d\n", r.status);
}

} // namespace

int probe_url_main(const std::string& url, const std::optional<std::string>& allow_host)
{
    doh::load_provider_at_start();
    // Set before the fetch, so every hop of this run, redirects included, is judged against the
    // same allowed host.
    if (allow_host) set_allowed_host(allow_host);
    std::printf("DoH provider: %d\n", doh::current_provider());
    if (auto a = allowed_host()) std::printf("allowed host: %s\n", a->c_str());
    auto result = fetch_guarded(url, FetchOptions {}, print_hop);
    if (!result) {
        const NetError& e = result.error();
        // kind_name answers a string_view with no terminating NUL, hence %.*s with an explicit
        // length.
        std::printf("refused or failed [%.*s]: %s\n", static_cast<int>(kind_name(e.kind).size()), kind_name(e.kind).data(), e.text.c_str());
        std::fflush(stdout);
        return 1;
    }
    std::printf("guard: accepted\nfinal: status %u, %zu bytes, %s\n", static_cast<unsigned>(result->status), result->body->size(), result->final_url.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace ovz::net
