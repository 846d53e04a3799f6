// The guards a local read runs first (shop link, forbidden resources) and
// the scoped row count.

#include "storage/access_guards.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/database_helpers.h"
#include "support/scoped_store.h"

namespace qv::storage {
namespace {

using test::ScopedStore;

// A scope here is the pair of account and shop. The counting test links shop 42 to a second
// account as well, so neither id is enough on its own.
constexpr std::string_view kAccount = "acct-1";
constexpr std::string_view kShop = "42";

// Maps success to nullopt and a failure to its code, so a table can hold both outcomes in one
// field and a single EXPECT_EQ compares them.
std::optional<SyncErrorCode> error_of(const std::expected<void, SyncErrorCode>& result) {
  if (result) return std::nullopt;
  return result.error();
}

TEST(AccessGuardsTest, ForbiddenMarkIsTheForbiddenCodeText) {
  EXPECT_EQ(forbidden_checkpoint_mark(), "sync_forbidden");
}

TEST(AccessGuardsTest, ShopMustBeLinkedToTheAccount) {
  ScopedStore store;
  ASSERT_TRUE(store.ok());
  store.link_shop(kAccount, kShop);
  store.link_shop("acct-2", "43");

  EXPECT_TRUE(require_account_shop(store.db(), kAccount, kShop));
  // Both ids exist, but not linked to each other.
  EXPECT_EQ(error_of(require_account_shop(store.db(), kAccount, "43")),
            SyncErrorCode::ShopNotAvailable);
  EXPECT_EQ(error_of(require_account_shop(store.db(), "acct-2", kShop)),
            SyncErrorCode::ShopNotAvailable);

  // The same pair passed above, so the refusal that follows can only come from the removed link.
  store.unlink_shop(kAccount, kShop);
  EXPECT_EQ(error_of(require_account_shop(store.db(), kAccount, kShop)),
            SyncErrorCode::ShopNotAvailable);
}

TEST(AccessGuardsTest, ForbiddenResourcesAreRefusedInListOrder) {
  // `names` is the list asked for and `error` the first refusal expected; nullopt means that the
  // whole list passes.
  struct Case {
    std::string_view label;
    std::vector<std::string_view> names;
    std::optional<SyncErrorCode> error;
  };
  // Checkpoints: products forbidden, orders failed with another code,
  // categories forbidden in another shop only, vendors marked with a text
  // that merely resembles the mark.
  const std::vector<Case> cases{
      {"empty list", {}, std::nullopt},
      {"no checkpoint", {"pages"}, std::nullopt},
      {"another error code", {"baskets"}, std::nullopt},
      {"forbidden elsewhere", {"categories"}, std::nullopt},
      {"mark not exact", {"vendors"}, std::nullopt},
      {"forbidden", {"products"}, SyncErrorCode::Forbidden},
      {"forbidden after allowed", {"pages", "baskets", "products"}, SyncErrorCode::Forbidden},
      {"first refusal wins", {"products", "resources"}, SyncErrorCode::Forbidden},
      {"manifest entry", {"pages", "resources"}, SyncErrorCode::InvalidRequest},
      {"bad name before forbidden", {"Pages", "products"}, SyncErrorCode::InvalidRequest},
      {"empty name", {""}, SyncErrorCode::InvalidRequest},
  };
  ScopedStore store;
  ASSERT_TRUE(store.ok());
  store.link_shop(kAccount, kShop);
  store.link_shop(kAccount, "43");
  // The names are taken in order. For pages, baskets, products the first two pass, because baskets
  // carries sync_timeout, and products then gives Forbidden. With products before resources the
  // forbidden mark answers first, and with pages before resources the bad name does.
  store.set_checkpoint(kAccount, kShop, "products", "sync_forbidden");
  store.set_checkpoint(kAccount, kShop, "baskets", "sync_timeout");
  store.set_checkpoint(kAccount, "43", "categories", "sync_forbidden");
  // Differs from the mark only in letter case, so a comparison that ignored case would wrongly
  // refuse vendors.
  store.set_checkpoint(kAccount, kShop, "vendors", "SYNC_FORBIDDEN");
  store.set_checkpoint(kAccount, kShop, "pages", std::nullopt);

  for (const auto& c : cases) {
    EXPECT_EQ(error_of(require_resources_not_forbidden(store.db(), kAccount, kShop, c.names)),
              c.error)
        << c.label;
    // The guard takes lists of views and lists of owned strings; both must give the same answer.
    const std::vector<std::string> owned(c.names.begin(), c.names.end());
    EXPECT_EQ(error_of(require_resources_not_forbidden(store.db(), kAccount, kShop, owned)),
              c.error)
        << c.label << " (owned names)";
  }
}

TEST(AccessGuardsTest, InvalidNameIsRefusedBeforeAnyQuery) {
  Database db = test::memory_db();  // any query would fail with Database
  const std::array<std::string_view, 1> names{"resources"};
  EXPECT_EQ(error_of(require_resources_not_forbidden(db, kAccount, kShop, names)),
            SyncErrorCode::InvalidRequest);
}

TEST(AccessGuardsTest, FailingStatementsAreDatabaseErrors) {
  Database db = test::memory_db();
  EXPECT_EQ(error_of(require_account_shop(db, kAccount, kShop)), SyncErrorCode::Database);
  // A valid name, unlike the one in the test before, so the call gets past the name check and
  // reaches the failing statement.
  const std::array<std::string_view, 1> names{"products"};
  EXPECT_EQ(error_of(require_resources_not_forbidden(db, kAccount, kShop, names)),
            SyncErrorCode::Database);
  auto count = count_scoped_rows(db, "page_projections", kAccount, kShop, false);
  EXPECT_EQ(count, std::unexpected(SyncErrorCode::Database));
}

TEST(AccessGuardsTest, CountsTheScopesRowsWithOrWithoutDeletedOnes) {
  ScopedStore store;
  ASSERT_TRUE(store.ok());
  store.link_shop(kAccount, kShop);
  store.link_shop(kAccount, "43");
  store.link_shop("acct-2", kShop);
  // Ids repeat across scopes on purpose. This scope has two live rows and one deleted; a count
  // that ignored the shop, or one that ignored the account, would find three live rows instead of
  // two.
  store.seed_row("page_projections", kAccount, kShop, "1");
  store.seed_row("page_projections", kAccount, kShop, "2");
  store.seed_row("page_projections", kAccount, kShop, "3", {{"deleted_at", "2024-01-01"}});
  store.seed_row("page_projections", kAccount, "43", "1");
  store.seed_row("page_projections", "acct-2", kShop, "1");

  EXPECT_EQ(count_scoped_rows(store.db(), "page_projections", kAccount, kShop, true), 2);
  EXPECT_EQ(count_scoped_rows(store.db(), "page_projections", kAccount, kShop, false), 3);
  // Shop 44 was never linked or seeded. The count is 0 and not an error, so a caller that needs
  // the link checked has to call require_account_shop.
  EXPECT_EQ(count_scoped_rows(store.db(), "page_projections", kAccount, "44", false), 0);
  // A table without `deleted_at` cannot be counted live-only.
  EXPECT_EQ(count_scoped_rows(store.db(), "sync_checkpoints", kAccount, kShop, true),
            std::unexpected(SyncErrorCode::Database));
}

// Only literals name a table: text built at run time cannot reach a
// statement.
static_assert(!std::is_constructible_v<ScopedTableName, std::string>);
static_assert(!std::is_constructible_v<ScopedTableName, std::string_view>);
// A literal is a char array, and once it has decayed to a pointer its origin can no longer be
// told, so the pointer form is closed too.
static_assert(!std::is_constructible_v<ScopedTableName, const char*>);

}  // namespace
}  // namespace qv::storage
