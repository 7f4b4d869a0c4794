#include "net/scheme_server.h"

#include "base/host_log.h"
#include "base/runtime.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/utf8.h"
#include "http/url.h"
#include "net/fetch.h"

#include <algorithm>
#include <array>

namespace ovz::net {
namespace {

constexpr const char* text_plain = "text/plain; charset=utf-8";

// On this platform the pages have a single origin; the list stays a list so a second serving
// form can be added without touching the rule.
constexpr std::array<const char*, 1> app_origins { app_origin };

bool visible_ascii(std::string_view v)
{
    return std::all_of(v.begin(), v.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 32 && u <= 126);
    });
}

const std::string* find_header(const fw::HeaderList& headers, std::string_view name)
{
    for (const auto& [k, v] : headers)
        if (text::iequals(k, name)) return &v;
    return nullptr;
}

fw::HeaderList cors_headers(const std::string& origin)
{
    return {
        { "Access-Control-Allow-Origin", origin },
        { "Access-Control-Allow-Methods", "GET, POST, OPTIONS" },
        { "Access-Control-Allow-Headers", "content-type, x-app-key, x-app-proto, x-device-id, x-device-key" },
    };
}

} // namespace

std::string answer_content_type(const std::vector<std::pair<std::string, std::string>>& headers)
{
    const std::string* given = find_header(headers, "content-type");
    if (!given) return text_plain;
    std::string type = text::ascii_lower(*given);
    size_t end = type.find(';');
    type = type.substr(0, end);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(0, 1);
    static const char* const images[] = { "image/png", "image/jpeg", "image/jpg", "image/gif", "image/webp", "image/avif", "image/bmp",
        "image/x-icon", "image/vnd.microsoft.icon" };
    for (const char* image : images)
        if (type == image) return type;
    return text_plain;
}

namespace {

fw::SchemeResponse error_response(const std::string& origin, const std::string& text)
{
    fw::SchemeResponse r;
    r.status = 599;
    r.content_type = text_plain;
    r.headers = cors_headers(origin);
    r.body = std::make_shared<std::string>(text);
    return r;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string form_decode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return utf8::lossy(out);
}

void handle(const fw::SchemeRequest& request, const fw::SchemeResponder& respond)
{
    // The answer names the application origin; a page that sent another origin cannot read it.
    const std::string* origin_header = find_header(request.headers, "origin");
    bool readable = origin_header && visible_ascii(*origin_header);
    std::string origin = app_origin;
    if (readable)
        for (const char* o : app_origins)
            if (*origin_header == o) origin = o;
    std::string requested = readable ? *origin_header : "(niciuna)";

    // Every request is logged, without its body.
    hostlog::write("[punte] " + request.method + " corp=" + std::to_string(request.body.size()) + "B origine cerută=" + requested + " răspuns=" + origin);

    // A CORS preflight is answered at once, without touching the network.
    if (request.method == "OPTIONS") {
        fw::SchemeResponse r;
        r.status = 204;
        r.headers = cors_headers(origin);
        respond(std::move(r));
        return;
    }

    // The target URL (`u`) and the time limit (`t`) travel in the scheme URI's query.
    auto uri = http::parse_url(request.uri);
    if (!uri) {
        respond(error_response(origin, "URI invalid: " + uri.error()));
        return;
    }
    std::optional<std::string> target;
    std::optional<std::string> t;
    for (auto& [k, v] : form_pairs(uri->query)) {
        if (k == "u") target = v;
        else if (k == "t") t = v;
    }
    if (!target) {
        respond(error_response(origin, "lipseste parametrul u"));
        return;
    }

    // Method, body and the few headers the page may send; device credentials only to the vendor.
    FetchOptions options;
    if (t) options.timeout_ms = read_timeout(*t);
    options.method = request.method;
    if (!request.body.empty()) options.body = utf8::lossy(request.body);
    std::map<std::string, std::string> headers;
    auto target_url = http::parse_url(*target);
    // Device credentials travel only to the vendor service, and only encrypted. A deployment whose
    // service base URL is itself plain http (the local demo service) has no encrypted way to
    // reach it, so there the configured scheme is the one that counts.
    static const bool service_is_plain_http = settings().service_base_url.starts_with("http://");
    bool vendor = target_url && target_url->host == text::ascii_lower(vendor_host())
        && (target_url->scheme == "https" || (service_is_plain_http && target_url->scheme == "http"));
    for (const char* name : { "content-type", "x-app-key", "x-app-proto", "x-device-id", "x-device-key" }) {
        bool device = std::string_view(name).starts_with("x-device-");
        if (device && !vendor) continue;
        const std::string* v = find_header(request.headers, name);
        if (v && visible_ascii(*v)) headers[name] = *v;
    }
    options.headers = std::move(headers);

    // The guarded fetch; its failure becomes a 599 answer whose body is the error text.
    auto result = fetch_guarded(*target, options);
    if (!result) {
        respond(error_response(origin, result.error().text));
        return;
    }
    fw::SchemeResponse r;
    r.status = result->status;
    r.content_type = answer_content_type(result->headers);
    r.headers = cors_headers(origin);
    r.body = std::move(result->body);
    respond(std::move(r));
}

} // namespace

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string_view pair = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string_view key = pair.substr(0, eq);
            std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
            out.emplace_back(form_decode(key), form_decode(value));
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return out;
}

std::optional<uint64_t> read_timeout(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

void serve(fw::SchemeRequest request, fw::SchemeResponder respond)
{
    rt::spawn([request = std::move(request), respond = std::move(respond)] { handle(request, respond); });
}

} // namespace ovz::net
