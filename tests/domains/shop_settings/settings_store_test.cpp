// The "shop" and "custom-codes" projection writes over a migrated account
// database, and the shop settings read's exact answer: member order, nulls,
// number forms, the path rule of custom codes recreated under a new id, and
// the longest value each reader accepts fitting its column.

#include "domains/shop_settings/shop_settings_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/record_page_checks.h"
#include "support/scoped_store.h"

namespace qv::shop_settings {
namespace {

using sync::SyncErrorCode;
using test::edited;
using test::parsed;

constexpr std::string_view kAccount = "acct-1";
constexpr std::string_view kShop = "42";

// Leaves out most optional members, so the exact answer below shows them as null. Its "updated_at"
// is the time that the recency tests place older and equal records against.
const std::string kShopRecord =
    R"({"id":42,"name":"North","title":"North Shop","active":true,"capacity":1500,)"
    R"("options":[{"code":"gdpr","value":true}],"currencies":["EUR","USD"],)"
    R"("info":{"b":[1,2.50],"a":"x"},"updated_at":"2024-05-02T10:00:00Z"})";

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  // The count is in units, so callers divide by the unit's width where a limit is in bytes and
  // pass the limit itself where it is in characters.
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

class ShopSettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a store
    // that did not open.
    ASSERT_TRUE(store_.ok());
    // Links only shop "42". ReadGuards relies on "43" staying unlinked to get ShopNotAvailable.
    store_.link_shop(kAccount, kShop);
  }

  storage::Database& db() { return store_.db(); }

  // Runs the real normalizer, so the store tests write what the reader produces. The function
  // returns a value, which rules out the ASSERT macros; on a refusal it records a failure and
  // hands back an empty row.
  ShopSettingsRow shop_row(const json::Value& record) {
    auto row = normalize_shop_settings_record(record, kShop);
    EXPECT_TRUE(row) << (row ? 0 : static_cast<int>(row.error()));
    return row ? *row : ShopSettingsRow{};
  }

  std::expected<std::uint64_t, SyncErrorCode> write_shop(const json::Value& record) {
    const std::vector<ShopSettingsRow> rows{shop_row(record)};
    return write_shop_settings_rows(db(), kAccount, kShop, rows);
  }

  CustomCodeRow code(std::string id, std::string path, std::string updated_at, bool tombstone = false) {
    CustomCodeRow row;
    row.shop_id = std::string(kShop);
    row.id = std::move(id);
    row.path = std::move(path);
    // Reads the id from the row, because the parameter has already been moved from. Giving each
    // code its own head lets a test see which code was answered.
    row.head = "<h>" + row.id;
    row.updated_at = std::move(updated_at);
    row.tombstone = tombstone;
    return row;
  }

  // Writes one page of codes; what it left out adds up in `left_out_`.
  std::expected<std::uint64_t, SyncErrorCode> write_codes(std::span<const CustomCodeRow> rows) {
    // The counts grow over successive calls, so a test that checks them for several scenarios has
    // to clear them in between.
    return write_custom_code_rows(db(), kAccount, kShop, rows, left_out_);
  }

  // "id:path" of every stored code, by id.
  std::string stored_codes() {
    // Sorted by id, so the text does not depend on the order in which rows were written or
    // replaced. A lone ";" never appears: an empty table gives an empty text.
    std::string out;
    for (const std::string& text :
         test::texts_of(db(), "SELECT id || ':' || path FROM custom_code_projections ORDER BY id")) {
      out += text + ";";
    }
    return out;
  }

  std::string answer() {
    // Writing a row stamps it with the time of the run, so this puts a fixed time in its place;
    // without it the answer could not be compared as a whole.
    store_.exec("UPDATE shop_settings_projections SET last_synced_at = '2024-05-03 00:00:00'");
    auto read = read_local_shop_settings(db(), kAccount, kShop);
    EXPECT_TRUE(read);
    return read ? *read : std::string();
  }

  test::ScopedStore store_;
  sync::RejectionCounts left_out_;
};

