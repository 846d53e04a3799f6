// The overlay of the merchant's own order changes, written into a real
// account database in a private folder for an account signed in through an
// in-memory credential store: what is recorded and stamped, how two changes
// of one order merge, what records nothing, what is refused, and that the
// write waits for a shop rewrite but not for readers of the shop.

#include "records/order_local_writes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "support/signed_in_account.h"
#include "storage/account_paths.h"
#include "session/registries.h"

namespace qv::sync {
namespace {

using namespace std::chrono_literals;
using test::int_at;
using test::run_sql;
using test::text_at;

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kOrder = "9001";

OrderLocalWrite delivery(std::string state) { return {.delivery_state = std::move(state)}; }
OrderLocalWrite status(std::string text) { return {.status = std::move(text)}; }
OrderLocalWrite reject(std::string reason) { return {.reject_reason = std::move(reason)}; }

// The account signed in; the origins are never contacted: the checks read
// only the stored accounts.
class OrderLocalWritesTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  OrderLocalWritesTest() : SignedInAccount("orders-test-namespace") {}

  void SetUp() override {
    ASSERT_FALSE(data_.path().empty());
    sign_in({std::string(kAccount)}, std::string(kAccount));
  }

  void TearDown() override { auth_.reset(); }

  // A second connection to the account's database, as the sync would hold;
  // the database is placed on first use, so a test that never asks for it
  // can tell whether the write made one.
  storage::Database& db() {
    if (!store_) {
      store_ = place_account_database(kAccount);
      if (!store_) std::abort();
    }
    return store_->database();
  }

  void link_shop(std::string_view shop = kShop) { test::link_account_shop(db(), kAccount, shop); }

  // The mirrored order with its stamp (none for NULL), live or deleted.
  void mirror_order(std::optional<std::string_view> stamp, bool deleted = false,
                    std::string_view order = kOrder) {
    link_shop();
    run_sql(db(),
            "INSERT INTO order_projections_v2 (account_id, shop_id, id, remote_updated_at, deleted_at)"
            " VALUES (?1, ?2, ?3, ?4, CASE WHEN ?5 THEN CURRENT_TIMESTAMP END)"
            " ON CONFLICT (account_id, shop_id, id) DO UPDATE SET"
            "   remote_updated_at = excluded.remote_updated_at, deleted_at = excluded.deleted_at",
            kAccount, kShop, order, stamp, deleted);
  }

  std::expected<void, SyncErrorCode> record(const OrderLocalWrite& change, std::string_view order = kOrder,
                                            std::string_view shop = kShop,
                                            std::string_view expected = kAccount, std::stop_token stop = {}) {
    return record_order_local_write(*auth_, shared_, location_, expected, shop, order, change, std::move(stop));
  }

  struct Overlay {
    std::optional<std::string> based_on;
    std::optional<std::string> delivery_state;
    std::optional<std::string> status;
    std::optional<std::string> reject_reason;
    bool operator==(const Overlay&) const = default;
  };

  std::optional<Overlay> overlay(std::string_view order = kOrder) {
    constexpr std::string_view kWhere = " FROM order_local_writes WHERE account_id = ?1 AND shop_id = ?2 AND order_id = ?3";
    if (int_at(db(), "SELECT COUNT(*)" + std::string(kWhere), kAccount, kShop, order) != 1) return std::nullopt;
    const auto column = [&](std::string_view name) {
      return text_at(db(), "SELECT " + std::string(name) + std::string(kWhere), kAccount, kShop, order);
    };
    return Overlay{column("based_on_remote_updated_at"), column("delivery_state"), column("status"),
                   column("reject_reason")};
  }

  std::int64_t overlay_rows() { return int_at(db(), "SELECT COUNT(*) FROM order_local_writes"); }

  std::uint64_t slots_in_flight() { return shared_.operation_slots.in_flight_count(kAccount).value_or(99); }

