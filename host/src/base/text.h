#pragma once
// Small text helpers shared by every layer: ASCII case folding and comparison, and the one
// decimal formatter. Locale-free on purpose: host names, header names and schemes are ASCII.

#include <string>
#include <string_view>

namespace ovz::text {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s);

// Equal when compared ASCII case-insensitively.
bool iequals(std::string_view a, std::string_view b);

// True when `s` starts with `prefix`, compared ASCII case-insensitively.
bool starts_with_no_case(std::string_view s, std::string_view prefix);

// `v` with one digit after the decimal point ("2.5"), the way the player shows rates.
std::string one_decimal(double v);

// `s` on one line: CR and LF written as the two characters \r and \n, so text from outside (a
// page's log line) can never start a line of its own in a line-based log.
std::string one_line(std::string_view s);

} // namespace ovz::text
