// libFuzzer harness: host log masking never crashes, and masking its own output changes nothing.

#include "base/host_log.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string once = ovz::hostlog::mask(text);
    if (ovz::hostlog::mask(once) != once) std::abort();
    return 0;
}