  SyncShared shared_;
  std::optional<storage::AccountStore> store_;
};

TEST_F(OrderLocalWritesTest, AChangeWithoutFieldsSucceedsWithoutOpeningAnything) {
  // Nobody signed in and the account quiesced: any of the later steps would
  // refuse, so success shows none of them ran.
  sign_in({}, std::nullopt);
  auto quiesce = shared_.operation_slots.quiesce(kAccount);
  ASSERT_TRUE(quiesce);
  EXPECT_TRUE(record(OrderLocalWrite{}, "not-an-id", "bad shop", "someone-else"));
  const auto paths = storage::account_database_paths(location_.folders, location_.legacy, kAccount);
  ASSERT_TRUE(paths);
  EXPECT_FALSE(std::filesystem::exists(paths->directory));
}

TEST_F(OrderLocalWritesTest, RecordsTheChangeStampedWithTheProjection) {
  mirror_order("2024-03-05T10:11:12.345Z");
  ASSERT_TRUE(record(delivery("SentOrder")));
  EXPECT_EQ(overlay(), (Overlay{"2024-03-05T10:11:12.345Z", "SentOrder", std::nullopt, std::nullopt}));
  EXPECT_EQ(int_at(db(), "SELECT applied_at IS NOT NULL FROM order_local_writes"), 1);
  // The projection itself is left alone.
  EXPECT_EQ(text_at(db(), "SELECT remote_updated_at FROM order_projections_v2 WHERE id = ?1", kOrder),
            "2024-03-05T10:11:12.345Z");
  EXPECT_EQ(slots_in_flight(), 0u);
}

TEST_F(OrderLocalWritesTest, AnOrderTheMirrorDoesNotHoldLiveRecordsNothing) {
  link_shop();
  EXPECT_TRUE(record(delivery("SentOrder")));
  mirror_order("2024-03-05T10:00:00.000Z", /*deleted=*/true);
  EXPECT_TRUE(record(status("paid")));
  // Another shop's order of the same id is not this one.
  mirror_order("2024-03-05T10:00:00.000Z", /*deleted=*/false, "9002");
  EXPECT_TRUE(record(status("paid"), "9002", "78"));
  EXPECT_EQ(overlay_rows(), 0);
  EXPECT_EQ(slots_in_flight(), 0u);
}

TEST_F(OrderLocalWritesTest, TwoChangesOfOneOrderMergeIntoOneRow) {
  mirror_order("2024-03-05T10:00:00.000Z");
  ASSERT_TRUE(record(delivery("PreparingOrder")));
  ASSERT_TRUE(record(status("paid")));
  EXPECT_EQ(overlay(), (Overlay{"2024-03-05T10:00:00.000Z", "PreparingOrder", "paid", std::nullopt}));
  // A later change of a field replaces it and keeps the others.
  ASSERT_TRUE(record(delivery("SentOrder")));
  EXPECT_EQ(overlay(), (Overlay{"2024-03-05T10:00:00.000Z", "SentOrder", "paid", std::nullopt}));
  EXPECT_EQ(overlay_rows(), 1);
}

TEST_F(OrderLocalWritesTest, AClearedRejectionReplacesTheReasonAndStaysEmpty) {
  mirror_order("2024-03-05T10:00:00.000Z");
  ASSERT_TRUE(record(reject("out_of_stock")));
  EXPECT_EQ(overlay()->reject_reason, "out_of_stock");
  ASSERT_TRUE(record(reject("")));
  EXPECT_EQ(overlay()->reject_reason, "");
  // A change of another field leaves the cleared rejection as it is.
  ASSERT_TRUE(record(delivery("CheckQueue")));
  EXPECT_EQ(overlay(), (Overlay{"2024-03-05T10:00:00.000Z", "CheckQueue", std::nullopt, ""}));
}

TEST_F(OrderLocalWritesTest, AWriteAfterTheProjectionMovedOnStartsAFreshRow) {
  // Both stamps NULL: the row still applies and merges.
  mirror_order(std::nullopt);
  ASSERT_TRUE(record(delivery("OrderConfirm")));
  ASSERT_TRUE(record(status("paid")));
  EXPECT_EQ(overlay(), (Overlay{std::nullopt, "OrderConfirm", "paid", std::nullopt}));

  // The projection gained a stamp: the platform has spoken, so the row's
  // earlier values must not come back under the new stamp.
  mirror_order("2024-03-05T10:00:00.000Z");
  ASSERT_TRUE(record(reject("fraud")));
  EXPECT_EQ(overlay(), (Overlay{"2024-03-05T10:00:00.000Z", std::nullopt, std::nullopt, "fraud"}));

  // Same stamp again: merges.
  ASSERT_TRUE(record(status("cancelled")));
  EXPECT_EQ(overlay(), (Overlay{"2024-03-05T10:00:00.000Z", std::nullopt, "cancelled", "fraud"}));

  // A later stamp: only the new change remains, stamped with it.
  mirror_order("2024-03-05T11:00:00.000Z");
  ASSERT_TRUE(record(delivery("ToCustomer")));
  EXPECT_EQ(overlay(), (Overlay{"2024-03-05T11:00:00.000Z", "ToCustomer", std::nullopt, std::nullopt}));

  // The stamp lost again (a projection rewritten without one): fresh row.
  mirror_order(std::nullopt);
  ASSERT_TRUE(record(status("paid")));
  EXPECT_EQ(overlay(), (Overlay{std::nullopt, std::nullopt, "paid", std::nullopt}));
}

TEST_F(OrderLocalWritesTest, ValuesTheTableRefusesWriteNothing) {
  mirror_order("2024-03-05T10:00:00.000Z");
  ASSERT_TRUE(record(delivery("SentOrder")));
  const auto before = overlay();
  const struct {
    const char* name;
    OrderLocalWrite change;
  } cases[] = {
      {"unknown delivery state", delivery("Shipped")},
      {"delivery state in another case", delivery("sentorder")},
      {"empty status", status("")},
      {"status of 33 characters", status(std::string(33, 's'))},
      {"reason of 65 characters", reject(std::string(65, 'r'))},
      // One bad field fails the whole change, the good one included.
      {"good status, bad state", {.delivery_state = "Lost", .status = "paid"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto done = record(c.change);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), SyncErrorCode::Database);
    EXPECT_EQ(overlay(), before);
  }
  EXPECT_EQ(slots_in_flight(), 0u);
  // The limits themselves pass.
  EXPECT_TRUE(record({.status = std::string(32, 's'), .reject_reason = std::string(64, 'r')}));
}

TEST_F(OrderLocalWritesTest, RefusesAnotherAccountABadShopOrABadOrderId) {
  mirror_order("2024-03-05T10:00:00.000Z");
  const struct {
    const char* name;
    std::string_view expected;
    std::string_view shop;
    std::string_view order;
    SyncErrorCode code;
  } cases[] = {
      {"another account expected", "4343", kShop, kOrder, SyncErrorCode::AuthenticationChanged},
      {"no account expected", "", kShop, kOrder, SyncErrorCode::NotAuthenticated},
      {"shop with a space", kAccount, "7 7", kOrder, SyncErrorCode::InvalidShopId},
      {"empty shop", kAccount, "", kOrder, SyncErrorCode::InvalidShopId},
      {"order with a leading zero", kAccount, kShop, "09001", SyncErrorCode::InvalidRequest},
      {"order of 19 digits", kAccount, kShop, "1234567890123456789", SyncErrorCode::InvalidRequest},
      {"order that is not a number", kAccount, kShop, "90a1", SyncErrorCode::InvalidRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto done = record(status("paid"), c.order, c.shop, c.expected);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.code);
  }
  EXPECT_EQ(overlay_rows(), 0);

  // Signed out, and an account that is being switched away from.
  sign_in({}, std::nullopt);
  EXPECT_EQ(record(status("paid")).error(), SyncErrorCode::NotAuthenticated);
  sign_in({std::string(kAccount)}, std::string(kAccount));
  {
    auto quiesce = shared_.operation_slots.quiesce(kAccount);
    ASSERT_TRUE(quiesce);
    EXPECT_EQ(record(status("paid")).error(), SyncErrorCode::Cancelled);
  }
  EXPECT_EQ(overlay_rows(), 0);
  EXPECT_TRUE(record(status("paid")));
}

TEST_F(OrderLocalWritesTest, WaitsForAShopRewriteButNotForReaders) {
  mirror_order("2024-03-05T10:00:00.000Z");
  const ScopeKey scope{std::string(kAccount), std::string(kShop)};
  {
    auto reader = shared_.scope_locks.lock(scope, FairRwLock::Mode::Shared);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(record(status("paid")));
  }
  {
    auto rewrite = shared_.scope_locks.lock(scope, FairRwLock::Mode::Exclusive);
    ASSERT_TRUE(rewrite);
    std::stop_source give_up;
    std::jthread canceller([&give_up] {
      std::this_thread::sleep_for(50ms);
      give_up.request_stop();
    });
    const auto done = record(delivery("SentOrder"), kOrder, kShop, kAccount, give_up.get_token());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), SyncErrorCode::Cancelled);
  }
  EXPECT_EQ(overlay(), (Overlay{"2024-03-05T10:00:00.000Z", std::nullopt, "paid", std::nullopt}));
  EXPECT_EQ(slots_in_flight(), 0u);
}

}  // namespace
}  // namespace qv::sync
