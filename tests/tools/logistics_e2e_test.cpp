// The logistics resources end to end: the built driver signs in against the
// fake platform, mirrors shop 101 with its warehouses, logistic profiles,
// transportations, transportation orders and property sets
// (tests/fixtures/logistics_records.py: generated records with private
// addresses, pickups, tracking codes and notes, ids up to 2^64-1, decimals
// in exponent form, refused records, tombstones and a delivery method
// deleted and created again) and the rows land in their tables, twice over.
// What the tables must hold comes from the same Python module, computed
// apart from the code under test.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "catalog_fixture.h"
#include "core/json.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"
#include "support/database_helpers.h"
#include "support/fake_platform.h"

namespace qv::test {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fixtures";

// The tables and their resources; the counting statements are written from
// this fixed list only.
constexpr std::pair<std::string_view, std::string_view> kTables[] = {
    {"warehouses", "warehouse_projections"},
    {"logistic-profiles", "logistic_profile_projections"},
    {"transportations", "transportation_projections"},
    {"transportation-orders", "transportation_order_projections"},
    {"property-sets", "property_set_projections"},
};

// Columns the fixture names, so the checking statement is built from this
// fixed list only.
constexpr std::string_view kCheckedColumns[] = {"title",        "distance_decimal", "max_weight_decimal",
                                                "max_width_decimal", "free_shipping_limit_decimal",
                                                "transportation_type", "currency", "etd_hours",
                                                "amount_decimal", "paid_at"};

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

json::Value expectations() {
  const std::string command =
      fake_platform_detail::python() + " " + (kFixtures / "logistics_records.py").string() + " expect";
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

bool known_table(std::string_view table) {
  for (const auto& [resource, name] : kTables) {
    if (name == table) return true;
  }
  return false;
}

bool known_column(std::string_view column) {
  for (std::string_view name : kCheckedColumns) {
    if (name == column) return true;
  }
  return false;
}

class LogisticsEndToEnd : public CatalogDriverTest {
 protected:
  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  // Back-office values are mirrored only when the shop says so (no command
  // turns it on yet): set in the database while no driver has the file
  // open; the driver then starts again.
  void mirror_back_office_values() {
    ASSERT_EQ(driver_->finish(), 0) << driver_->stderr_text();
    {
      auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadWrite);
      ASSERT_TRUE(db);
      run_sql(*db, "UPDATE sync_preferences SET other_sensitive_mirror_enabled = 1"
                   " WHERE account_id = '42' AND shop_id = '101'");
    }
    start_driver();
  }

  const json::Value expected_ = expectations();
};

TEST_F(LogisticsEndToEnd, EveryTableHoldsTheFakesRowsTwiceOverAndNothingPrivateIsStoredInPlainText) {
  ASSERT_EQ(control("/__test/sync/data",
                    R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                        R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"logistics":true})")
                .status,
            200);
  sign_in_and_bootstrap();
  ASSERT_NO_FATAL_FAILURE(mirror_back_office_values());
  const std::string first = sync_shop(3);
  EXPECT_TRUE(first == "completed" || first == "partial") << first;
  // The second run sees the recreated delivery type again and must not
  // fail on it.
  const std::string second = sync_shop(4);
  EXPECT_TRUE(second == "completed" || second == "partial") << second;
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // Refused records were counted under their codes (once per run that
  // served them).
  for (const auto& [resource, table] : kTables) {
    SCOPED_TRACE(resource);
    std::map<std::string, long> want;
    if (const json::Value* codes = expected_.find("refused")->find(resource)) {
      for (const auto& [code, count] : codes->as_object()) {
        want[std::string(code)] = std::stol(json::write_canonical(count));
      }
    }
    std::map<std::string, long> got = refused_records(resource);
    for (auto& [code, count] : want) {
      EXPECT_GE(got[code], count) << code;
    }
    for (const auto& [code, count] : got) {
      EXPECT_TRUE(want.contains(code)) << code;
    }
  }

  auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  for (const auto& [resource, table] : kTables) {
    SCOPED_TRACE(table);
    const json::Value* counts = expected_.find("tables")->find(table);
    ASSERT_NE(counts, nullptr);
    const std::string from = " FROM " + std::string(table) + " WHERE account_id = '42' AND shop_id = '101'";
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from), text_at(*counts, {"rows"}));
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND deleted_at IS NULL"), text_at(*counts, {"live"}));
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND secure_payload IS NOT NULL AND secure_key_version = 1"),
              text_at(*counts, {"sealed"}));
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND (secure_payload IS NULL) <> (secure_key_version IS NULL)"),
              "0");
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM sync_run_resources WHERE phase = 'complete' AND resource = '" +
                               std::string(resource) + "'"),
              "2");
  }

  // Hashes as hashlib has them, and single values the fixture names.
  for (const json::Value& hash : expected_.find("hashes")->as_array()) {
    const std::string table = text_at(hash, {"table"});
    ASSERT_TRUE(known_table(table)) << table;
    EXPECT_EQ(text_at(*db, "SELECT payload_hash FROM " + table + " WHERE id = ?1", text_at(hash, {"id"})),
              text_at(hash, {"payloadHash"}))
        << table;
  }
  for (const json::Value& value : expected_.find("values")->as_array()) {
    const auto& fields = value.as_array();
    ASSERT_EQ(fields.size(), 4u);
    const std::string table(fields[0].as_string());
    const std::string column(fields[2].as_string());
    ASSERT_TRUE(known_table(table) && known_column(column)) << table << "." << column;
    EXPECT_EQ(text_at(*db, "SELECT CAST(" + column + " AS TEXT) FROM " + table + " WHERE id = ?1",
                      std::string(fields[1].as_string())),
              std::string(fields[3].as_string()))
        << table << " " << fields[1].as_string() << " " << column;
  }

  for (const std::string suffix : {"", "-wal"}) {
    const std::string bytes = read_file(account_database_path().string() + suffix);
    for (const json::Value& marker : expected_.find("privateMarkers")->as_array()) {
      EXPECT_EQ(bytes.find(marker.as_string()), std::string::npos)
          << marker.as_string() << " in workspace.db" << suffix;
    }
  }
}

}  // namespace
}  // namespace qv::test
