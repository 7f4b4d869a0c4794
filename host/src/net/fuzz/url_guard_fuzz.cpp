// libFuzzer harness: the host's URL reader and the address guard on any text. A host the URL
// reader answers is judged the same whether it comes bracketed or bare.

#include "http/url.h"
#include "net/guard.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)ovz::net::host_is_internal(text);
    (void)ovz::net::ip_is_private(text);
    (void)ovz::http::leading_scheme(text);
    if (auto url = ovz::http::parse_url(text)) {
        bool bracketed = ovz::net::host_is_internal(url->host);
        bool bare = ovz::net::host_is_internal(url->bare_host());
        if (bracketed != bare) std::abort();
        if (ovz::http::is_ip_literal(url->bare_host()) && ovz::net::ip_is_private(url->bare_host()) && !bare) std::abort();
        (void)ovz::http::resolve_url(*url, text);
    }
    return 0;
}
