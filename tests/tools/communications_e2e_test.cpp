// The communications and assistant resources end to end: the built driver
// signs in against the fake platform and mirrors shop 101 with its fifteen
// communications resources (tests/fixtures/communications_records.py:
// generated records and edge ones: an id "0042", decimals "-0" and "1E3",
// a campaign tombstone with a numeric body, 512 and 513 scopes, image
// references with "?" or "#", records created again under a new id,
// refused records, logs past their retention). The rows land in their
// tables, refused records are counted by code, and the marker texts of
// private and credential members appear nowhere in plain text: not in the
// database files, the diagnostics, the events, nor the canonical document
// answers; with the private-part mirror off and on. A resource the platform
// then forbids loses its rows. What the tables must hold comes from the
// same Python module, computed apart from the code under test.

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
    {"email-campaigns", "email_campaign_projections"},
    {"mail-templates", "mail_template_projections"},
    {"mail-service", "mail_service_projections"},
    {"sms-templates", "sms_template_projections"},
    {"sms-service", "sms_service_projections"},
    {"notification-channels", "notification_channel_projections"},
    {"notification-repository", "notification_repository_projections"},
    {"bots", "bot_projections"},
    {"template-messages", "template_message_projections"},
    {"shop-connects", "shop_connect_projections"},
    {"shop-connect-orders", "shop_connect_order_projections"},
    {"connect-logs", "connect_log_projections"},
    {"mcp-connections", "mcp_connection_projections"},
    {"mcp-request-logs", "mcp_request_log_projections"},
    {"mcp-request-daily-stats", "mcp_request_daily_stat_projections"},
};

// The resources the canonical document reads answer.
constexpr std::string_view kCanonicalResources[] = {"notification-channels", "mail-service", "mail-templates",
                                                    "sms-service",           "sms-templates", "bots"};

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

json::Value expectations() {
  const std::string command =
      fake_platform_detail::python() + " " + (kFixtures / "communications_records.py").string() + " expect";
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

class CommunicationsEndToEnd : public CatalogDriverTest {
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
                          R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"communications":true,"forbidden":)" +
                          std::string(forbidden) + "}")
                  .status,
              200);
  }

  // Private parts are mirrored only when the shop says so (no command turns
  // it on yet): set in the database while no driver has the file open; the
  // driver then starts again.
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

  // Syncs the shop, then checks every table, the refusals and where the
  // markers must not be; `mirrored`: private parts are sealed into rows.
  void sync_and_check(bool mirrored) {
    const std::string status = sync_shop(6);
    EXPECT_TRUE(status == "completed" || status == "partial") << status << driver_->stderr_text();

    // The canonical document reads of the resources they serve.
    int id = 20;
    for (const std::string_view resource : kCanonicalResources) {
      const json::Value page = command(id++, "local_canonical_documents",
                                       R"({"expectedAccountId":"42","shopId":"101","resource":")" +
                                           std::string(resource) + R"(","limit":200})");
      EXPECT_NE(page.find("ok"), nullptr) << resource << " " << json::write_canonical(page);
    }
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
      EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM sync_run_resources WHERE phase = 'complete' AND resource = '" +
                                 std::string(resource) + "'"),
                "1");
      const std::string sealable = text_at(*counts, {"sealable"});
      if (sealable != "0") {
        EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND secure_payload IS NOT NULL"),
                  mirrored ? sealable : "0");
      }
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
    // The request log older than the shop's retention was pruned with its
    // page and counted on the run.
    EXPECT_NE(text_of(*db, "SELECT MAX(records_deleted) FROM sync_runs WHERE account_id = '42'"), "0");

    const std::vector<std::string> secrets = texts(expected_.find("secretMarkers"));
    const std::vector<std::string> privates = texts(expected_.find("privateMarkers"));
    for (const std::string suffix : {"", "-wal"}) {
      const std::string bytes = read_file(account_database_path().string() + suffix);
      for (const std::vector<std::string>* list : {&secrets, &privates}) {
        for (const std::string& marker : *list) {
          EXPECT_EQ(bytes.find(marker), std::string::npos) << marker << " in the database" << suffix;
        }
      }
    }
    const std::string diagnostics = driver_->stderr_text();
    const std::string out = driver_->stdout_text();
    for (const std::string& marker : secrets) {
      EXPECT_EQ(diagnostics.find(marker), std::string::npos) << marker << " in the diagnostics";
      EXPECT_EQ(out.find(marker), std::string::npos) << marker << " in an event or answer";
    }
    // Private texts may be shown by the canonical document reads (a mail
    // template's message is the merchant's own), never in events.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(R"("event")") == std::string::npos) continue;
      for (const std::string& marker : privates) {
        EXPECT_EQ(line.find(marker), std::string::npos) << marker << " in an event";
      }
    }
    for (const std::string& marker : privates) {
      EXPECT_EQ(diagnostics.find(marker), std::string::npos) << marker << " in the diagnostics";
    }
  }

  const json::Value expected_ = expectations();
};

TEST_F(CommunicationsEndToEnd, EveryTableFillsWithoutPrivatePartsWhenTheShopDoesNotMirrorThem) {
  load_shop();
  sign_in_and_bootstrap();
  ASSERT_NO_FATAL_FAILURE(sync_and_check(false));
}

TEST_F(CommunicationsEndToEnd, EveryTableFillsWithSealedPartsWhenTheShopMirrorsThem) {
  load_shop();
  sign_in_and_bootstrap();
  ASSERT_NO_FATAL_FAILURE(mirror_private_parts());
  ASSERT_NO_FATAL_FAILURE(sync_and_check(true));
}

TEST_F(CommunicationsEndToEnd, AForbiddenResourceIsPurged) {
  load_shop();
  sign_in_and_bootstrap();
  EXPECT_NE(sync_shop(3), "<none>");
  load_shop(R"(["bots","mcp-request-logs"])");
  EXPECT_NE(sync_shop(4), "<none>");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  EXPECT_EQ(text_of(*db, "SELECT (SELECT COUNT(*) FROM bot_projections) || ' ' ||"
                         " (SELECT COUNT(*) FROM mcp_request_log_projections)"),
            "0 0");
  // The resources still served keep their rows.
  EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM mail_template_projections"),
            text_at(*expected_.find("tables")->find("mail_template_projections"), {"rows"}));
}

}  // namespace
}  // namespace qv::test
