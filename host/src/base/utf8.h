#pragma once
// UTF-8 checks and repairs for text from outside (mpv's IPC lines, response bodies, page logs).
// Well-formed means what Unicode says: no overlong forms, no surrogates, nothing past U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace ovz::utf8 {

// True when all of `bytes` is well-formed UTF-8.
bool valid(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one per maximal invalid subpart
// (the same substitution browsers and Rust's from_utf8_lossy make).
std::string lossy(std::string_view bytes);

// At most `limit` bytes of `text`, cut before a character that would not fit whole.
std::string_view cut(std::string_view text, size_t limit);

} // namespace ovz::utf8
