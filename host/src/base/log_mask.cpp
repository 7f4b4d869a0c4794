// Credential masking of host log lines, in one left-to-right pass. Every rule starts at a fixed
// marker and looks only as far as the next delimiter after it, so a text of any size is masked in
// time proportional to its length.

#include "base/host_log.h"
#include "base/text.h"

#include <array>

namespace ovz::hostlog {
namespace {

bool starts_with_no_case(std::string_view text, size_t at, std::string_view word)
{
    if (text.size() - at < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (text::ascii_lower(text[at + k]) != word[k]) return false;
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_word(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Stream paths that carry the account as the two segments after the marker.
constexpr std::array<std::string_view, 4> account_markers { "/live/", "/movie/", "/series/", "/timeshift/" };

// Query keys whose values are secrets wherever they appear (the panel's own four)...
constexpr std::array<std::string_view, 4> secret_keys { "username=", "password=", "token=", "pass=" };
// ...and other credential-like keys, taken only as whole parameter names.
constexpr std::array<std::string_view, 13> credential_keys { "user=", "passwd=", "pwd=", "access_token=", "auth_token=", "auth=",
    "key=", "api_key=", "apikey=", "secret=", "signature=", "sig=", "session=" };

// Where a query value ends: at "&", white space or a double quote.
size_t value_end(std::string_view text, size_t from)
{
    size_t i = from;
    while (i < text.size() && text[i] != '&' && text[i] != '"' && !is_space(text[i]))
        ++i;
    return i;
}

// A path segment: up to "/", "?", "#", "&", white space or a double quote.
size_t segment_end(std::string_view text, size_t from)
{
    size_t i = from;
    while (i < text.size() && text[i] != '/' && text[i] != '?' && text[i] != '#' && text[i] != '&' && text[i] != '"' && !is_space(text[i]))
        ++i;
    return i;
}

} // namespace

std::string mask(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        char c = text[i];

        if (c == '/') {
            // /live/<user>/<password>/ and its kin: both segments become ***/***.
            bool done = false;
            for (std::string_view marker : account_markers) {
                if (!starts_with_no_case(text, i, marker)) continue;
                size_t first = i + marker.size();
                size_t end1 = text.find('/', first);
                size_t end2 = end1 == std::string_view::npos ? end1 : text.find('/', end1 + 1);
                if (end2 == std::string_view::npos) break;
                out.append(text.substr(i, marker.size())).append("***/***");
                i = end2; // the "/" after the password may start the next marker
                done = true;
                break;
            }
            if (done) continue;
            // /tkn/<token>/...: the token segment becomes ***.
            if (starts_with_no_case(text, i, "/tkn/")) {
                size_t first = i + 5;
                size_t end = segment_end(text, first);
                if (end > first) {
                    out.append(text.substr(i, 5)).append("***");
                    i = end;
                    continue;
                }
            }
        } else if (c == ':' && i + 2 < n && text[i + 1] == '/' && text[i + 2] == '/') {
            // scheme://user:password@host: the user information up to the last "@" of the
            // authority becomes ***:*** (or *** without a password).
            size_t first = i + 3;
            size_t end = first;
            size_t at = std::string_view::npos;
            size_t colon = std::string_view::npos;
            while (end < n && text[end] != '/' && text[end] != '?' && text[end] != '#' && text[end] != '"' && !is_space(text[end])) {
                if (text[end] == '@') at = end;
                ++end;
            }
            if (at != std::string_view::npos) {
                for (size_t k = first; k < at; ++k)
                    if (text[k] == ':') {
                        colon = k;
                        break;
                    }
                out.append("://").append(colon == std::string_view::npos ? "***" : "***:***");
                i = at; // the "@" and the host follow unchanged
                continue;
            }
            // No user information: the authority is read on like any text. It holds no "/", so no
            // other "://" starts inside it and it is scanned at most once more.
        } else {
            bool masked = false;
            for (std::string_view key : secret_keys) {
                if (!starts_with_no_case(text, i, key)) continue;
                size_t value = i + key.size();
                out.append(text.substr(i, key.size())).append("***");
                i = value_end(text, value);
                masked = true;
                break;
            }
            if (!masked && (i == 0 || !is_word(text[i - 1]))) {
                for (std::string_view key : credential_keys) {
                    if (!starts_with_no_case(text, i, key)) continue;
                    size_t value = i + key.size();
                    out.append(text.substr(i, key.size())).append("***");
                    i = value_end(text, value);
                    masked = true;
                    break;
                }
            }
            if (masked) continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

} // namespace ovz::hostlog
