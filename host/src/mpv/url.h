#pragma once
// The few URL facts playback needs, read with libcurl's URL parser (the host's one URL parser).

#include <optional>
#include <string>

namespace ovz::mpv {

struct UrlParts {
    std::string scheme; // lower case
    std::string host; // lower case, IPv6 literals without brackets
    std::optional<std::string> port; // as written, or the scheme's default when libcurl knows it
};

// Nothing when the text is not an absolute URL with a host.
std::optional<UrlParts> parse_url(const std::string& url);

// True for an IPv4 or IPv6 address literal.
bool is_ip_literal(const std::string& host);

} // namespace ovz::mpv
