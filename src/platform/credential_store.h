#pragma once
// The operating system's credential store, as the rest of the program sees it.
//
// Secrets are binary blobs kept under (service, user). On Linux the backend is
// the desktop's Secret Service (libsecret); tests use an in-memory backend
// with fault injection. The store keeps the limits of the desktop credential
// managers the program was designed for, so callers behave the same on every
// platform: a secret is at most kMaxCredentialBlobBytes bytes (larger secrets
// are chunked by their owner) and a user name at most kMaxCredentialUserChars
// characters.
//
// A read has three distinct outcomes: the bytes, "no entry", or a failure.
// Callers must never treat a failure as "no entry" (creating a fresh key after
// a failed read would make everything sealed under the old key unreadable).
//
// Thread-safety: CredentialStore may be called from any thread; every backend
// call runs on the store's one dedicated worker thread and the caller blocks
// until it is done. Backends are only ever called from that worker thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.h"

namespace qv::platform {

inline constexpr std::size_t kMaxCredentialBlobBytes = 2560;
inline constexpr std::size_t kMaxCredentialUserChars = 513;

enum class CredentialErrorKind : std::uint8_t {
  Unavailable,      // the store could not be reached or failed
  InvalidArgument,  // empty or oversized service or user name, bad characters
  TooLarge,         // secret above kMaxCredentialBlobBytes
};

struct CredentialError {
  CredentialErrorKind kind;
  std::string detail;  // for developers; never holds a secret
};

std::string_view credential_error_name(CredentialErrorKind kind) noexcept;

// One backend call at a time, always on the store's worker thread.
class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;
  virtual std::expected<std::optional<crypto::SecretBytes>, CredentialError> read(
      std::string_view service, std::string_view user) = 0;
  virtual std::expected<void, CredentialError> write(std::string_view service,
                                                     std::string_view user,
                                                     std::span<const std::uint8_t> secret) = 0;
  // true when an entry was removed, false when there was none.
  virtual std::expected<bool, CredentialError> remove(std::string_view service,
                                                      std::string_view user) = 0;
  // The user names of every entry of `service`, in no particular order.
  virtual std::expected<std::vector<std::string>, CredentialError> list_users(
      std::string_view service) = 0;
};

class CredentialStore {
 public:
  explicit CredentialStore(std::unique_ptr<CredentialBackend> backend);
  ~CredentialStore();  // finishes the call in progress, then stops the worker
  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  // The limits above are checked here, before the backend is called.
  std::expected<std::optional<crypto::SecretBytes>, CredentialError> read(
      std::string_view service, std::string_view user);
  std::expected<void, CredentialError> write(std::string_view service, std::string_view user,
                                             std::span<const std::uint8_t> secret);
  std::expected<bool, CredentialError> remove(std::string_view service, std::string_view user);
  std::expected<std::vector<std::string>, CredentialError> list_users(std::string_view service);

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

// The Secret Service backend (libsecret). Items carry the attributes
// {service, user} under the program's own schema; secrets are stored with the
// content type application/octet-stream, never as text.
std::unique_ptr<CredentialBackend> make_secret_service_backend();

}  // namespace qv::platform
