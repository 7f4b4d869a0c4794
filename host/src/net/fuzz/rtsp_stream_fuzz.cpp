// libFuzzer harness: what the RTSP relay reads from either side (message framing, answers and their
// redirects, the request-line rewrite) and the stream URL splitter, on any bytes. A frame never
// claims more than it was given, a rewrite changes nothing but the request line's URL, and a URL
// the splitter accepts has a host and comes back whole when the host is put back.

#include "net/rtsp_relay.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view rest = input;
    while (!rest.empty()) {
        auto frame = ovz::net::next_rtsp_frame(rest);
        if (!frame || !*frame) break;
        size_t n = (*frame)->size;
        if (n == 0 || n > rest.size()) std::abort();
        std::string_view message = rest.substr(0, n);
        if (!(*frame)->media) {
            const std::string from = "rtsp://127.0.0.1:40000", to = "rtsp://cam.example:8554";
            std::string out = ovz::net::retarget_request(message, from, to);
            if (out != message && out.size() != message.size() - from.size() + to.size()) std::abort();
            if (out.substr(out.find('\n') == std::string::npos ? out.size() : out.find('\n')) != message.substr(message.find('\n') == std::string_view::npos ? message.size() : message.find('\n')))
                std::abort();
            ovz::net::RtspAnswer answer = ovz::net::read_rtsp_answer(message);
            if (answer.status < 0 || answer.status > 999) std::abort();
            if (!answer.location.empty() && ovz::net::read_rtsp_answer(ovz::net::with_location(message, "rtsp://127.0.0.1:1/x")).location != "rtsp://127.0.0.1:1/x")
                std::abort();
        }
        rest.remove_prefix(n);
    }
    if (auto url = ovz::net::split_stream_url(input)) {
        if (url->host.empty()) std::abort();
        auto again = ovz::net::split_stream_url(ovz::net::with_address(*url, url->host));
        if (!again || again->host != url->host || again->port != url->port || again->rest != url->rest) std::abort();
    }
    return 0;
}
