#pragma once
// A signed-in account (4242, beside 5151) linked to shop 77 with its inbox
// caches filled the way the inbox refresh fills them: records sealed under
// the kind's scope and committed by commit_customer_inbox_refresh after a
// claimed generation. Rows can also be written by hand (another key
// version, sealed for another shop or id) to show what a read refuses.
//
// Header-only. Test thread only.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_config.h"
#include "contract/sync_error.h"
#include "domains/content/sealed_mirror_fixture.h"
#include "domains/customers/customer_read_services.h"
#include "domains/customers/inbox_access.h"
#include "storage/feature_cache.h"
#include "storage/sealed_payload.h"
#include "support/database_helpers.h"
#include "support/json_reading.h"

namespace qv::customers::test {

using sync::SyncErrorCode;

inline std::string contact_json(std::string_view id, std::string_view extra = "") {
  return "{\"id\":" + std::string(id) + ",\"shop_id\":77,\"messages\":[],\"waiting\":false,\"closed\":false" +
         std::string(extra) + "}";
}

inline std::string comment_json(std::string_view id, std::string_view extra = "") {
  return "{\"id\":" + std::string(id) + ",\"article_id\":5,\"body\":\"Nice tea\",\"reviewed\":false," +
         "\"deleted_at\":null,\"likes\":0" + std::string(extra) + "}";
}

class InboxCacheTest : public qv::test::SealedMirrorTest {
 protected:
  explicit InboxCacheTest(bool payload_key = true)
      : SealedMirrorTest("inbox-cache-test-namespace", "4242", "77", payload_key) {}

  CustomerReadServices services() { return {*auth_, shared_, [this] { return location_; }, keyring_}; }

  static std::string code_of(SyncErrorCode code) { return "error:" + std::string(sync::sync_error_code_name(code)); }

  // `plaintext` sealed as a cached row of `scope` under record key `id`.
  storage::SealedPayload seal(std::string_view scope, std::string_view id, std::string_view plaintext,
                              std::optional<std::string_view> shop = std::nullopt) {
    auto key = storage::load_payload_key(*keyring_, account_);
    EXPECT_TRUE(key && *key);
    if (!key || !*key) return {};
    const storage::SealContext context{account_, std::string(shop.value_or(shop_)), std::string(scope),
                                       std::string(id), storage::kPayloadKeyVersion};
    auto sealed = storage::seal_payload(
        *keyring_, **key, context,
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()));
    EXPECT_TRUE(sealed);
    return sealed ? *sealed : storage::SealedPayload{};
  }

  // A whole refresh of the kind: claims a generation and commits `records`
  // (JSON texts whose "id" is the row id) with `total`; the generation.
  std::int64_t commit(InboxKind kind, const std::vector<std::string>& records,
                      std::optional<std::int64_t> total = std::nullopt,
                      std::string_view refreshed_at = "2024-06-01T10:00:00Z") {
    auto generation = storage::next_customer_inbox_generation(db(), account_, shop_, kind);
    EXPECT_TRUE(generation);
    if (!generation) return 0;
    std::vector<storage::InboxRecord> rows;
    for (const std::string& record : records) {
      auto value = json::parse(record);
      EXPECT_TRUE(value) << record;
      if (!value) continue;
      const std::string id = qv::test::text_at(*value, {"id"});
      rows.push_back({id, seal(inbox_seal_scope(kind), id, record)});
    }
    const auto done = storage::commit_customer_inbox_refresh(
        db(), account_, shop_, kind, *generation, rows, refreshed_at,
        total.value_or(static_cast<std::int64_t>(records.size())));
    EXPECT_TRUE(done) << (done ? "" : sync::sync_error_code_name(done.error()));
    return *generation;
  }

  // A cached row written by hand.
  void put_row(InboxKind kind, std::string_view id, const storage::SealedPayload& envelope,
               std::int64_t key_version = 1) {
    qv::test::run_sql(db(),
                      "INSERT OR REPLACE INTO customer_inbox_records (account_id, shop_id, kind, id,"
                      " payload_envelope, payload_key_version) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                      account_, shop_, storage::inbox_kind_text(kind), id, storage::Bytes(envelope), key_version);
  }

  std::int64_t count(const std::string& sql) { return qv::test::scalar(db(), sql); }

  std::string state_of(InboxKind kind) {
    auto stmt = db().prepare(
        "SELECT generation || '/' || last_success_generation || '/' || denied FROM customer_inbox_state"
        " WHERE account_id = ?1 AND shop_id = ?2 AND kind = ?3");
    EXPECT_TRUE(stmt);
    stmt->bind_all(account_, shop_, storage::inbox_kind_text(kind));
    auto step = stmt->step();
    if (!step || *step != storage::StepResult::Row) return "none";
    return std::string(stmt->row().text(0));
  }

  std::int64_t rows_of(InboxKind kind) {
    return count("SELECT count(*) FROM customer_inbox_records WHERE kind = '" +
                 std::string(storage::inbox_kind_text(kind)) + "'");
  }

  // Signs the account in again without the kind's scope.
  void revoke(InboxKind kind) {
    config_.required_scope_text = qv::test::joined_scopes(auth::kReadScopes, inbox_required_scope(kind));
    sign_in({account_, "5151"}, account_,
            {.scope = qv::test::joined_scopes(auth::kRequestedScopes, inbox_required_scope(kind))});
  }
};

}  // namespace qv::customers::test
