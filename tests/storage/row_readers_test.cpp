/*
 * Checks the column readers, the row mappers and the row collector against real rows from an
 * in-memory SQLite database. Single SELECT expressions first feed the readers one value of a known
 * storage class, and the results are turned into text so that one table can hold them all. Whole
 * rows then go through the mappers, ending with a product page that reads a checkpoint's watermark
 * first and maps each product against it. A value of a storage class that a reader does not take
 * becomes SyncErrorCode::Database and fails the whole row, and with it the whole collected list.
 */
#include "storage/row_readers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/database_helpers.h"
#include "storage/product_list.h"
#include "storage/sqlite.h"

namespace qv::storage {
namespace {

using test::memory_db;

// Readers of different result types are compared through one text form:
// "Database" for a failure, "none" for an absent value.
std::string show(const std::string& s) { return "'" + s + "'"; }
// The reader's result type picks the overload, so the table also pins that type: a flag returned
// as a 64-bit integer would show "1" instead of "true".
std::string show(bool b) { return b ? "true" : "false"; }
std::string show(std::int64_t v) { return std::to_string(v); }
std::string show(std::uint64_t v) { return std::to_string(v); }
std::string show(std::uint32_t v) { return std::to_string(v); }
// Prints the shortest form, so 2.0 shows as "2", as the "real" case for 2 expects.
std::string show(double v) { return fmt::format("{}", v); }
// The leading x keeps an empty blob, "x", apart from an absent one, "none".
std::string show(const Bytes& bytes) {
  std::string out = "x";
  for (auto b : bytes) out += fmt::format("{:02x}", b);
  return out;
}
// Has to follow the overloads above: for built-in and std types, the call inside the template
// finds only what is declared before it.
template <class T>
std::string show(const std::optional<T>& v) {
  return v ? show(*v) : "none";
}
// Comes after the optional overload for the same reason, since some readers return a result that
// holds an optional. Any code but Database gets a text that matches no row of the table.
template <class T>
std::string show(const RowResult<T>& r) {
  return r ? show(*r) : (r.error() == SyncErrorCode::Database ? "Database" : "other error");
}

using Reader = std::function<std::string(const Row&, int)>;
// Gives readers of different result types one signature, so they fit in the same table. The lambda
// keeps its own copy of f.
template <class F>
Reader reader(F f) {
  return [f](const Row& row, int index) { return show(f(row, index)); };
}

TEST(RowReaders, ReadEachStorageClassAsTheTableSays) {
  struct Case {
    const char* name;
    Reader read;
    const char* expr;
    const char* want;
  };
  const Reader integer = reader(row_integer);
  const Reader text = reader(row_text);
  const Reader optional_text = reader(row_optional_text);
  // Any nonzero integer is true, negative ones included.
  const Reader flag = reader(row_flag);
  // NULL reads as false rather than as absent, so this reader yields a plain bool.
  const Reader optional_flag = reader(row_optional_flag);
  // NULL and negative numbers both become 0, but a wrong storage class still fails: -5 gives "0",
  // 1.5 gives "Database".
  const Reader count = reader(row_count_or_zero);
  // SQLite integers are signed 64-bit, so 9223372036854775807 is the largest a column can hold. A
  // negative one fails instead of wrapping to a huge count.
  const Reader unsigned_ = reader(row_unsigned);
  const Reader optional_unsigned = reader(row_optional_unsigned);
  // A zero-length blob is present, not absent, even though sqlite3_column_blob returns a null
  // pointer for it just as for NULL.
  const Reader blob = reader(row_optional_blob);
  // An integer outside 0 to 4294967295 counts as absent here, whereas row_optional_unsigned treats
  // -1 as an error.
  const Reader u32 = reader(row_optional_u32);
  // The one kind of reader that takes two storage classes: an INTEGER is accepted as well as a
  // REAL, but numeric text is not.
  const Reader real = reader(row_real);
  const Reader optional_real = reader(row_optional_real);
  // What counts is the storage class, not whether the value could be converted. 1.0 is a REAL
  // although it is whole, and x'61' is a blob although its byte is the letter a.
  const Case cases[] = {
      {"integer", integer, "-7", "-7"},
      {"integer", integer, "NULL", "Database"},
      {"integer", integer, "'1'", "Database"},
      {"integer", integer, "1.0", "Database"},
      {"text", text, "'abc'", "'abc'"},
      {"text", text, "''", "''"},
      {"text", text, "NULL", "Database"},
      {"text", text, "5", "Database"},
      {"text", text, "1.5", "Database"},
      {"text", text, "x'61'", "Database"},
      {"optional_text", optional_text, "NULL", "none"},
      {"optional_text", optional_text, "'a'", "'a'"},
      {"optional_text", optional_text, "1", "Database"},
      {"flag", flag, "0", "false"},
      {"flag", flag, "2", "true"},
      {"flag", flag, "-1", "true"},
      {"flag", flag, "NULL", "Database"},
      {"flag", flag, "'1'", "Database"},
      {"flag", flag, "1.0", "Database"},
      {"optional_flag", optional_flag, "NULL", "false"},
      {"optional_flag", optional_flag, "0", "false"},
      {"optional_flag", optional_flag, "3", "true"},
      {"optional_flag", optional_flag, "'true'", "Database"},
      {"count_or_zero", count, "NULL", "0"},
      {"count_or_zero", count, "0", "0"},
      {"count_or_zero", count, "-5", "0"},
      {"count_or_zero", count, "7", "7"},
      {"count_or_zero", count, "1.5", "Database"},
      {"count_or_zero", count, "'7'", "Database"},
      {"unsigned", unsigned_, "0", "0"},
      {"unsigned", unsigned_, "9223372036854775807", "9223372036854775807"},
      {"unsigned", unsigned_, "-1", "Database"},
      {"unsigned", unsigned_, "NULL", "Database"},
      {"unsigned", unsigned_, "2.0", "Database"},
      {"optional_unsigned", optional_unsigned, "NULL", "none"},
      {"optional_unsigned", optional_unsigned, "-1", "Database"},
      {"optional_unsigned", optional_unsigned, "12", "12"},
      {"optional_blob", blob, "NULL", "none"},
      {"optional_blob", blob, "x'00ff'", "x00ff"},
      {"optional_blob", blob, "zeroblob(0)", "x"},
      {"optional_blob", blob, "'ab'", "Database"},
      {"optional_u32", u32, "0", "0"},
      {"optional_u32", u32, "4294967295", "4294967295"},
      {"optional_u32", u32, "4294967296", "none"},
      {"optional_u32", u32, "-1", "none"},
      {"optional_u32", u32, "NULL", "none"},
      {"optional_u32", u32, "'1'", "Database"},
      {"optional_u32", u32, "1.0", "Database"},
      {"real", real, "1.5", "1.5"},
      {"real", real, "2", "2"},
      {"real", real, "NULL", "Database"},
      {"real", real, "'1.5'", "Database"},
      {"optional_real", optional_real, "NULL", "none"},
      {"optional_real", optional_real, "-0.25", "-0.25"},
      {"optional_real", optional_real, "x'00'", "Database"},
  };
  Database db = memory_db();
  for (const Case& c : cases) {
    // With no table there is no column affinity, so each literal reaches the reader in the storage
    // class it was written in.
    auto stmt = db.prepare(std::string("SELECT ") + c.expr);
    ASSERT_TRUE(stmt) << c.expr;
    ASSERT_EQ(stmt->step(), StepResult::Row);
    EXPECT_EQ(c.read(stmt->row(), 0), c.want) << c.name << " of " << c.expr;
  }
}

TEST(RowReaders, AColumnOutOfRangeFailsEveryReader) {
  Database db = memory_db();
  // One column, so 0 is the only valid index, and the loop tries the neighbour on either side.
  auto stmt = db.prepare("SELECT NULL");
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->step(), StepResult::Row);
  const Row row = stmt->row();
  // Readers that accept NULL must still refuse a column that is not there.
  for (int index : {1, -1}) {
    // SQLite leaves the result undefined for a column index out of range, so a reader has to check
    // the index before it looks at the value.
    EXPECT_EQ(show(row_optional_text(row, index)), "Database");
    EXPECT_EQ(show(row_optional_flag(row, index)), "Database");
    EXPECT_EQ(show(row_count_or_zero(row, index)), "Database");
    EXPECT_EQ(show(row_optional_blob(row, index)), "Database");
    EXPECT_EQ(show(row_optional_u32(row, index)), "Database");
    EXPECT_EQ(show(row_optional_real(row, index)), "Database");
  }
}

TEST(RowMappings, ResourceStatusRow) {
  Database db = memory_db();
  // The statement is gone once the lambda returns, so the mapped state is examined without the row
  // it came from.
  auto map = [&](const std::string& columns) {
    auto stmt = db.prepare("SELECT " + columns);
    EXPECT_TRUE(stmt);
    EXPECT_EQ(stmt->step(), StepResult::Row);
    return map_resource_status_row(stmt->row());
  };
  // The columns come in the order resource, phase, completed, total, pages_applied, warning_count,
  // next_retry_at, error_code, in_current_run: the flag is last in the row but first in the
  // struct.
  auto full = map("'products', 'downloading', 40, 100, 2, 1, '2024-01-01T00:00:00.000Z', "
                  "'sync_rate_limited', 1");
  ASSERT_TRUE(full);
  // The four counters all differ, so swapping any two of them in the mapper would break the
  // equality.
  EXPECT_EQ(*full, (SyncResourceState{
                       .in_current_run = true,
                       .resource = "products",
                       .phase = "downloading",
                       .completed = 40,
                       .total = 100,
                       .pages_applied = 2,
                       .warning_count = 1,
                       .next_retry_at = "2024-01-01T00:00:00.000Z",
                       .error_code = "sync_rate_limited",
                   }));
  auto sparse = map("'orders', 'waiting', 0, NULL, 0, 0, NULL, NULL, 0");
  ASSERT_TRUE(sparse);
  // An unknown total stays absent instead of becoming 0, which would read as nothing to do.
  EXPECT_EQ(sparse->total, std::nullopt);
  EXPECT_FALSE(sparse->in_current_run);

  // Each row breaks one thing in an otherwise valid row, so a failure points at a single check.
  const char* failing[] = {
      "'r', 'p', -1, 1, 0, 0, NULL, NULL, 0",    // completed negative
      "'r', 'p', 0, -1, 0, 0, NULL, NULL, 0",    // total negative
      "'r', 'p', 0, 1, -1, 0, NULL, NULL, 0",    // pages_applied negative
      "'r', 'p', 0, 1, 0, -1, NULL, NULL, 0",    // warning_count negative
      "NULL, 'p', 0, 1, 0, 0, NULL, NULL, 0",    // resource missing
      "'r', 'p', 0, 1, 0, 0, NULL, NULL, NULL",  // flag missing
      "'r', 'p', '0', 1, 0, 0, NULL, NULL, 0",   // counter stored as text
      "'r', 'p', 0, 1, 0, 0, NULL, NULL",        // a column short
  };
  for (const char* columns : failing) {
    auto result = map(columns);
    ASSERT_FALSE(result) << columns;
    EXPECT_EQ(result.error(), SyncErrorCode::Database) << columns;
  }
}

TEST(RowMappings, ShopIdRowAndCollectingRead) {
  Database db = memory_db();
  // shop_id has no declared type, so the 30 in row 3 stays an integer. A TEXT column would store
  // it as '30' and the failing read below would succeed.
  ASSERT_TRUE(db.exec("CREATE TABLE shops (seq INTEGER, shop_id);"
                      "INSERT INTO shops VALUES (1, '10'), (2, '20'), (3, 30), (4, '40');"));
  {
    auto stmt = db.prepare("SELECT shop_id FROM shops WHERE seq <= 2 ORDER BY seq");
    ASSERT_TRUE(stmt);
    auto shops = collect_rows(*stmt, map_shop_id_row);
    ASSERT_TRUE(shops);
    EXPECT_EQ(*shops, (std::vector<std::string>{"10", "20"}));
  }
  {
    // Row 3 holds an integer: the read fails there and maps nothing after it.
    auto stmt = db.prepare("SELECT shop_id FROM shops ORDER BY seq");
    ASSERT_TRUE(stmt);
    int mapped = 0;
    auto shops = collect_rows(*stmt, [&](const Row& row) {
      ++mapped;
      return map_shop_id_row(row);
    });
    ASSERT_FALSE(shops);
    EXPECT_EQ(shops.error(), SyncErrorCode::Database);
    // Two good rows and the one that failed; row 4 never reaches the mapper.
    EXPECT_EQ(mapped, 3);
  }
  {
    // A statement that fails while stepping fails the read the same way.
    auto stmt = db.prepare(
        "SELECT CASE WHEN seq < 2 THEN shop_id ELSE abs(-9223372036854775807 - 1) END "
        "FROM shops ORDER BY seq");
    // The smallest 64-bit integer has no positive counterpart, so abs() raises an overflow error
    // when it is evaluated. The statement therefore prepares, and the failure shows up only in a
    // step.
    ASSERT_TRUE(stmt);
    auto shops = collect_rows(*stmt, map_shop_id_row);
    ASSERT_FALSE(shops);
    EXPECT_EQ(shops.error(), SyncErrorCode::Database);
  }
  {
    // No matching rows is a success with an empty list, not an error.
    auto stmt = db.prepare("SELECT shop_id FROM shops WHERE seq > 10");
    ASSERT_TRUE(stmt);
    auto shops = collect_rows(*stmt, map_shop_id_row);
    ASSERT_TRUE(shops);
    EXPECT_TRUE(shops->empty());
  }
}

// The product page reads from the product mirror and one checkpoint; the
// tables here hold only the columns those reads touch.
class ProductListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables are not STRICT, and the tests for bad values depend on it: a blob, text that is
    // no number, or 1.5 in an INTEGER column is stored as it is, where a strict table would refuse
    // it.
    ASSERT_TRUE(db_.exec(
        "CREATE TABLE sync_checkpoints ("
        "  account_id TEXT NOT NULL, shop_id TEXT NOT NULL, resource TEXT NOT NULL,"
        "  last_remote_updated_at TEXT, last_success_at TEXT,"
        "  PRIMARY KEY (account_id, shop_id, resource));"
        "CREATE TABLE product_projections ("
        "  id TEXT NOT NULL, vendor_id TEXT, sku TEXT, title TEXT NOT NULL, category TEXT,"
        "  product_type TEXT, state TEXT, price REAL NOT NULL, compare_at_price REAL,"
        "  currency TEXT, stock REAL NOT NULL, variants INTEGER NOT NULL, image_url TEXT,"
        "  remote_updated_at TEXT, last_synced_at TEXT NOT NULL);"));
  }

  // A failed ASSERT in a helper leaves only the helper; the test itself goes on and fails at its
  // later checks too.
  void checkpoint(const char* account, const char* shop, const char* resource,
                  std::optional<std::string> last_remote_updated_at,
                  std::optional<std::string> last_success_at) {
    auto stmt = db_.prepare("INSERT INTO sync_checkpoints VALUES (?, ?, ?, ?, ?)");
    ASSERT_TRUE(stmt);
    stmt->bind_all(account, shop, resource, last_remote_updated_at, last_success_at);
    ASSERT_TRUE(stmt->run());
  }

  void product(const char* id, std::optional<std::string> remote_updated_at) {
    // The plain ? takes number 1, so ?1 reuses the id for the title and only two values are bound:
    // id "1" gets "Title 1".
    auto stmt = db_.prepare(
        "INSERT INTO product_projections VALUES "
        "(?, 'v1', 'SKU', 'Title ' || ?1, NULL, 'simple', 'published', 12, NULL, 'EUR', 3.5, "
        "2, NULL, ?2, '2024-05-01 10:00:00')");
    ASSERT_TRUE(stmt);
    stmt->bind_all(id, remote_updated_at);
    ASSERT_TRUE(stmt->run());
  }

  RowResult<std::vector<ProductListRow>> page() {
    auto watermark = read_product_variants_watermark(db_, "acc", "shop");
    // The watermark is read once, before the products, and every row is judged against that same
    // value. If it cannot be read, there is no page at all.
    if (!watermark) return std::unexpected(watermark.error());
    auto stmt = db_.prepare(
        "SELECT id, vendor_id, sku, title, category, product_type, state, price, "
        "compare_at_price, currency, stock, variants, image_url, remote_updated_at, "
        "last_synced_at FROM product_projections ORDER BY id");
    if (!stmt) return std::unexpected(SyncErrorCode::Database);
    return collect_rows(*stmt, [&](const Row& row) { return map_product_list_row(row, *watermark); });
  }

  // id -> variant_items_complete, in id order.
  std::vector<std::pair<std::string, bool>> completeness() {
    // A failed page is recorded as a test failure and gives an empty list, since a function that
    // returns a value cannot use ASSERT.
    auto rows = page();
    EXPECT_TRUE(rows);
    std::vector<std::pair<std::string, bool>> out;
    if (rows) {
      for (const auto& row : *rows) out.emplace_back(row.id, row.variant_items_complete);
    }
    return out;
  }

  // gtest builds a new fixture object for each test, so no test sees the rows of another.
  Database db_ = memory_db();
};

