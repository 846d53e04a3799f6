#pragma once
// The sign-in and account service, as far as it exists so far: it owns the
// sign-in configuration built at start-up and tells whether that
// configuration passed its checks. Sign-in, sessions, accounts and the
// secret store join this class as they are built; every command that needs
// sign-in state reaches it through the one shared instance in AppServices.
//
// Thread-safety: immutable after construction; any thread.

#include "app/auth_config.h"

namespace qv::auth {

class AuthService {
 public:
  // `config` is the value build_auth_config gave: configured, or the
  // unconfigured value in which no sign-in can succeed.
  explicit AuthService(app::AuthConfig config);

  AuthService(const AuthService&) = delete;
  AuthService& operator=(const AuthService&) = delete;

  const app::AuthConfig& config() const noexcept { return config_; }
  // False when the built-in (or overridden) settings failed their checks.
  bool configured() const noexcept { return config_.configured; }

 private:
  const app::AuthConfig config_;
};

}  // namespace qv::auth
