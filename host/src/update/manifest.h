#pragma once
// The release manifest at the update endpoint (JSON, described in the README):
//   { "version": "1.0.37", "notes": "...", "pub_date": "...",
//     "platforms": { "linux-x86_64": { "url": "https://...deb", "signature": "<Base64 of the .minisig>" } } }
// "notes" and "pub_date" are optional; other keys are ignored.

#include "base/result.h"

#include <string>
#include <string_view>

namespace ovz::update {

// The target this build installs: operating system and processor joined by a hyphen.
inline constexpr const char* update_target = "linux-x86_64";

struct Release {
    std::string version;
    std::string notes; // empty when the release has none
    std::string url;
    std::string signature; // as the manifest carries it (parse_signature reads both forms)
};

// The release for `target`; the error says what is wrong with the manifest.
Result<Release> parse_manifest(std::string_view body, std::string_view target);

} // namespace ovz::update
