#pragma once
// Shared by the auth tests that start from stored sign-in state: sessions
// as an earlier run of the program stored them, written straight into the
// credential store, and what a fresh start would load back.
//
// Header-only. Test thread only.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/auth_config.h"
#include "auth/scope_text.h"
#include "auth/stored_accounts.h"
#include "credential_test_support.h"
#include "sign_in_server.h"

namespace qv::auth::test_support {

// Everything the configuration asks for, normalized: what a stored session
// of a complete sign-in holds.
inline std::string all_scopes() {
  return normalize_scope_text(*parse_scope_set(test::join_scopes(auth::kRequestedScopes)));
}

// The stored accounts of `harness` under `config`'s namespace, as a fresh
// process sees them.
inline StoredAccounts stored_accounts_of(const CredentialHarness& harness, const auth::AuthConfig& config) {
  return StoredAccounts(harness.fresh_store(), config.runtime_namespace, config.required_scope_text);
}

// A session of account `id` with every scope and a verified address; its
// tokens are "at-old-<id>" and (when refreshable) "rt-old-<id>".
inline StoredSession old_session(const auth::AuthConfig& config, std::string id,
                                 std::optional<std::int64_t> expires_at, bool refreshable = true) {
  StoredSession session;
  session.credential_binding = config.runtime_namespace;
  session.access_token = SecretText("at-old-" + id);
  if (refreshable) session.refresh_token = SecretText("rt-old-" + id);
  session.token_type = "Bearer";
  session.expires_at = expires_at;
  session.scope = all_scopes();
  session.user.id = std::move(id);
  session.user.email_verified = true;
  return session;
}

// Writes the sessions and an index naming them, with `active` active.
inline void seed_sessions(StoredAccounts accounts, const std::vector<StoredSession>& sessions,
                          std::optional<std::string> active) {
  SessionMap map;
  for (const StoredSession& session : sessions) {
    ASSERT_TRUE(accounts.write_session(session.user.id, session));
    map.emplace(session.user.id, session);
  }
  ASSERT_TRUE(accounts.save_account_index(accounts.build_account_index(map, std::move(active))));
}

// What a fresh start of the program would load; empty (and a failed check)
// when the load fails.
inline LoadedAccounts load_stored(StoredAccounts accounts) {
  auto loaded = accounts.load_credential_store();
  EXPECT_TRUE(loaded);
  return loaded ? std::move(*loaded) : LoadedAccounts{};
}

}  // namespace qv::auth::test_support