TEST_F(ProductListTest, MapsEveryColumn) {
  product("1", "2024-03-01T12:00:00.000Z");
  auto rows = page();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const ProductListRow& row = rows->front();
  EXPECT_EQ(row.id, "1");
  EXPECT_EQ(row.vendor_id, "v1");
  EXPECT_EQ(row.sku, "SKU");
  EXPECT_EQ(row.title, "Title 1");
  EXPECT_EQ(row.category, std::nullopt);
  EXPECT_EQ(row.product_type, "simple");
  EXPECT_EQ(row.state, "published");
  EXPECT_EQ(row.price, 12.0);  // a whole REAL comes back as a real
  // No comparison price stays absent; it is not turned into 0.
  EXPECT_EQ(row.compare_at_price, std::nullopt);
  EXPECT_EQ(row.currency, "EUR");
  EXPECT_EQ(row.stock, 3.5);
  EXPECT_EQ(row.variants, 2u);
  // The query selects only the variant count, so the mapper has no items to fill in.
  EXPECT_TRUE(row.variant_items.empty());
  EXPECT_EQ(row.image_url, std::nullopt);
  EXPECT_EQ(row.remote_updated_at, "2024-03-01T12:00:00.000Z");
  EXPECT_EQ(row.last_synced_at, "2024-05-01 10:00:00");
}

