#include "update/version.h"

#include <algorithm>
#include <string>

namespace ovz::update {

Result<std::vector<uint64_t>> parse_version(std::string_view text)
{
    auto malformed = [&] { return fail("invalid version: \"" + std::string(text) + "\""); };
    std::vector<uint64_t> parts;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 9) return malformed();
        uint64_t n = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return malformed();
            n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        parts.push_back(n);
        if (parts.size() > 8) return malformed();
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

Result<int> compare_versions(std::string_view a, std::string_view b)
{
    OVZ_TRY(x, parse_version(a));
    OVZ_TRY(y, parse_version(b));
    size_t n = std::max(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        uint64_t l = i < x.size() ? x[i] : 0;
        uint64_t r = i < y.size() ? y[i] : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

} // namespace ovz::update
