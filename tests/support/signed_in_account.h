#pragma once
// Accounts signed in the way an earlier run of the program leaves them, for
// tests that run commands as the app does: stored sessions over in-memory
// credentials, a sign-in service over them, the account data folders in a
// private folder, and an account's database placed where the commands open
// it. Also a payload keyring whose keys live in in-memory credentials.
//
//   class MyTest : public ::testing::Test, protected test::SignedInAccount {
//    protected:
//     MyTest() : SignedInAccount("my-test-namespace") {}
//     void SetUp() override { sign_in({"4242"}, "4242"); }
//     void TearDown() override { auth_.reset(); }
//   };
//
// Header-only. Test thread only.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "support/scoped_store.h"
#include "auth/auth_config.h"
#include "auth/auth_service.h"
#include "auth/chunked_credential_store.h"
#include "auth/http_clients.h"
#include "auth/scope_text.h"
#include "auth/stored_accounts.h"
#include "core/http.h"
#include "memory_credential_backend.h"
#include "platform/credential_store.h"
#include "storage/account_paths.h"
#include "storage/account_store.h"
#include "storage/payload_keyring.h"
#include "session/command_prologue.h"
#include "temp_dir.h"

namespace qv::test {

// An origin where nothing listens, for setups whose origins are never
// contacted.
inline constexpr std::string_view kUnreachableOrigin = "https://127.0.0.1:9";

// The scopes separated by single spaces, leaving out `without` when given.
inline std::string joined_scopes(std::span<const std::string_view> scopes, std::string_view without = {}) {
  std::string out;
  for (const std::string_view scope : scopes) {
    if (scope == without) continue;
    if (!out.empty()) out.push_back(' ');
    out.append(scope);
  }
  return out;
}

// A credential store whose entries live in `state`.
inline std::shared_ptr<platform::CredentialStore> memory_credential_store(
    std::shared_ptr<MemoryCredentialState> state) {
  return std::make_shared<platform::CredentialStore>(std::make_unique<MemoryCredentialBackend>(std::move(state)));
}

// A payload keyring under `runtime_namespace` whose keys live in `state`;
// null (with a failed check) when it cannot be made.
inline std::unique_ptr<storage::PayloadKeyring> memory_payload_keyring(std::string_view runtime_namespace,
                                                                      std::shared_ptr<MemoryCredentialState> state) {
  auto keyring = storage::PayloadKeyring::create(
      std::string(runtime_namespace),
      std::make_unique<storage::CredentialPayloadKeyStore>(memory_credential_store(std::move(state))));
  EXPECT_TRUE(keyring);
  return keyring ? std::move(*keyring) : nullptr;
}

// The account, the shop and the link between them, each unless already
// there.
inline void link_account_shop(storage::Database& db, std::string_view account_id, std::string_view shop_id) {
  run_sql(db, "INSERT OR IGNORE INTO accounts (id) VALUES (?1)", account_id);
  run_sql(db, "INSERT OR IGNORE INTO shops (id) VALUES (?1)", shop_id);
  run_sql(db, "INSERT OR IGNORE INTO account_shops (account_id, shop_id) VALUES (?1, ?2)", account_id, shop_id);
}

// How sign_in stores a session.
struct SessionOptions {
  // A refresh token "rt-<id>" beside the access token, for tests whose
  // sign-in may refresh.
  bool refresh_token = false;
  // The granted scope text; none: every requested scope.
  std::optional<std::string> scope;
};

// A base for test fixtures (beside ::testing::Test). Its members are the
// fixture's own: tests use them by name.
class SignedInAccount {
 protected:
  // A configured sign-in setup on `origin` (no final slash) under
  // `runtime_namespace`, with the data folders in a fresh private folder.
  explicit SignedInAccount(std::string_view runtime_namespace, std::string_view origin = kUnreachableOrigin) {
    config_.client_id = std::string(auth::kBuiltinClientId);
    config_.redirect_uri = std::string(auth::kBuiltinRedirectUri);
    config_.requested_scope_text = joined_scopes(auth::kRequestedScopes);
    config_.required_scope_text = joined_scopes(auth::kReadScopes);
    config_.runtime_namespace = std::string(runtime_namespace);
    config_.configured = true;
    location_.folders = storage::AppDataFolders{
        .local_base = data_.path() / "local",
        .roaming_base = data_.path() / "roaming",
        .identifier = "com.quorvane.desktop",
    };
    use_origin(origin);
  }

