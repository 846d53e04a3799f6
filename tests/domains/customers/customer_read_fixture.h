/*
 * Seeds the customer mirror with plain SQL and reads it back through local_customers and
 * local_customer_profile, so a test sees what a caller of the commands sees. SetUp lays two state
 * rows over the base fixture, and set_switches later changes the same preferences row. customer
 * writes one projection row, while seal_identity makes an envelope that a test can pass as a
 * column value. list and profile fold success and failure into one string, and ids boils a list
 * answer down to its order and total.
 */
#pragma once
// A signed-in account with its database placed where the commands open it,
// its shop linked, both privacy switches on and the customers resource
// complete, for the customer list and profile tests: projection rows are
// written straight into customer_projections (checks off, so a test can
// store what the writers refuse), canonical records are sealed as the sync
// engine seals them, and the answers are asked for through the commands.
//
// Header-only. Test thread only.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contract/sync_error.h"
#include "domains/content/sealed_mirror_fixture.h"
#include "domains/customers/customer_list.h"
#include "domains/customers/customer_profile.h"
#include "domains/customers/synced_record.h"
#include "records/buyer_identity.h"
#include "storage/sealed_payload.h"
#include "support/json_reading.h"

namespace qv::customers::test {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string, storage::Bytes>;
using Columns = std::vector<std::pair<std::string, SqlValue>>;

inline constexpr std::string_view kRunId = "sync_0123456789abcdefABCDEF0123456789";

class CustomerReadTest : public qv::test::SealedMirrorTest {
 protected:
  explicit CustomerReadTest(bool payload_key = true)
      : SealedMirrorTest("customer-read-test-namespace", "4242", "77", payload_key) {}

  void SetUp() override {
    // The base goes first, because the inserts below work on the database it sets up.
    SealedMirrorTest::SetUp();
    qv::test::run_sql(db(),
                      "INSERT INTO sync_preferences (account_id, shop_id, sensitive_mirror_enabled,"
                      " other_sensitive_mirror_enabled) VALUES (?1, ?2, 1, 1)",
                      account_, shop_);
    qv::test::run_sql(db(),
                      "INSERT INTO canonical_sync_resource_state (account_id, shop_id, resource, state,"
                      " last_complete_run_id) VALUES (?1, ?2, 'customers', 'complete', ?3)",
                      account_, shop_, kRunId);
  }

  // Built anew on each call. The lambda captures this and reads location_ only when called, so the
  // services must not outlive the fixture.
  CustomerReadServices services() { return {*auth_, shared_, [this] { return location_; }, keyring_}; }

  void set_switches(bool identity, bool other) {
    // An UPDATE only, so it relies on the row SetUp inserted; without that row it would change
    // nothing.
    qv::test::run_sql(db(),
                      "UPDATE sync_preferences SET sensitive_mirror_enabled = ?3, other_sensitive_mirror_enabled = ?4"
                      " WHERE account_id = ?1 AND shop_id = ?2",
                      account_, shop_, std::int64_t{identity ? 1 : 0}, std::int64_t{other ? 1 : 0});
  }

