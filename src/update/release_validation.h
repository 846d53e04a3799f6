#pragma once
// Release validation: a release from a release check answer is believed
// only when it fits the running build exactly, every field has its form,
// its object key and download path follow from its own fields, and its
// manifest signature verifies with a trusted, unrevoked Ed25519 key over the
// canonical manifest text.
//
// Validation changes nothing; it only answers a code. Pure; callable from
// any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "update/trust.h"
#include "update/update.h"

namespace qv::update {

// The "release" object of a release check answer, member for member.
struct SignedRelease {
  std::string id;  // a ULID
  std::string platform;
  std::string architecture;
  std::string package_type;
  std::string channel;
  std::string version;
  std::uint64_t build_number = 0;
  std::optional<std::string> release_notes;
  bool mandatory = false;
  std::optional<std::string> minimum_supported_version;
  std::optional<std::string> published_at;
  std::string filename;
  std::string object_key;
  std::uint64_t byte_size = 0;
  std::string sha256;  // 64 lowercase hexadecimal digits
  std::string signature_algorithm;
  std::string signing_key_id;
  std::string manifest_signature;  // standard Base64 of 64 bytes
  std::string detached_signature_status;
  std::vector<std::string> integrity_warnings;
  std::string download_url;
  std::string download_transport;

  bool operator==(const SignedRelease&) const = default;
};

// A release check answer body.
struct ReleaseManifest {
  std::uint8_t schema_version = 0;
  std::optional<std::string> current_version;
  std::optional<std::uint64_t> current_build;
  bool update_available = false;
  SignedRelease release;

  bool operator==(const ReleaseManifest&) const = default;
};

// The manifest and release records in their JSON form, read strictly:
// every member present (nullable ones as null), none unknown, each of its
// type, numbers as plain digits. `value` should come from `strict::parse`,
// which refuses repeated members. The release check's answer and the
// manifest kept in pending.json share this one reader.
std::optional<SignedRelease> read_signed_release(const json::Value& value);
std::optional<ReleaseManifest> read_release_manifest(const json::Value& value);

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// The 17-line text the manifest signature covers.
std::string canonical_manifest_text(const SignedRelease& release);

// trust_not_configured for an empty list or a key text that is not the
// canonical Base64 of 32 bytes; unknown_key when no key has the id, when the
// first with it is revoked, or when more than one carries it.
UpdateResult<Ed25519PublicKey> find_trusted_key(const std::vector<TrustedKey>& keys,
                                                std::string_view key_id);

// Ed25519 (RFC 8032) over the text's bytes.
bool verify_manifest_signature(const Ed25519PublicKey& key, std::string_view text,
                               const std::array<std::uint8_t, 64>& signature) noexcept;

// The object key a release must carry, derived from its fields.
std::string expected_object_key(const SignedRelease& release);

// The 24 checks in order; the first failure is the result. A signature that
// does not decode is verification_failed before any key is looked up.
UpdateResult<void> validate_release(const ReleaseManifest& manifest,
                                    const InstalledIdentity& identity,
                                    const std::vector<TrustedKey>& keys);

}  // namespace qv::update
