/*
 * Hashes any bytes with libsodium's unkeyed generic hash and returns the digest as lowercase hex,
 * high nibble first, so byte 0xa5 gives "a5".
 */
#include "update/digest.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace ovz::update {

std::string digest_hex(std::string_view data, size_t bytes)
{
    // A length outside libsodium's bounds is clamped: 8 becomes 16 and 100 becomes 64.
    bytes = std::clamp<size_t>(bytes, crypto_generichash_BYTES_MIN, crypto_generichash_BYTES_MAX);
    std::vector<unsigned char> digest(bytes);
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char c : digest) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

} // namespace ovz::update
