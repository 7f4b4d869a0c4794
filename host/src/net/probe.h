#pragma once
// --probe-url URL [--allow-host NAME]: fetches one URL the way the page would and prints, hop by
// hop, how the name was resolved, where the connection was pinned and what the guard decided.

#include <optional>
#include <string>

namespace ovz::net {

// Prints to standard output. 0 when a response was fetched, 1 otherwise.
int probe_url_main(const std::string& url, const std::optional<std::string>& allow_host);

} // namespace ovz::net
