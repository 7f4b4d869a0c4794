#pragma once
// Scripts and policies the framework puts into every web view.

#include <string>
#include <vector>

namespace ovz::fw {

inline constexpr const char* content_security_policy = "default-src 'self'; img-src 'self' http: https: data: blob:; "
                                                       "media-src 'self' http: https: blob:; connect-src 'self' http: "
                                                       "https: ovzfetch:; style-src 'self' 'unsafe-inline'; script-src "
                                                       "'self'; object-src 'none'; frame-ancestors 'none'";

// The global page API (window.__OVZ__) with the run-time settings the page needs.
std::string page_api_script();

// Scripts named by OVZ_TEST_INIT_SCRIPT (a file path), added after the others. Test runs use it to
// look inside the real page; it is empty in normal use.
const std::vector<std::string>& extra_init_scripts();

} // namespace ovz::fw
