// The shop's settings, custom codes and hourly statistics end to end: the
// built driver signs in against the fake platform and mirrors shop 101
// (tests/fixtures/shop_settings_records.py: a settings record with its id
// written "+0101", the shop-wide snippet recreated under a new id, two
// years of hourly statistics and two older records the sync prunes), then
// answers local_shop_settings and local_shop_data_range windows of 30, 85
// and 732 days at offsets 0 and 2048. What the reads must answer comes from
// the same Python module, computed apart from the code under test. A
// settings record with a 300-character title or a 3,000-character icon is
// refused and counted, and the stored row stays as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "catalog_fixture.h"
#include "core/json.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"
#include "support/database_helpers.h"
#include "support/fake_platform.h"

namespace qv::test {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fixtures";

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

// The current hour as "YYYY-MM-DDTHH:00:00Z": the fake's newest statistics.
std::string current_hour() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:00:00Z", &utc);
  return text;
}

json::Value expectations(const std::string& anchor) {
  const std::string command = fake_platform_detail::python() + " " +
                              (kFixtures / "shop_settings_records.py").string() + " expect " + anchor;
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  auto parsed = json::parse(out);
  EXPECT_TRUE(parsed && parsed->is_object()) << out;
  return parsed ? std::move(*parsed) : json::Value();
}

class ShopSettingsEndToEnd : public CatalogDriverTest {
 protected:
  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  void load_shop(std::string_view variant = "") {
    std::string option = R"({"anchor":")" + anchor_ + R"(")";
    if (!variant.empty()) option += R"(,"shop":")" + std::string(variant) + R"(")";
    option += "}";
    ASSERT_EQ(control("/__test/sync/data", R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," +
                                               manifest_entry("shop") + R"(],"shop_settings":)" + option + "}")
                  .status,
              200);
  }

  // Syncs the shop with a settings record the desktop must refuse.
  void expect_refused_shop(std::string_view variant);

  const std::string anchor_ = current_hour();
  const json::Value expected_ = expectations(anchor_);
};

TEST_F(ShopSettingsEndToEnd, SyncedShopIsReadBack) {
  load_shop();
  sign_in_and_bootstrap();
  const std::string status = sync_shop(6);
  EXPECT_EQ(status, "succeeded") << driver_->stderr_text();
  EXPECT_EQ(refused_records("shop"), (std::map<std::string, long>{}));
  EXPECT_EQ(refused_records("custom-codes"), (std::map<std::string, long>{}));
  EXPECT_EQ(refused_records("shop-data"), (std::map<std::string, long>{}));

  const json::Value settings = command(7, "local_shop_settings", R"({"expectedAccountId":"42","shopId":"101"})");
  ASSERT_NE(settings.find("ok"), nullptr) << json::write_canonical(settings);
  const json::Value& ok = *settings.find("ok");
  const json::Value& want = *expected_.find("settings");
  EXPECT_EQ(text_at(ok, {"settings", "id"}), text_at(want, {"id"}));
  EXPECT_EQ(text_at(ok, {"settings", "title"}), text_at(want, {"title"}));
  EXPECT_EQ(json::write_canonical(*ok.find("settings")->find("capacityKb")), text_at(want, {"capacityKb"}));
  for (const std::string_view member : {"options", "currencies", "countries"}) {
    EXPECT_EQ(json::write_canonical(*ok.find("settings")->find(member)), json::write_canonical(*want.find(member)))
        << member;
  }
  EXPECT_EQ(json::write_canonical(*ok.find("customCode")), json::write_canonical(*expected_.find("customCode")));
  EXPECT_EQ(text_at(ok, {"customCodeSynced"}), "true");

  int id = 8;
  for (const json::Value& window : expected_.find("windows")->as_array()) {
    const std::string from(window.find("from")->as_string());
    const std::string to(window.find("to")->as_string());
    const std::string offset = json::write_canonical(*window.find("offset"));
    SCOPED_TRACE(from + " " + to + " offset " + offset);
    const json::Value page =
        command(id++, "local_shop_data_range",
                R"({"expectedAccountId":"42","shopId":"101","from":")" + from + R"(","to":")" + to +
                    R"(","offset":)" + offset + "}",
                // A page of 2,048 rows is a few megabytes of answer.
                std::chrono::seconds(120));
    ASSERT_NE(page.find("ok"), nullptr) << json::write_canonical(page);
    const json::Value& answer = *page.find("ok");
    EXPECT_EQ(text_at(answer, {"from"}), from);
    EXPECT_EQ(text_at(answer, {"to"}), to);
    EXPECT_EQ(json::write_canonical(*answer.find("total")), json::write_canonical(*window.find("total")));
    EXPECT_EQ(text_at(answer, {"limit"}), "2048");
    const json::Array& items = answer.find("items")->as_array();
    EXPECT_EQ(std::to_string(items.size()), json::write_canonical(*window.find("count")));
    if (!items.empty()) {
      EXPECT_EQ(json::write_canonical(*items.front().find("id")), json::write_canonical(*window.find("firstId")));
      EXPECT_EQ(json::write_canonical(*items.back().find("id")), json::write_canonical(*window.find("lastId")));
    }
  }
  // A window one second over 732 days is refused before any read.
  const json::Value refused = command(id++, "local_shop_data_range",
                                      R"({"expectedAccountId":"42","shopId":"101","from":"2023-01-01",)"
                                      R"("to":"2025-01-03T00:00:01Z"})");
  EXPECT_EQ(text_at(refused, {"error", "code"}), "sync_invalid_request") << json::write_canonical(refused);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM shop_data_projections WHERE account_id = '42' AND shop_id = '101'"),
            json::write_canonical(*expected_.find("dataRows")));
  for (const json::Value& pruned : expected_.find("pruned")->as_array()) {
    EXPECT_EQ(text_at(*db, "SELECT id FROM shop_data_projections WHERE id = ?1", std::string(pruned.as_string())),
              std::nullopt);
  }
  std::string codes;
  for (const std::string& code :
       texts_of(*db, "SELECT id || ':' || path FROM custom_code_projections WHERE shop_id = '101' ORDER BY id")) {
    codes += code + ",";
  }
  std::string want_codes;
  for (const json::Value& code : expected_.find("codes")->as_array()) want_codes += std::string(code.as_string()) + ",";
  EXPECT_EQ(codes, want_codes);
}

void ShopSettingsEndToEnd::expect_refused_shop(std::string_view variant) {
  load_shop(variant);
  sign_in_and_bootstrap();
  const std::string status = sync_shop(6);
  // A run that left a record out ends with warnings.
  EXPECT_EQ(status, "partial") << driver_->stderr_text();
  std::map<std::string, long> want;
  for (const auto& [code, count] : expected_.find("refused")->find(variant)->as_object()) {
    want[std::string(code)] = std::stol(json::write_canonical(count));
  }
  EXPECT_EQ(refused_records("shop"), want);
  const json::Value settings = command(7, "local_shop_settings", R"({"expectedAccountId":"42","shopId":"101"})");
  EXPECT_EQ(text_at(settings, {"ok", "settings"}), "null") << json::write_canonical(settings);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

TEST_F(ShopSettingsEndToEnd, OverlongTitleIsRefusedAndCounted) { expect_refused_shop("title-300"); }

TEST_F(ShopSettingsEndToEnd, OverlongIconIsRefusedAndCounted) { expect_refused_shop("icon-3000"); }

}  // namespace
}  // namespace qv::test
