#include "http/url.h"

#include "base/text.h"
#include "http/curl_global.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>

namespace ovz::http {
namespace {

struct CurlUrl {
    CURLU* h = curl_url();
    CurlUrl() = default;
    CurlUrl(const CurlUrl&) = delete;
    CurlUrl& operator=(const CurlUrl&) = delete;
    ~CurlUrl() { curl_url_cleanup(h); }

    std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const
    {
        char* out = nullptr;
        if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
        std::string s(out);
        curl_free(out);
        return s;
    }
};

// A browser's URL parser forgives a few things curl refuses: surrounding spaces and control
// characters, tabs and line breaks anywhere, and raw spaces or non-ASCII bytes in the path and
// query. Clean those up the same way before curl sees the text. The authority is left alone so that
// international host names keep their bytes.
std::string prepare(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
    std::string in;
    for (char c : text.substr(b, e - b))
        if (c != '\t' && c != '\n' && c != '\r') in += c;

    size_t tail = 0; // where path, query and fragment start
    std::string scheme = leading_scheme(in);
    size_t after_scheme = scheme.empty() ? 0 : scheme.size() + 1;
    if (in.compare(after_scheme, 2, "//") == 0) {
        tail = in.find_first_of("/?#", after_scheme + 2);
        if (tail == std::string::npos) tail = in.size();
    } else {
        tail = after_scheme;
    }
    static const char* hex = "0123456789ABCDEF";
    std::string out = in.substr(0, tail);
    for (size_t i = tail; i < in.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

Result<Url> read_parts(CurlUrl& u)
{
    Url url;
    url.scheme = text::ascii_lower(u.get(CURLUPART_SCHEME).value_or(""));
    if (auto host = u.get(CURLUPART_HOST)) {
        url.host = text::ascii_lower(*host);
        if (url.host != *host) curl_url_set(u.h, CURLUPART_HOST, url.host.c_str(), 0);
    }
    if (auto port = u.get(CURLUPART_PORT)) {
        url.port = static_cast<uint16_t>(std::stoul(*port));
        // libcurl takes ":0"; no server listens there, and a guard or proxy must never see it.
        if (url.port == 0) return fail("Port number was not a decimal number between 1 and 65535");
    }
    if (auto port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT)) url.default_port = static_cast<uint16_t>(std::stoul(*port));
    url.query = u.get(CURLUPART_QUERY).value_or("");
    auto text = u.get(CURLUPART_URL);
    if (!text) return fail("Malformed input to a URL function");
    url.text = *text;
    return url;
}

constexpr unsigned url_flags = CURLU_NON_SUPPORT_SCHEME;

} // namespace

std::string leading_scheme(std::string_view input)
{
    size_t i = 0;
    while (i < input.size() && static_cast<unsigned char>(input[i]) <= 0x20) ++i;
    size_t start = i;
    if (i >= input.size() || !std::isalpha(static_cast<unsigned char>(input[i]))) return {};
    while (i < input.size()) {
        unsigned char c = static_cast<unsigned char>(input[i]);
        if (c == ':') return text::ascii_lower(input.substr(start, i - start));
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
        ++i;
    }
    return {};
}

std::optional<uint16_t> parse_port(std::string_view text)
{
    if (text.empty() || text.size() > 5) return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v == 0 || v > 65535) return std::nullopt;
    return static_cast<uint16_t>(v);
}

Result<Url> parse_url(std::string_view text)
{
    global_init();
    CurlUrl u;
    std::string prepared = prepare(text);
    CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, prepared.c_str(), url_flags);
    if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
    return read_parts(u);
}

Result<Url> resolve_url(const Url& base, std::string_view reference)
{
    global_init();
    CurlUrl u;
    CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, base.text.c_str(), url_flags);
    if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
    std::string prepared = prepare(reference);
    if (prepared.empty()) {
        // An empty reference is the base itself, without its fragment.
        curl_url_set(u.h, CURLUPART_FRAGMENT, nullptr, 0);
        return read_parts(u);
    }
    rc = curl_url_set(u.h, CURLUPART_URL, prepared.c_str(), url_flags);
    if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
    return read_parts(u);
}

std::string strip_brackets(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return std::string(host);
}

std::string Url::bare_host() const { return strip_brackets(host); }

bool is_ip_literal(std::string_view host)
{
    std::string h = strip_brackets(host);
    in_addr a4 {};
    in6_addr a6 {};
    return inet_pton(AF_INET, h.c_str(), &a4) == 1 || inet_pton(AF_INET6, h.c_str(), &a6) == 1;
}

} // namespace ovz::http
