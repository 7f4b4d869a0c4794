// libFuzzer harness: the DNS answer parser on any bytes, and the query builder on any name.

#include "doh/wire.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto answer = ovz::doh::parse_answer(bytes)) {
        if (answer->addresses.empty()) std::abort(); // an answer always carries an address
        for (const std::string& a : answer->addresses)
            if (a.size() < 7 || a.size() > 15) std::abort(); // dotted quads only
        (void)ovz::doh::cache_lifetime(answer->min_ttl);
    }
    if (auto query = ovz::doh::build_query(bytes)) {
        if (query->size() < 12 + bytes.size()) std::abort();
    }
    return 0;
}
