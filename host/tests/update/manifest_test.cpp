#include "update/manifest.h"
#include "update/updater.h"

#include <gtest/gtest.h>

using namespace ovz::update;

namespace {

const char* good = R"({"version":"1.0.37","notes":"Mai rapid.","pub_date":"2026-12-14T10:00:00Z",
  "platforms":{"linux-x86_64":{"url":"https://demo.test/desktop/orvenza-player_1.0.37_amd64.deb","signature":"c2ln"},
               "windows-x86_64":{"url":"https://demo.test/x.exe","signature":"x"}}})";

TEST(Manifest, picks_this_builds_target)
{
    auto r = parse_manifest(good, "linux-x86_64");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->version, "1.0.37");
    EXPECT_EQ(r->notes, "Mai rapid.");
    EXPECT_EQ(r->url, "https://demo.test/desktop/orvenza-player_1.0.37_amd64.deb");
    EXPECT_EQ(r->signature, "c2ln");
}

TEST(Manifest, a_release_without_notes_has_empty_notes)
{
    for (const char* body : {
             R"({"version":"1.0.37","platforms":{"linux-x86_64":{"url":"https://a/b","signature":"s"}}})",
             R"({"version":"1.0.37","notes":null,"platforms":{"linux-x86_64":{"url":"https://a/b","signature":"s"}}})",
         }) {
        auto r = parse_manifest(body, "linux-x86_64");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->notes, "");
    }
}

struct Bad {
    const char* name;
    const char* body;
    const char* error_part;
};

class BadManifest : public testing::TestWithParam<Bad> { };

TEST_P(BadManifest, is_an_error_saying_what_is_wrong)
{
    auto r = parse_manifest(GetParam().body, "linux-x86_64");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(GetParam().error_part), std::string::npos) << r.error();
}

INSTANTIATE_TEST_SUITE_P(Manifests, BadManifest,
    testing::Values(
        Bad { "not_json", "<html>404</html>", "not JSON" },
        Bad { "cut_short", R"({"version":"1.0.37","platforms":{)", "not JSON" },
        Bad { "an_array", "[1,2]", "not a JSON object" },
        Bad { "no_version", R"({"platforms":{"linux-x86_64":{"url":"https://a/b","signature":"s"}}})", "no version" },
        Bad { "version_a_number", R"({"version":1.0,"platforms":{}})", "no version" },
        Bad { "malformed_version", R"({"version":"1.0.x","platforms":{"linux-x86_64":{"url":"https://a/b","signature":"s"}}})", "invalid version" },
        Bad { "notes_not_text", R"({"version":"1.0.37","notes":5,"platforms":{"linux-x86_64":{"url":"https://a/b","signature":"s"}}})", "notes is not text" },
        Bad { "no_platforms", R"({"version":"1.0.37"})", "no platforms" },
        Bad { "no_entry_for_this_target", R"({"version":"1.0.37","platforms":{"windows-x86_64":{"url":"https://a/b","signature":"s"}}})", "no platform linux-x86_64" },
        Bad { "entry_not_an_object", R"({"version":"1.0.37","platforms":{"linux-x86_64":"https://a/b"}})", "is not an object" },
        Bad { "no_url", R"({"version":"1.0.37","platforms":{"linux-x86_64":{"signature":"s"}}})", "has no url" },
        Bad { "no_signature", R"({"version":"1.0.37","platforms":{"linux-x86_64":{"url":"https://a/b"}}})", "has no signature" },
        Bad { "empty_signature", R"({"version":"1.0.37","platforms":{"linux-x86_64":{"url":"https://a/b","signature":""}}})", "has no signature" }),
    [](const auto& info) { return std::string(info.param.name); });

UpdateConfig config(const char* current)
{
    UpdateConfig c;
    c.endpoint = "https://demo.test/desktop/latest.json";
    c.current_version = current;
    return c;
}

TEST(NewerRelease, offers_only_a_newer_version)
{
    auto newer = newer_release(config("1.0.36"), good);
    ASSERT_TRUE(newer) << newer.error();
    ASSERT_TRUE(newer->has_value());
    EXPECT_EQ((*newer)->version, "1.0.37");

    for (const char* current : { "1.0.37", "1.0.100", "1.1" }) {
        auto none = newer_release(config(current), good);
        ASSERT_TRUE(none) << none.error();
        EXPECT_FALSE(none->has_value()) << current;
    }
}

TEST(NewerRelease, refuses_a_download_that_is_not_https)
{
    auto r = newer_release(config("1.0.36"),
        R"({"version":"1.0.37","platforms":{"linux-x86_64":{"url":"http://demo.test/p.deb","signature":"s"}}})");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("not HTTPS"), std::string::npos);
}

TEST(Check, refuses_an_endpoint_that_is_not_https_before_fetching)
{
    UpdateConfig c = config("1.0.36");
    c.endpoint = "http://demo.test/desktop/latest.json";
    auto r = check(c);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("not HTTPS"), std::string::npos);
    c.endpoint = "";
    EXPECT_FALSE(check(c));
}

TEST(Check, refuses_to_offer_anything_without_a_usable_key)
{
    // The key is judged before any request, so these hosts are never asked.
    UpdateConfig c = config("1.0.36");
    c.pubkey = "";
    auto r = check(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no update public key is configured");
    c.pubkey = "bm90IGEga2V5";
    r = check(c);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("invalid public key"), std::string::npos) << r.error();
}

} // namespace
