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

// The content type of an answer: the target's own for raster images (so that an <img> loaded
// through the scheme shows), text/plain for everything else, SVG included (a document that can
// carry script is never served under a type that runs it).
std::string answer_content_type(const std::vector<std::pair<std::string, std::string>>& headers);

// The `t` parameter: a decimal unsigned 64-bit number with an optional leading "+".
std::optional<uint64_t> read_timeout(std::string_view text);

} // namespace ovz::net
