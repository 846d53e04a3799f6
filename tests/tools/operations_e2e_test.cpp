// The operations lists end to end: the built driver signs in against the
// fake platform, mirrors shop 101 with the fake's logistics, orders and
// catalog record sets (tests/fixtures/logistics_records.py,
// order_records.py, catalog_records.py and extended_catalog_records.py:
// tombstones, refused records and titles of mixed case among them), and
// local_operations answers every kind those sets fill: as many records as
// the fixtures leave live, in the kind's order, the same records whether
// read in one page or in several.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_fixture.h"
#include "core/json.h"
#include "support/fake_platform.h"

namespace qv::test {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fixtures";

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

// What a fixture module's "expect" prints.
json::Value expectations(std::string_view module) {
  const std::string command =
      fake_platform_detail::python() + " " + (kFixtures / module).string() + " expect";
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

// How a kind's list is ordered: by a text member without regard to ASCII
// case (null first), or by a time member newest first (null last), then by
// id the same way.
enum class Order { TextAscending, TimeDescending };

struct Kind {
  std::string_view kind;
  std::string_view table;
  std::string_view fixture;  // the module whose expectations count its rows
  std::string_view sort_member;
  Order order;
};

constexpr Kind kKinds[] = {
    {"warehouses", "warehouse_projections", "logistics_records.py", "title", Order::TextAscending},
    {"transportations", "transportation_projections", "logistics_records.py", "title",
     Order::TextAscending},
    {"transportation-orders", "transportation_order_projections", "logistics_records.py",
     "scheduledAt", Order::TimeDescending},
    {"logistic-profiles", "logistic_profile_projections", "logistics_records.py", "profileType",
     Order::TextAscending},
    {"boxes", "box_projections", "extended_catalog_records.py", "name", Order::TextAscending},
    {"valuations", "valuation_projections", "extended_catalog_records.py", "title",
     Order::TextAscending},
};

std::optional<std::string> member_text(const json::Value& item, std::string_view name) {
  const json::Value* value = item.find(name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

std::string folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Whether `a` may come before `b` in the kind's order.
bool in_order(const Kind& kind, const json::Value& a, const json::Value& b) {
  const std::optional<std::string> ka = member_text(a, kind.sort_member);
  const std::optional<std::string> kb = member_text(b, kind.sort_member);
  const std::string ida = member_text(a, "id").value_or("");
  const std::string idb = member_text(b, "id").value_or("");
  if (kind.order == Order::TextAscending) {
    const std::string fa = ka ? folded(*ka) : "";
    const std::string fb = kb ? folded(*kb) : "";
    if (ka.has_value() != kb.has_value()) return !ka.has_value();
    if (fa != fb) return fa < fb;
    return ida < idb;
  }
  const std::string ta = ka.value_or("");
  const std::string tb = kb.value_or("");
  if (ta != tb) return ta > tb;
  return ida > idb;
}

class OperationsEndToEnd : public CatalogDriverTest {
 protected:
  json::Value page(int id, std::string_view kind, int limit, int offset) {
    const json::Value answer =
        command(id, "local_operations",
                R"({"expectedAccountId":"42","shopId":"101","kind":")" + std::string(kind) +
                    R"(","limit":)" + std::to_string(limit) + R"(,"offset":)" + std::to_string(offset) +
                    "}");
    const json::Value* ok = answer.find("ok");
    EXPECT_NE(ok, nullptr) << json::write_canonical(answer);
    return ok != nullptr ? *ok : json::Value();
  }

  static std::vector<std::string> ids(const json::Value& answer) {
    std::vector<std::string> out;
    if (const json::Value* items = answer.find("items"); items != nullptr && items->is_array()) {
      for (const json::Value& item : items->as_array()) out.push_back(member_text(item, "id").value_or("?"));
    }
    return out;
  }
};

TEST_F(OperationsEndToEnd, EveryFilledKindListsItsLiveRecordsInOrder) {
  ASSERT_EQ(control("/__test/sync/data",
                    R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                        R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},)"
                        R"("logistics":true,"orders":true,"catalog":true})")
                .status,
            200);
  sign_in_and_bootstrap();
  const std::string status = sync_shop(3);
  ASSERT_TRUE(status == "completed" || status == "partial") << status;

  const json::Value logistics = expectations("logistics_records.py");
  const json::Value catalog = expectations("extended_catalog_records.py");
  int id = 10;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.kind);
    const json::Value& expected = kind.fixture == "logistics_records.py" ? logistics : catalog;
    const json::Value whole = page(++id, kind.kind, 200, 0);
    const std::vector<std::string> all = ids(whole);
    EXPECT_EQ(text_at(whole, {"kind"}), kind.kind);
    EXPECT_EQ(text_at(whole, {"total"}), text_at(expected, {"tables", kind.table, "live"}));
    EXPECT_EQ(std::to_string(all.size()), text_at(whole, {"total"}));
    ASSERT_GT(all.size(), 1u);
    const auto& items = whole.find("items")->as_array();
    for (std::size_t i = 1; i < items.size(); ++i) {
      EXPECT_TRUE(in_order(kind, items[i - 1], items[i]))
          << json::write_canonical(items[i - 1]) << " before " << json::write_canonical(items[i]);
    }

    // Pages of three add up to the whole list.
    std::vector<std::string> paged;
    for (int offset = 0; offset < static_cast<int>(all.size()); offset += 3) {
      const json::Value part = page(++id, kind.kind, 3, offset);
      EXPECT_EQ(text_at(part, {"total"}), text_at(whole, {"total"}));
      for (std::string& item : ids(part)) paged.push_back(std::move(item));
    }
    EXPECT_EQ(paged, all);
  }

  // A kind the page does not know is refused, not answered empty.
  const json::Value refused = command(++id, "local_operations",
                                      R"({"expectedAccountId":"42","shopId":"101","kind":"Warehouses"})");
  EXPECT_EQ(text_at(refused, {"error", "code"}), "sync_invalid_request");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

}  // namespace
}  // namespace qv::test
