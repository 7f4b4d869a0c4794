#pragma once
// Small helpers shared by the service: secrets, identity values, text checks, time and logging.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ovz::vendor {

// Compares two secrets in time that depends only on their lengths, never on where they differ.
bool same_secret(std::string_view a, std::string_view b);

// Unpredictable bytes from the kernel.
void random_bytes(void* out, std::size_t n);
// A uniformly drawn integer in [0, bound).
std::uint32_t random_below(std::uint32_t bound);
// A random text of `n` characters from `alphabet` (at most 256 characters long).
std::string random_text(std::size_t n, std::string_view alphabet);

// "AA-BB-cc:dd.ee ff" → "aa:bb:cc:dd:ee:ff"; empty when it does not hold twelve hex digits.
std::string normalise_mac(std::string_view text);
bool valid_device_id(std::string_view id);
bool valid_device_key(std::string_view key);

bool valid_utf8(std::string_view text);
// True when the text holds a control character (C0, DEL); such text is never stored.
bool has_control(std::string_view text);
// The first `n` code points of valid UTF-8 text.
std::string take_code_points(std::string_view text, std::size_t n);
std::string trim(std::string_view text);
std::string lower(std::string_view text);
// Percent-encodes everything but the characters encodeURIComponent leaves alone.
std::string encode_uri_component(std::string_view text);

// The host of an absolute http or https URL; nothing when the URL is anything else (another
// scheme, no host, spaces or control characters, a malformed port).
std::optional<std::string> http_url_host(std::string_view url);

std::int64_t wall_ms();
// Milliseconds since the epoch as "2024-05-01T12:00:00.000Z".
std::string iso_time(std::int64_t ms);

// One JSON object per line on standard error: the access log, audit lines and service events.
void log_line(nlohmann::json fields);
void log_event(std::string_view level, std::string_view message, nlohmann::json fields = nlohmann::json::object());

}  // namespace ovz::vendor
