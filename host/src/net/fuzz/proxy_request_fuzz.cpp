// libFuzzer harness: the playback proxy's request reader on any bytes. What it accepts names a
// host and port to judge, and a plain request's upstream head is one whole head asking to close.

#include "net/play_proxy.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view head(reinterpret_cast<const char*>(data), size);
    auto request = ovz::net::read_proxy_request(head);
    if (!request) return 0;
    if (request->host.empty() || request->port == 0) std::abort();
    if (!request->tunnel) {
        const std::string& up = request->upstream_head;
        if (!up.ends_with("Connection: close\r\n\r\n")) std::abort();
        if (up.find("\r\n\r\n") != up.size() - 4) std::abort();
        for (size_t i = 0; i < up.size(); ++i)
            if ((up[i] == '\n' && (i == 0 || up[i - 1] != '\r')) || up[i] == '\0') std::abort(); // no line split upstream
    }
    return 0;
}
