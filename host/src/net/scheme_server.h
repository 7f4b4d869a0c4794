#pragma once
// The ovzfetch scheme: the page's HTTP requests leave the process here. One scheme request
// becomes one guarded fetch; the answer carries CORS headers so that only the application's own
// pages can read it.

#include "framework/scheme.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovz::net {

// Handles one request: returns at once and answers from a runtime worker, exactly once.
void serve(fw::SchemeRequest request, fw::SchemeResponder respond);

// The origin pages of the application are served from; the answer's default allowed origin.
inline constexpr const char* app_origin = "ovz://localhost";

// Form-encoded query pairs ("+" is a space, percent escapes decoded, invalid UTF-8 replaced).
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

// The `t` parameter: a decimal unsigned 64-bit number with an optional leading "+".
std::optional<uint64_t> read_timeout(std::string_view text);

} // namespace ovz::net
