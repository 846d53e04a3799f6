#pragma once
// Fixtures of the update tests: a staged update that passes every check (an
// installed identity, a release for it signed with an Ed25519 key made for
// the test, and the trusted key list holding that key; `sign` signs again
// after a test changed a field), and an environment variable set for one
// test.
//
// Header-only.

#include <sodium.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto.h"
#include "update/release_validation.h"
#include "update/state_files.h"

namespace qv::update::test {

// Sets (or with nullopt unsets) an environment variable until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline constexpr std::string_view kStagedNonce = "00112233445566778899aabbccddeeff";

class StagedUpdate {
 public:
  // A fresh signing key under `key_id` signs the release.
  explicit StagedUpdate(std::string key_id = "release-key-1") {
    crypto::init();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    keys_.push_back(TrustedKey{
        key_id, crypto::base64_encode(public_key_, crypto::Base64Variant::Standard), false});

    disk::Pending& p = pending_;
    p.nonce = std::string(kStagedNonce);
    p.previous = InstalledIdentity{"0.4.2", 3, "linux", "x64", "tar.zst", "alpha"};
    p.manifest.schema_version = 1;
    p.manifest.current_version = "0.4.2";
    p.manifest.current_build = 3;
    p.manifest.update_available = true;
    SignedRelease& r = p.manifest.release;
    r.id = "01HZX3Q7K8M9N0P1Q2R3S4T5V6";
    r.platform = "linux";
    r.architecture = "x64";
    r.package_type = "tar.zst";
    r.channel = "alpha";
    r.version = "0.5.0";
    r.build_number = 7;
    r.release_notes = "Fixes";
    r.published_at = "2026-12-01T10:00:00Z";
    r.filename = "quorvane-desktop-0.5.0.tar.zst";
    r.sha256 = std::string(64, 'a');
    r.byte_size = 1234;
    r.signature_algorithm = "ed25519";
    r.signing_key_id = keys_.front().id;
    r.detached_signature_status = "verified";
    r.download_url = "/application/desktop/v1/downloads/" + r.id;
    r.download_transport = "https_307_redirect";
    p.phase = UpdatePhase::Queued;
    sign();
  }

  // Derives the object key and signs the release as it stands now.
  void sign() {
    SignedRelease& r = pending_.manifest.release;
    r.object_key = expected_object_key(r);
    const std::string text = canonical_manifest_text(r);
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         secret_key_.data());
    r.manifest_signature = crypto::base64_encode(signature, crypto::Base64Variant::Standard);
  }

  // Sets the payload's size and digest and signs again.
  void set_payload(std::string_view bytes) {
    pending_.manifest.release.byte_size = bytes.size();
    pending_.manifest.release.sha256 = *crypto::sha256_hex(crypto::as_bytes(bytes));
    sign();
  }

  disk::Pending& pending() { return pending_; }
  const std::vector<TrustedKey>& keys() const { return keys_; }

 private:
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::vector<TrustedKey> keys_;
  disk::Pending pending_;
};

}  // namespace qv::update::test
