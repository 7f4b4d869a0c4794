#include "update/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace ovz::update {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// A legacy signature covers the whole content, which therefore has to be held in memory.
constexpr size_t max_legacy_bytes = 256u * 1024 * 1024;

bool sodium_ready()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Standard Base64 with padding; nothing else allowed (no spaces, no line breaks inside).
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text)
{
    if (!sodium_ready() || text.empty()) return std::nullopt;
    std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
    size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    if (end != text.data() + text.size()) return std::nullopt;
    out.resize(len);
    return out;
}

Result<PublicKey> key_from_line(std::string_view line)
{
    auto bytes = base64_decode(trim(line));
    if (!bytes) return fail("invalid public key: the key line is not Base64");
    if (bytes->size() != 42) return fail("invalid public key: the key is " + std::to_string(bytes->size()) + " bytes, not 42");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("invalid public key: unsupported algorithm");
    PublicKey key;
    std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
    std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
    return key;
}

} // namespace

std::string key_id_text(const std::array<uint8_t, 8>& id)
{
    std::string out;
    char buf[3];
    for (size_t i = id.size(); i-- > 0;) {
        std::snprintf(buf, sizeof buf, "%02X", id[i]);
        out += buf;
    }
    return out;
}

Result<PublicKey> parse_public_key(std::string_view text)
{
    auto lines = split_lines(text);
    if (lines.size() == 1) return key_from_line(lines[0]);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return fail("invalid public key: expected an untrusted comment line and a key line");
    return key_from_line(lines[1]);
}

Result<PublicKey> public_key_from_setting(std::string_view base64)
{
    base64 = trim(base64);
    if (base64.empty()) return fail("no update public key is configured");
    auto bytes = base64_decode(base64);
    if (!bytes) return fail("invalid public key: the setting is not Base64");
    return parse_public_key(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Result<Signature> parse_signature(std::string_view text)
{
    text = trim(text);
    std::string decoded;
    if (!text.starts_with(untrusted_prefix)) {
        auto bytes = base64_decode(text);
        if (!bytes) return fail("invalid signature: neither a minisign signature nor its Base64");
        decoded.assign(bytes->begin(), bytes->end());
        text = decoded;
    }
    auto lines = split_lines(text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return fail("invalid signature: expected four lines (untrusted comment, signature, trusted comment, global signature)");

    auto sig = base64_decode(trim(lines[1]));
    if (!sig || sig->size() != 74) return fail("invalid signature: the signature line is not 74 Base64-encoded bytes");
    Signature out;
    if ((*sig)[0] == 'E' && (*sig)[1] == 'D') out.prehashed = true;
    else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') out.prehashed = false;
    else return fail("invalid signature: unsupported algorithm");
    std::copy(sig->begin() + 2, sig->begin() + 10, out.key_id.begin());
    std::copy(sig->begin() + 10, sig->end(), out.signature.begin());

    out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = base64_decode(trim(lines[3]));
    if (!global || global->size() != 64) return fail("invalid signature: the global signature is not 64 Base64-encoded bytes");
    std::copy(global->begin(), global->end(), out.global_signature.begin());
    return out;
}

Result<void> verify(const PublicKey& key, const Signature& signature, const ContentReader& read)
{
    if (!sodium_ready()) return fail("signature check unavailable: libsodium could not start");
    if (signature.key_id != key.key_id)
        return fail("signature key id " + key_id_text(signature.key_id) + " does not match the public key's " + key_id_text(key.key_id));

    bool good = false;
    if (signature.prehashed) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        OVZ_TRY_VOID(read([&](std::string_view piece) {
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        }));
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&state, digest, sizeof digest);
        good = crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.key.data()) == 0;
    } else {
        std::string content;
        bool too_large = false;
        OVZ_TRY_VOID(read([&](std::string_view piece) {
            if (too_large || content.size() + piece.size() > max_legacy_bytes) too_large = true;
            else content.append(piece);
        }));
        if (too_large) return fail("signature check failed: too large for a legacy (non-prehashed) signature");
        good = crypto_sign_verify_detached(signature.signature.data(), reinterpret_cast<const unsigned char*>(content.data()), content.size(), key.key.data()) == 0;
    }
    if (!good) return fail("signature verification failed: the file does not match its signature");

    std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    global += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()), global.size(), key.key.data()) != 0)
        return fail("signature verification failed: the trusted comment does not match its signature");
    return {};
}

Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view content)
{
    return verify(key, signature, [content](const std::function<void(std::string_view)>& sink) -> Result<void> {
        sink(content);
        return {};
    });
}

Result<void> verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file)
{
    return verify(key, signature, [&file](const std::function<void(std::string_view)>& sink) -> Result<void> {
        std::ifstream in(file, std::ios::binary);
        if (!in) return fail("cannot read the downloaded file: " + file.string());
        std::vector<char> buffer(1 << 16);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            if (in.gcount() > 0) sink(std::string_view(buffer.data(), static_cast<size_t>(in.gcount())));
        }
        if (in.bad()) return fail("cannot read the downloaded file: " + file.string());
        return {};
    });
}

} // namespace ovz::update
