/*
 * Reads a release manifest into a Release for one target, failing with a message naming the first
 * problem found. The body must be a JSON object with a parseable version string, optional text
 * notes, and a platforms object. That object's entry for the target must carry non-empty url and
 * signature strings.
 */
#include "update/manifest.h"

#include "update/version.h"

#include <nlohmann/json.hpp>

namespace ovz::update {

Result<Release> parse_manifest(std::string_view body, std::string_view target)
{
    using nlohmann::json;
    // Parsed without exceptions: text that is not JSON comes back discarded.
    json doc = json::parse(body, nullptr, false);
    if (doc.is_discarded()) return fail("invalid release manifest: not JSON");
    if (!doc.is_object()) return fail("invalid release manifest: not a JSON object");

    auto version = doc.find("version");
    if (version == doc.end() || !version->is_string()) return fail("invalid release manifest: no version");
    Release release;
    release.version = version->get<std::string>();
    // The version text is kept as given once parse_version accepts it.
    if (auto v = parse_version(release.version); !v) return fail("invalid release manifest: " + v.error());

    // A null notes counts as absent, so notes stays empty.
    if (auto notes = doc.find("notes"); notes != doc.end() && !notes->is_null()) {
        if (!notes->is_string()) return fail("invalid release manifest: notes is not text");
        release.notes = notes->get<std::string>();
    }

    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) return fail("invalid release manifest: no platforms");
    auto entry = platforms->find(std::string(target));
    // A manifest that lacks this target gets its own message, separate from a malformed one.
    if (entry == platforms->end()) return fail("the release manifest has no platform " + std::string(target));
    if (!entry->is_object()) return fail("invalid release manifest: platform " + std::string(target) + " is not an object");

    auto url = entry->find("url");
    if (url == entry->end() || !url->is_string() || url->get<std::string>().empty())
        return fail("invalid release manifest: platform " + std::string(target) + " has no url");
    release.url = url->get<std::string>();
    auto signature = entry->find("signature");
    if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty())
        return fail("invalid release manifest: platform " + std::string(target) + " has no signature");
    release.signature = signature->get<std::string>();
    return release;
}

} // namespace ovz::update
