// The eight commerce-profile resources end to end: the built driver signs
// in against the fake platform and mirrors shop 101 with its tax profiles,
// VAT overrides, bills, item returns, lottery orders, shop profiles, shop
// preferences and FAQs (tests/fixtures/commerce_profile_records.py:
// generated records and edge ones: decimals as numbers and texts, tombstones,
// each further unique key claimed again under a new id, refused records).
// Every table holds the rows the module computes, with its payload hashes
// (hashlib over the module's own reading of the records); refused records
// are counted by code; live rows carry a sealed part only when the shop
// mirrors private parts; the marker texts of the sealed members appear
// nowhere in plain text. A forbidden resource loses its rows.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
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
    {"tax-profiles", "tax_profile_projections"},
    {"vats", "vat_override_projections"},
    {"bills", "bill_projections"},
    {"basket-item-returns", "basket_item_return_projections"},
    {"lottery-orders", "lottery_order_projections"},
    {"shop-profiles", "shop_profile_projections"},
    {"shop-preferences", "shop_preference_projections"},
    {"faqs", "faq_projections"},
};

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

json::Value expectations() {
  const std::string command =
      fake_platform_detail::python() + " " + (kFixtures / "commerce_profile_records.py").string() + " expect";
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

class CommerceProfileEndToEnd : public CatalogDriverTest {
 protected:
  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  void load_shop(std::string_view forbidden = "[]") {
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"commerce_profile":true,"forbidden":)" +
                          std::string(forbidden) + "}")
                  .status,
              200);
  }

  // Private parts are mirrored only when the shop says so: set in the
  // database while no driver has the file open; the driver then starts
  // again.
  void mirror_private_parts() {
    ASSERT_EQ(driver_->finish(), 0) << driver_->stderr_text();
    {
      auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadWrite);
      ASSERT_TRUE(db);
      run_sql(*db, "UPDATE sync_preferences SET other_sensitive_mirror_enabled = 1"
                   " WHERE account_id = '42' AND shop_id = '101'");
    }
    start_driver();
  }

  void sync_and_check(bool mirrored) {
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
      // Every live row has a plaintext (at least {}); tombstones have none.
      EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND secure_payload IS NOT NULL AND secure_key_version = 1"),
                mirrored ? text_at(*counts, {"live"}) : "0");
      EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM sync_run_resources WHERE phase = 'complete' AND resource = '" +
                                 std::string(resource) + "'"),
                "1");
    }
    for (const json::Value& row : expected_.find("rows")->as_array()) {
      const auto& cells = row.as_array();
      SCOPED_TRACE(std::string(cells[1].as_string()) + " " + std::string(cells[2].as_string()));
      // The table name comes from the module's fixed list.
      EXPECT_EQ(text_at(*db, "SELECT payload_hash FROM " + std::string(cells[1].as_string()) + " WHERE id = ?1",
                        std::string(cells[2].as_string()))
                    .value_or("<no row>"),
                cells[3].as_string());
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

  const json::Value expected_ = expectations();
};

TEST_F(CommerceProfileEndToEnd, EveryTableFillsWithoutSealedPartsWhenTheShopDoesNotMirrorThem) {
  load_shop();
  sign_in_and_bootstrap();
  ASSERT_NO_FATAL_FAILURE(sync_and_check(false));
}

TEST_F(CommerceProfileEndToEnd, EveryTableFillsWithSealedPartsWhenTheShopMirrorsThem) {
  load_shop();
  sign_in_and_bootstrap();
  ASSERT_NO_FATAL_FAILURE(mirror_private_parts());
  ASSERT_NO_FATAL_FAILURE(sync_and_check(true));
}

TEST_F(CommerceProfileEndToEnd, AForbiddenResourceIsPurged) {
  load_shop();
  sign_in_and_bootstrap();
  EXPECT_NE(sync_shop(3), "<none>");
  load_shop(R"(["faqs","shop-profiles"])");
  EXPECT_NE(sync_shop(4), "<none>");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  EXPECT_EQ(text_of(*db, "SELECT (SELECT COUNT(*) FROM faq_projections) || ' ' ||"
                         " (SELECT COUNT(*) FROM shop_profile_projections)"),
            "0 0");
  // The resources still served keep their rows.
  EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM bill_projections"),
            text_at(*expected_.find("tables")->find("bill_projections"), {"rows"}));
}

}  // namespace
}  // namespace qv::test
