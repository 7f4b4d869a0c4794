/*
 * Checks the minisign reader against fixture keys and signatures stored in the test data
 * directory. Keys go in through their setting form, which is the Base64 of the whole key file.
 * Signatures are parsed and then verified against the release file, altered copies of it or
 * malformed texts. Every failing case names a substring that its error message must contain, so
 * the tests pin down which check refused the input and not only that something was refused.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

using namespace ovz::update;

namespace {

std::string read(const std::string& name)
{
    // Binary mode hands signature bytes and line endings to the parser exactly as they are stored.
    std::ifstream in(std::string(OVZ_TEST_DATA_DIR) + "/update/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string base64(const std::string& text)
{
    // ENCODED_LEN counts a terminating NUL. Three input bytes give 4 characters plus the NUL, so
    // 5; the resize below cuts that back to 4.
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// Builds the public key from the Base64 of a.pub, the form the update setting uses.
PublicKey key_a() { return public_key_from_setting(base64(read("a.pub"))).value(); }

// The content with one byte changed.
std::string tampered(std::string content)
{
    // Flips the lowest bit of the middle byte, so the length stays the same and only the content
    // differs.
    content[content.size() / 2] ^= 0x01;
    return content;
}

// The signature file with its trusted comment changed.
std::string other_comment(std::string sig)
{
    // The 18 skips the newline and the 17 characters of "trusted comment: ", so the X lands at the
    // start of the comment text.
    auto at = sig.find("\ntrusted comment: ");
    sig.insert(at + 18, "X");
    return sig;
}

// error_part is only looked for when verifies is false.
struct VerifyCase {
    const char* name;
    std::string key_file;
    std::string signature;
    std::string content;
    bool verifies;
    const char* error_part;
};

class Verification : public testing::TestWithParam<VerifyCase> { };

// Key and signature must parse for every case, so a failure here always comes from verify itself.
TEST_P(Verification, matches_what_minisign_itself_decides)
{
    const auto& c = GetParam();
    auto key = public_key_from_setting(base64(read(c.key_file)));
    ASSERT_TRUE(key) << key.error();
    auto sig = parse_signature(c.signature);
    ASSERT_TRUE(sig) << sig.error();
    auto result = verify(*key, *sig, c.content);
    EXPECT_EQ(bool(result), c.verifies) << (result ? "" : result.error());
    // When a case unexpectedly verifies, the check above already reports it, and there is no
    // message to search.
    if (!c.verifies && !result) {
        EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
    }
}

// The base64_form case shows that parse_signature also takes Base64 of the whole signature file.
// The untrusted_comment case shows that replacing the first line does not affect verification,
// while a changed trusted comment does. The key id case shows that a signature from b is refused
// by a's key before any cryptography runs.
INSTANTIATE_TEST_SUITE_P(Signatures, Verification,
    testing::Values(
        VerifyCase { "prehashed_good", "a.pub", read("prehashed.minisig"), read("release.bin"), true, "" },
        VerifyCase { "legacy_good", "a.pub", read("legacy.minisig"), read("release.bin"), true, "" },
        VerifyCase { "base64_form_good", "a.pub", base64(read("prehashed.minisig")), read("release.bin"), true, "" },
        VerifyCase { "prehashed_tampered", "a.pub", read("prehashed.minisig"), tampered(read("release.bin")), false, "does not match its signature" },
        VerifyCase { "legacy_tampered", "a.pub", read("legacy.minisig"), tampered(read("release.bin")), false, "does not match its signature" },
        VerifyCase { "truncated_content", "a.pub", read("prehashed.minisig"), read("release.bin").substr(0, 1000), false, "does not match its signature" },
        VerifyCase { "untrusted_comment_changed", "a.pub", "untrusted comment: anything\n" + read("prehashed.minisig").substr(read("prehashed.minisig").find('\n') + 1), read("release.bin"), true, "" },
        VerifyCase { "trusted_comment_changed", "a.pub", other_comment(read("prehashed.minisig")), read("release.bin"), false, "trusted comment" },
        VerifyCase { "signed_by_another_key", "a.pub", read("other-key.minisig"), read("release.bin"), false, "key id" },
        VerifyCase { "other_key_verifies_its_own", "b.pub", read("other-key.minisig"), read("release.bin"), true, "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Minisign, a_key_with_the_right_id_but_other_bytes_fails_the_signature_not_the_id)
{
    PublicKey key = key_a();
    // Flipping one bit of the key bytes leaves key_id as it was read, so the id comparison passes
    // and only the signature check can refuse the key.
    key.key[0] ^= 0x01;
    auto sig = parse_signature(read("prehashed.minisig"));
    ASSERT_TRUE(sig);
    auto result = verify(key, *sig, read("release.bin"));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("does not match its signature"), std::string::npos) << result.error();
}

TEST(Minisign, reads_the_key_id_the_way_minisign_prints_it)
{
    // The id is shown as 16 uppercase hex digits.
    EXPECT_EQ(key_id_text(key_a().key_id), "36E577CAF9A92E06");
    auto sig = parse_signature(read("legacy.minisig"));
    ASSERT_TRUE(sig);
    // The legacy fixture signs the content directly rather than a hash of it.
    EXPECT_FALSE(sig->prehashed);
    EXPECT_EQ(sig->trusted_comment, "file:release.bin legacy");
}

TEST(Minisign, the_setting_is_the_152_character_base64_of_the_two_line_key)
{
    std::string setting = base64(read("a.pub"));
    // Any other length means the setting is not the whole two-line key file.
    EXPECT_EQ(setting.size(), 152u);
    EXPECT_TRUE(public_key_from_setting(setting));
    // The key text itself is accepted too, whole or as its key line.
    EXPECT_TRUE(parse_public_key(read("a.pub")));
    // A bare key line with no comment line is accepted by parse_public_key, though not by the
    // setting form.
    EXPECT_TRUE(parse_public_key("RWQGLqn5ynflNnxcRh/MW7SfpAEDbtobgqRH7VxfSGLFM9fKzAPHvrF6"));
}

struct MalformedCase {
    const char* name;
    std::string text;
    const char* error_part;
};

class MalformedKey : public testing::TestWithParam<MalformedCase> { };

TEST_P(MalformedKey, is_refused_with_a_clear_error)
{
    auto key = public_key_from_setting(GetParam().text);
    ASSERT_FALSE(key);
    EXPECT_NE(key.error().find(GetParam().error_part), std::string::npos) << key.error();
}

// The key_line_not_base64 case and the not_base64 case report the same "not Base64" error, one for
// the inner key line and one for the outer setting. In unknown_algorithm the 42 bytes pass the
// length check, so the error can only come from the algorithm bytes.
INSTANTIATE_TEST_SUITE_P(Keys, MalformedKey,
    testing::Values(
        MalformedCase { "empty", "", "no update public key" },
        MalformedCase { "not_base64", "not a key!", "not Base64" },
        MalformedCase { "key_line_not_base64", base64("untrusted comment: k\n!!!!\n"), "not Base64" },
        MalformedCase { "key_too_short", base64("untrusted comment: k\nRWQGLqn5ynflNnxcRh/MW7SfpAEDbtobgqRH\n"), "not 42" },
        MalformedCase { "unknown_algorithm", base64("untrusted comment: k\n" + base64(std::string(42, 'x')) + "\n"), "unsupported algorithm" },
        MalformedCase { "three_lines", base64(read("a.pub") + "extra\n"), "expected an untrusted comment" },
        MalformedCase { "no_comment_line", base64("comment\nRWQGLqn5ynflNnxcRh/MW7SfpAEDbtobgqRH7VxfSGLFM9fKzAPHvrF6\n"), "expected an untrusted comment" }),
    [](const auto& info) { return std::string(info.param.name); });

class MalformedSignature : public testing::TestWithParam<MalformedCase> { };

TEST_P(MalformedSignature, is_refused_with_a_clear_error)
{
    auto sig = parse_signature(GetParam().text);
    ASSERT_FALSE(sig);
    EXPECT_NE(sig.error().find(GetParam().error_part), std::string::npos) << sig.error();
}

std::string replace_line(const std::string& text, int index, const std::string& with)
{
    std::stringstream in(text);
    std::string line, out;
    // index counts from 0, and every line comes back ending in "\n", even a last line that had
    // none.
    for (int i = 0; std::getline(in, line); ++i) out += (i == index ? with : line) + "\n";
    return out;
}

std::string first_lines(const std::string& text, int count)
{
    std::stringstream in(text);
    std::string line, out;
    for (int i = 0; i < count && std::getline(in, line); ++i) out += line + "\n";
    return out;
}

INSTANTIATE_TEST_SUITE_P(Signatures, MalformedSignature,
    testing::Values(
        MalformedCase { "empty", "", "neither a minisign signature nor its Base64" },
        MalformedCase { "garbage", "hello world", "neither a minisign signature nor its Base64" },
        MalformedCase { "base64_of_garbage", base64("hello world"), "expected four lines" },
        MalformedCase { "three_lines", first_lines(read("prehashed.minisig"), 3), "expected four lines" },
        MalformedCase { "signature_line_not_base64", replace_line(read("prehashed.minisig"), 1, "@@@@"), "not 74" },
        MalformedCase { "signature_line_short", replace_line(read("prehashed.minisig"), 1, base64(std::string(70, 'E'))), "not 74" },
        MalformedCase { "unknown_algorithm", replace_line(read("prehashed.minisig"), 1, base64("EX" + std::string(72, 'a'))), "unsupported algorithm" },
        MalformedCase { "no_trusted_comment", replace_line(read("prehashed.minisig"), 2, "comment: x"), "expected four lines" },
        MalformedCase { "global_signature_short", replace_line(read("prehashed.minisig"), 3, base64(std::string(63, 'g'))), "global signature" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Minisign, verifies_a_file_on_disk_piece_by_piece)
{
    auto sig = parse_signature(read("prehashed.minisig"));
    ASSERT_TRUE(sig);
    // Verifies the same release by path instead of by content held in memory.
    EXPECT_TRUE(verify_file(key_a(), *sig, std::string(OVZ_TEST_DATA_DIR) + "/update/release.bin"));
    auto missing = verify_file(key_a(), *sig, std::string(OVZ_TEST_DATA_DIR) + "/update/no-such-file");
    ASSERT_FALSE(missing);
    // A missing file is an error value that mentions reading, not an exception.
    EXPECT_NE(missing.error().find("cannot read"), std::string::npos);
}

} // namespace
