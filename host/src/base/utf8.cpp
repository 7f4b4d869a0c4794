#include "base/utf8.h"

namespace ovz::utf8 {
namespace {

// The well-formed character starting at in[i]: its length, or 0 with `invalid` set to the length
// of the maximal invalid subpart there (at least 1).
size_t scan(std::string_view in, size_t i, size_t& invalid)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte; the others are 80..BF
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if (c >= 0xE1 && c <= 0xEC) need = 2;
    else if (c == 0xED) {
        need = 2;
        hi = 0x9F;
    } else if (c >= 0xEE && c <= 0xEF) need = 2;
    else if (c == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else {
        invalid = 1;
        return 0;
    }
    size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= in.size()) break;
        const unsigned char b = byte(i + k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
    }
    if (k > need) return need + 1;
    invalid = k;
    return 0;
}

} // namespace

bool valid(std::string_view bytes)
{
    size_t invalid = 0;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = scan(bytes, i, invalid);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy(std::string_view in)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        // Copy a run of ASCII at once; large JSON bodies are mostly ASCII.
        size_t j = i;
        while (j < in.size() && static_cast<unsigned char>(in[j]) < 0x80) ++j;
        if (j > i) {
            out.append(in.substr(i, j - i));
            i = j;
            continue;
        }
        size_t invalid = 0;
        if (size_t n = scan(in, i, invalid); n > 0) {
            out.append(in.substr(i, n));
            i += n;
        } else {
            out += replacement;
            i += invalid;
        }
    }
    return out;
}

std::string_view cut(std::string_view text, size_t limit)
{
    if (text.size() <= limit) return text;
    size_t end = limit;
    // Byte `limit` is the first one dropped; while it continues a character, that character
    // started inside the kept part and goes too.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace ovz::utf8
