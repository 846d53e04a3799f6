/*
 * Reads a release manifest from JSON and decides whether it may be believed for one installed
 * build. read_release_manifest checks shape and types; validate_release then checks the values,
 * rebuilds the signed text with canonical_manifest_text and verifies the Ed25519 signature over it
 * with a key from the caller's list. Nothing is stored between calls. The error code tells the
 * stages apart: a bad value is an invalid manifest, while key and signature problems have codes of
 * their own.
 */
#include "update/release_validation.h"

#include <algorithm>

#include "core/crypto.h"
#include "core/time.h"
#include "update/strict_json.h"

namespace qv::update {

namespace {

constexpr std::unexpected<UpdateErrorCode> fail(UpdateErrorCode code) { return std::unexpected(code); }
constexpr auto kInvalid = UpdateErrorCode::InvalidManifest;

constexpr std::uint64_t kMaxByteSize = 2'147'483'648ULL;  // 2 GiB, inclusive
constexpr std::size_t kMaxReleaseNotesBytes = 65536;
constexpr std::string_view kUlidAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Upper case is refused, so a digest has one spelling. That matters because it is compared and
// signed as text, not as bytes.
bool is_lower_hex(std::string_view text, std::size_t size) noexcept {
  return text.size() == size && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// 26 characters of 5 bits make 130 bits, two more than a ULID holds, hence the first character may
// not exceed 7. The alphabet leaves out I, L, O and U, and lower case is not accepted.
bool is_ulid(std::string_view id) noexcept {
  return id.size() == 26 && id[0] >= '0' && id[0] <= '7' &&
         std::all_of(id.begin(), id.end(), [](char c) {
           return kUlidAlphabet.find(c) != std::string_view::npos;
         });
}

// No C0 control, DEL or C1 control. The text is valid UTF-8 (it came from
// JSON), so U+0080..U+009F appear only as 0xC2 0x80..0x9F.
bool is_valid_filename(std::string_view name) noexcept {
  // The limit counts bytes, not characters. U+0085 arrives as C2 85 and is refused, whereas a
  // no-break space, C2 A0, and an accented letter such as C3 A9 pass.
  if (name.empty() || name.size() > 255) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 32 || byte == 127) return false;
    if (byte == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

bool is_ascii_alnum(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The allowed characters include neither a newline nor an equals sign, so the id cannot disturb
// the line format of the signed text.
bool is_valid_key_id(std::string_view id) noexcept {
  return !id.empty() && id.size() <= 100 && is_ascii_alnum(id[0]) &&
         std::all_of(id.begin(), id.end(), [](char c) {
           return is_ascii_alnum(c) || c == '.' || c == '_' || c == '-';
         });
}

// Standard Base64 with padding that decodes to exactly `size` bytes and is
// the one text of those bytes.
std::optional<std::vector<std::uint8_t>> canonical_base64(std::string_view text, std::size_t size) {
  auto bytes = crypto::base64_decode(text, crypto::Base64Variant::Standard);
  if (!bytes || bytes->size() != size) return std::nullopt;
  // Padding can leave unused bits, so a lenient decoder could read both "QQ==" and "QR==" as the
  // single byte 0x41. Encoding again gives "QQ==", and the other spelling is refused.
  if (crypto::base64_encode(*bytes, crypto::Base64Variant::Standard) != text) return std::nullopt;
  return bytes;
}

}  // namespace

// The signature covers these exact bytes: the order of the lines, the key names and the final
// newline all count. Changing any of them makes existing signatures fail, so a change here needs
// the signing side to change with it.
std::string canonical_manifest_text(const SignedRelease& release) {
  const std::string_view notes = release.release_notes ? *release.release_notes : std::string_view{};
  // A digest that cannot be computed leaves the line empty, so the
  // signature cannot verify.
  const std::string notes_sha256 = crypto::sha256_hex(crypto::as_bytes(notes)).value_or("");
  std::string text;
  text.reserve(512 + release.minimum_supported_version.value_or("").size());
  const auto line = [&text](std::string_view key, std::string_view value) {
    text += key;
    text += '=';
    text += value;
    text += '\n';
  };
  text += "quorvane-desktop-release-manifest-v2\n";
  line("release_id", release.id);
  line("platform", release.platform);
  line("architecture", release.architecture);
  line("package_type", release.package_type);
  line("channel", release.channel);
  line("version", release.version);
  line("build_number", std::to_string(release.build_number));
  line("mandatory", release.mandatory ? "true" : "false");
  line("minimum_supported_version", release.minimum_supported_version.value_or(""));
  // Missing notes and empty notes have the same digest, so this line is what tells them apart in
  // the signed text.
  line("release_notes_present", release.release_notes ? "true" : "false");
  line("release_notes_sha256", notes_sha256);
  line("byte_size", std::to_string(release.byte_size));
  line("sha256", release.sha256);
  line("object_key", release.object_key);
  // A constant can stand here because validate_release has already required the field to hold this
  // same value.
  line("signature_algorithm", "ed25519");
  line("signing_key_id", release.signing_key_id);
  return text;
}

// The caller gets a key only when exactly one entry has the id and that entry is not revoked.
UpdateResult<Ed25519PublicKey> find_trusted_key(const std::vector<TrustedKey>& keys,
                                                std::string_view key_id) {
  if (keys.empty()) return fail(UpdateErrorCode::TrustNotConfigured);
  const auto same_id = [key_id](const TrustedKey& key) { return key.id == key_id; };
  const auto first = std::find_if(keys.begin(), keys.end(), same_id);
  if (first == keys.end()) return fail(UpdateErrorCode::UnknownKey);
  // A repeated id is refused even if both entries are alike, since nothing says which one is
  // meant. The second entry's own revoked flag therefore need not be looked at.
  if (first->revoked || std::find_if(first + 1, keys.end(), same_id) != keys.end()) {
    return fail(UpdateErrorCode::UnknownKey);
  }
  const auto bytes = canonical_base64(first->public_key, 32);
  // An entry that does not decode to 32 bytes is a problem of the configured list, not of the
  // manifest, and the code says so.
  if (!bytes) return fail(UpdateErrorCode::TrustNotConfigured);
  Ed25519PublicKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

bool verify_manifest_signature(const Ed25519PublicKey& key, std::string_view text,
                               const std::array<std::uint8_t, 64>& signature) noexcept {
  return crypto::ed25519_verify(signature, crypto::as_bytes(text), key);
}

// For linux, x86_64, appimage, stable and build 42 this gives
// "desktop-application-releases/linux/x86_64/appimage/stable/42/", then the digest and
// ".AppImage". The directory keeps the lower-case package type; only the extension changes case.
std::string expected_object_key(const SignedRelease& release) {
  const std::string_view extension =
      release.package_type == "appimage" ? std::string_view("AppImage") : release.package_type;
  std::string key = "desktop-application-releases/";
  for (const std::string_view part :
       {std::string_view(release.platform), std::string_view(release.architecture),
        std::string_view(release.package_type), std::string_view(release.channel)}) {
    key += part;
    key += '/';
  }
  key += std::to_string(release.build_number);
  key += '/';
  key += release.sha256;
  key += '.';
  key += extension;
  return key;
}

// Stops at the first failed check, with the cheap comparisons first and the signature last.
// Whether the release is newer than the installed one is not decided here.
UpdateResult<void> validate_release(const ReleaseManifest& manifest,
                                    const InstalledIdentity& identity,
                                    const std::vector<TrustedKey>& keys) {
  const SignedRelease& r = manifest.release;
  if (auto valid = validate_installed_identity(identity); !valid) return valid;
  if (manifest.schema_version != 1) return fail(kInvalid);
  // The manifest repeats the version and build it was asked about, which ties the answer to this
  // request. A null version never matches; a null build matches when the identity has no build
  // either.
  if (manifest.current_version != identity.version) return fail(kInvalid);
  if (manifest.current_build != identity.build) return fail(kInvalid);
  // The explicit empty check is needed because an empty package type on both sides would otherwise
  // compare equal.
  if (identity.package_type.empty() || r.platform != identity.platform ||
      r.architecture != identity.architecture || r.package_type != identity.package_type ||
      r.channel != identity.channel) {
    return fail(kInvalid);
  }
  if (r.build_number < 1 || r.build_number > kMaxBuildNumber) return fail(kInvalid);
  if (r.byte_size < 1 || r.byte_size > kMaxByteSize) return fail(kInvalid);
  if (!is_lower_hex(r.sha256, 64)) return fail(kInvalid);
  if (!is_ulid(r.id)) return fail(kInvalid);
  if (r.signature_algorithm != "ed25519") return fail(kInvalid);
  // This is the server's own statement about the signature. It is required but does not replace
  // the verification at the end.
  if (r.detached_signature_status != "verified") return fail(kInvalid);
  if (!r.integrity_warnings.empty()) return fail(kInvalid);
  if (r.download_transport != "https_307_redirect") return fail(kInvalid);
  if (!is_valid_filename(r.filename)) return fail(kInvalid);
  if (r.release_notes && r.release_notes->size() > kMaxReleaseNotesBytes) return fail(kInvalid);
  if (!is_valid_key_id(r.signing_key_id)) return fail(kInvalid);
  if (!parse_canonical_version(r.version)) return fail(kInvalid);
  if (r.minimum_supported_version && !parse_canonical_version(*r.minimum_supported_version)) {
    return fail(kInvalid);
  }
  // A null date is allowed; a long text is refused before it is parsed.
  if (r.published_at &&
      (r.published_at->size() > 64 || !time::parse_rfc3339(*r.published_at))) {
    return fail(kInvalid);
  }
  // Built from fields that were checked above, so this comparison has to stay after them.
  if (r.object_key != expected_object_key(r)) return fail(kInvalid);
  if (r.download_url != "/application/desktop/v1/downloads/" + r.id) return fail(kInvalid);

  // Decoded before the key lookup, so malformed signature text is reported as a failed
  // verification even when no keys are configured.
  const auto signature_bytes = canonical_base64(r.manifest_signature, 64);
  if (!signature_bytes) return fail(UpdateErrorCode::VerificationFailed);
  const auto key = find_trusted_key(keys, r.signing_key_id);
  if (!key) return std::unexpected(key.error());
  std::array<std::uint8_t, 64> signature{};
  // canonical_base64 has guaranteed 64 bytes, so the copy fills the array exactly.
  std::copy(signature_bytes->begin(), signature_bytes->end(), signature.begin());
  if (!verify_manifest_signature(*key, canonical_manifest_text(r), signature)) {
    return fail(UpdateErrorCode::VerificationFailed);
  }
  return {};
}

// The values are read without testing each one; finish() gives the verdict for them all, and out
// must not be used before that. Because the member set has to match exactly, a member added to the
// format needs a read here too.
std::optional<SignedRelease> read_signed_release(const json::Value& value) {
  strict::ObjectReader r(value);
  SignedRelease out;
  out.id = r.text("id");
  out.platform = r.text("platform");
  out.architecture = r.text("architecture");
  out.package_type = r.text("package_type");
  out.channel = r.text("channel");
  out.version = r.text("version");
  out.build_number = r.u64("build_number");
  out.release_notes = r.nullable_text("release_notes");
  out.mandatory = r.boolean("mandatory");
  out.minimum_supported_version = r.nullable_text("minimum_supported_version");
  out.published_at = r.nullable_text("published_at");
  out.filename = r.text("filename");
  out.object_key = r.text("object_key");
  out.byte_size = r.u64("byte_size");
  out.sha256 = r.text("sha256");
  out.signature_algorithm = r.text("signature_algorithm");
  out.signing_key_id = r.text("signing_key_id");
  out.manifest_signature = r.text("manifest_signature");
  out.detached_signature_status = r.text("detached_signature_status");
  out.integrity_warnings = r.text_list("integrity_warnings");
  out.download_url = r.text("download_url");
  out.download_transport = r.text("download_transport");
  if (!r.finish()) return std::nullopt;
  return out;
}

std::optional<ReleaseManifest> read_release_manifest(const json::Value& value) {
  strict::ObjectReader r(value);
  ReleaseManifest out;
  out.schema_version = r.u8("schema_version");
  out.current_version = r.nullable_text("current_version");
  out.current_build = r.nullable_u64("current_build");
  out.update_available = r.boolean("update_available");
  if (const json::Value* release = r.object("release")) {
    if (auto record = read_signed_release(*release)) {
      out.release = std::move(*record);
    } else {
      // The nested record has its own reader, so its failure must be passed on to the outer one
      // for finish() below to see it.
      r.fail("release");
    }
  }
  if (!r.finish()) return std::nullopt;
  return out;
}

}  // namespace qv::update
