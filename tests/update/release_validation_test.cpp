/*
 * Checks the manifest signature, the lookup of a signing key, the canonical text of a release, and
 * the validator that joins them. Signatures come from published vectors or from a Python script
 * run as a child process, so the verifier is measured against results it did not produce. The
 * validation tests share one fixture, which signs the canonical text of a base release once; each
 * test then takes its own copy of that manifest, changes a field and compares the error code.
 * Because the signature covers the base release alone, changing a signed field in a copy makes it
 * stale.
 */
#include "update/release_validation.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <array>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/crypto.h"
#include "support/temp_dir.h"

namespace qv::update {
namespace {

// Reads two digits at a time. The bound `i + 1 < size` drops an odd last digit, and an empty
// string gives an empty vector, which the first RFC vector relies on for its message. A pair that
// does not start with a number makes std::stoul throw, which fails the test.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// A wrong length is reported without stopping the test, since ASSERT macros need a function
// returning void. Copying the smaller of the two lengths then keeps the copy inside both buffers:
// short input leaves zeros at the end, long input is cut.
template <std::size_t N>
std::array<std::uint8_t, N> fixed(std::string_view hex) {
  const auto bytes = from_hex(hex);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N);
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

std::string b64(crypto::ByteView bytes) {
  return crypto::base64_encode(bytes, crypto::Base64Variant::Standard);
}

// Public key and signature of `message` under the key of `seed_hex`, made by
// Python's `cryptography` package.
struct PythonSignature {
  std::string public_key;  // Base64
  std::string signature;   // Base64
};

// Passes the message through a file in a temporary directory and reads two lines back from the
// script: the public key, then the signature. Any failure is recorded in the running test, but the
// function still returns, with empty strings if the pipe or the output format was bad, so callers
// check the decoded sizes before using them.
PythonSignature python_sign(const std::string& seed_hex, std::string_view message) {
  test::TempDir dir;
  EXPECT_FALSE(dir.path().empty());
  const auto file = dir.path() / "message";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the script opens the file. Binary mode and an explicit length keep newlines, 0xff bytes and an
  // empty message exactly as given. `dir` has to outlive the child process, as it owns the
  // directory.
  std::ofstream(file, std::ios::binary).write(message.data(), static_cast<std::streamsize>(message.size()));
  const std::string command = std::string("python3 '") + QV_SOURCE_DIR +
                              "/tests/update/sign_with_python.py' " + seed_hex + " '" +
                              file.string() + "'";
  PythonSignature out;
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return out;
  std::string text;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  // pclose waits for the script and gives its exit status, so a missing interpreter or an uncaught
  // Python exception shows up here, separately from the format check below.
  EXPECT_EQ(::pclose(pipe), 0) << "python3 with the cryptography package is needed";
  const std::size_t newline = text.find('\n');
  if (newline == std::string::npos || !text.ends_with('\n')) {
    ADD_FAILURE() << "unexpected output of the signing script";
    return out;
  }
  out.public_key = text.substr(0, newline);
  // Takes what lies between the first newline and the final one. For "KEY\nSIG\n" the size is 8
  // and `newline` is 3, so the signature starts at 4 and has 8 - 3 - 2 = 3 characters.
  out.signature = text.substr(newline + 1, text.size() - newline - 2);
  return out;
}

// An Ed25519 seed is 32 bytes, hence 64 hex digits. Hex also needs no quoting in the shell command
// that python_sign builds.
std::string random_seed_hex() {
  std::array<std::uint8_t, 32> seed{};
  EXPECT_TRUE(crypto::random_bytes(seed));
  return crypto::to_hex(seed);
}

// ---- Ed25519 ---------------------------------------------------------------

TEST(ManifestSignatureTest, VerifiesTheRfc8032Vectors) {
  // RFC 8032 section 7.1, TEST 1 to TEST 3: public key, message, signature.
  struct Vector {
    const char* public_key;
    const char* message;
    const char* signature;
  };
  const Vector vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
       "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  // Each vector must verify as published and must fail once the message, the key or the signature
  // is altered. The signature is changed last because the checks before it need the original.
  for (const Vector& v : vectors) {
    const auto key = fixed<32>(v.public_key);
    const auto bytes = from_hex(v.message);
    const std::string message(bytes.begin(), bytes.end());
    auto signature = fixed<64>(v.signature);
    EXPECT_TRUE(verify_manifest_signature(key, message, signature)) << v.public_key;
    EXPECT_FALSE(verify_manifest_signature(key, message + "x", signature)) << v.public_key;
    auto other_key = key;
    other_key[0] ^= 1;
    EXPECT_FALSE(verify_manifest_signature(other_key, message, signature)) << v.public_key;
    // The second half of an Ed25519 signature is a little-endian scalar below the group order,
    // which is slightly above 2^252. Byte 63 is its top byte, so setting bit 0x40 lifts the scalar
    // to at least 2^254, out of range: 0x0b becomes 0x4b in the first vector.
    signature[63] ^= 0x40;
    EXPECT_FALSE(verify_manifest_signature(key, message, signature)) << v.public_key;
  }
}

TEST(ManifestSignatureTest, VerifiesSignaturesMadeByAnotherImplementation) {
  const std::string seed = random_seed_hex();
  // The three messages cover no input at all, a line ending in a newline, and 5000 bytes that are
  // not valid UTF-8. The signature is over raw bytes, so neither text encoding nor length may
  // matter.
  for (const std::string& message :
       {std::string(), std::string("quorvane-desktop-release-manifest-v2\n"),
        std::string(5000, '\xff')}) {
    const PythonSignature made = python_sign(seed, message);
    const auto key = crypto::base64_decode(made.public_key, crypto::Base64Variant::Standard);
    const auto sig = crypto::base64_decode(made.signature, crypto::Base64Variant::Standard);
    // Stops the test unless both sizes are exact, because the copies below write into fixed arrays
    // of 32 and 64 bytes without a bound of their own.
    ASSERT_TRUE(key && key->size() == 32 && sig && sig->size() == 64);
    Ed25519PublicKey public_key;
    std::array<std::uint8_t, 64> signature;
    std::copy(key->begin(), key->end(), public_key.begin());
    std::copy(sig->begin(), sig->end(), signature.begin());
    EXPECT_TRUE(verify_manifest_signature(public_key, message, signature)) << message.size();
    EXPECT_FALSE(verify_manifest_signature(public_key, message + "\n", signature));
  }
}

// ---- Trusted keys ----------------------------------------------------------

TEST(FindTrustedKeyTest, TakesOnlyTheOneUnrevokedKeyOfTheId) {
  std::array<std::uint8_t, 32> raw{};
  // 0xfb repeated gives the six-bit groups 62, 63, 47 and 59, so the encoded key contains both
  // characters in which the standard and URL-safe alphabets differ. A fill without them would make
  // the URL-safe case below identical to the good key.
  raw.fill(0xfb);
  const std::string good = b64(raw);  // "+/v7..." in the standard alphabet
  std::string url_safe = good;
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  std::string trailing_bits = good;
  // 32 bytes encode to 44 characters with one "=" at the end, so size - 2 is the last character
  // that carries data. It holds four data bits and two unused ones; "s" is 101100 and "t" is
  // 101101, so a lenient decoder would return the same key for both.
  trailing_bits[trailing_bits.size() - 2] = 't';  // "s" with an unused bit set
  const std::array<std::uint8_t, 31> short_raw{};

  struct Case {
    const char* name;
    std::vector<TrustedKey> keys;
    UpdateResult<Ed25519PublicKey> expected;
  };
  const auto none = [](UpdateErrorCode code) { return std::unexpected(code); };
  // Two failures are kept apart. UnknownKey means that the id does not name exactly one unrevoked
  // entry, and a revoked duplicate counts against the id too. TrustNotConfigured means that the
  // list is empty or that the entry found does not decode strictly to 32 bytes. A malformed entry
  // under another id does no harm.
  const Case cases[] = {
      {"the key", {{"k", good, false}}, raw},
      {"after another id", {{"old", "not base64", true}, {"k", good, false}}, raw},
      {"empty list", {}, none(UpdateErrorCode::TrustNotConfigured)},
      {"no such id", {{"j", good, false}}, none(UpdateErrorCode::UnknownKey)},
      {"id differs in case", {{"K", good, false}}, none(UpdateErrorCode::UnknownKey)},
      {"revoked", {{"k", good, true}}, none(UpdateErrorCode::UnknownKey)},
      {"duplicated, both valid", {{"k", good, false}, {"k", good, false}},
       none(UpdateErrorCode::UnknownKey)},
      {"revoked, then the same id", {{"k", good, true}, {"k", good, false}},
       none(UpdateErrorCode::UnknownKey)},
      {"no padding", {{"k", good.substr(0, good.size() - 1), false}},
       none(UpdateErrorCode::TrustNotConfigured)},
      {"url-safe alphabet", {{"k", url_safe, false}}, none(UpdateErrorCode::TrustNotConfigured)},
      {"non-canonical last character", {{"k", trailing_bits, false}},
       none(UpdateErrorCode::TrustNotConfigured)},
      {"31 bytes", {{"k", b64(short_raw), false}}, none(UpdateErrorCode::TrustNotConfigured)},
      {"white space", {{"k", good + " ", false}}, none(UpdateErrorCode::TrustNotConfigured)},
  };
  for (const Case& c : cases) EXPECT_EQ(find_trusted_key(c.keys, "k"), c.expected) << c.name;
}

// ---- Release validation ----------------------------------------------------

constexpr std::string_view kReleaseId = "01HZX3Q8K9V7W6T5S4R3P2N1MA";
constexpr std::string_view kKeyId = "release-2026.1";

// Agrees with base_manifest() in version, build, platform, architecture, package type and channel.
// Change one side alone and the validator refuses the release before it reaches the signature.
InstalledIdentity linux_identity() {
  return InstalledIdentity{.version = "0.4.2",
                           .build = 3,
                           .platform = "linux",
                           .architecture = "x64",
                           .package_type = "tar.zst",
                           .channel = "alpha"};
}

// A release that passes every rule except the signature, which is left unset here and added by
// signed_manifest(). Several fields depend on each other: the object key repeats the platform,
// architecture, package type, channel, build number and digest, and the download URL ends with the
// release id.
ReleaseManifest base_manifest() {
  ReleaseManifest m;
  m.schema_version = 1;
  m.current_version = "0.4.2";
  m.current_build = 3;
  m.update_available = true;
  SignedRelease& r = m.release;
  r.id = kReleaseId;
  r.platform = "linux";
  r.architecture = "x64";
  r.package_type = "tar.zst";
  r.channel = "alpha";
  r.version = "0.5.0";
  r.build_number = 4;
  // The SHA-256 of these six bytes is written out in the canonical text test, so a change here
  // needs a new digest there.
  r.release_notes = "Fixes.";
  r.mandatory = false;
  r.minimum_supported_version = "0.4.0";
  r.published_at = "2026-01-02T03:04:05Z";
  r.filename = "quorvane-desktop-0.5.0.tar.zst";
  r.byte_size = 1234;
  // Mixes letters and digits, so the lower-case hex form is tried with both kinds of character.
  r.sha256 = std::string(32, 'a') + std::string(32, '9');
  r.object_key = "desktop-application-releases/linux/x64/tar.zst/alpha/4/" + r.sha256 + ".tar.zst";
  r.signature_algorithm = "ed25519";
  r.signing_key_id = kKeyId;
  r.detached_signature_status = "verified";
  r.download_url = "/application/desktop/v1/downloads/" + std::string(kReleaseId);
  r.download_transport = "https_307_redirect";
  return m;
}

TEST(CanonicalManifestTextTest, IsTheSeventeenLines) {
  const SignedRelease r = base_manifest().release;
  // The text is the exact input of the signature, so the order of the lines, their spelling and
  // the final newline all count. Release notes enter as a flag and a digest, which keeps line
  // breaks inside them from adding lines to the text.
  EXPECT_EQ(canonical_manifest_text(r),
            "quorvane-desktop-release-manifest-v2\n"
            "release_id=01HZX3Q8K9V7W6T5S4R3P2N1MA\n"
            "platform=linux\n"
            "architecture=x64\n"
            "package_type=tar.zst\n"
            "channel=alpha\n"
            "version=0.5.0\n"
            "build_number=4\n"
            "mandatory=false\n"
            "minimum_supported_version=0.4.0\n"
            "release_notes_present=true\n"
            "release_notes_sha256=b0a91c26da1bbb6bc4a23d4c09c014a007e75490f1e130fcfdb79de6e8b16def\n"
            "byte_size=1234\n"
            "sha256=" + r.sha256 + "\n"
            "object_key=" + r.object_key + "\n"
            "signature_algorithm=ed25519\n"
            "signing_key_id=release-2026.1\n");

  // Absent optional fields keep their lines: the minimum version becomes an empty value, and
  // missing notes give "false" with the SHA-256 of empty input. The number of lines therefore
  // stays at seventeen.
  SignedRelease bare = r;
  bare.release_notes.reset();
  bare.minimum_supported_version.reset();
  bare.mandatory = true;
  bare.signature_algorithm = "ignored: the line is constant";
  const std::string text = canonical_manifest_text(bare);
  EXPECT_NE(text.find("\nmandatory=true\nminimum_supported_version=\nrelease_notes_present=false\n"
                      "release_notes_sha256=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca4959"
                      "91b7852b855\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nsignature_algorithm=ed25519\n"), std::string::npos);

  // Empty notes and absent notes have the same digest, so the presence flag is what tells the two
  // apart in the signed text.
  SignedRelease empty_notes = r;
  empty_notes.release_notes = "";
  EXPECT_NE(canonical_manifest_text(empty_notes), text) << "empty notes are present notes";
  EXPECT_NE(canonical_manifest_text(empty_notes).find("release_notes_present=true\n"),
            std::string::npos);
}

// Signs the base release once with a key made at test start, through Python.
class ReleaseValidationTest : public testing::Test {
 protected:
  // Runs once before the first test of the suite, so the Python process is started a single time
  // for it. The key is new on each run, and its public half reaches the validator through keys().
  static void SetUpTestSuite() {
    const PythonSignature made =
        python_sign(random_seed_hex(), canonical_manifest_text(base_manifest().release));
    public_key_ = new std::string(made.public_key);
    signature_ = new std::string(made.signature);
  }
  static void TearDownTestSuite() {
    delete public_key_;
    delete signature_;
  }

