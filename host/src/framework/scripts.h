#pragma once
// Scripts and policies the framework puts into every web view.

#include <string>
#include <vector>

namespace ovz::fw {

// Remote images come only through the fetch scheme (guarded like every other request of the
// page), never straight from an http: or https: address.
inline constexpr const char* content_security_policy = "default-src 'self'; img-src 'self' ovzfetch: data: blob:; "
                                                       "media-src 'self' http: https: blob:; connect-src 'self' http: "
                                                       "https: ovzfetch:; style-src 'self' 'unsafe-inline'; script-src "
                                                       "'self'; object-src 'none'; frame-ancestors 'none'";

// The global page API (window.__OVZ__) with the run-time settings the page needs.
std::string page_api_script();

// Scripts added after the others in every web view. Only the test build of the executable adds
// any (to look inside the real page); the shipped program has no way to add one.
void add_init_script(std::string script);
const std::vector<std::string>& extra_init_scripts();

} // namespace ovz::fw
