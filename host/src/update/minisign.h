#pragma once
// Minisign signatures (Ed25519), the form releases are signed in. A public key is two lines of
// text: an untrusted comment and the Base64 of "Ed" + 8-byte key id + 32-byte key. A signature file
// is four lines: an untrusted comment, the Base64 of the algorithm ("ED": the Ed25519 signature of
// the file's BLAKE2b-512 hash; "Ed": legacy, of the file itself) + key id + 64-byte signature, a
// "trusted comment: " line, and the Base64 of the global signature over the signature bytes
// followed by the trusted comment's text. libsodium does the cryptography; it is used only here.

#include "base/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ovz::update {

struct PublicKey {
    std::array<uint8_t, 8> key_id {};
    std::array<uint8_t, 32> key {};
};

struct Signature {
    bool prehashed = true; // "ED"; false for the legacy "Ed"
    std::array<uint8_t, 8> key_id {};
    std::array<uint8_t, 64> signature {};
    std::string trusted_comment; // the text after "trusted comment: "
    std::array<uint8_t, 64> global_signature {};
};

// The key from its two-line text (or the key line alone).
Result<PublicKey> parse_public_key(std::string_view text);
// The key from the setting's form: the Base64 of the two-line text.
Result<PublicKey> public_key_from_setting(std::string_view base64);

// A signature from the four-line text of a .minisig file, or from the Base64 of that text.
Result<Signature> parse_signature(std::string_view text);

// Checks key id, the signature of the content and the global signature. `read` hands the content
// to its callback piece by piece (once, in order) and answers an error when it cannot be read.
using ContentReader = std::function<Result<void>(const std::function<void(std::string_view)>&)>;
Result<void> verify(const PublicKey& key, const Signature& signature, const ContentReader& read);
Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view content);
Result<void> verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file);

// Key ids are shown the way minisign shows them: 16 upper-case hex digits of the little-endian number.
std::string key_id_text(const std::array<uint8_t, 8>& id);

} // namespace ovz::update
