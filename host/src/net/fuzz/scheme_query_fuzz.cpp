// libFuzzer harness: the fetch scheme's query reader and time-out parameter on any text.

#include "net/scheme_server.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t pairs = 0;
    for (const auto& [key, value] : ovz::net::form_pairs(text)) {
        ++pairs;
        if (key.size() + value.size() > 3 * text.size() + 6) std::abort(); // decoding never grows much
    }
    if (pairs > text.size() + 1) std::abort();
    (void)ovz::net::read_timeout(text);
    return 0;
}
