#include "doh/wire.h"

#include <algorithm>

namespace ovz::doh {
namespace {

uint16_t read16(std::string_view m, size_t at)
{
    return static_cast<uint16_t>((static_cast<unsigned char>(m[at]) << 8) | static_cast<unsigned char>(m[at + 1]));
}

uint32_t read32(std::string_view m, size_t at) { return (static_cast<uint32_t>(read16(m, at)) << 16) | read16(m, at + 2); }

// Moves past a name (a run of labels ending in a zero byte or a compression pointer). nullopt
// when the name runs past the end or uses a reserved label type.
std::optional<size_t> skip_name(std::string_view m, size_t at)
{
    for (;;) {
        if (at >= m.size()) return std::nullopt;
        unsigned char len = static_cast<unsigned char>(m[at]);
        if (len == 0) return at + 1;
        if ((len & 0xC0) == 0xC0) {
            if (at + 2 > m.size()) return std::nullopt;
            return at + 2;
        }
        if (len & 0xC0) return std::nullopt;
        at += 1 + len;
    }
}

} // namespace

std::optional<std::string> build_query(std::string_view name)
{
    std::string q;
    q.reserve(18 + name.size());
    q.append("\x00\x00"
             "\x01\x00"
             "\x00\x01"
             "\x00\x00"
             "\x00\x00"
             "\x00\x00",
        12);
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        std::string_view label = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63) return std::nullopt;
        q += static_cast<char>(label.size());
        q += label;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    q.append("\x00"
             "\x00\x01"
             "\x00\x01",
        5);
    return q;
}

std::optional<Answer> parse_answer(std::string_view m)
{
    if (m.size() < 12) return std::nullopt;
    if ((static_cast<unsigned char>(m[3]) & 0x0F) != 0) return std::nullopt;
    uint16_t questions = read16(m, 4);
    uint16_t answers = read16(m, 6);
    size_t at = 12;
    for (uint16_t i = 0; i < questions; ++i) {
        auto next = skip_name(m, at);
        if (!next || *next + 4 > m.size()) return std::nullopt;
        at = *next + 4;
    }
    Answer out;
    bool any = false;
    for (uint16_t i = 0; i < answers; ++i) {
        auto next = skip_name(m, at);
        if (!next || *next + 10 > m.size()) return std::nullopt;
        at = *next;
        uint16_t type = read16(m, at);
        uint32_t ttl = read32(m, at + 4);
        uint16_t rdlength = read16(m, at + 8);
        at += 10;
        if (type == 1 && rdlength == 4 && at + 4 <= m.size()) {
            auto b = [&](size_t k) { return std::to_string(static_cast<unsigned char>(m[at + k])); };
            out.addresses.push_back(b(0) + "." + b(1) + "." + b(2) + "." + b(3));
            out.min_ttl = any ? std::min(out.min_ttl, ttl) : ttl;
            any = true;
        }
        at += rdlength;
    }
    if (!any) return std::nullopt;
    return out;
}

std::chrono::seconds cache_lifetime(uint32_t min_ttl)
{
    return std::chrono::seconds(std::clamp<uint32_t>(min_ttl, 60, 3600));
}

} // namespace ovz::doh