  // Points sign-in (and the legacy database names) at `origin`; token
  // requests trust `ca_file` besides the system store.
  void use_origin(std::string_view origin, std::filesystem::path ca_file = {}) {
    const std::string base(origin);
    config_.auth_origin = base + "/";
    config_.api_origin = base + "/";
    config_.authorize_url = base + "/oauth/authorize";
    config_.token_url = base + "/oauth/token";
    location_.legacy = storage::LegacyNameInputs{base, base, config_.client_id, config_.redirect_uri};
    ca_file_ = std::move(ca_file);
  }

  // Stops the sign-in service, stores sessions for `ids` (access tokens
  // "at-<id>" without an expiry) with `active` active, and starts a fresh
  // service over them.
  void sign_in(const std::vector<std::string>& ids, std::optional<std::string> active,
               const SessionOptions& options = {}) {
    auth_.reset();
    const auto credentials = std::make_shared<auth::ChunkedCredentialStore>(
        config_.runtime_namespace, memory_credential_store(credential_state_));
    auth::StoredAccounts accounts(credentials, config_.runtime_namespace, config_.required_scope_text);
    const std::string scope = options.scope.value_or(config_.requested_scope_text);
    auth::SessionMap sessions;
    for (const std::string& id : ids) {
      auth::StoredSession session;
      session.credential_binding = config_.runtime_namespace;
      session.access_token = auth::SecretText("at-" + id);
      if (options.refresh_token) session.refresh_token = auth::SecretText("rt-" + id);
      session.token_type = "Bearer";
      session.scope = auth::normalize_scope_text(*auth::parse_scope_set(scope));
      session.user.id = id;
      session.user.email_verified = true;
      ASSERT_TRUE(accounts.write_session(id, session));
      sessions.emplace(id, std::move(session));
    }
    ASSERT_TRUE(accounts.save_account_index(accounts.build_account_index(sessions, std::move(active))));

    http::ClientOptions client_options = auth::sign_in_client_options();
#ifdef QV_TEST_BUILD
    client_options.ca_file = ca_file_;
#endif
    auto client = http::Client::create(std::move(client_options));
    ASSERT_TRUE(client);
    auth::AuthServiceParts parts;
    parts.credentials = credentials;
    parts.open_browser = [](std::string_view) { return false; };
    auth_ = std::make_shared<auth::AuthService>(config_, std::move(*client), std::move(parts));
  }

  // A copy of the migrated template where the account's database belongs
  // (so opening it runs no migration), opened as the commands open it: the
  // test's own connection. None, with a failed check, when it cannot be
  // placed.
  std::optional<storage::AccountStore> place_account_database(std::string_view account_id) {
    const auto paths = storage::account_database_paths(location_.folders, location_.legacy, account_id);
    EXPECT_TRUE(paths);
    EXPECT_FALSE(migrated_template().empty());
    if (!paths || migrated_template().empty()) return std::nullopt;
    const bool folders = storage::check_existing_path_components(paths->base, paths->directory).has_value();
    EXPECT_TRUE(folders);
    if (!folders) return std::nullopt;
    std::filesystem::copy_file(migrated_template(), paths->database_file);
    auto opened = sync::open_account_store_at(location_, account_id);
    EXPECT_TRUE(opened);
    if (!opened) return std::nullopt;
    return std::move(*opened);
  }

  TempDir data_;
  auth::AuthConfig config_;
  sync::AccountStoreLocation location_;
  std::shared_ptr<MemoryCredentialState> credential_state_ = std::make_shared<MemoryCredentialState>();
  std::filesystem::path ca_file_;
  std::shared_ptr<auth::AuthService> auth_;  // last: stopped first
};

}  // namespace qv::test
