#pragma once
// The embedded page: each file brotli-compressed, found by its path ("/index.html").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ovz::assets {

struct Asset {
    const char* path;
    const char* content_type;
    const unsigned char* data; // brotli-compressed
    size_t size;
};

// First entry of the generated table; the table ends with a null path.
const Asset* table_begin();

struct Decoded {
    std::string content_type;
    std::string body;
};

// Finds and decompresses an asset; nullopt when unknown or damaged.
std::optional<Decoded> load(std::string_view path);

} // namespace ovz::assets