TEST_F(ShopSettingsStore, AnswersTheStoredShopExactly) {
  // Before anything is written, the read still succeeds for a linked shop and answers with nulls
  // instead of an error.
  EXPECT_EQ(*read_local_shop_settings(db(), kAccount, kShop),
            R"({"accountId":"acct-1","shopId":"42","settings":null,"customCode":null,"customCodeSynced":false})");
  ASSERT_EQ(write_shop(parsed(kShopRecord)), 1u);
  // Two live codes, of which only the one with path "*" may appear in the answer. The head "<h>7"
  // below shows that "/cart" was passed over.
  const std::vector<CustomCodeRow> codes{code("7", "*", "2024-05-01T00:00:00.000Z"),
                                         code("8", "/cart", "2024-05-01T00:00:00.000Z")};
  ASSERT_EQ(write_codes(codes), 2u);
  store_.set_checkpoint(kAccount, kShop, "custom-codes", std::nullopt);
  // A checkpoint with a success time is what the answer reports as customCodeSynced true; the
  // first answer above, with no checkpoint, says false.
  store_.exec("UPDATE sync_checkpoints SET last_success_at = '2024-05-02 00:00:00'");
  EXPECT_EQ(answer(),
            R"({"accountId":"acct-1","shopId":"42","settings":{"id":"42","name":"North","title":"North Shop",)"
            R"("description":null,"language":null,"home":null,"domain":null,"iconUrl":null,"isActive":true,)"
            R"("isOfficial":false,"license":null,"businessModel":null,"restriction":null,"supportMode":null,)"
            R"("capacityKb":1500.0,"expireAt":null,"info":{"a":"x","b":[1,2.50]},"options":{"gdpr":true},)"
            R"("theme":null,"currencies":["EUR","USD"],"countries":null,"remoteCreatedAt":null,)"
            R"("remoteUpdatedAt":"2024-05-02T10:00:00.000Z","lastSyncedAt":"2024-05-03 00:00:00"},)"
            R"("customCode":{"head":"<h>7","bodyStart":null,"bodyEnd":null,)"
            R"("remoteUpdatedAt":"2024-05-01T00:00:00.000Z"},"customCodeSynced":true})");
}

TEST_F(ShopSettingsStore, CapacityForms) {
  struct Case {
    json::Value capacity;
    std::string answered;
  };
  // A whole number is answered with ".0", so text "1.5e3" comes back as 1500.0, and a fraction
  // such as 0.5 keeps its plain form.
  const std::vector<Case> cases = {
      {json::Value(nullptr), R"("capacityKb":null)"},
      {*json::Value::number("0.5"), R"("capacityKb":0.5)"},
      {json::Value("1.5e3"), R"("capacityKb":1500.0)"},
      // Past the plain range the exponent form stands alone: never "1e20.0".
      {*json::Value::number("1e20"), R"("capacityKb":1e20)"},
      {*json::Value::number("123456.789"), R"("capacityKb":123456.789)"},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same row with an unchanged "updated_at". That works only because an
    // equal time is rewritten; if it were skipped, the count would be 0 from the second case on.
    ASSERT_EQ(write_shop(edited(kShopRecord, {{"capacity", c.capacity}})), 1u);
    const std::string text = answer();
    EXPECT_NE(text.find(c.answered), std::string::npos) << text;
    // Finding the number is not enough, since it could still be malformed or followed by stray
    // characters. Parsing the whole answer covers that.
    EXPECT_TRUE(json::parse(text)) << text;
  }
  // A capacity stored as another storage class is a broken store.
  store_.exec("UPDATE shop_settings_projections SET capacity_kb = 'x'");
  EXPECT_EQ(read_local_shop_settings(db(), kAccount, kShop).error(), SyncErrorCode::Database);
}

TEST_F(ShopSettingsStore, RecencyGuard) {
  ASSERT_EQ(write_shop(parsed(kShopRecord)), 1u);
  // A time far in the past makes any later stamping visible: it has to survive the older write and
  // be gone after the equal one.
  store_.exec("UPDATE shop_settings_projections SET last_synced_at = '2000-01-01 00:00:00'");
  // Older: nothing changes, last_synced_at included.
  EXPECT_EQ(write_shop(edited(kShopRecord, {{"name", json::Value("Old")}, {"updated_at", json::Value("2024-05-01T00:00:00Z")}})),
            0u);
  EXPECT_EQ(store_.text("SELECT name || last_synced_at FROM shop_settings_projections"), "North2000-01-01 00:00:00");
  // Equal: rewritten, NULL replacing a stored value.
  EXPECT_EQ(write_shop(edited(kShopRecord, {{"name", json::Value("Same")}, {"info", std::nullopt}})), 1u);
  EXPECT_EQ(store_.text("SELECT name || coalesce(info_json, 'null') FROM shop_settings_projections"), "Samenull");
  EXPECT_NE(store_.text("SELECT last_synced_at FROM shop_settings_projections"), "2000-01-01 00:00:00");
  // A row of another shop fails the page.
  ShopSettingsRow other = shop_row(parsed(kShopRecord));
  // Changed after normalizing, because the normalizer itself refuses a record whose id differs
  // from the scope. This way the row reaches the store's own check.
  other.shop_id = "43";
  const std::vector<ShopSettingsRow> rows{other};
  EXPECT_EQ(write_shop_settings_rows(db(), kAccount, kShop, rows).error(), SyncErrorCode::InvalidResponse);
}

