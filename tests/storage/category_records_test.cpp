// Reading category records of a sync page, the category's canonical JSON,
// and the variant items of the product list.

#include "storage/category_records.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"
#include "core/crypto.h"
#include "core/json.h"
#include "storage/product_list_helpers.h"

namespace qv::storage {
namespace {

using test::parsed;

// Counts are in repetitions, not bytes: 32 repeats of a four-byte character give 128 bytes. The
// size cases below rely on that difference.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A JSON string literal of `text`.
std::string json_string(std::string_view text) {
  std::string out;
  // The writer quotes and escapes the text, so long or non-ASCII values become valid JSON that
  // record_with can parse.
  json::write_string_literal(text, out);
  return out;
}

// The shop scope that the records are read under. The base record gives its shop as the number 42,
// so the reader has to match a JSON number against this text.
constexpr std::string_view kShop = "42";

// A complete record; cases replace or remove one key.
json::Value base_record() {
  // Ids appear both as numbers (42, 5, 9) and as text ("7", "3"), so one record covers both
  // accepted forms. The "unknown" key holds a nested value that must not cause a refusal. The
  // record has to stay fully valid: each refusal case changes one key and blames the refusal on
  // that key.
  return parsed(R"({
    "shop_id": 42, "id": "7", "vendor_id": 5, "connect_id": null, "parent_id": "3",
    "name": "Shoes", "title": "Shoes and boots", "description": "All shoes",
    "icon": "icons/shoes.png", "order": 4, "star": true, "products": 12, "categories": 2,
    "theme": "dark", "page_id": 9, "cluster_id": null,
    "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-05-23T10:15:00Z",
    "deleted_at": null, "unknown": {"ignored": [1, 2]}
  })");
}

// `value_json` empty removes the key.
json::Value record_with(std::string_view key, std::string_view value_json) {
  json::Value record = base_record();
  // An empty JSON string is written as two quotation marks, so it is not empty here and takes the
  // other branch. That keeps "missing" and "present but empty" apart, which the reader treats
  // differently for the icon.
  if (value_json.empty()) {
    record.as_object().erase(key);
  } else {
    // The value goes through the parser instead of being built by hand, so 12, 12.0 and 1e3 reach
    // the reader just as they would from a page.
    record.as_object().set(std::string(key), parsed(value_json));
  }
  return record;
}

// An absent value and the text "null" look the same here, so no case should use "null" as a real
// field value.
std::string show(const std::optional<std::string>& v) { return v ? *v : "null"; }

// One field of a row as text, for the table of cases.
std::string field(const CategoryRow& row, std::string_view name) {
  // The names are those of the row, which differ from the JSON keys for some fields: "icon" is
  // read back as icon_url, "order" as sort_order, "star" as is_featured and "products" as
  // product_count. A case therefore gives both its key and its column.
  if (name == "id") return row.id;
  if (name == "vendor_id") return show(row.vendor_id);
  if (name == "parent_id") return show(row.parent_id);
  if (name == "name") return show(row.name);
  if (name == "title") return row.title;
  if (name == "description") return show(row.description);
  if (name == "icon_url") return show(row.icon_url);
  if (name == "sort_order") return std::to_string(row.sort_order);
  if (name == "is_featured") return row.is_featured ? "1" : "0";
  if (name == "product_count") return std::to_string(row.product_count);
  if (name == "theme") return show(row.theme);
  if (name == "remote_created_at") return show(row.remote_created_at);
  if (name == "remote_updated_at") return row.remote_updated_at;
  if (name == "deleted_at") return show(row.deleted_at);
  // A misspelled column must fail by itself. The empty string returned afterwards would otherwise
  // match cases that expect an empty field. The check is non-fatal because GoogleTest's fatal
  // macros work only in functions returning void.
  ADD_FAILURE() << "no field " << name;
  return {};
}

// Shares the slot of the expected text, so a case cannot expect a field whose value is this very
// word.
constexpr std::string_view kInvalid = "invalid";

// Runs one changed key per case through the reader and looks at either the resulting column or the
// refusal. Cases on both sides of a limit pin its exact value, so a changed limit in the reader
// needs both neighbours changed here.
TEST(CategoryRecords, FieldsAreReadByTheirRules) {
  // Makes character and byte counts differ, which shows what a limit counts. A title of 255 of
  // these is 1020 bytes and passes, while 256 ASCII letters fail, so titles are measured in
  // characters. A description of 16384 of these is 65536 bytes and fails, so descriptions are
  // measured in bytes.
  const std::string emoji = "\xF0\x9F\x98\x80";  // four UTF-8 bytes
  struct Case {
    std::string name;
    std::string key;
    std::string value_json;  // empty: the key is removed
    std::string column;      // the field to look at when the record is read
    std::string expected;    // its value, or kInvalid for a refused record
  };
  // Number texts are limited by their raw length before leading zeros are dropped: an order of 14
  // zeros and "12" has 16 digits and reads as 12, but one more zero is refused. Ids work alike,
  // with 127 zeros and a 7 giving "7". Times are brought to UTC with three decimals, cut and not
  // rounded: 12:15 at +02:00 becomes 10:15, and .123987 becomes .123. The 64-byte time is 20
  // leading bytes, 43 zeros and the "Z".
  const std::vector<Case> cases = {
      {"empty name kept", "name", R"("")", "name", ""},
      {"missing name", "name", "", "name", "null"},
      {"name of 32 four-byte characters", "name", json_string(repeat(emoji, 32)), "name",
       repeat(emoji, 32)},
      {"name of 33 characters", "name", json_string(std::string(33, 'n')), "",
       std::string(kInvalid)},
      {"name of 129 bytes", "name", json_string(repeat(emoji, 30) + "nnnnnnnnn"), "",
       std::string(kInvalid)},
      {"name with a control character", "name", R"("a\u0001b")", "", std::string(kInvalid)},
      {"name with a C1 control character", "name", R"("a\u009fb")", "", std::string(kInvalid)},
      {"name not a string", "name", "12", "", std::string(kInvalid)},

      {"empty title", "title", R"("")", "title", ""},
      {"missing title", "title", "", "", std::string(kInvalid)},
      {"null title", "title", "null", "", std::string(kInvalid)},
      {"title of 255 four-byte characters", "title", json_string(repeat(emoji, 255)), "title",
       repeat(emoji, 255)},
      {"title of 256 characters", "title", json_string(std::string(256, 't')), "",
       std::string(kInvalid)},
      {"title with a line feed", "title", R"("a\nb")", "", std::string(kInvalid)},

      {"description with line feed, tab and return", "description", R"("a\nb\tc\rd")",
       "description", "a\nb\tc\rd"},
      {"description with a vertical tab", "description", R"("a\u000bb")", "",
       std::string(kInvalid)},
      {"description with U+0085", "description", R"("a\u0085b")", "", std::string(kInvalid)},
      {"description of 65535 bytes", "description", json_string(std::string(65535, 'd')),
       "description", std::string(65535, 'd')},
      {"description of 65536 bytes", "description", json_string(repeat(emoji, 16384)), "",
       std::string(kInvalid)},
      {"empty description", "description", R"("")", "description", ""},

      {"empty icon", "icon", R"("")", "", std::string(kInvalid)},
      {"missing icon", "icon", "", "icon_url", "null"},
      {"icon of 16384 bytes", "icon", json_string(std::string(16384, 'i')), "icon_url",
       std::string(16384, 'i')},
      {"icon of 16385 bytes", "icon", json_string(std::string(16385, 'i')), "",
       std::string(kInvalid)},

      {"order '+12'", "order", R"("+12")", "sort_order", "12"},
      {"order '007'", "order", R"("007")", "sort_order", "7"},
      {"order of 16 digits", "order", R"("0000000000000012")", "sort_order", "12"},
      {"order of 17 digits", "order", R"("00000000000000012")", "", std::string(kInvalid)},
      {"order 12.0", "order", "12.0", "", std::string(kInvalid)},
      {"order 1e3", "order", "1e3", "", std::string(kInvalid)},
      {"order -1", "order", "-1", "", std::string(kInvalid)},
      {"order '-1'", "order", R"("-1")", "", std::string(kInvalid)},
      {"order '+'", "order", R"("+")", "", std::string(kInvalid)},
      {"order ''", "order", R"("")", "", std::string(kInvalid)},
      {"order ' 1'", "order", R"(" 1")", "", std::string(kInvalid)},
      {"order true", "order", "true", "", std::string(kInvalid)},
      {"order 1000000000", "order", "1000000000", "sort_order", "1000000000"},
      {"order 1000000001", "order", "1000000001", "", std::string(kInvalid)},
      {"order beyond 64 bits", "order", "18446744073709551616", "", std::string(kInvalid)},
      {"missing order", "order", "", "sort_order", "0"},
      {"null order", "order", "null", "sort_order", "0"},
      {"products '+0'", "products", R"("+0")", "product_count", "0"},
      {"products 1000000001", "products", R"("1000000001")", "", std::string(kInvalid)},

      {"star 'true'", "star", R"("true")", "", std::string(kInvalid)},
      {"star 1", "star", "1", "", std::string(kInvalid)},
      {"star false", "star", "false", "is_featured", "0"},
      {"missing star", "star", "", "is_featured", "0"},

      {"update time with a blank", "updated_at", R"("2024-05-23 10:15:00")",
       "remote_updated_at", "2024-05-23T10:15:00.000Z"},
      {"update time with an offset", "updated_at", R"("2024-05-23T12:15:00+02:00")",
       "remote_updated_at", "2024-05-23T10:15:00.000Z"},
      {"update time with microseconds", "updated_at", R"("2024-05-23T10:15:00.123987Z")",
       "remote_updated_at", "2024-05-23T10:15:00.123Z"},
      {"update time not a time", "updated_at", R"("yesterday")", "", std::string(kInvalid)},
      {"update time of 65 bytes", "updated_at",
       json_string("2024-05-23T10:15:00." + std::string(44, '0') + "Z"), "", std::string(kInvalid)},
      {"update time of 64 bytes", "updated_at",
       json_string("2024-05-23T10:15:00." + std::string(43, '0') + "Z"), "remote_updated_at",
       "2024-05-23T10:15:00.000Z"},
      {"missing update time", "updated_at", "", "", std::string(kInvalid)},
      {"update time a number", "updated_at", "1716459300", "", std::string(kInvalid)},
      {"deletion time", "deleted_at", R"("2024-06-01T00:00:00Z")", "deleted_at",
       "2024-06-01T00:00:00.000Z"},
      {"creation time not a time", "created_at", R"("2024-13-01T00:00:00Z")", "",
       std::string(kInvalid)},

      {"shop of another scope", "shop_id", "43", "", std::string(kInvalid)},
      {"shop as text with plus and zeros", "shop_id", R"("+0042")", "id", "7"},
      {"missing shop", "shop_id", "", "", std::string(kInvalid)},
      {"id 2^64-1", "id", R"("18446744073709551615")", "id", "18446744073709551615"},
      {"id 2^64", "id", R"("18446744073709551616")", "", std::string(kInvalid)},
      {"id number 2^64", "id", "18446744073709551616", "", std::string(kInvalid)},
      {"id 0", "id", "0", "", std::string(kInvalid)},
      {"id '000'", "id", R"("000")", "", std::string(kInvalid)},
      {"id -5", "id", "-5", "", std::string(kInvalid)},
      {"id 7.5", "id", "7.5", "", std::string(kInvalid)},
      {"id with a blank", "id", R"(" 7")", "", std::string(kInvalid)},
      {"id of 128 characters", "id", json_string(std::string(127, '0') + "7"), "id", "7"},
      {"id of 129 characters", "id", json_string(std::string(128, '0') + "7"), "",
       std::string(kInvalid)},
      {"id true", "id", "true", "", std::string(kInvalid)},
      {"missing id", "id", "", "", std::string(kInvalid)},
      {"vendor '+5'", "vendor_id", R"("+5")", "vendor_id", "5"},
      {"vendor empty", "vendor_id", R"("")", "", std::string(kInvalid)},
      {"no parent", "parent_id", "null", "parent_id", "null"},
      {"theme of 256 characters", "theme", json_string(std::string(256, 't')), "",
       std::string(kInvalid)},
  };
  for (const auto& c : cases) {
    // Adds the case name to a failure message, since the checks below share the same source lines
    // for the whole table.
    SCOPED_TRACE(c.name);
    const auto row = read_category_record(record_with(c.key, c.value_json), kShop);
    if (c.expected == kInvalid) {
      // Fatal, so that error() is read only when there is no row. It also ends the test at the
      // first wrong case.
      ASSERT_FALSE(row);
      EXPECT_EQ(row.error(), SyncErrorCode::InvalidResponse);
    } else {
      // The streamed text is evaluated only when the check fails, so error() is not touched on a
      // row that was read.
      ASSERT_TRUE(row) << sync::sync_error_code_name(row.error());
      EXPECT_EQ(field(*row, c.column), c.expected);
    }
  }
}

// Covers the checks on the record as a whole and on the scope's shop, which the field table cannot
// express because it always passes the same shop.
TEST(CategoryRecords, RecordChecksComeBeforeTheFields) {
  // Padding of an ignored key brings the compact record to an exact size.
  auto padded_to = [](std::size_t size, json::Value record = base_record()) {
    // Adding the key with an empty value first puts its quotes, colon and comma into the measured
    // base. After that each "p" adds exactly one byte, as it needs no escape. With a base of 600
    // bytes and a target of 1000, 400 letters are added.
    record.as_object().set("padding", "");
    const std::size_t base = json::write_canonical(record).size();
    // The subtraction is unsigned, so the requested size must not be below the base size.
    record.as_object().set("padding", std::string(size - base, 'p'));
    // Measures again, because the limit cases mean something only if the record has exactly the
    // intended size.
    EXPECT_EQ(json::write_canonical(record).size(), size);
    return record;
  };
  // Breaks two rules at once: one byte too many and no title. Getting ResponseTooLarge instead of
  // InvalidResponse shows which check comes first.
  const json::Value oversized_and_invalid =
      padded_to(kMaxCategoryRecordBytes + 1, record_with("title", ""));

  struct Case {
    std::string name;
    json::Value record;
    std::string shop;
    // Empty when the record has to be accepted.
    std::optional<SyncErrorCode> error;
  };
  // The first two records differ by one byte, so the limit itself is still allowed. In the last
  // shop the literal is split after \x7f because the following 2 would otherwise be taken as part
  // of the hex escape.
  const std::vector<Case> cases = {
      {"record of 1 MiB", padded_to(kMaxCategoryRecordBytes), "42", std::nullopt},
      {"record over 1 MiB", padded_to(kMaxCategoryRecordBytes + 1), "42",
       SyncErrorCode::ResponseTooLarge},
      {"size decides before the fields", oversized_and_invalid, "42",
       SyncErrorCode::ResponseTooLarge},
      {"record an array", parsed("[1]"), "42", SyncErrorCode::InvalidResponse},
      {"record a string", parsed(R"("x")"), "42", SyncErrorCode::InvalidResponse},
      {"scope shop empty", base_record(), "", SyncErrorCode::InvalidResponse},
      {"scope shop of 129 bytes", base_record(), std::string(129, '4'),
       SyncErrorCode::InvalidResponse},
      {"scope shop with a control character", base_record(), "4\x7f" "2",
       SyncErrorCode::InvalidResponse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto row = read_category_record(c.record, c.shop);
    if (c.error) {
      ASSERT_FALSE(row);
      EXPECT_EQ(row.error(), *c.error);
    } else {
      EXPECT_TRUE(row);
    }
  }
}

// Pins the exact bytes of the canonical form and then what the hash does and does not react to.
TEST(CategoryRecords, CanonicalJsonAndItsHash) {
  const auto row = read_category_record(base_record(), kShop);
  ASSERT_TRUE(row);
  // The adjacent literals join without any separator, so the expected text has no whitespace
  // between tokens. Ids come out as text even where the record had numbers (page_id 9 becomes
  // "9"), while order and counts stay numbers. Absent values are written as null and keep their
  // key.
  const std::string expected =
      R"({"id":"7","shopId":"42","vendorId":"5","connectId":null,"parentId":"3","name":"Shoes",)"
      R"("title":"Shoes and boots","description":"All shoes","iconUrl":"icons/shoes.png",)"
      R"("sortOrder":4,"isFeatured":true,"productCount":12,"childCount":2,"theme":"dark",)"
      R"("pageId":"9","clusterId":null,"remoteCreatedAt":"2024-01-01T00:00:00.000Z",)"
      R"("remoteUpdatedAt":"2024-05-23T10:15:00.000Z"})";
  EXPECT_EQ(serialize_category(*row), expected);
  // The hash is taken over these same bytes. Reordering keys or changing the format of one value
  // in the serializer therefore changes the hash of unchanged categories.
  EXPECT_EQ(row->payload_hash, *crypto::sha256_hex(crypto::as_bytes(expected)));

  // Escapes: only the quotation mark, the backslash, tab, line feed and
  // carriage return; the slash and non-ASCII text stay as they are.
  CategoryRow text;
  // Filled by hand so the serializer is tested without the reader. The fields left alone show the
  // defaults: null, 0 and false.
  text.id = "1";
  text.shop_id = "42";
  text.title = "a\"b\\c/d \xC3\xA9";
  text.description = "x\ty\nz\r";
  text.remote_updated_at = "2024-05-23T10:15:00.000Z";
  // Inside the raw literals \t, \n and \r are two characters each, which is the escaped form
  // expected in the output. The two bytes of the accented letter need a normal literal, since raw
  // ones do not process \x.
  EXPECT_EQ(serialize_category(text),
            R"({"id":"1","shopId":"42","vendorId":null,"connectId":null,"parentId":null,)"
            R"("name":null,"title":"a\"b\\c/d )"
            "\xC3\xA9"
            R"(","description":"x\ty\nz\r","iconUrl":null,"sortOrder":0,"isFeatured":false,)"
            R"("productCount":0,"childCount":0,"theme":null,"pageId":null,"clusterId":null,)"
            R"("remoteCreatedAt":null,"remoteUpdatedAt":"2024-05-23T10:15:00.000Z"})");

  // The deletion time is not part of the hash; the platform's data is.
  const auto deleted =
      read_category_record(record_with("deleted_at", R"("2024-06-01T00:00:00Z")"), kShop);
  ASSERT_TRUE(deleted);
  // Two rows with equal hashes can therefore still differ in deleted_at, so comparing hashes alone
  // does not reveal a deletion.
  EXPECT_EQ(deleted->payload_hash, row->payload_hash);
  const auto renamed = read_category_record(record_with("name", R"("Boots")"), kShop);
  ASSERT_TRUE(renamed);
  // Guards the equality above, which a constant hash would pass as well.
  EXPECT_NE(renamed->payload_hash, row->payload_hash);
}

// ---------------------------------------------------------------- variants

TEST(VariantItems, OptionsAndDisplayLabels) {
  // The sku is a view, so the text behind it has to outlive the table.
  struct Case {
    std::string name;
    VariantAttributes attributes;
    std::optional<std::string_view> sku;
    std::vector<VariantOption> options;
    std::string label;
  };
  // Declared before the table because the table holds views into it. Two bytes per character show
  // that the label is cut by characters: 240 of them are 480 bytes.
  const std::string long_sku = repeat("\xC3\xA9", 300);  // 300 characters, 600 bytes
  // The label joins the option values with " / ", with "Pack " before the pack. Without options it
  // falls back to the stored sku, and with a blank or missing sku to the id. Trimming also covers
  // the no-break space and the ideographic space (E3 80 80), and an attribute that trims to
  // nothing gives no option. Only the label is cut; the long color keeps its 300 characters as an
  // option value.
  const std::vector<Case> cases = {
      {"color and pack", {.color = "Red", .pack = "6"}, "SKU", {{"color", "Red"}, {"pack", "6"}},
       "Red / Pack 6"},
      {"trimmed style", {.style = "  Slim  "}, std::nullopt, {{"style", "Slim"}}, "Slim"},
      {"all six in their order",
       {.color = "c", .style = "s", .volume = "v", .weight = "w", .variant_type = "t",
        .pack = "p"},
       std::nullopt,
       {{"color", "c"}, {"style", "s"}, {"volume", "v"}, {"weight", "w"}, {"type", "t"},
        {"pack", "p"}},
       "c / s / v / w / t / Pack p"},
      {"blank and no-break space give no option",
       {.color = "   ", .weight = "\xC2\xA0", .variant_type = "\xC2\xA0" "Big\xE3\x80\x80"},
       std::nullopt, {{"type", "Big"}}, "Big"},
      {"sku kept as stored", {}, "AB-1 ", {}, "AB-1 "},
      {"blank sku", {.color = ""}, "  ", {}, "Variant #42"},
      {"no sku", {}, std::nullopt, {}, "Variant #42"},
      {"cut to 240 characters", {}, long_sku, {}, repeat("\xC3\xA9", 240)},
      {"long options cut too", {.color = std::string_view(long_sku)}, std::nullopt,
       {{"color", long_sku}}, repeat("\xC3\xA9", 240)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = variant_options(c.attributes);
    // Copied into a vector so the comparison does not depend on the container that variant_options
    // returns.
    EXPECT_EQ(std::vector<VariantOption>(options.begin(), options.end()), c.options);
    // The label is built from the options, not from the raw attributes, which is why "  Slim  "
    // shows up trimmed.
    EXPECT_EQ(variant_display_label("42", c.sku, options), c.label);
  }
}

TEST(VariantItems, WrittenWithEveryKeyInOrder) {
  // The first item sets the fields and the second leaves most of them out, so both the written
  // values and the defaults are pinned. Designated initializers have to follow the declaration
  // order of the struct.
  const std::vector<VariantItem> items = {
      {.id = "11",
       .name = "Red / Pack 6",
       .options = variant_options({.color = "Red", .pack = "6"}),
       .sku = "MUG-R6",
       .stock_decimal = "12.5",
       .has_independent_pricing = true,
       .price_decimal = "9.99",
       .currency = "EUR",
       .image_url = "https://cdn.example/m.png",
       .is_enabled = true},
      {.id = "12", .name = "Variant #12", .stock_decimal = "0"},
  };
  json::Writer w;
  w.begin_object().member("id", "1");
  // Writes the "variantItems" key and its array into an object that the caller has opened and must
  // close. The "id" member before it checks that the two are joined by a comma.
  serialize_variant_items(w, items);
  w.end_object();
  // Missing single values become null, but missing options become an empty array, so a consumer
  // can loop over options without a null check.
  EXPECT_EQ(w.text(),
            R"({"id":"1","variantItems":[)"
            R"({"id":"11","name":"Red / Pack 6","options":[{"code":"color","value":"Red"},)"
            R"({"code":"pack","value":"6"}],"sku":"MUG-R6","stockDecimal":"12.5",)"
            R"("hasIndependentPricing":true,"priceDecimal":"9.99","currency":"EUR",)"
            R"("imageUrl":"https://cdn.example/m.png","isEnabled":true},)"
            R"({"id":"12","name":"Variant #12","options":[],"sku":null,"stockDecimal":"0",)"
            R"("hasIndependentPricing":false,"priceDecimal":null,"currency":null,)"
            R"("imageUrl":null,"isEnabled":false}]})");

  // An empty list still writes its key with an empty array.
  json::Writer empty;
  empty.begin_object();
  serialize_variant_items(empty, {});
  empty.end_object();
  EXPECT_EQ(empty.text(), R"({"variantItems":[]})");
}

}  // namespace
}  // namespace qv::storage