TEST_F(ProductListTest, VariantItemsCompleteAgainstTheVariantsCheckpoint) {
  checkpoint("acc", "shop", "product-variants", "2024-03-01T12:00:00.000Z",
             "2024-03-02T00:00:00.000Z");
  // Checkpoints of other resources and other scopes do not count.
  checkpoint("acc", "shop", "products", "2030-01-01T00:00:00.000Z", "2030-01-01T00:00:00.000Z");
  // Both stray checkpoints are dated 2030, later than every product, so picking up either one
  // would make product 2 complete and fail the test.
  checkpoint("acc", "other", "product-variants", "2030-01-01T00:00:00.000Z",
             "2030-01-01T00:00:00.000Z");
  product("1", "2024-03-01T12:00:00.000Z");  // equal
  product("2", "2024-03-01T12:00:01.000Z");  // a second newer
  product("3", "2024-03-01T11:59:59.999Z");  // older
  product("4", std::nullopt);                // never dated by the platform
  // A product is complete when its date is not after the watermark: 12:00:00.000 and 11:59:59.999
  // pass against 12:00:00.000, and 12:00:01.000 does not. A product without a date passes as well,
  // as long as the checkpoint is usable.
  EXPECT_EQ(completeness(), (std::vector<std::pair<std::string, bool>>{
                                {"1", true}, {"2", false}, {"3", true}, {"4", true}}));
}

