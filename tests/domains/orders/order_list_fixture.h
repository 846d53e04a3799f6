#pragma once
// A signed-in account with its database placed where the commands open it,
// its shop linked and its sync preferences stored, for the order list tests:
// rows are written straight into the mirror tables, and the page is asked
// for through `local_orders` as the command table runs it.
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
#include "core/json.h"
#include "domains/content/sealed_mirror_fixture.h"
#include "domains/orders/order_list_command.h"
#include "storage/sealed_payload.h"
#include "support/json_reading.h"

namespace qv::orders::test {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string, storage::Bytes>;
using Columns = std::vector<std::pair<std::string, SqlValue>>;

inline SqlValue Null() { return nullptr; }

class OrderListTest : public qv::test::SealedMirrorTest {
 protected:
  explicit OrderListTest(bool payload_key = true)
      : SealedMirrorTest("order-list-test-namespace", "4242", "77", payload_key) {}

  void SetUp() override {
    SealedMirrorTest::SetUp();
    qv::test::run_sql(db(),
                      "INSERT INTO sync_preferences (account_id, shop_id, sensitive_mirror_enabled)"
                      " VALUES (?1, ?2, 1)",
                      account_, shop_);
  }

  void set_mirror(bool enabled) {
    qv::test::run_sql(db(), "UPDATE sync_preferences SET sensitive_mirror_enabled = ?3"
                            " WHERE account_id = ?1 AND shop_id = ?2",
                      account_, shop_, std::int64_t{enabled ? 1 : 0});
  }

  // One row of `table` (a name written in the test) in the fixture's scope:
  // `columns` as given, every other NOT NULL column without a default a
  // plain value of its type. Checks are off while it goes in, so a test can
  // store what the writers would refuse.
  void insert(std::string_view table, const Columns& columns) {
    Columns all{{"account_id", account_}, {"shop_id", shop_}};
    for (const auto& c : columns) all.push_back(c);
    {
      auto info = db().prepare("SELECT name, upper(type), \"notnull\", dflt_value IS NULL FROM pragma_table_info(?)");
      ASSERT_TRUE(info);
      info->bind(1, table);
      for (;;) {
        auto step = info->step();
        ASSERT_TRUE(step);
        if (*step == storage::StepResult::Done) break;
        const auto row = info->row();
        const std::string name(row.text(0));
        const std::string type(row.text(1));
        bool given = false;
        for (const auto& c : all) given = given || c.first == name;
        if (given || row.integer(2) == 0 || row.integer(3) == 0) continue;
        if (type.find("INT") != std::string::npos) {
          all.emplace_back(name, std::int64_t{0});
        } else if (type.find("BLOB") != std::string::npos) {
          all.emplace_back(name, storage::Bytes(64, 0x5A));
        } else {
          all.emplace_back(name, std::string("x"));
        }
      }
    }
    std::string sql = "INSERT INTO " + std::string(table) + " (";
    std::string params;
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
        std::visit([&](const auto& v) { stmt->bind(index, v); }, all[i].second);
      }
      auto done = stmt->run();
      EXPECT_TRUE(done) << sql << ": " << (done ? "" : done.error().message);
    }
    qv::test::exec_ok(db(), "PRAGMA ignore_check_constraints = OFF");
  }

  // An order with the columns the list always needs.
  void order(std::string_view id, Columns columns = {}) {
    columns.insert(columns.begin(), {"id", std::string(id)});
    bool stamped = false;
    for (const auto& c : columns) stamped = stamped || c.first == "last_synced_at";
    if (!stamped) columns.emplace_back("last_synced_at", std::string("2024-06-01 00:00:00"));
    insert("order_projections_v2", columns);
  }

  // `plaintext` sealed as the sync engine seals it.
  storage::Bytes seal(std::string_view scope, std::string_view record_key, std::string_view plaintext) {
    auto key = storage::load_payload_key(*keyring_, account_);
    EXPECT_TRUE(key && *key);
    if (!key || !*key) return {};
    const storage::SealContext context{account_, shop_, std::string(scope), std::string(record_key), 1};
    auto sealed = storage::seal_payload(
        *keyring_, **key, context,
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()));
    EXPECT_TRUE(sealed);
    return sealed ? storage::Bytes(*sealed) : storage::Bytes{};
  }

  // The command's answer, or "error:<code>".
  std::string list(std::optional<std::uint32_t> limit = std::nullopt, std::optional<std::uint32_t> offset = std::nullopt,
                   bool include_open = false, std::string_view account = "4242", std::string_view shop = "77") {
    sync::LocalOrdersPageRequest request;
    request.expected_account_id = std::string(account);
    request.shop_id = std::string(shop);
    request.limit = limit;
    request.offset = offset;
    request.include_open = include_open;
    auto answer = local_orders({*auth_, shared_, location_, *keyring_}, request);
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  // The orders of an answer.
  static std::vector<json::Value> items(std::string_view answer) {
    const json::Value value = qv::test::parsed(answer);
    const json::Value* found = value.find("items");
    if (found == nullptr || !found->is_array()) {
      ADD_FAILURE() << answer.substr(0, 200);
      return {};
    }
    return found->as_array();
  }

  // "id,id,... of total".
  static std::string ids(std::string_view answer) {
    const json::Value value = qv::test::parsed(answer);
    std::string out;
    for (const json::Value& item : items(answer)) {
      out += (out.empty() ? "" : ",") + qv::test::text_at(item, {"id"});
    }
    return out + " of " + qv::test::text_at(value, {"total"});
  }

  // One member of the first order of a default page.
  std::string first(std::string_view member) {
    const auto all = items(list());
    if (all.empty()) return "<no order>";
    return qv::test::text_at(all.front(), {member});
  }
};

}  // namespace qv::orders::test
