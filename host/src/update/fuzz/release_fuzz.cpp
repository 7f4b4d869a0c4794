// libFuzzer harness: the updater's readers of outside text (release manifest, minisign signature
// and public key, versions) on any input.

#include "update/manifest.h"
#include "update/minisign.h"
#include "update/version.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto release = ovz::update::parse_manifest(text, "linux-x86_64")) {
        // An accepted manifest names a version that compares equal to itself.
        auto same = ovz::update::compare_versions(release->version, release->version);
        if (!same || *same != 0) std::abort();
    }
    if (auto sig = ovz::update::parse_signature(text)) {
        if (sig->trusted_comment.size() > size) std::abort();
        ovz::update::PublicKey key;
        key.key_id = sig->key_id;
        // A random signature never verifies against an all-zero key, and never crashes trying.
        if (ovz::update::verify(key, *sig, text)) std::abort();
    }
    (void)ovz::update::parse_public_key(text);
    (void)ovz::update::public_key_from_setting(text);
    auto dot = text.find('|');
    if (dot != std::string_view::npos) {
        auto a = ovz::update::compare_versions(text.substr(0, dot), text.substr(dot + 1));
        auto b = ovz::update::compare_versions(text.substr(dot + 1), text.substr(0, dot));
        if (a.has_value() != b.has_value() || (a && *a != -*b)) std::abort();
    }
    return 0;
}