TEST_F(ShopSettingsStore, LongestAcceptedValuesFitTheirColumns) {
  // For one- and four-byte characters: each reader's longest accepted value.
  for (const std::string_view unit : {std::string_view("a"), std::string_view("\xF0\x9F\x8C\x8D")}) {
    // Either 1 or 4. Limits in bytes are divided by it, so the four-byte text is shorter in
    // characters but fills nearly the same space.
    const std::size_t width = unit.size();
    const std::string code_list_entry = repeat(unit, 128 / width);
    // "title" and "icon" are counted in characters and so are not divided: 255 four-byte
    // characters take 1,020 bytes. In "info" and "theme", 8 bytes go to the object around the
    // text. A list entry costs its 128 bytes plus two quotes and a comma, 131 in all, so 8,192 /
    // 131 gives 62 currencies and 16,384 / 131 gives 125 countries.
    const json::Value record = edited(
        kShopRecord,
        {{"name", json::Value(repeat(unit, 128 / width))},
         {"title", json::Value(repeat(unit, 255))},
         {"description", json::Value(repeat(unit, 16'384 / width))},
         {"language", json::Value(repeat(unit, 16 / width))},
         {"home", json::Value(repeat(unit, 32 / width))},
         {"domain", json::Value(repeat(unit, 255 / width))},
         {"icon", json::Value(repeat(unit, width == 1 ? 2'048 : 2'048))},
         {"expire_at", json::Value("2030-01-01T00:00:00Z")},
         {"info", json::Value(json::Object{{json::Text("k"), json::Value(repeat(unit, (65'536 - 8) / width))}})},
         {"theme", json::Value(json::Object{{json::Text("k"), json::Value(repeat(unit, (262'144 - 8) / width))}})},
         {"currencies", json::Value(json::Array(8'192 / (code_list_entry.size() + 3), json::Value(code_list_entry)))},
         {"countries", json::Value(json::Array(16'384 / (code_list_entry.size() + 3), json::Value(code_list_entry)))}});
    // The second pass meets the row of the first with the same "updated_at", so it counts as a
    // rewrite and again returns 1.
    EXPECT_EQ(write_shop(record), 1u) << width;

    CustomCodeRow snippet = code("9", repeat(unit, 512 / width), "2024-05-01T00:00:00.000Z");
    // All three snippet texts are filled to 65,536 bytes at once, so the row is tested with every
    // long column full together.
    snippet.head = repeat(unit, 65'536 / width);
    snippet.body_start = snippet.head;
    snippet.body_end = snippet.head;
    const std::vector<CustomCodeRow> rows{snippet};
    EXPECT_TRUE(write_codes(rows)) << width;
  }
}

TEST_F(ShopSettingsStore, PathRuleForCodesRecreatedUnderANewId) {
  constexpr std::string_view kT1 = "2024-05-01T00:00:00.000Z";
  constexpr std::string_view kT2 = "2024-06-01T00:00:00.000Z";
  struct Case {
    std::string name;
    // The outer list holds pages written one call after another, the inner one the rows of a
    // single page. The distinction matters, because the rule between pages differs from the rule
    // inside one.
    std::vector<std::vector<CustomCodeRow>> pages;
    std::string stored;
    std::string left_out;  // warnings of the records left out
  };
  // Puts every code on the path "*", so two different ids always compete for one place.
  const auto c = [&](std::string id, std::string_view at, bool tombstone = false) {
    return code(std::move(id), "*", std::string(at), tombstone);
  };
  const std::string kOneLeftOut = "sync_invalid_server_response=1;";
  // Between pages, a live code takes the path from another id if it is as new or newer; an older
  // one is left out and counted. Inside one page the later row wins even when it is older. A
  // tombstone removes only its own id, if it is not older than the stored row, and is never
  // counted. In "again and again", code 2 displaces 1, the returning 1 is older and counted once,
  // and the last page rewrites 2.
  const std::vector<Case> cases = {
      {"recreated newer", {{c("1", kT1)}, {c("2", kT2)}}, "2:*;", ""},
      {"recreated at the same time", {{c("1", kT1)}, {c("2", kT1)}}, "2:*;", ""},
      {"recreated older", {{c("1", kT2)}, {c("2", kT1)}}, "1:*;", kOneLeftOut},
      {"old tombstone after", {{c("1", kT1)}, {c("2", kT2)}, {c("1", kT1, true)}}, "2:*;", ""},
      {"newer tombstone never displaces", {{c("2", kT1)}, {c("1", kT2, true)}}, "2:*;", ""},
      {"both in one page, later wins", {{c("1", kT2), c("2", kT1)}}, "2:*;", ""},
      {"tombstone then live in one page", {{c("1", kT2, true), c("2", kT1)}}, "2:*;", ""},
      {"again and again", {{c("1", kT1)}, {c("2", kT2)}, {c("1", kT1)}, {c("2", kT2)}}, "2:*;", kOneLeftOut},
      {"tombstone removes its own row", {{c("1", kT1)}, {c("1", kT2, true)}}, "", ""},
      {"tombstone at the same time", {{c("1", kT1)}, {c("1", kT1, true)}}, "", ""},
      {"tombstone of a path no one holds", {{c("1", kT1, true)}}, "", ""},
      {"older tombstone keeps the newer row", {{c("1", kT2)}, {c("1", kT1, true)}}, "1:*;", ""},
      {"tombstone of a row under another path",
       {{code("1", "/cart", std::string(kT1))}, {c("1", kT2, true)}}, "", ""},
      {"tombstone later in the same page", {{c("1", kT1), c("1", kT2, true)}}, "", ""},
      {"recreated after its tombstone", {{c("1", kT1)}, {c("1", kT2, true), c("2", kT2)}}, "2:*;", ""},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    store_.exec("DELETE FROM custom_code_projections");
    // Both the table and the counts are reset, since rows or warnings of one case would otherwise
    // show up in the next.
    left_out_.clear();
    for (const auto& page : test_case.pages) {
      ASSERT_TRUE(write_codes(page));
    }
    EXPECT_EQ(stored_codes(), test_case.stored);
    EXPECT_EQ(test::counts_text(left_out_), test_case.left_out);
  }
}

TEST_F(ShopSettingsStore, DeletedShopWideCodeIsNoLongerAnswered) {
  const std::vector<CustomCodeRow> live{code("7", "*", "2024-05-01T00:00:00.000Z")};
  ASSERT_EQ(write_codes(live), 1u);
  CustomCodeRow deleted = code("7", "*", "2024-05-02T00:00:00.000Z", true);
  const std::vector<CustomCodeRow> tombstone{deleted};
  // A removal counts as one written record, just as a stored code does.
  EXPECT_EQ(write_codes(tombstone), 1u);
  EXPECT_EQ(*read_local_shop_settings(db(), kAccount, kShop),
            R"({"accountId":"acct-1","shopId":"42","settings":null,"customCode":null,"customCodeSynced":false})");
}

TEST_F(ShopSettingsStore, CustomCodeCountsAndScope) {
  const std::vector<CustomCodeRow> first{code("1", "*", "2024-05-01T00:00:00.000Z")};
  EXPECT_EQ(write_codes(first), 1u);
  // A record left out counts nothing.
  const std::vector<CustomCodeRow> older{code("2", "*", "2024-04-01T00:00:00.000Z")};
  EXPECT_EQ(write_codes(older), 0u);
  CustomCodeRow other = code("3", "/x", "2024-05-01T00:00:00.000Z");
  other.shop_id = "43";
  const std::vector<CustomCodeRow> rows{code("4", "/y", "2024-05-01T00:00:00.000Z"), other};
  // The good row stands first in the page, so a store that wrote rows as it went would already
  // have saved it when it met the foreign one.
  EXPECT_EQ(write_codes(rows).error(), SyncErrorCode::InvalidResponse);
  // Neither "4" nor the older "2" was stored: a page with a row of another shop is refused as a
  // whole.
  EXPECT_EQ(stored_codes(), "1:*;");
}

TEST_F(ShopSettingsStore, ReadGuards) {
  store_.set_checkpoint(kAccount, kShop, "custom-codes", "sync_forbidden");
  EXPECT_TRUE(read_local_shop_settings(db(), kAccount, kShop));  // only "shop" is tested
  ASSERT_EQ(write_shop(parsed(kShopRecord)), 1u);
  store_.set_checkpoint(kAccount, kShop, "shop", "sync_forbidden");
  EXPECT_EQ(read_local_shop_settings(db(), kAccount, kShop).error(), SyncErrorCode::Forbidden);
  // An unlinked shop gets its own error, not an answer full of nulls like the one a linked but
  // empty shop gets.
  EXPECT_EQ(read_local_shop_settings(db(), kAccount, "43").error(), SyncErrorCode::ShopNotAvailable);
}

}  // namespace
}  // namespace qv::shop_settings
