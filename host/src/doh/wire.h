#pragma once
// DNS wire format (RFC 1035) for A queries and their answers. Pure functions over bytes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovz::doh {

// The query for the A records of `name`: ID 0, recursion desired, one question, class IN.
// nullopt when a label is empty (a trailing dot included) or longer than 63 bytes.
std::optional<std::string> build_query(std::string_view name);

struct Answer {
    std::vector<std::string> addresses; // IPv4, in answer order
    uint32_t min_ttl = 0;
};

// The A records of a response; nullopt for a short or failed response, a truncated record or no A
// record at all. CNAME records are skipped, not followed.
std::optional<Answer> parse_answer(std::string_view message);

// How long an answer stays cached: its smallest TTL, kept between one minute and one hour.
std::chrono::seconds cache_lifetime(uint32_t min_ttl);

} // namespace ovz::doh
