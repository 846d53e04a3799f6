#pragma once
// Test fixture: publishes signed releases on a ReleaseServer the way the
// real update origin and CDN would, for tests that run the whole updater in
// other processes. It makes an Ed25519 key at start, writes the trust file a
// test build reads (QUORVANE_UPDATE_TRUST_FILE: {"trust", "policy"} naming
// the server as origin and CDN, the key, and a policy that allows
// installation), and for one release answers the release check with the
// signed manifest, the download request with the 307 redirect to the CDN and
// the CDN with the payload file.
//
// Header-only. Test thread only.

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/crypto.h"
#include "core/json.h"
#include "release_server.h"
#include "update/release_validation.h"
#include "update/state_files.h"

namespace qv::test {

class ReleasePublisher {
 public:
  static constexpr std::string_view kKeyId = "e2e-release-key";

  explicit ReleasePublisher(ReleaseServer& server) : server_(server) {
    crypto::init();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
  }

  // The CDN base the trust file names and the redirect points into.
  std::string cdn_base() const { return server_.url("/cdn0/"); }

  // The trust file of a test build: this server and key, installation allowed.
  void write_trust_file(const std::filesystem::path& file) const {
    json::Writer w;
    w.begin_object().key("trust").begin_object();
    w.member("origin", server_.origin());
    w.key("cdn_bases").begin_array().string(cdn_base()).end_array();
    w.key("keys").begin_array().begin_object();
    w.member("id", kKeyId);
    w.member("public_key", crypto::base64_encode(public_key_, crypto::Base64Variant::Standard));
    w.member("revoked", false);
    w.end_object().end_array();
    w.key("windows_publishers_sha256").begin_array().end_array();
    w.end_object();
    w.key("policy").begin_object();
    w.member("schema_version", 1);
    w.member("windows_nsis_current_user", true);
    w.member("rollback_schema_compatible", true);
    w.member("acceptance_sha256", std::string(64, 'c'));
    w.end_object().end_object();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << w.take();
  }

  // A release of `version` and `build` for this machine whose payload is
  // the file `payload`, signed.
  update::SignedRelease release_for(std::string_view version, std::uint64_t build,
                                    const std::filesystem::path& payload) const {
    std::ifstream in(payload, std::ios::binary | std::ios::ate);
    std::string bytes(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    update::SignedRelease r;
    // A ULID; the last two digits tell the builds apart.
    r.id = "01HZX3Q7K8M9N0P1Q2R3S4T5" + std::to_string(10 + build % 90);
    r.platform = "linux";
#if defined(__aarch64__)
    r.architecture = "arm64";
#else
    r.architecture = "x64";
#endif
    r.package_type = "tar.zst";
    r.channel = "alpha";
    r.version = std::string(version);
    r.build_number = build;
    r.release_notes = "End-to-end test release";
    r.published_at = "2026-12-01T10:00:00Z";
    r.filename = "quorvane-desktop-" + r.version + ".tar.zst";
    r.byte_size = bytes.size();
    r.sha256 = *crypto::sha256_hex(crypto::as_bytes(bytes));
    r.signature_algorithm = "ed25519";
    r.signing_key_id = std::string(kKeyId);
    r.detached_signature_status = "verified";
    r.download_url = "/application/desktop/v1/downloads/" + r.id;
    r.download_transport = "https_307_redirect";
    sign(r);
    return r;
  }

  // Derives the object key and signs the release as it stands.
  void sign(update::SignedRelease& r) const {
    r.object_key = update::expected_object_key(r);
    const std::string text = update::canonical_manifest_text(r);
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         secret_key_.data());
    r.manifest_signature = crypto::base64_encode(signature, crypto::Base64Variant::Standard);
  }

  // Every release check answers `release` as an update for the build
  // `current_version`/`current_build`; the download request redirects to the
  // CDN, which serves `payload`.
  void publish(const update::SignedRelease& release, std::string_view current_version,
               std::uint64_t current_build, const std::filesystem::path& payload) {
    server_.control("/__test/reset");
    update::disk::Pending wrapper;
    wrapper.manifest.schema_version = 1;
    wrapper.manifest.current_version = std::string(current_version);
    wrapper.manifest.current_build = current_build;
    wrapper.manifest.update_available = true;
    wrapper.manifest.release = release;
    // The manifest's JSON form is the one pending.json carries.
    auto record = json::parse(update::disk::pending_to_json(wrapper));
    ASSERT_TRUE(record);
    const json::Value* manifest = record->find("manifest");
    ASSERT_NE(manifest, nullptr);

    json::Writer check;
    check.begin_object().key("answers").begin_array().begin_object();
    check.member("status", 200).member("body", json::write_canonical(*manifest));
    check.key("headers").begin_array();
    check.begin_array().string("Content-Type").string("application/json").end_array();
    check.begin_array().string("ETag").string("\"release-" + release.id + "\"").end_array();
    check.end_array().end_object().end_array().end_object();
    server_.control("/__test/check", check.take());

    json::Writer download;
    download.begin_object().member("status", 307).key("headers").begin_array();
    download.begin_array().string("x-checksum-sha256").string(release.sha256).end_array();
    download.begin_array().string("Location").string(cdn_base() + release.object_key).end_array();
    download.end_array().end_object();
    server_.control("/__test/download", download.take());

    json::Writer cdn;
    cdn.begin_object().member("payload_file", payload.string());
    cdn.member("etag", "\"payload-" + release.sha256.substr(0, 16) + "\"").end_object();
    server_.control("/__test/cdn", cdn.take());
  }

 private:
  ReleaseServer& server_;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

}  // namespace qv::test
