#pragma once
// A digest of any bytes (BLAKE2b through libsodium, which this layer wraps), as lowercase hex.

#include <cstddef>
#include <string>
#include <string_view>

namespace ovz::update {

// `bytes` long (16 to 64), so twice as many hex digits.
std::string digest_hex(std::string_view data, size_t bytes = 16);

} // namespace ovz::update
