#pragma once
// Name resolution over HTTPS (DNS wire format, RFC 8484) through one of four public resolvers, with
// a bounded answer cache. Every failure ends in "no answer", which tells the caller to use the
// system resolver instead.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ovz::doh {

struct Provider {
    uint8_t id = 0;
    std::string label;
    std::string url; // https URL of the query endpoint
    std::vector<std::string> bootstrap; // IPv4 addresses the endpoint's host name is pinned to
};

// The fixed provider table, in the order doh_info lists it.
const std::vector<Provider>& default_providers();

// The table in force. Tests point an entry at a local resolver; nullopt restores the default.
void set_provider_table(std::optional<std::vector<Provider>> table);
std::vector<Provider> provider_table();

// Host name to a non-empty list of IPv4 addresses, or nullopt (use the system resolver). Blocking:
// callers run it on a runtime worker. Never fails otherwise.
std::optional<std::vector<std::string>> resolve(const std::string& host);

// Makes `id` the current provider and empties the answer cache. 0 is "off"; an id that names no
// table entry behaves like 0 for resolution.
void set_provider(int id);
int current_provider();

// Makes `id` the provider in force and saves it to doh.json at `file`, both under one lock, so
// that after any number of concurrent calls the file names the provider in force. The error says
// why the file could not be written (the provider is in force all the same).
Result<void> set_and_save_provider(int id, const std::filesystem::path& file);

// Applies the provider saved in doh.json, or provider 1 when there is no valid file. The host does
// this first at start, before any page can fetch.
void load_provider_at_start();

// Number of live and expired entries in the answer cache (for tests and diagnostics).
size_t cache_size();

} // namespace ovz::doh
