// libFuzzer harness: the doh.json reader on any text; a value it accepts survives a rewrite.

#include "doh/doh_state.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto provider = ovz::doh::parse_doh_state(text)) {
        auto again = ovz::doh::parse_doh_state("{\"provider\":" + std::to_string(*provider) + "}");
        if (again != provider) std::abort();
    }
    return 0;
}
