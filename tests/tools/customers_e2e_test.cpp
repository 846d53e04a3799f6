// The customer-automation resources end to end: the built driver signs in
// against the fake platform, turns both sensitive mirrors on, mirrors shop
// 101 with its customers, reviews, shop logs and webhooks
// (tests/fixtures/customer_records.py: generated records of realistic
// shape, ids up to 2^64-1, a plain-date birthday, tombstones, refused
// records, a shop log past its retention and webhook URLs of every kind),
// and the rows land in their tables with nothing private in plain text
// anywhere in the database files. What the tables must hold comes from the
// same Python module, computed apart from the code under test.
//
// The webhook origins need the WHATWG URL parser (core/whatwg_url.h).

#include <gtest/gtest.h>

#include <chrono>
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
    {"customers", "customer_projections"},
    {"reviews", "review_projections"},
    {"shop-loggings", "shop_logging_projections"},
    {"webhooks", "webhook_projections"},
};

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

json::Value expectations() {
  const std::string command =
      fake_platform_detail::python() + " " + (kFixtures / "customer_records.py").string() + " expect";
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

class CustomersEndToEnd : public CatalogDriverTest {
 protected:
  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  // Both mirrors on: the buyer identity through the preference command,
  // every other sealed part in the database (no command turns it on yet),
  // written while no driver has the file open; the driver then starts again.
  void mirror_everything() {
    const json::Value updated =
        command(5, "update_sync_preferences",
                R"({"accountId":"42","shopId":"101","intervalMinutes":30,"syncOnLaunch":false,)"
                R"("syncOnReconnect":false,"mcpLogRetentionHours":24,"sensitiveMirrorEnabled":true})");
    ASSERT_NE(updated.find("ok"), nullptr) << json::write_canonical(updated);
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

TEST_F(CustomersEndToEnd, EveryTableFillsAndNoPrivateValueIsStoredInPlainText) {
  ASSERT_EQ(control("/__test/sync/data",
                    R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                        R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"customers":true})")
                .status,
            200);
  sign_in_and_bootstrap();
  ASSERT_NO_FATAL_FAILURE(mirror_everything());
  EXPECT_NE(sync_shop(6), "<none>");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // Refused records were counted under their codes (a customer kept without
  // its plain-date birthday counts too); the others stayed.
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
  // Webhook refusals are also reported by field.
  EXPECT_NE(driver_->stderr_text().find("sync projection rejection resource=webhooks field=url type=string "
                                        "reason=invalid_url"),
            std::string::npos);
  EXPECT_NE(driver_->stderr_text().find("sync projection rejection resource=webhooks field=user_id type=missing "
                                        "reason=invalid_identifier"),
            std::string::npos);

  auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  for (const auto& [resource, table] : kTables) {
    SCOPED_TRACE(table);
    const json::Value* counts = expected_.find("tables")->find(table);
    ASSERT_NE(counts, nullptr);
    const std::string from = " FROM " + std::string(table) + " WHERE account_id = '42' AND shop_id = '101'";
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from), text_at(*counts, {"rows"}));
    if (resource == "customers" || resource == "reviews") {
      EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND deleted_at IS NULL"), text_at(*counts, {"live"}));
      // Live rows carry their sealed parts; tombstones none.
      EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND deleted_at IS NOT NULL AND secure_payload IS NOT NULL"),
                "0");
    }
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM sync_run_resources WHERE phase = 'complete' AND resource = '" +
                               std::string(resource) + "'"),
              "1");
  }
  EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM customer_projections WHERE deleted_at IS NULL"
                         " AND buyer_identity_secure_payload IS NULL AND name_masked IS NOT NULL"),
            "0");
  EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM webhook_projections WHERE secure_payload IS NULL"), "0");

  // One row per table hashed as hashlib has it.
  for (const auto& [table, sample] : expected_.find("hashes")->as_object()) {
    SCOPED_TRACE(std::string(table));
    EXPECT_EQ(text_at(*db, "SELECT payload_hash FROM " + std::string(table) + " WHERE id = ?1", text_at(sample, {"id"})),
              text_at(sample, {"hash"}));
  }
  for (const auto& [id, origin] : expected_.find("origins")->as_object()) {
    EXPECT_EQ(text_at(*db, "SELECT endpoint_origin FROM webhook_projections WHERE id = ?1", std::string(id)),
              std::string(origin.as_string()));
  }
  for (const json::Value& id : expected_.find("maxIds")->as_array()) {
    EXPECT_EQ(text_at(*db, "SELECT id FROM customer_projections WHERE id = ?1", std::string(id.as_string())),
              std::string(id.as_string()));
  }

  for (const std::string suffix : {"", "-wal"}) {
    const std::string bytes = read_file(account_database_path().string() + suffix);
    for (const json::Value& value : expected_.find("privateValues")->as_array()) {
      EXPECT_EQ(bytes.find(value.as_string()), std::string::npos) << value.as_string() << " in workspace.db" << suffix;
    }
  }
}

}  // namespace
}  // namespace qv::test