TEST_F(ProductListTest, NoSuccessfulVariantsCheckpointMeansNothingIsComplete) {
  // A very old product and an undated one: both would be complete with a usable checkpoint, so
  // each false below comes from the checkpoint alone.
  product("1", "2000-01-01T00:00:00.000Z");
  product("2", std::nullopt);
  const std::vector<std::pair<std::string, bool>> none_complete{{"1", false}, {"2", false}};
  // First the plainest case, with no checkpoint row at all.
  EXPECT_EQ(completeness(), none_complete);

  // A checkpoint that never succeeded, or that has no watermark, is no better.
  checkpoint("acc", "shop", "product-variants", "2024-03-01T12:00:00.000Z", std::nullopt);
  EXPECT_EQ(completeness(), none_complete);
  // Turns the row around, so that it now has a success time but no watermark. Both columns are
  // needed before anything counts as complete.
  ASSERT_TRUE(db_.exec("UPDATE sync_checkpoints SET last_remote_updated_at = NULL,"
                       " last_success_at = '2024-03-02T00:00:00.000Z'"));
  EXPECT_EQ(completeness(), none_complete);
}

TEST_F(ProductListTest, ABadRowFailsThePage) {
  // Each statement gets a WHERE clause for product 2 appended, so the texts here must not end in a
  // clause of their own.
  const char* corruptions[] = {
      "UPDATE product_projections SET variants = -1",
      "UPDATE product_projections SET variants = 1.5",
      "UPDATE product_projections SET price = 'cheap'",
      "UPDATE product_projections SET last_synced_at = x'00'",
      "UPDATE product_projections SET compare_at_price = 'n/a'",
  };
  for (const char* corruption : corruptions) {
    // Clears the damage of the previous round, so each corruption is tested alone.
    ASSERT_TRUE(db_.exec("DELETE FROM product_projections"));
    // Product 1 stays intact and comes first, which shows that one bad row fails the page rather
    // than being left out of it.
    product("1", std::nullopt);
    product("2", std::nullopt);
    ASSERT_TRUE(db_.exec(std::string(corruption) + " WHERE id = '2'"));
    auto rows = page();
    ASSERT_FALSE(rows) << corruption;
    EXPECT_EQ(rows.error(), SyncErrorCode::Database) << corruption;
  }
}

TEST_F(ProductListTest, AWatermarkThatIsNotTextFailsTheRead) {
  // The helper takes only text or nullopt, so the blob is put in by the UPDATE that follows. The
  // success time is set so that the checkpoint counts as successful and only its watermark is
  // wrong.
  checkpoint("acc", "shop", "product-variants", std::nullopt, "2024-03-02T00:00:00.000Z");
  ASSERT_TRUE(db_.exec("UPDATE sync_checkpoints SET last_remote_updated_at = x'00'"));
  auto watermark = read_product_variants_watermark(db_, "acc", "shop");
  // A damaged watermark must not pass for a missing one: the page would then load with every
  // product marked incomplete and hide the fault.
  ASSERT_FALSE(watermark);
  EXPECT_EQ(watermark.error(), SyncErrorCode::Database);
}

}  // namespace
}  // namespace qv::storage
