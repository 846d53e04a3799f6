// The seven incentive resources end to end: the built driver signs in
// against the fake platform and mirrors shop 101 with its discount codes,
// coupons, offers, cashbacks, lotteries, gift-card types and campaigns
// (tests/fixtures/incentive_records.py: generated records and edge ones:
// ids written as texts, "1e3" and "-1", null and empty codes, tombstones,
// offset and zoneless times, lotteries the editor cannot be prefilled
// from, refused records). Every table holds the rows served minus the
// refused ones, refused records are counted by code, every live row with a
// sensitive member carries a sealed part (whatever the shop's mirror
// preferences), and the marker texts of those members appear nowhere in
// plain text: not in the database files, the diagnostics nor the events.
// What the tables must hold comes from the same Python module, computed
// apart from the code under test.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_fixture.h"
#include "core/json.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"
#include "support/database_helpers.h"
#include "support/fake_platform.h"

namespace qv::test {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fixtures";

// The tables and their resources; the statements are written from this
// fixed list only.
constexpr std::pair<std::string_view, std::string_view> kTables[] = {
    {"discount-codes", "discount_code_projections"},
    {"coupons", "coupon_projections"},
    {"offers", "offer_projections"},
    {"cashbacks", "cashback_projections"},
    {"lotteries", "lottery_projections"},
    {"gift-card-types", "gift_card_type_projections"},
    {"campaigns", "campaign_projections"},
};

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

json::Value expectations() {
  const std::string command =
      fake_platform_detail::python() + " " + (kFixtures / "incentive_records.py").string() + " expect";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  auto parsed = json::parse(out);
  EXPECT_TRUE(parsed && parsed->is_object()) << out;
  return parsed ? std::move(*parsed) : json::Value();
}

std::vector<std::string> texts(const json::Value* list) {
  std::vector<std::string> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& item : list->as_array()) out.emplace_back(item.as_string());
  return out;
}

class IncentivesEndToEnd : public CatalogDriverTest {
 protected:
  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  void load_shop() {
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"incentives":true})")
                  .status,
              200);
  }

  const json::Value expected_ = expectations();
};

TEST_F(IncentivesEndToEnd, EveryTableHoldsTheServedRowsWithSealedPartsAndNoPlaintext) {
  load_shop();
  sign_in_and_bootstrap();
  const std::string status = sync_shop(6);
  EXPECT_TRUE(status == "completed" || status == "partial") << status << driver_->stderr_text();
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  for (const auto& [resource, table] : kTables) {
    SCOPED_TRACE(resource);
    std::map<std::string, long> want;
    if (const json::Value* codes = expected_.find("refused")->find(resource)) {
      for (const auto& [code, count] : codes->as_object()) {
        want[std::string(code)] = std::stol(json::write_canonical(count));
      }
    }
    EXPECT_EQ(refused_records(resource), want);
  }
  // Every sensitive part was sealed: no seal failed.
  EXPECT_EQ(driver_->stderr_text().find("sync_sensitive_payload_"), std::string::npos);

  auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  for (const auto& [resource, table] : kTables) {
    SCOPED_TRACE(table);
    const json::Value* counts = expected_.find("tables")->find(table);
    ASSERT_NE(counts, nullptr);
    const std::string from = " FROM " + std::string(table) + " WHERE account_id = '42' AND shop_id = '101'";
    std::string ids;
    for (const std::string& row_id : texts_of(*db, "SELECT id" + from + " ORDER BY id")) ids += row_id + " ";
    std::string want_ids;
    for (const std::string& row_id : texts(counts->find("ids"))) want_ids += row_id + " ";
    EXPECT_EQ(ids, want_ids);
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND deleted_at IS NULL"), text_at(*counts, {"live"}));
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND secure_payload IS NOT NULL AND secure_key_version = 1"),
              text_at(*counts, {"sealable"}));
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND deleted_at IS NOT NULL AND secure_payload IS NOT NULL"),
              "0");
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM sync_run_resources WHERE phase = 'complete' AND resource = '" +
                               std::string(resource) + "'"),
              "1");
  }
  for (const json::Value& value : expected_.find("values")->as_array()) {
    const auto& cells = value.as_array();
    const std::string table(cells[0].as_string());
    const std::string column(cells[2].as_string());
    SCOPED_TRACE(table + " " + std::string(cells[1].as_string()) + " " + column);
    // Table and column names come from the module's fixed list.
    const std::string got = text_at(*db, "SELECT COALESCE(CAST(" + column + " AS TEXT), '<null>') FROM " + table +
                                             " WHERE id = ?1",
                                    std::string(cells[1].as_string()))
                                .value_or("<no row>");
    EXPECT_EQ(got, cells[3].is_null() ? "<null>"
                   : cells[3].is_string() ? std::string(cells[3].as_string())
                                          : json::write_canonical(cells[3]));
  }

  const std::vector<std::string> privates = texts(expected_.find("privateMarkers"));
  ASSERT_FALSE(privates.empty());
  for (const std::string suffix : {"", "-wal"}) {
    const std::string bytes = read_file(account_database_path().string() + suffix);
    for (const std::string& marker : privates) {
      EXPECT_EQ(bytes.find(marker), std::string::npos) << marker << " in the database" << suffix;
    }
  }
  const std::string diagnostics = driver_->stderr_text();
  const std::string out = driver_->stdout_text();
  for (const std::string& marker : privates) {
    EXPECT_EQ(diagnostics.find(marker), std::string::npos) << marker << " in the diagnostics";
    EXPECT_EQ(out.find(marker), std::string::npos) << marker << " in an event or answer";
  }
}

}  // namespace
}  // namespace qv::test