  // Returns a new copy on each call, so a test may change it freely without touching the shared
  // signature.
  static ReleaseManifest signed_manifest() {
    ReleaseManifest m = base_manifest();
    m.release.manifest_signature = *signature_;
    return m;
  }
  // One unrevoked entry whose id equals the release's signing_key_id. Both come from kKeyId, and
  // the lookup depends on that match.
  static std::vector<TrustedKey> keys() { return {{std::string(kKeyId), *public_key_, false}}; }

  static std::string* public_key_;
  static std::string* signature_;
};
std::string* ReleaseValidationTest::public_key_ = nullptr;
std::string* ReleaseValidationTest::signature_ = nullptr;

// Turns success into nullopt, so that acceptance and each error code can be compared with a single
// EXPECT_EQ.
std::optional<UpdateErrorCode> code_of(const UpdateResult<void>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Groups the three arguments of validate_release, so that one change function can alter the
// manifest, the installed identity or the key list.
struct Inputs {
  ReleaseManifest manifest;
  InstalledIdentity identity;
  std::vector<TrustedKey> keys;
};

TEST_F(ReleaseValidationTest, SignedReleaseIsAccepted) {
  EXPECT_EQ(code_of(validate_release(signed_manifest(), linux_identity(), keys())), std::nullopt);
  ReleaseManifest not_offered = signed_manifest();
  not_offered.update_available = false;
  EXPECT_EQ(code_of(validate_release(not_offered, linux_identity(), keys())), std::nullopt)
      << "update_available is not examined";
}

// One case breaking each rule, in the order they are checked; every other
// field stays valid, so the case can only fail at its own rule.
TEST_F(ReleaseValidationTest, EachRuleHasItsFailure) {
  using Change = std::function<void(Inputs&)>;
  const auto invalid = UpdateErrorCode::InvalidManifest;
  struct Case {
    int rule;
    Change change;
    UpdateErrorCode expected;
  };
  // Rules 2 to 21 share InvalidManifest, so the rule number printed on failure is what identifies
  // the case. The last rule changes only `mandatory`, which is well formed either way but is part
  // of the signed text, so the signature no longer matches.
  const Case cases[] = {
      {1, [](Inputs& in) { in.identity.architecture = "x86_64"; }, UpdateErrorCode::UnsupportedTarget},
      {2, [](Inputs& in) { in.manifest.schema_version = 2; }, invalid},
      {3, [](Inputs& in) { in.manifest.current_version.reset(); }, invalid},
      {4, [](Inputs& in) { in.manifest.current_build.reset(); }, invalid},
      {5, [](Inputs& in) { in.manifest.release.channel = "beta"; }, invalid},
      {6, [](Inputs& in) { in.manifest.release.build_number = 0; }, invalid},
      {7, [](Inputs& in) { in.manifest.release.byte_size = 2147483649ULL; }, invalid},
      {8, [](Inputs& in) { in.manifest.release.sha256 = std::string(64, 'A'); }, invalid},
      {9, [](Inputs& in) { in.manifest.release.id = "01HZX3Q8K9V7W6T5S4R3P2N1MI"; }, invalid},
      {10, [](Inputs& in) { in.manifest.release.signature_algorithm = "Ed25519"; }, invalid},
      {11, [](Inputs& in) { in.manifest.release.detached_signature_status = "pending"; }, invalid},
      {12, [](Inputs& in) { in.manifest.release.integrity_warnings = {"late"}; }, invalid},
      {13, [](Inputs& in) { in.manifest.release.download_transport = "direct"; }, invalid},
      {14, [](Inputs& in) { in.manifest.release.filename = "a\tb.tar.zst"; }, invalid},
      {15, [](Inputs& in) { in.manifest.release.release_notes = std::string(65537, 'n'); }, invalid},
      {16, [](Inputs& in) { in.manifest.release.signing_key_id = "-release"; }, invalid},
      {17, [](Inputs& in) { in.manifest.release.version = "v0.5.0"; }, invalid},
      {18, [](Inputs& in) { in.manifest.release.minimum_supported_version = "0.4"; }, invalid},
      {19, [](Inputs& in) { in.manifest.release.published_at = "2026-01-02"; }, invalid},
      {20, [](Inputs& in) {
         auto& key = in.manifest.release.object_key;
         // ".tar.zst" is 8 characters long, so this swaps the whole extension for that of another
         // package type and leaves the rest of the key intact.
         key.replace(key.size() - 8, 8, ".AppImage");
       }, invalid},
      {21, [](Inputs& in) { in.manifest.release.download_url += "/"; }, invalid},
      {22, [](Inputs& in) {
         auto& sig = in.manifest.release.manifest_signature;
         // 64 bytes encode to 88 characters ending in "==". Erasing from the first "=" leaves 86
         // characters that carry the full signature, refused only because the padding is missing.
         sig.erase(sig.find('='));
       }, UpdateErrorCode::VerificationFailed},
      {23, [](Inputs& in) { in.keys.front().revoked = true; }, UpdateErrorCode::UnknownKey},
      {24, [](Inputs& in) { in.manifest.release.mandatory = true; }, UpdateErrorCode::VerificationFailed},
  };
  // Guards the change for rule 22: without a "=", find would return npos and erase would throw.
  ASSERT_NE(signature_->find('='), std::string::npos) << "64 bytes always end in padding";
  for (const Case& c : cases) {
    // Built anew for each case, so one change cannot carry over into the next.
    Inputs in{signed_manifest(), linux_identity(), keys()};
    c.change(in);
    EXPECT_EQ(code_of(validate_release(in.manifest, in.identity, in.keys)), c.expected)
        << "rule " << c.rule;
  }
}

// Limits and forms that must pass. Without keys a release that passes every
// check before the key lookup fails exactly there, with trust_not_configured.
TEST_F(ReleaseValidationTest, BoundaryValuesPassUpToTheKeyLookup) {
  using Change = std::function<void(Inputs&)>;
  const auto invalid = UpdateErrorCode::InvalidManifest;
  const auto passes = UpdateErrorCode::TrustNotConfigured;
  struct Case {
    const char* name;
    Change change;
    UpdateErrorCode expected;
  };
  // The object key contains the build number and the digest. A case that changes either derives
  // the key again, so that the object key rule does not decide the result in place of the limit
  // under test.
  const auto set_object_key = [](SignedRelease& r) { r.object_key = expected_object_key(r); };
  const Case cases[] = {
      {"base", [](Inputs&) {}, passes},
      {"no build on either side", [](Inputs& in) {
         // Absence on both sides counts as agreement, while the next case shows that a build on
         // one side only is a mismatch.
         in.identity.build.reset();
         in.manifest.current_build.reset();
       }, passes},
      {"build on one side only", [](Inputs& in) { in.identity.build.reset(); }, invalid},
      {"identity without package type", [](Inputs& in) {
         // Both sides are emptied, so they still agree. The error shows that an empty installed
         // field is refused in its own right.
         in.identity.package_type.clear();
         in.manifest.release.package_type.clear();
       }, UpdateErrorCode::InstalledMetadataMissing},
      {"byte size 2^31", [](Inputs& in) { in.manifest.release.byte_size = 2147483648ULL; }, passes},
      {"byte size 0", [](Inputs& in) { in.manifest.release.byte_size = 0; }, invalid},
      {"build number 2^53-1", [&](Inputs& in) {
         // 2^53 - 1 is the end of the range in which a double holds every integer exactly. It is
         // the largest build number accepted; the next case goes one higher.
         in.manifest.release.build_number = 9007199254740991ULL;
         set_object_key(in.manifest.release);
       }, passes},
      {"build number 2^53", [&](Inputs& in) {
         in.manifest.release.build_number = 9007199254740992ULL;
         set_object_key(in.manifest.release);
       }, invalid},
      {"sha256 of 63 digits", [&](Inputs& in) {
         in.manifest.release.sha256.pop_back();
         set_object_key(in.manifest.release);
       }, invalid},
      {"id in lower case", [](Inputs& in) {
         in.manifest.release.id = "01hzx3q8k9v7w6t5s4r3p2n1ma";
       }, invalid},
      {"id with L", [](Inputs& in) { in.manifest.release.id[25] = 'L'; }, invalid},
      {"id with O", [](Inputs& in) { in.manifest.release.id[25] = 'O'; }, invalid},
      {"id with U", [](Inputs& in) { in.manifest.release.id[25] = 'U'; }, invalid},
      {"id starting with 8", [](Inputs& in) { in.manifest.release.id[0] = '8'; }, invalid},
      {"id starting with 7", [](Inputs& in) {
         // 26 characters of 5 bits hold 130 bits. A first character of at most 7 keeps the value
         // below 2^128, while 8 would reach it. The URL is rebuilt because its last segment must
         // equal the id.
         in.manifest.release.id[0] = '7';
         in.manifest.release.download_url = "/application/desktop/v1/downloads/" + in.manifest.release.id;
       }, passes},
      {"id of 25 characters", [](Inputs& in) { in.manifest.release.id.pop_back(); }, invalid},
      {"filename of 255 bytes", [](Inputs& in) { in.manifest.release.filename = std::string(255, 'f'); },
       passes},
      {"filename of 256 bytes", [](Inputs& in) { in.manifest.release.filename = std::string(256, 'f'); },
       invalid},
      {"empty filename", [](Inputs& in) { in.manifest.release.filename.clear(); }, invalid},
      {"filename with U+0085", [](Inputs& in) { in.manifest.release.filename = "a\xc2\x85.tar.zst"; },
       invalid},
      {"filename with DEL", [](Inputs& in) { in.manifest.release.filename = "a\x7f"; }, invalid},
      {"filename with U+00A0 and U+0100", [](Inputs& in) {
         // U+00A0 is the first character after the control range U+0080 to U+009F. U+0100 is
         // encoded as c4 80, so a check that looked at single bytes would mistake its 0x80 for a
         // control character.
         in.manifest.release.filename = "a\xc2\xa0\xc4\x80.tar.zst";
       }, passes},
      {"notes of 65536 bytes", [](Inputs& in) { in.manifest.release.release_notes = std::string(65536, 'n'); },
       passes},
      {"no notes", [](Inputs& in) { in.manifest.release.release_notes.reset(); }, passes},
      {"key id of 100 bytes", [](Inputs& in) { in.manifest.release.signing_key_id = std::string(100, 'k'); },
       passes},
      {"key id of 101 bytes", [](Inputs& in) { in.manifest.release.signing_key_id = std::string(101, 'k'); },
       invalid},
      {"key id of every allowed character", [](Inputs& in) {
         in.manifest.release.signing_key_id = "9aZ.key_id-2";
       }, passes},
      {"key id with a slash", [](Inputs& in) { in.manifest.release.signing_key_id = "a/b"; }, invalid},
      {"empty key id", [](Inputs& in) { in.manifest.release.signing_key_id.clear(); }, invalid},
      {"no minimum version", [](Inputs& in) { in.manifest.release.minimum_supported_version.reset(); },
       passes},
      {"no publication time", [](Inputs& in) { in.manifest.release.published_at.reset(); }, passes},
      {"publication time with offset", [](Inputs& in) {
         in.manifest.release.published_at = "2026-01-02T03:04:05.123+03:30";
       }, passes},
      {"publication time without zone", [](Inputs& in) {
         in.manifest.release.published_at = "2026-01-02T03:04:05";
       }, invalid},
      {"publication time over 64 bytes", [](Inputs& in) {
         // 20 characters up to the dot, 44 digits and the "Z" make 65 bytes, one over the limit,
         // in an otherwise regular form.
         in.manifest.release.published_at = "2026-01-02T03:04:05." + std::string(44, '1') + "Z";
       }, invalid},
      {"appimage object key", [](Inputs& in) {
         // The package type changes on both sides, so the target still matches. In the object key
         // the directory is "appimage" but the extension is ".AppImage"; the case after this one
         // shows that the extension is compared with its case.
         in.identity.package_type = "appimage";
         in.manifest.release.package_type = "appimage";
         in.manifest.release.object_key =
             "desktop-application-releases/linux/x64/appimage/alpha/4/" + in.manifest.release.sha256 +
             ".AppImage";
       }, passes},
      {"appimage object key in lower case", [](Inputs& in) {
         in.identity.package_type = "appimage";
         in.manifest.release.package_type = "appimage";
         in.manifest.release.object_key =
             "desktop-application-releases/linux/x64/appimage/alpha/4/" + in.manifest.release.sha256 +
             ".appimage";
       }, invalid},
      {"signature in the url-safe alphabet", [](Inputs& in) {
         std::array<std::uint8_t, 64> raw{};
         // This fill guarantees "+" and "/" in the encoded text, so the replacement really
         // produces the other alphabet.
         raw.fill(0xfb);
         std::string text = b64(raw);
         for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
         in.manifest.release.manifest_signature = text;
       }, UpdateErrorCode::VerificationFailed},
      {"signature of 63 bytes", [](Inputs& in) {
         // 63 bytes encode to 84 characters without padding. The text is proper Base64, so the
         // decoded length is what gets it refused.
         in.manifest.release.manifest_signature = b64(std::array<std::uint8_t, 63>{});
       }, UpdateErrorCode::VerificationFailed},
  };
  for (const Case& c : cases) {
    // The empty key list is what turns a full pass into TrustNotConfigured. The two signature
    // cases still give VerificationFailed, since the form of the signature is checked before the
    // key is looked up.
    Inputs in{signed_manifest(), linux_identity(), {}};
    c.change(in);
    EXPECT_EQ(code_of(validate_release(in.manifest, in.identity, in.keys)), c.expected) << c.name;
  }
}

TEST_F(ReleaseValidationTest, OnlySignedFieldsAreBoundToTheSignature) {
  struct Case {
    const char* name;
    std::function<void(ReleaseManifest&)> change;
    std::optional<UpdateErrorCode> expected;
  };
  const auto broken = UpdateErrorCode::VerificationFailed;
  // The file name and publication time are not among the canonical lines, so any well-formed value
  // for them is accepted under the old signature. Code that relies on either must not treat it as
  // signed.
  const Case cases[] = {
      {"filename", [](ReleaseManifest& m) { m.release.filename = "other.tar.zst"; }, std::nullopt},
      {"published_at", [](ReleaseManifest& m) { m.release.published_at = "2027-05-06T07:08:09Z"; },
       std::nullopt},
      {"no published_at", [](ReleaseManifest& m) { m.release.published_at.reset(); }, std::nullopt},
      {"version", [](ReleaseManifest& m) { m.release.version = "0.5.1"; }, broken},
      {"notes", [](ReleaseManifest& m) { m.release.release_notes = "Fixes!"; }, broken},
      {"notes removed", [](ReleaseManifest& m) { m.release.release_notes.reset(); }, broken},
      {"minimum version", [](ReleaseManifest& m) { m.release.minimum_supported_version = "0.4.1"; },
       broken},
      {"byte size", [](ReleaseManifest& m) { m.release.byte_size = 1235; }, broken},
      {"digest", [](ReleaseManifest& m) {
         m.release.sha256 = std::string(64, 'b');
         // Keeps the object key consistent with the new digest, so the release passes the form
         // checks and fails at the signature itself.
         m.release.object_key = expected_object_key(m.release);
       }, broken},
      {"signature byte", [](ReleaseManifest& m) {
         auto& sig = m.release.manifest_signature;
         // Picks a letter that differs from the current one, whichever it is. The text stays valid
         // Base64 of 64 bytes, so the failure comes from verification and not from decoding.
         sig[0] = sig[0] == 'A' ? 'B' : 'A';
       }, broken},
  };
  for (const Case& c : cases) {
    ReleaseManifest m = signed_manifest();
    c.change(m);
    EXPECT_EQ(code_of(validate_release(m, linux_identity(), keys())), c.expected) << c.name;
  }
}

TEST_F(ReleaseValidationTest, BrokenSignatureIsReportedBeforeTheKey) {
  ReleaseManifest m = signed_manifest();
  // The space makes this undecodable. Together with an unknown key id there are two errors, and
  // the one about the signature must win, even with an empty key list.
  m.release.manifest_signature = "not base64";
  m.release.signing_key_id = "unknown";
  EXPECT_EQ(code_of(validate_release(m, linux_identity(), keys())),
            UpdateErrorCode::VerificationFailed);
  EXPECT_EQ(code_of(validate_release(m, linux_identity(), {})), UpdateErrorCode::VerificationFailed);

  ReleaseManifest unknown = signed_manifest();
  // The key id is part of the signed text, so this also makes the signature stale. UnknownKey is
  // still the answer, because the lookup comes before the cryptographic check.
  unknown.release.signing_key_id = "unknown";
  EXPECT_EQ(code_of(validate_release(unknown, linux_identity(), keys())), UpdateErrorCode::UnknownKey);
  auto twice = keys();
  twice.push_back(twice.front());
  EXPECT_EQ(code_of(validate_release(signed_manifest(), linux_identity(), twice)),
            UpdateErrorCode::UnknownKey)
      << "a duplicated key id is never trusted";
}

}  // namespace
}  // namespace qv::update