  // A customer projection row: `columns` as given, the rest plain values.
  void customer(std::string_view id, Columns columns = {}) {
    // The three key columns are added without looking for duplicates, so `columns` must not name
    // account_id, shop_id or id.
    Columns all{{"account_id", account_}, {"shop_id", shop_}, {"id", std::string(id)}};
    const Columns defaults{{"source", std::string("customer")},
                           {"is_subscribed", std::int64_t{0}},
                           {"has_access", std::int64_t{1}},
                           {"is_banned", std::int64_t{0}},
                           {"payload_hash", std::string(64, 'a')},
                           {"remote_updated_at", std::string("2024-05-01T00:00:00.000Z")},
                           {"last_synced_at", std::string("2024-06-01 00:00:00")}};
    for (const auto& c : columns) all.push_back(c);
    // A default goes in only when the caller did not name its column. A column given as nullptr
    // counts as named: {"is_banned", nullptr} binds null and not the default 0.
    for (const auto& d : defaults) {
      bool given = false;
      for (const auto& c : columns) given = given || c.first == d.first;
      if (!given) all.push_back(d);
    }
    std::string sql = "INSERT INTO customer_projections (";
    std::string params;
    // Names and placeholders grow in the same pass, so the nth "?" belongs to the nth column. With
    // no columns given there are 3 keys and 7 defaults, hence 10 of each. Names are pasted into
    // the SQL as they are; only values are bound.
    for (std::size_t i = 0; i < all.size(); ++i) {
      sql += (i ? ", " : "") + all[i].first;
      params += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + params + ")";
    qv::test::exec_ok(db(), "PRAGMA ignore_check_constraints = ON");
    {
      auto stmt = db().prepare(sql);
      ASSERT_TRUE(stmt) << sql;
      for (std::size_t i = 0; i < all.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        // SQLite counts parameters from 1, hence i + 1 above. The visit picks the bind overload
        // from the type the variant holds.
        std::visit([&](const auto& v) { stmt->bind(index, v); }, all[i].second);
      }
      auto done = stmt->run();
      EXPECT_TRUE(done) << sql << ": " << (done ? "" : done.error().message);
    }
    qv::test::exec_ok(db(), "PRAGMA ignore_check_constraints = OFF");
  }

  // `identity` sealed as the customer normalizer seals customer `sealed_for`'s
  // buyer identity.
  storage::Bytes seal_identity(std::string_view sealed_for, std::string_view identity) {
    auto key = storage::load_payload_key(*keyring_, account_);
    EXPECT_TRUE(key && *key);
    // Covers both a failed load and an account with no stored key. The test has failed by then,
    // and the empty bytes merely let it run on.
    if (!key || !*key) return {};
    // The envelope is bound to account, shop, scope and record id. Sealing for one id and storing
    // the result in another customer's row gives an envelope that does not belong there.
    const storage::SealContext context{account_, shop_, std::string(sync::kBuyerIdentitySealScope),
                                       std::string(sealed_for), 1};
    auto sealed = storage::seal_payload(
        *keyring_, **key, context,
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size()));
    EXPECT_TRUE(sealed);
    return sealed ? storage::Bytes(*sealed) : storage::Bytes{};
  }

  // A JSON answer cannot begin with "error:", so a refusal is never mistaken for one.
  static std::string code_of(SyncErrorCode code) { return "error:" + std::string(sync::sync_error_code_name(code)); }

  // The list command's answer, or "error:<code>".
  std::string list(std::optional<std::uint32_t> limit = std::nullopt, std::optional<std::uint32_t> offset = std::nullopt,
                   std::string_view shop = "77") {
    sync::LocalPageRequest request;
    request.expected_account_id = account_;
    request.shop_id = std::string(shop);
    // An absent limit or offset is passed on as absent, which leaves the paging default to the
    // command.
    request.limit = limit;
    request.offset = offset;
    auto answer = local_customers(services(), request);
    return answer ? *answer : code_of(answer.error());
  }

  // "id,id,... of total".
  std::string ids(std::string_view answer) {
    // Items 11 and 12 with a total of 5 give "11,12 of 5"; an empty page with total 0 gives " of
    // 0", leading space included. An answer without an items array comes back as its own first 200
    // characters, so a failed comparison shows what was answered.
    const json::Value value = qv::test::parsed(answer);
    std::string out;
    if (const json::Value* items = value.find("items"); items != nullptr && items->is_array()) {
      for (const json::Value& item : items->as_array()) out += (out.empty() ? "" : ",") + qv::test::text_at(item, {"id"});
    } else {
      return std::string(answer.substr(0, 200));
    }
    return out + " of " + qv::test::text_at(value, {"total"});
  }

  // The profile command's answer, or "error:<code>".
  std::string profile(std::optional<std::string> customer_id, std::string_view shop = "77") {
    sync::LocalCustomerProfileRequest request;
    request.expected_account_id = account_;
    request.shop_id = std::string(shop);
    // A missing id is handed on too, so a test can see how the command answers it.
    request.customer_id = std::move(customer_id);
    auto answer = local_customer_profile(services(), request);
    return answer ? *answer : code_of(answer.error());
  }
};

}  // namespace qv::customers::test
