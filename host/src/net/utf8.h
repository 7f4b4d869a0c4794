#pragma once
// UTF-8 repair: every ill-formed sequence becomes U+FFFD, one per maximal invalid subpart (the
// same substitution browsers and Rust's from_utf8_lossy make).

#include <string>
#include <string_view>

namespace ovz::net {

std::string utf8_lossy(std::string_view bytes);

} // namespace ovz::net
