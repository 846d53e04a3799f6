// What the order list attaches to each order: lines with the product's
// title and image standing in, bills and returns in their order, the latest
// delivery, each order's own rows only and at most 2,000 of each, read with
// a fixed number of statements that follow the indexes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "domains/orders/order_detail_reads.h"
#include "domains/orders/order_list.h"
#include "domains/orders/order_list_fixture.h"

namespace qv::orders::test {
namespace {

using qv::test::text_at;

// Writes rows straight into the projection tables and reads them back through the order list, so
// the tests check the statements and the JSON built from their rows together.
class OrderDetailsTest : public OrderListTest {
 protected:
  // Adds one order line. The quantity is "1" unless the caller names that column; adding it
  // regardless would put the column into the insert twice.
  void line(std::string_view order_id, std::string_view id, Columns more = {}) {
    Columns columns{{"order_id", std::string(order_id)}, {"id", std::string(id)}};
    bool quantity = false;
    for (auto& c : more) {
      // The name must be compared before the next statement moves the pair away.
      quantity = quantity || c.first == "quantity_decimal";
      columns.push_back(std::move(c));
    }
    if (!quantity) columns.emplace_back("quantity_decimal", std::string("1"));
    insert("order_item_projections", columns);
  }

  // The member `list` of each order of the page, each element reduced to
  // `member`: "1001:a,b 1002:c".
  std::string per_order(std::string_view list_member, std::string_view member) {
    // Orders and elements keep the order in which the page gives them, so one comparison checks
    // sorting, ownership and values. A JSON null reads "null" and an empty text leaves nothing
    // between the commas.
    std::string out;
    for (const json::Value& o : items(this->list(std::nullopt, std::nullopt, true))) {
      out += (out.empty() ? "" : " ") + text_at(o, {"id"}) + ":";
      const json::Value* values = o.find(list_member);
      // An order without the list still shows as its id and a colon.
      if (values == nullptr || !values->is_array()) continue;
      bool first = true;
      for (const json::Value& v : values->as_array()) {
        out += (first ? "" : ",") + text_at(v, {member});
        first = false;
      }
    }
    return out;
  }
};

// A title of the form "Product <id>" counts as no title if the id is that of the line's own
// product. Products that are deleted or have empty texts lend nothing.
TEST_F(OrderDetailsTest, LinesTakeTheProductsTitleAndImageOnlyWhereTheLineHasNone) {
  order("1");
  insert("product_projections", {{"id", std::string("42")}, {"title", std::string("Mug")},
                                 {"image_url", std::string("p42.png")}});
  // An empty product title must not replace the line's text: line a5 keeps "Product 43", and its
  // image is null.
  insert("product_projections", {{"id", std::string("43")}, {"title", std::string("")},
                                 {"image_url", std::string("")}});
  insert("product_projections", {{"id", std::string("44")}, {"title", std::string("Gone")},
                                 {"image_url", std::string("p44.png")},
                                 {"deleted_at", std::string("2024-01-01T00:00:00.000Z")}});
  // Deletion is treated differently for vendors: line a4 still shows this name, while the deleted
  // product 44 gives line a6 neither title nor image.
  insert("vendor_projections", {{"id", std::string("v9")}, {"name", std::string("Old Vendor")},
                                {"deleted_at", std::string("2024-01-01T00:00:00.000Z")}});
  line("1", "a1", {{"product_id", std::string("42")}, {"title", std::string("")}});
  // "Product 42" matches its product id and gives way to "Mug", but the line's own image stays.
  line("1", "a2", {{"product_id", std::string("42")}, {"title", std::string("Product 42")},
                   {"image_url", std::string("own.png")}});
  // "Product 41" does not match product 42, so it is kept as a real title, while the empty image
  // is filled from the product.
  line("1", "a3", {{"product_id", std::string("42")}, {"title", std::string("Product 41")},
                   {"image_url", std::string("")}});
  line("1", "a4", {{"title", std::string("")}, {"vendor_id", std::string("v9")}});
  line("1", "a5", {{"product_id", std::string("43")}, {"title", std::string("Product 43")},
                   {"image_url", std::string("")}});
  line("1", "a6", {{"product_id", std::string("44")}, {"title", std::string("")}});
  // A deleted line is left out, so the lists below have six elements for seven inserted lines.
  line("1", "a7", {{"product_id", std::string("42")}, {"title", std::string("Kept")},
                   {"deleted_at", std::string("2024-01-01T00:00:00.000Z")}});
  EXPECT_EQ(per_order("items", "title"), "1:Mug,Mug,Product 41,,Product 43,");
  EXPECT_EQ(per_order("items", "imageUrl"), "1:p42.png,own.png,p42.png,null,null,null");
  EXPECT_EQ(per_order("items", "vendorName"), "1:null,null,null,Old Vendor,null,null");
}

// The cap counts per order: order 1 fills its 2,000 and order 2 still gets its line. The id "l~"
// sorts behind the numbered ones because "~" comes after the digits.
TEST_F(OrderDetailsTest, EachOrderGetsItsOwnRowsCappedAtTwoThousandInIdOrder) {
  order("1", {{"placed_at", std::string("2024-05-02T00:00:00.000Z")}});
  order("2", {{"placed_at", std::string("2024-05-01T00:00:00.000Z")}});
  order("3");  // not on the page below
  // One transaction around the inserts spares SQLite a commit for each of the 2,500 lines.
  qv::test::exec_ok(db(), "BEGIN");
  for (int i = 0; i < 2500; ++i) line("1", "l" + std::to_string(i));
  // Past the cap, so never read: its quantity would fail the page.
  line("1", "l~", {{"quantity_decimal", std::string("-1")}});
  qv::test::exec_ok(db(), "COMMIT");
  line("2", "m1", {{"quantity_decimal", std::string("1.5")}});
  line("3", "n1");
  // The page holds two orders, the later placed_at first, so all[0] is order 1.
  const auto all = items(list(2));
  ASSERT_EQ(all.size(), 2u);
  const json::Array& first = all[0].find("items")->as_array();
  ASSERT_EQ(first.size(), 2000u);
  // Text order: l0, l1, l10, l100, l1000, l1001, ...; the last of the 2,000 is l548.
  EXPECT_EQ(text_at(first[0], {"id"}), "l0");
  EXPECT_EQ(text_at(first[3], {"id"}), "l100");
  // Of the numbers 0 to 2499 as text, 1 starts with 0, 1,111 with 1, 611 with 2 and 111 each with
  // 3 and 4: 1,945. Then come 5, the 44 from 50 to 539, and the 9 from 54 to 547, which makes
  // 1,999 before 548.
  EXPECT_EQ(text_at(first[1999], {"id"}), "l548");
  const json::Array& second = all[1].find("items")->as_array();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(text_at(second[0], {"id"}), "m1");
  EXPECT_EQ(text_at(second[0], {"quantity"}), "1.5");
}

TEST_F(OrderDetailsTest, BillsReturnsAndTheLatestDeliveryInTheirOrder) {
  order("1", {{"placed_at", std::string("2024-05-02T00:00:00.000Z")}});
  order("2", {{"placed_at", std::string("2024-05-01T00:00:00.000Z")}});
  // The creation time is a SqlValue so that a bill can be given none.
  const auto bill = [&](std::string id, std::string order_id, SqlValue created) {
    insert("bill_projections", {{"id", id}, {"order_id", order_id}, {"remote_created_at", created}});
  };
  bill("b3", "1", std::string("2024-05-01T00:00:00.000Z"));
  bill("b2", "1", Null());
  bill("b1", "1", std::string("2024-05-01T00:00:00.000Z"));
  bill("b4", "1", std::string("2024-05-03T00:00:00.000Z"));
  bill("b5", "2", std::string("2024-05-03T00:00:00.000Z"));
  insert("bill_projections", {{"id", std::string("b6")}, {"order_id", std::string("1")},
                              {"deleted_at", std::string("2024-05-04T00:00:00.000Z")}});
  // Newest first, equal times by rising id, no time last: b4, then b1 before b3, then b2. The
  // deleted b6 is left out.
  EXPECT_EQ(per_order("bills", "id"), "1:b4,b1,b3,b2 2:b5");

  line("1", "i1", {{"title", std::string("Cup")}});
  line("1", "i2", {{"title", std::string("Lid")}, {"deleted_at", std::string("2024-05-04T00:00:00.000Z")}});
  line("2", "i3");
  // A return names only its line, not its order, so it reaches an order through the line's row.
  const auto ret = [&](std::string id, std::string item, std::int64_t image, std::int64_t video,
                       std::int64_t voice, std::string created) {
    insert("basket_item_return_projections", {{"id", id}, {"item_id", item}, {"has_image", image},
                                              {"has_video", video}, {"has_voice", voice},
                                              {"remote_created_at", created}});
  };
  ret("r1", "i1", 0, 0, 0, "2024-05-01T00:00:00.000Z");
  ret("r2", "i2", 0, 0, 1, "2024-05-02T00:00:00.000Z");  // its line is deleted: still listed
  ret("r3", "i9", 1, 0, 0, "2024-05-03T00:00:00.000Z");  // its line is not mirrored
  ret("r4", "i3", 1, 0, 0, "2024-05-03T00:00:00.000Z");
  // Newest first again. r3 appears under neither order, as no line i9 leads to one.
  EXPECT_EQ(per_order("returns", "id"), "1:r2,r1 2:r4");
  // One of the three marks is enough: r2 has only the voice and is true, r1 has none and is false.
  EXPECT_EQ(per_order("returns", "hasEvidence"), "1:true,false 2:true");
  // A deleted line still lends its title, "Lid". Line i3 has no title and no product to take one
  // from, so order 2 ends in an empty text.
  EXPECT_EQ(per_order("returns", "itemTitle"), "1:Lid,Cup 2:");

  // The basket id holds the order's id. No row is inserted for transportation "t404", which must
  // leave the delivery in place with a null method.
  const auto delivery = [&](std::string id, std::string basket, std::string stamp) {
    insert("transportation_order_projections", {{"id", id}, {"basket_id", basket},
                                                {"transportation_id", std::string("t404")},
                                                {"remote_updated_at", stamp}});
  };
  delivery("d1", "1", "2024-05-02T00:00:00.000Z");
  delivery("d9", "1", "2024-05-01T00:00:00.000Z");
  delivery("d10", "1", "2024-05-02T00:00:00.000Z");  // tie with d1: "d10" > "d1"
  delivery("d2", "2", "2024-05-01T00:00:00.000Z");
  delivery("d3", "2", "2024-05-01T00:00:00.000Z");
  const auto all = items(list());
  ASSERT_EQ(all.size(), 2u);
  // The update time decides before the id: d9 has the highest id as text but is older, so it loses
  // to d1 and d10.
  EXPECT_EQ(text_at(all[0], {"delivery", "id"}) + " " + text_at(all[0], {"delivery", "method"}), "d10 null");
  // Equal times again, and the higher id wins.
  EXPECT_EQ(text_at(all[1], {"delivery", "id"}), "d3");
}

// Every statement of the page read reaches the rows of real tables through
// an index: a plan line "SCAN <alias>" without an index names a whole-table
// scan. The aliases listed per statement are its real tables.
TEST_F(OrderDetailsTest, TheStatementsFollowTheirIndexes) {
  // The details are picked by position below, so a change in their order must be followed in the
  // alias lists.
  const std::span<const std::string_view> details = order_detail_statements();
  const OrderPageStatements page = order_page_statements();
  const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> statements = {
      {details[0], {"i", "p", "v"}},
      {details[1], {"b"}},
      {details[2], {"i", "r"}},
      {details[3], {"d", "t"}},
      {details[4], {"i", "p", "v"}},
      {page.total, {"o"}},
      {page.total_with_open, {"o"}},
      {page.page, {"o", "c", "dc", "cp", "lt", "ods"}},
      {page.page_with_open, {"o", "c", "dc", "cp", "lt", "ods"}},
      {page.sorted_page, {"o", "c", "dc", "cp", "lt", "ods"}},
      {page.sorted_page_with_open, {"o", "c", "dc", "cp", "lt", "ods"}},
  };
  for (const auto& [sql, tables] : statements) {
    // EXPLAIN QUERY PLAN makes SQLite return its plan as rows and does not run the statement
    // itself.
    auto plan = db().prepare("EXPLAIN QUERY PLAN " + std::string(sql));
    ASSERT_TRUE(plan);
    plan->bind(1, account_).bind(2, shop_);
    // SQLite refuses to bind a parameter the statement does not have, so the text is searched
    // first. The third is a JSON array of order ids where the statement uses json_each, and an
    // integer elsewhere.
    if (sql.find("?3") != std::string_view::npos) {
      if (sql.find("json_each") != std::string_view::npos) {
        plan->bind(3, std::string(R"(["1","2"])"));
      } else {
        plan->bind(3, std::int64_t{200});
      }
    }
    if (sql.find("?4") != std::string_view::npos) plan->bind(4, std::int64_t{2000});
    std::string text;
    for (;;) {
      auto step = plan->step();
      ASSERT_TRUE(step);
      if (*step == storage::StepResult::Done) break;
      // Column 3 of a plan row is its description. The newline ends each entry, which the searches
      // below rely on.
      text += std::string(plan->row().text(3)) + "\n";
    }
    SCOPED_TRACE(text);
    for (const std::string_view alias : tables) {
      // The newline closes the alias, so "SCAN o" is not found in "SCAN ods".
      const std::string bare = "SCAN " + std::string(alias) + "\n";
      EXPECT_EQ(text.find(bare), std::string::npos);
      const std::string table_scan = "SCAN " + std::string(alias) + " ";
      // A scan with more text after the alias passes only if that same line says USING, as in
      // "SCAN o USING INDEX ...". The search goes on behind each hit, since an alias can occur
      // several times in one plan.
      for (std::size_t at = text.find(table_scan); at != std::string::npos; at = text.find(table_scan, at + 1)) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find("USING"), std::string::npos) << line;
      }
    }
    // Setting the variable to any value prints each statement with its plan, also when the checks
    // pass.
    if (std::getenv("QV_SHOW_PLANS") != nullptr) std::printf("%s\n%s\n", std::string(sql).c_str(), text.c_str());
  }
}

}  // namespace
}  // namespace qv::orders::test
