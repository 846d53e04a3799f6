#pragma once
// Shared by the auth tests: a chunked store over the real credential-store
// layer with the in-memory backend, helpers to look at raw entries, and a
// backend wrapper whose faults pick calls by kind and entry name.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth/chunked_credential_store.h"
#include "platform/credential_store.h"
#include "support/memory_credential_backend.h"

namespace qv::auth::test_support {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kNamespace = "ns-test";

// Deterministic bytes that differ from one seed to the next at every offset.
inline Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
  }
  return bytes;
}

inline Bytes to_bytes(crypto::ByteView view) { return Bytes(view.begin(), view.end()); }

// Text entries are UTF-16 little-endian; these handle the ASCII the tests use.
inline Bytes utf16(std::string_view ascii) {
  Bytes out;
  for (char c : ascii) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

inline std::string from_utf16(const Bytes& bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(static_cast<char>(bytes[i]));
  return out;
}

inline std::string entry_name(std::string_view base) {
  return std::string(base) + "-" + std::string(kNamespace);
}

// Decides whether one backend call fails: (operation, entry name).
using FaultRule = std::function<bool(test::CredentialOp, std::string_view)>;

// Forwards to the in-memory backend. A call that `fail_before` picks fails
// without effect; one that `fail_after` picks takes effect and then reports
// a failure (a store that applied a write it could not confirm); a write
// that `garble` picks stores its bytes with the first one changed and
// reports success.
class RuleBackend final : public platform::CredentialBackend {
 public:
  RuleBackend(std::shared_ptr<test::MemoryCredentialState> state, FaultRule fail_before,
              FaultRule fail_after, FaultRule garble = {})
      : inner_(std::move(state)),
        fail_before_(std::move(fail_before)),
        fail_after_(std::move(fail_after)),
        garble_(std::move(garble)) {}

  std::expected<std::optional<crypto::SecretBytes>, platform::CredentialError> read(
      std::string_view service, std::string_view user) override {
    if (picks(fail_before_, test::CredentialOp::Read, user)) return std::unexpected(fault());
    return inner_.read(service, user);
  }
  std::expected<void, platform::CredentialError> write(std::string_view service, std::string_view user,
                                                       std::span<const std::uint8_t> secret) override {
    if (picks(fail_before_, test::CredentialOp::Write, user)) return std::unexpected(fault());
    if (!secret.empty() && picks(garble_, test::CredentialOp::Write, user)) {
      std::vector<std::uint8_t> changed(secret.begin(), secret.end());
      changed[0] ^= 0x5A;
      return inner_.write(service, user, changed);
    }
    auto result = inner_.write(service, user, secret);
    if (result && picks(fail_after_, test::CredentialOp::Write, user)) return std::unexpected(fault());
    return result;
  }
  std::expected<bool, platform::CredentialError> remove(std::string_view service,
                                                        std::string_view user) override {
    if (picks(fail_before_, test::CredentialOp::Remove, user)) return std::unexpected(fault());
    return inner_.remove(service, user);
  }
  std::expected<std::vector<std::string>, platform::CredentialError> list_users(
      std::string_view service) override {
    return inner_.list_users(service);
  }

 private:
  static bool picks(const FaultRule& rule, test::CredentialOp op, std::string_view user) {
    return rule && rule(op, user);
  }
  static platform::CredentialError fault() {
    return {platform::CredentialErrorKind::Unavailable, "rule fault"};
  }

  test::MemoryCredentialBackend inner_;
  FaultRule fail_before_;
  FaultRule fail_after_;
  FaultRule garble_;
};

// The entries and faults live in `state`; every store made here is a fresh
// process's view of the same credential store.
struct CredentialHarness {
  std::shared_ptr<test::MemoryCredentialState> state = std::make_shared<test::MemoryCredentialState>();

  std::shared_ptr<ChunkedCredentialStore> fresh_store(std::string_view name_space = kNamespace) const {
    return std::make_shared<ChunkedCredentialStore>(
        std::string(name_space),
        std::make_shared<platform::CredentialStore>(std::make_unique<test::MemoryCredentialBackend>(state)));
  }

  std::shared_ptr<ChunkedCredentialStore> store_with_rules(FaultRule fail_before,
                                                           FaultRule fail_after = {},
                                                           FaultRule garble = {}) const {
    return std::make_shared<ChunkedCredentialStore>(
        std::string(kNamespace),
        std::make_shared<platform::CredentialStore>(std::make_unique<RuleBackend>(
            state, std::move(fail_before), std::move(fail_after), std::move(garble))));
  }

  std::optional<Bytes> raw(std::string_view entry) const {
    return state->entry(kAuthCredentialService, entry);
  }
  void put_raw(std::string_view entry, const Bytes& bytes) const {
    state->put(kAuthCredentialService, entry, bytes);
  }
  // The text of a primary or journal entry, by base name.
  std::optional<std::string> text(std::string_view base) const {
    auto bytes = raw(entry_name(base));
    if (!bytes) return std::nullopt;
    return from_utf16(*bytes);
  }
  void put_text(std::string_view base, std::string_view ascii) const {
    put_raw(entry_name(base), utf16(ascii));
  }
  std::vector<std::string> entry_names() const {
    std::vector<std::string> names;
    for (const auto& [key, value] : state->entries()) names.push_back(key.second);
    return names;
  }
};

}  // namespace qv::auth::test_support
