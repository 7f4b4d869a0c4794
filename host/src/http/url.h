#pragma once
// The host's one URL reader: libcurl's URL API, with the few repairs a browser's parser makes
// first. Page fetches, redirects, the scheme URI and stream URLs for playback are all read here.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovz::http {

struct Url {
    std::string text; // the normalised URL (host in lower case)
    std::string scheme; // lower case
    std::string host; // lower case; IPv6 literals keep their brackets
    std::optional<uint16_t> port; // explicit port, if the URL names one
    std::optional<uint16_t> default_port; // the scheme's usual port, when libcurl knows the scheme
    std::string query; // raw query without "?", empty when none

    // The host without the brackets of an IPv6 literal: the form resolvers and sockets take.
    std::string bare_host() const;
};

// Parses an absolute URL. The error is the parser's text.
Result<Url> parse_url(std::string_view text);

// A port as an authority writes it: 1 to 5 decimal digits, 1 to 65535.
std::optional<uint16_t> parse_port(std::string_view text);

// Resolves a reference (absolute or relative) against a base URL.
Result<Url> resolve_url(const Url& base, std::string_view reference);

// The scheme a text starts with ("javascript" for "javascript:alert(1)"), lower case; empty when
// the text does not start with a syntactically valid scheme.
std::string leading_scheme(std::string_view text);

// True when `host` (brackets allowed) is an IPv4 or IPv6 address literal in standard notation.
bool is_ip_literal(std::string_view host);

// `host` without the brackets of an IPv6 literal.
std::string strip_brackets(std::string_view host);

} // namespace ovz::http
