/*
 * Builds recording file names from cleaned text parts. clean_part maps refused bytes to single
 * spaces, name_stem joins the non-empty cleaned parts with " - ", name_with cuts the stem so it
 * fits with its suffix and extension, and unique_base counts n up from 1 until the caller's taken
 * test passes.
 */
#include "record/naming.h"

#include "base/utf8.h"

#include <cstdio>

namespace ovz::record {
namespace {

bool refused_ascii(unsigned char c)
{
    if (c < 0x20 || c == 0x7f) return true;
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*': return true;
    default: return false;
    }
}

// Leading and trailing dots and spaces go: a leading dot hides the file, and Windows drops trailing
// ones, which would make two names the same.
std::string trim_ends(std::string s)
{
    // " ..Show. " gives "Show"; a text of only dots and spaces gives an empty string.
    size_t begin = s.find_first_not_of(". ");
    if (begin == std::string::npos) return {};
    size_t end = s.find_last_not_of(". ");
    return s.substr(begin, end - begin + 1);
}

} // namespace

std::string clean_part(std::string_view text)
{
    const std::string valid = utf8::lossy(text);
    std::string out;
    out.reserve(valid.size());
    // Adds a space only after a non-space, so a run of refused characters becomes one space and no
    // space leads the output.
    auto space = [&out] {
        if (!out.empty() && out.back() != ' ') out.push_back(' ');
    };
    for (size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        // C1 controls are U+0080..U+009F: C2 80..C2 9F in UTF-8.
        if (c == 0xc2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9f) {
            ++i;
            space();
            continue;
        }
        if (refused_ascii(c) || c == ' ') {
            space();
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return trim_ends(std::move(out));
}

std::string stamp_of(const std::tm& local)
{
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, so year 126 and month 11 print as "2026-12".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return text;
}

std::tm local_time(int64_t epoch_ms)
{
    std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000);
    std::tm local {};
    localtime_r(&seconds, &local);
    return local;
}

std::string name_stem(std::string_view channel, std::string_view title, std::string_view stamp)
{
    std::string out;
    for (std::string_view part : { channel, title, stamp }) {
        std::string cleaned = clean_part(part);
        if (cleaned.empty()) continue;
        if (!out.empty()) out += " - ";
        out += cleaned;
    }
    return out.empty() ? std::string("Recording") : out;
}

std::string name_with(std::string_view stem, int n, std::string_view extension)
{
    const std::string suffix = n > 1 ? " (" + std::to_string(n) + ")" : std::string();
    // With ".ts" and n = 2 the suffix " (2)" takes 4 bytes, leaving 150 - 4 - 3 = 143 for the
    // stem; trimming afterwards drops dots or spaces the cut left at the end.
    const size_t room = max_name_bytes > suffix.size() + extension.size() ? max_name_bytes - suffix.size() - extension.size() : 0;
    std::string base = trim_ends(std::string(utf8::cut(stem, room)));
    if (base.empty()) base = "Recording";
    return base + suffix + std::string(extension);
}

std::string unique_base(std::string_view stem, std::string_view longest_extension, const std::function<bool(const std::string& base)>& taken)
{
    for (int n = 1;; ++n) {
        std::string name = name_with(stem, n, longest_extension);
        // Sizing with the longest extension keeps every shorter extension the caller adds within
        // max_name_bytes too.
        std::string base = name.substr(0, name.size() - longest_extension.size());
        if (!taken(base)) return base;
    }
}

} // namespace ovz::record
