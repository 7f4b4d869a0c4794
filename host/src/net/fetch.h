#pragma once
// The guarded fetch: the one way the host fetches for the page. Redirects are followed by hand,
// up to five, and every hop is checked by the address guard before a connection is opened; the
// connection is pinned to the address that was judged.

#include "base/result.h"
#include "net/resolve.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovz::net {

struct FetchOptions {
    std::optional<std::string> method; // absent: "GET"
    std::optional<std::string> body;
    std::optional<std::map<std::string, std::string>> headers;
    std::optional<std::string> allow_host; // carried, never consulted by the guard
    std::optional<uint64_t> timeout_ms; // per hop; absent: 12000; clamped to 1000..120000
    bool https_only = false; // every hop, the first and each redirect, must be https://
};

struct FetchOutcome {
    uint16_t status = 0;
    std::string final_url;
    std::vector<std::pair<std::string, std::string>> headers; // of the last hop
    std::shared_ptr<std::string> body = std::make_shared<std::string>();
};

inline constexpr uint64_t max_body_bytes = 100ull * 1024 * 1024;
// The longest URL fetched (first URL or redirect target); longer ones are refused with a clear text.
inline constexpr size_t max_url_bytes = 64 * 1024;

// The effective per-hop time limit in milliseconds.
uint64_t effective_timeout_ms(const std::optional<uint64_t>& timeout_ms);

// What happened on one hop, for diagnostics (--probe-url).
struct HopReport {
    int hop = 0;
    std::string url;
    std::string host;
    bool allowed = false;
    bool resolved = false; // the hop got as far as name resolution
    using Source = AddressSource;
    Source source = Source::none;
    int doh_provider = 0;
    std::vector<std::string> addresses; // as the resolver answered
    std::string pinned; // the address the connection was pinned to
    int status = 0; // 0 when the hop failed before an answer
};
using HopObserver = std::function<void(const HopReport&)>;

using FetchResult = Result<FetchOutcome, NetError>;

// Blocking; run it on a runtime worker. Returns the last hop's answer or why there is none.
FetchResult fetch_guarded(const std::string& url, const FetchOptions& options, const HopObserver& observer = {});

// Takes the final answer's body as it arrives instead of buffering it (large downloads). The
// outcome then carries the status, headers and final URL, and an empty body.
struct BodyStream {
    // The final answer's status and headers, before its body; false stops the transfer.
    std::function<bool(uint16_t status, const std::vector<std::pair<std::string, std::string>>& headers)> on_head;
    // One chunk of the body; false stops the transfer.
    std::function<bool(std::string_view chunk)> on_body;
    uint64_t max_bytes = max_body_bytes;
    // Per-hop time limit in milliseconds, for transfers that may take longer than a page's fetch.
    std::optional<uint64_t> timeout_ms;
};
// As fetch_guarded, with the body handed to `stream`. A transfer the stream stopped is not an error.
FetchResult fetch_guarded_stream(const std::string& url, const FetchOptions& options, BodyStream& stream);

// Runs fetch_guarded on the runtime and hands the result to `done` on the worker thread.
void fetch_guarded_async(std::string url, FetchOptions options, std::function<void(FetchResult)> done);

// Number of cached HTTP clients (for tests and diagnostics).
size_t client_cache_size();

} // namespace ovz::net
