// The extended-catalog normalizer: one accepted record per kind with its
// row and payload hash, the records each kind refuses, the decimal
// normalizer, the header's scope rules and the sensitive part's framing.
//
// The expected hashes were computed apart from the code under test: each is
//   hashlib.sha256(doc.encode()).hexdigest()
// of the document `kHeader` + the case's `columns` text below (the header's
// five members, then every column in table order).

#include "domains/catalog/extended_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "domains/catalog/freed_memory_watch.h"
#include "records/catalog_decimal.h"

namespace qv::catalog {
namespace {

using sync::SyncErrorCode;

// The shop that the normalizer is asked for; a record that names no shop takes this one.
constexpr std::string_view kShopId = "1001";
// Opens the object and ends in a comma, so the columns text can follow directly and close it. It
// fixes what an accepted record may contain: id 11, this update time, and no creation or deletion
// time.
constexpr std::string_view kHeader =
    R"({"id":"11","shop_id":"1001","remote_created_at":null,"remote_updated_at":"2024-05-01T10:00:00.000Z",)"
    R"("deleted_at":null,)";

// A text that fails to parse is reported and replaced by a default value, so the caller goes on
// without dereferencing an empty result.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// The row's columns written as the hash document writes them, by hand.
std::string columns_text(const ExtendedCatalogRecord& row) {
  // The spec lists the columns in the same order as the row's fields, so one index serves both.
  // Another order would give another document and so another hash.
  const auto& spec = extended_catalog_kind(row.kind);
  std::string out;
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    out += (i == 0 ? "" : ",");
    json::write_string_literal(spec.fields[i].column, out);
    out += ":";
    // JSON columns hold their document as a string, so they are quoted and escaped once more: an
    // empty tag list is written "[]" with its quotes. The last branch takes the value for a bool,
    // and std::get would throw if a further alternative were added to the variant.
    const ExtendedValue& v = row.fields[i];
    if (std::holds_alternative<std::monostate>(v)) {
      out += "null";
    } else if (const auto* text = std::get_if<std::string>(&v)) {
      json::write_string_literal(*text, out);
    } else if (const auto* count = std::get_if<std::int64_t>(&v)) {
      out += std::to_string(*count);
    } else {
      out += std::get<bool>(v) ? "true" : "false";
    }
  }
  // There is only a closing brace because the opening one belongs to kHeader.
  return out + "}";
}

// One sealed value as framed. The value stays JSON text, so the string x is three bytes long,
// quotes included.
struct Entry {
  std::string key;
  std::string value;
};

// Reads four bytes, highest first: 0, 0, 0, 6 is 6, the length of "popups". The caller has to make
// sure that four bytes remain.
std::uint32_t u32_at(crypto::ByteView bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// The entries of a sensitive part, after checking its label and resource.
std::vector<Entry> entries_of(const SensitivePart& part, std::string_view resource) {
  // The part is read strictly front to back, and each length decides where the next field starts.
  // The checks are EXPECTs, so a wrong label is reported and the walk still continues.
  const crypto::ByteView bytes = part.bytes();
  const auto text = [&](std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes.data()) + at, n);
  };
  std::size_t at = kSensitivePurposeLabel.size();
  EXPECT_EQ(text(0, at), kSensitivePurposeLabel);
  // A zero byte ends the label and is not counted in the label's own size.
  EXPECT_EQ(bytes[at], 0);
  ++at;
  const std::uint32_t name_size = u32_at(bytes, at);
  EXPECT_EQ(text(at + 4, name_size), resource);
  at += 4 + name_size;
  const std::uint32_t count = u32_at(bytes, at);
  at += 4;
  std::vector<Entry> out;
  // The second condition stops the loop when the count claims more entries than there are bytes.
  for (std::uint32_t i = 0; i < count && at < bytes.size(); ++i) {
    Entry entry;
    const std::uint32_t key_size = u32_at(bytes, at);
    entry.key = text(at + 4, key_size);
    at += 4 + key_size;
    const std::uint32_t value_size = u32_at(bytes, at);
    entry.value = text(at + 4, value_size);
    at += 4 + value_size;
    out.push_back(std::move(entry));
  }
  // Bytes left over, or a walk that overshot, mean that the count or a length was wrong.
  EXPECT_EQ(at, bytes.size());
  return out;
}

// Keeps the stored order, so a comparison with a literal list checks the sorting as well.
std::vector<std::string> keys_of(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.key);
  return out;
}

// A record with everything it must turn into: the column text is checked by itself, so that a
// wrong value can be told from a wrong hash.
struct AcceptedCase {
  std::string_view resource;
  std::string_view record;
  std::string_view columns;  // the columns of the hash document
  std::string_view hash;
  std::vector<std::string> sealed_keys;  // in the part's order; empty: no part
};

// Absent values differ by column: popup counts become 0 and popup flags false, texts become null,
// and the pricing discount becomes "0" while a subscription price stays null. Decimal columns are
// normalized, "+.5" to "0.5", but numbers inside JSON columns keep their digits, as 1.50 does in
// the valuation. An empty data string still counts as deliverable data and is sealed. A user_id is
// sealed for page elements but simply dropped for variant assets. Only the first record names its
// shop.
const std::vector<AcceptedCase> kAccepted = {
    {"page-elements",
     R"({"id":11,"shop_id":1001,"updated_at":"2024-05-01T10:00:00Z","title":"Hero","image":"/m/h.png","section":"<b>x</b>","tags":[],"published":1,"user_id":5})",
     R"("title":"Hero","image_reference":"/m/h.png","section_text":"<b>x</b>","tags_json":"[]","is_published":true})",
     "1bc9cb30287c55f823d087f70640695e49fa86fa7c340b679c7c17acc838bc92",
     {"user_id"}},
    {"popups",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","published":true,"content":{"b":1,"a":[2]},"visits":"3","style":{"z":1,"a":2},"levels":[1],"hide":0,"cluster_id":"c-9","note":"x","ai_agent":null})",
     R"("title":null,"is_published":true,"image_reference":null,"direction":null,"content_json":"{\"a\":[2],\"b\":1}","visit_count":3,"transition_code":null,"position_code":null,"style_json":"{\"a\":2,\"z\":1}","registered_filter":null,"purchased_filter":null,"sex_filter":null,"minimum_age":0,"levels_json":"[1]","countries_json":null,"delay_seconds":0,"is_repeatable":false,"interval_hours":0,"auto_hide_seconds":0,"cluster_id":"c-9","public_attributes_json":null})",
     "fca83fe38cf4b2079153cca407f2d4e0149a77d0fcda127d0feb42d4af2af58a",
     {"note"}},
    {"article-images",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","path":"/a/1.jpg","user_id":"u-1"})",
     R"("path_reference":"/a/1.jpg"})",
     "6e6ed75abc9656175dd1804ed34f1bc7e31ef28042e8a1b646cf9bd94553e7c0",
     {"user_id"}},
    {"product-badges",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","title":"","pattern":"*","link":"/sale","public_attributes":{"k":"v"}})",
     R"("title":"","image_reference":null,"match_pattern":"*","target_link":"/sale","public_attributes_json":"{\"k\":\"v\"}"})",
     "429e1edbd1fe66e97815b98080ee5a94bdaed8c38e93b1a189fa66811f4d50be",
     {}},
    {"valuations",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","title":"V","structure":[{"q":1.50}],"conditions":{}})",
     R"("title":"V","structure_json":"[{\"q\":1.50}]","conditions_json":"{}","public_attributes_json":null})",
     "fbc5acc293cdf3834190bb74df23fb1ea678e9c86eecb24b105729c7612bddcc",
     {}},
    {"product-extra-pricings",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","product_id":7,"vendor_id":"8","price":12.50,"min":"1e3","commission":"+.5","dis_start":"2024-05-02 08:00:00","raw_price":"12.499","private_attributes":{"cost":1},"ai_agent":"bot"})",
     R"("product_id":"7","variant_id":null,"vendor_id":"8","vendor_product_id":null,"pricing_id":null,"minimum_quantity_decimal":"1000","price_decimal":"12.5","commission_decimal":"0.5","discount_decimal":"0","discount_starts_at":"2024-05-02T08:00:00.000Z","discount_ends_at":null,"public_attributes_json":null})",
     "02b481cab79f69b52e8805103dcce9aa261a85397236bf4f3fc63627211401ec",
     {"ai_agent", "private_attributes", "raw_price"}},
    {"variant-assets",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","name":"manual.pdf","size":"2048","path":"/f/m.pdf","user_id":4})",
     R"("asset_name":"manual.pdf","size_bytes":2048,"path_reference":"/f/m.pdf"})",
     "6ba2cdaa7185960ba94a9f6554d1b6e32df74f7fcd50b3d9c8c52e3c71043bcf",
     {}},
    {"product-includes",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","code":"gift","title":"Gift","augment":[],"translations":{"de":{"t":"G"}},"page_id":12})",
     R"("code":"gift","image_reference":null,"title":"Gift","description":null,"external_url":null,"storefront_path":null,"page_id":"12","theme_code":null,"augment_json":"[]","translations_json":"{\"de\":{\"t\":\"G\"}}","public_attributes_json":null})",
     "62d772bdae0d2308efbbc99c7953a63f6ce79e9c415ca4e114df062649f6451d",
     {}},
    {"product-cross-sells",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","product_id":7,"target_id":"8","discount":"10.0","message":"Take\ntwo","action":"ViewProduct"})",
     R"("product_id":"7","target_product_id":"8","discount_percent_decimal":"10","message":"Take\ntwo","action_code":"ViewProduct","translations_json":null,"public_attributes_json":null})",
     "a7d9bde9770e02bdcac7ca5e8e0fd7fc1e7880e43abc0b3e97830d47c0a630fe",
     {}},
    {"map-tags",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","title":"Shop","lat":-33.8688,"lng":"151.2093","range":"0.0","phone":"+61 2","name":"N"})",
     R"("tags_json":null,"title":"Shop","country_code":null,"state_name":null,"city_name":null,"latitude_decimal":"-33.8688","longitude_decimal":"151.2093","range_decimal":"0","public_attributes_json":null})",
     "724510a0107603fe8447686d1c4317ff2de1bc01a39370a26dc66464eb56293f",
     {"name", "phone"}},
    {"virtual-items",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","product_id":7,"status":"available","data":"","user_id":null,"reserved_at":"2024-05-01T12:00:00+02:00"})",
     R"("product_id":"7","variant_id":null,"status_code":"available","has_basket_assignment":false,"has_buyer_assignment":false,"has_deliverable_data":true,"reserved_at":"2024-05-01T10:00:00.000Z","public_attributes_json":null})",
     "74e45461e62819e984f7f71c07b2f585e2fceb56d5e85a95e28d0f10ea991be1",
     {"data"}},
    {"subscription-prices",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","product_id":7,"enable":1,"title":"Plan","currency":"EUR","period":"Every3Months","gateway_code":"stripe","meta":{"m":1}})",
     R"("product_id":"7","is_enabled":true,"title":"Plan","description":null,"sku":null,"price_decimal":null,"currency":"EUR","period_code":"Every3Months","gateway_code":"stripe","public_attributes_json":null})",
     "9d458d0befb77a3ffe18db9b55fe9c698c9f5c629840074edb1c25b569f72221",
     {"meta"}},
    {"product-contents",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","product_id":7,"available":true,"title":"E-book","mail":0,"emails":2,"rate":"4.50","subject":"S","body":"B"})",
     R"("product_id":"7","is_available":true,"title":"E-book","description":null,"should_mail":false,"is_queued":false,"email_count":2,"view_count":0,"click_count":0,"download_count":0,"rating_count":0,"rating_decimal":"4.5","public_attributes_json":null})",
     "b6782112df790709d9c254d74b999dcb061800aa3a3506f0b2caa95711360d45",
     {"body", "subject"}},
    {"menus",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","type":"main","enable":true,"menu":{"items":[]}})",
     R"("menu_type":"main","is_enabled":true,"menu_json":"{\"items\":[]}","translations_json":null,"public_attributes_json":null})",
     "c45f44bc0bd4e180e21e7b6832a3222f41660b714792ab0ef42d87b7b64c3f0f",
     {}},
    {"boxes",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","vendor_id":null,"name":"","length":30,"width":"0020.50","weight":"1.5e-3"})",
     R"("vendor_id":null,"name":"","length_decimal":"30","width_decimal":"20.5","height_decimal":"0","weight_decimal":"0.0015","public_attributes_json":null})",
     "b05f5d6ab35a5ba289046960b1e1764b7e451ea6fbb4fcd186d208635dfd5d12",
     {}},
    {"product-images",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","product_id":7,"variant_id":70001,"path":"/p/1.jpg","width":"640","height":480,"alt":"Front","user_id":1})",
     R"("product_id":"7","variant_id":"70001","path_reference":"/p/1.jpg","sort_order":0,"size_bytes":0,"width":640,"height":480,"alt_text":"Front"})",
     "26bd165db5c63c7ba69e9d15511192d0f2cba6a583f1353a9127658844a4bb14",
     {}},
    {"product-videos",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","product_id":7,"path":"/v/1.mp4","thumbnail_path":"/v/1.jpg","order":2,"flagged":true})",
     R"("product_id":"7","variant_id":null,"path_reference":"/v/1.mp4","thumbnail_reference":"/v/1.jpg","sort_order":2,"size_bytes":0,"is_flagged":true})",
     "2fa747427655710c5d7dee0018d70c7ec2ba1aee150ad9f6a523630ae791fc86",
     {}},
    {"product-ratings",
     R"({"id":11,"updated_at":"2024-05-01T10:00:00Z","product_id":7,"name":"Quality","value":"12","count":3})",
     R"("product_id":"7","name":"Quality","value_sum":12,"score_count":3})",
     "feff3f9844ec230c3a0d27c58c9852dfb2ed1c29701bfc77ec8a831c01236fd2",
     {}},
};

// Runs one record of each listed kind through the dispatch and compares the columns first, then
// the hash, then the sealed keys. If the columns match and only the hash fails, the fault lies in
// the header or in how the document is put together.
TEST(ExtendedCatalogRecord, EachKindTurnsItsRecordIntoItsRowHashAndSealedPart) {
  for (const AcceptedCase& c : kAccepted) {
    SCOPED_TRACE(c.resource);
    const auto row = normalize_extended_catalog_record(c.resource, parsed(c.record), kShopId);
    ASSERT_TRUE(row) << sync_error_code_name(row.error());
    EXPECT_EQ(extended_catalog_kind(row->kind).resource, c.resource);
    // The header is prefixed to both sides, so a mismatch prints the whole document that the hash
    // is taken from.
    EXPECT_EQ(std::string(kHeader) + columns_text(*row), std::string(kHeader) + std::string(c.columns));
    EXPECT_EQ(row->header.payload_hash, c.hash);
    // An empty key list means that no part exists at all, not a part with zero entries.
    if (c.sealed_keys.empty()) {
      EXPECT_FALSE(row->header.sensitive);
    } else {
      ASSERT_TRUE(row->header.sensitive);
      // Reading the entries also checks the label, the resource name and the total length.
      EXPECT_EQ(keys_of(entries_of(*row->header.sensitive, c.resource)), c.sealed_keys);
    }
  }
}

// One record with the code it is refused with; the name serves only the trace of a failed case.
struct RefusedCase {
  std::string_view name;
  std::string_view resource;
  std::string_view record;
  SyncErrorCode code;
};

// Every record below is valid apart from what its name says.
const std::vector<RefusedCase> kRefused = {
    {"a core resource", "products", R"({"id":1,"updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidRequest},
    {"not an object", "boxes", R"([1])", SyncErrorCode::InvalidResponse},
    {"no update time", "boxes", R"({"id":1,"name":"B"})", SyncErrorCode::InvalidResponse},
    {"unreadable deletion time", "boxes", R"({"id":1,"name":"B","updated_at":"2024-05-01T10:00:00Z","deleted_at":"soon"})",
     SyncErrorCode::InvalidResponse},
    {"id 0", "boxes", R"({"id":0,"name":"B","updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidResponse},
    {"id -3", "boxes", R"({"id":-3,"name":"B","updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidResponse},
    {"another shop", "boxes", R"({"id":1,"shop_id":43,"name":"B","updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidShopId},
    {"shop id with a leading zero", "boxes",
     R"({"id":1,"shop_id":"01001","name":"B","updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidShopId},
    {"shop id 0", "boxes", R"({"id":1,"shop_id":0,"name":"B","updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidShopId},
    {"tombstone without a required field", "page-elements",
     R"({"id":1,"title":"T","updated_at":"2024-05-01T10:00:00Z","deleted_at":"2024-05-02T10:00:00Z"})",
     SyncErrorCode::InvalidResponse},
    {"popup levels as an object", "popups", R"({"id":1,"updated_at":"2024-05-01T10:00:00Z","levels":{"a":1}})",
     SyncErrorCode::InvalidResponse},
    {"popup style as an array", "popups", R"({"id":1,"updated_at":"2024-05-01T10:00:00Z","style":[]})",
     SyncErrorCode::InvalidResponse},
    {"popup flag 2", "popups", R"({"id":1,"updated_at":"2024-05-01T10:00:00Z","published":2})",
     SyncErrorCode::InvalidResponse},
    {"popup flag \"true\"", "popups", R"({"id":1,"updated_at":"2024-05-01T10:00:00Z","repeat":"true"})",
     SyncErrorCode::InvalidResponse},
    {"popup direction with a tab", "popups", R"({"id":1,"updated_at":"2024-05-01T10:00:00Z","direction":"l\tr"})",
     SyncErrorCode::InvalidResponse},
    {"article image without path", "article-images", R"({"id":1,"updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidResponse},
    {"valuation structure as an object", "valuations",
     R"({"id":1,"title":"V","structure":{},"updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidResponse},
    {"valuation without structure", "valuations", R"({"id":1,"title":"V","updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidResponse},
    {"negative price", "product-extra-pricings",
     R"({"id":1,"product_id":7,"price":-1,"updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidResponse},
    {"pricing without product", "product-extra-pricings", R"({"id":1,"updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidResponse},
    {"asset with an empty name", "variant-assets",
     R"({"id":1,"name":"","path":"/a","updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidResponse},
    {"include without code", "product-includes", R"({"id":1,"title":"T","updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidResponse},
    {"cross-sell action in lower case", "product-cross-sells",
     R"({"id":1,"product_id":7,"target_id":8,"action":"addtocart","updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidResponse},
    {"cross-sell action read before the product", "product-cross-sells",
     R"({"id":1,"action":"Buy","updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidResponse},
    {"map tag with a negative range", "map-tags",
     R"({"id":1,"title":"T","range":-1,"updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidResponse},
    {"virtual item without status", "virtual-items",
     R"({"id":1,"product_id":7,"updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidResponse},
    {"subscription period outside its list", "subscription-prices",
     R"({"id":1,"product_id":7,"title":"P","currency":"EUR","gateway_code":"g","period":"monthly",)"
     R"("updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidResponse},
    {"content count 1.5", "product-contents",
     R"({"id":1,"product_id":7,"title":"T","views":1.5,"updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidResponse},
    {"content count -1", "product-contents",
     R"({"id":1,"product_id":7,"title":"T","clicks":-1,"updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidResponse},
    {"menu without type", "menus", R"({"id":1,"updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidResponse},
    {"box weight negative", "boxes", R"({"id":1,"name":"B","weight":"-2","updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidResponse},
    {"image width 640px", "product-images",
     R"({"id":1,"product_id":7,"path":"/p","width":"640px","updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidResponse},
    {"image path with a line break", "product-images",
     R"({"id":1,"product_id":7,"path":"/p\n","updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidResponse},
    {"video with an empty thumbnail", "product-videos",
     R"({"id":1,"product_id":7,"path":"/v","thumbnail_path":"","updated_at":"2024-05-01T10:00:00Z"})",
     SyncErrorCode::InvalidResponse},
    {"rating with an empty name", "product-ratings",
     R"({"id":1,"product_id":7,"name":"","updated_at":"2024-05-01T10:00:00Z"})", SyncErrorCode::InvalidResponse},
};

// The codes fall into three groups. A resource the extended catalog does not handle gives
// InvalidRequest, a record of the wrong shop gives InvalidShopId, and any other broken record in
// this table gives InvalidResponse. The shop is compared as text, so "01001" does not match
// "1001". A deletion time does not excuse missing fields: the deleted page element is still
// refused.
TEST(ExtendedCatalogRecord, RefusesWhatBreaksTheRulesWithItsCode) {
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(c.name);
    const auto row = normalize_extended_catalog_record(c.resource, parsed(c.record), kShopId);
    // Stops the test at a record that was accepted, because reading the error below needs a
    // refused result.
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error(), c.code) << sync_error_code_name(row.error());
  }
}

// A text at its limit passes; one byte more is too large, even when it also
// holds a character the field refuses.
TEST(ExtendedCatalogRecord, ATextLimitIsCheckedBeforeItsContent) {
  // Builds an otherwise valid asset, so the name alone decides the outcome.
  const auto asset = [](std::string name) {
    json::Value record = parsed(R"({"id":1,"path":"/a","updated_at":"2024-05-01T10:00:00Z"})");
    record.as_object().set("name", json::Value(std::move(name)));
    return normalize_extended_catalog_record("variant-assets", record, kShopId);
  };
  // The limit is inclusive: 1,024 bytes pass and 1,025 do not.
  EXPECT_TRUE(asset(std::string(1024, 'n')));
  EXPECT_EQ(asset(std::string(1025, 'n')).error(), SyncErrorCode::ResponseTooLarge);
  // The tab is byte 1,025, so the length check answers first; the short text with a tab below
  // shows the code that its content alone would give.
  EXPECT_EQ(asset(std::string(1024, 'n') + "\t").error(), SyncErrorCode::ResponseTooLarge);
  EXPECT_EQ(asset("a\tb").error(), SyncErrorCode::InvalidResponse);
}

TEST(ExtendedCatalogRecord, TheScopeShopMustBeAPositiveIntegerText) {
  // One record names shop 42 and the other none. The second can never mismatch, so a refusal of it
  // can only come from the scope text itself.
  const json::Value record = parsed(R"({"id":1,"shop_id":42,"name":"B","updated_at":"2024-05-01T10:00:00Z"})");
  const json::Value without = parsed(R"({"id":1,"shop_id":null,"name":"B","updated_at":"2024-05-01T10:00:00Z"})");
  // Zero, a lone sign, trailing letters, the empty text and a negative number are all refused
  // before any comparison with a record.
  for (const std::string_view scope : {"0", "+", "12a", "", "-5"}) {
    SCOPED_TRACE(scope);
    EXPECT_EQ(normalize_extended_catalog_record("boxes", without, scope).error(), SyncErrorCode::InvalidShopId);
  }
  // The record has the number 42 and the scope the text "42"; the number is turned into text
  // before the two are compared.
  EXPECT_TRUE(normalize_extended_catalog_record("boxes", record, "42"));
  // "+42" is a valid scope, but the record's 42 is not byte-equal to it.
  EXPECT_EQ(normalize_extended_catalog_record("boxes", record, "+42").error(), SyncErrorCode::InvalidShopId);
  // Without a shop in the record there is nothing to compare, and the header takes the scope text
  // as it was given, plus sign included.
  const auto row = normalize_extended_catalog_record("boxes", without, "+42");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->header.shop_id, "+42");
}

// Whatever form a time arrives in, the header holds UTC with three decimals and a Z.
TEST(ExtendedCatalogRecord, TimesTakeOneFixedForm) {
  // Three input forms at once: 23:00 at two hours behind UTC becomes 01:00 of the next day, a time
  // with a space and no zone is taken as UTC, and six decimals become three. The id is plain text
  // here, so an id need not be a number, although the numbers 0 and -3 are refused elsewhere.
  const auto row = normalize_extended_catalog_record(
      "boxes",
      parsed(R"({"id":"abc","name":"B","created_at":"2024-04-30T23:00:00-02:00","updated_at":"2024-05-01 10:00:00",)"
             R"("deleted_at":"2024-05-02T10:00:00.123456Z"})"),
      kShopId);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->header.id, "abc");
  EXPECT_EQ(row->header.remote_created_at, "2024-05-01T01:00:00.000Z");
  EXPECT_EQ(row->header.remote_updated_at, "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(row->header.deleted_at, "2024-05-02T10:00:00.123Z");
}

TEST(ExtendedCatalogRecord, TheSensitivePartFramesSortedValuesAndStaysOutOfTheHash) {
  // The extra members are pasted in after the last one, so a non-empty text has to start with a
  // comma.
  const auto popup = [](std::string_view extra) {
    return normalize_extended_catalog_record(
        "popups", parsed(R"({"id":1,"updated_at":"2024-05-01T10:00:00Z")" + std::string(extra) + "}"), kShopId);
  };
  // A null note is no entry; with no other value there is no part at all.
  const auto none = popup(R"(,"note":null)");
  // This row is also the baseline for the hash comparisons below, since it has no sealed value.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->header.sensitive);

  const auto one = popup(R"(,"note":"x")");
  // The part is tested along with the row because the next line dereferences it.
  ASSERT_TRUE(one && one->header.sensitive);
  const auto entries = entries_of(*one->header.sensitive, "popups");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "note");
  // The value is stored as JSON, quotes included, so a reader can tell the string "7" from the
  // number 7.
  EXPECT_EQ(entries[0].value, "\"x\"");
  // 47 label bytes, the resource, the count, then key and value.
  EXPECT_EQ(one->header.sensitive->bytes().size(), 47u + 4 + 6 + 4 + 4 + 4 + 4 + 3);

  // Keys in byte order whatever the record's order; values as canonical JSON.
  const auto many = popup(R"(,"user_id":7,"private_attributes":{"b":1.50,"a":"\u00e9"},"ai_agent":[true])");
  ASSERT_TRUE(many && many->header.sensitive);
  const auto framed = entries_of(*many->header.sensitive, "popups");
  // Three non-null values were given, so three entries are expected, and the fixed indexes below
  // need them.
  ASSERT_EQ(framed.size(), 3u);
  EXPECT_EQ(framed[0].key + "=" + framed[0].value, "ai_agent=[true]");
  // Canonical form sorts the members, writes the escaped letter as its two UTF-8 bytes and keeps
  // the number's digits, so 1.50 does not become 1.5 as it would in a decimal column.
  EXPECT_EQ(framed[1].key + "=" + framed[1].value, "private_attributes={\"a\":\"\xc3\xa9\",\"b\":1.50}");
  EXPECT_EQ(framed[2].key + "=" + framed[2].value, "user_id=7");

  // Only plain columns enter the hash.
  EXPECT_EQ(one->header.payload_hash, none->header.payload_hash);
  // Three more sealed values leave the hash unchanged, so a change in them alone cannot be seen
  // from the hash.
  EXPECT_EQ(many->header.payload_hash, none->header.payload_hash);

  // Kinds without sealed columns never get a part.
  const auto image = normalize_extended_catalog_record(
      "product-images", parsed(R"({"id":1,"product_id":7,"path":"/p","user_id":3,"updated_at":"2024-05-01T10:00:00Z"})"),
      kShopId);
  // The user_id of the image is dropped: it reaches neither a column nor a sealed part.
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->header.sensitive);

  // A part beyond its bound refuses the record.
  json::Value big = parsed(R"({"id":1,"updated_at":"2024-05-01T10:00:00Z"})");
  // The text alone is as long as the whole part may be, so its two quotes and the framing push the
  // part over the bound.
  big.as_object().set("note", json::Value(std::string(kSensitivePartMaxBytes, 'n')));
  EXPECT_EQ(normalize_extended_catalog_record("popups", big, kShopId).error(), SyncErrorCode::ResponseTooLarge);
}

// A sensitive value is written out in several steps; no block that held
// part of it goes back to the allocator unwiped, from the value's own text
// or from the growing part.
TEST(ExtendedCatalogRecord, NoFreedBlockKeepsASensitiveValue) {
  // Without the allocator hooks freed blocks cannot be inspected, and the count of zero would
  // prove nothing.
  if (!test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs AddressSanitizer's allocator hooks";
  // Long and distinctive enough that a match in a freed block means a copy of the value and not
  // chance.
  constexpr std::string_view kMarker = "SENSITIVE-VALUE-MARKER-5c1e";
  // The marker comes first in each value, then more than the text's first
  // block holds; quotes and control characters grow as they are escaped.
  const std::string filler(5'000, 'x');
  std::string escaped;
  // Each round parses to two characters, a control character and a quote, and takes eight when
  // written out again: six for the escaped control character and two for the quote. The 500 rounds
  // thus grow from 1,000 characters to 4,000 while being written.
  for (int i = 0; i < 500; ++i) escaped += "\\u0001\\\"";
  // Parsed before the watch starts and kept until after it ends, so the record's own copies of the
  // marker and the parser's buffers stay out of the count.
  const json::Value record = parsed(
      R"({"id":1,"updated_at":"2024-05-01T10:00:00Z","private_attributes":{"a":")" + std::string(kMarker) +
      R"(","b":")" + filler + R"("},"ai_agent":[")" + std::string(kMarker) + R"(",")" + escaped + R"("]})");
  // Declared outside the watched block, so that the check, with whatever it allocates, runs after
  // the watch is gone.
  std::size_t leaked = 0;
  {
    // Has to outlive the row in the inner block: the row's destructor frees the sealed part
    // itself, and that block must be inspected too.
    const test::FreedMemoryWatch watch(kMarker);
    {
      const auto row = normalize_extended_catalog_record("product-badges", record, kShopId);
      // Guards against an empty success: if nothing had been sealed, no block would have held the
      // marker in the first place.
      EXPECT_TRUE(row && row->header.sensitive);
    }
    // Read after the row is destroyed but while the watch still exists.
    leaked = watch.blocks_with_marker();
  }
  EXPECT_EQ(leaked, 0u);
}

// Sorting applies to object members at every depth, whereas arrays keep their order because it
// carries meaning.
TEST(ExtendedCatalogRecord, NestedValuesInAnotherOrderGiveTheSameRow) {
  const auto a = normalize_extended_catalog_record(
      "menus", parsed(R"({"id":1,"type":"m","menu":{"b":[1,{"y":2,"x":1}],"a":null},"updated_at":"2024-05-01T10:00:00Z"})"),
      kShopId);
  const auto b = normalize_extended_catalog_record(
      "menus", parsed(R"({"updated_at":"2024-05-01T10:00:00Z","menu":{"a":null,"b":[1,{"x":1,"y":2}]},"type":"m","id":1})"),
      kShopId);
  ASSERT_TRUE(a && b);
  // The inner y and x change places, the 1 stays the first element, and the null member is kept
  // instead of dropped. Both records give this text, so sending members in another order does not
  // look like a change.
  EXPECT_EQ(*a->field("menu_json"), ExtendedValue{std::string(R"({"a":null,"b":[1,{"x":1,"y":2}]})")});
  EXPECT_EQ(a->header.payload_hash, b->header.payload_hash);
}

// The input is JSON text, so a quoted number arrives as a string and a bare one as a number; both
// have to lead to the same canonical text.
struct DecimalCase {
  std::string_view json;
  bool allow_negative;
  std::optional<std::string_view> result;  // none: refused with `code`
  // Most refusals share this code, so only the cases about size have to name another.
  SyncErrorCode code = SyncErrorCode::InvalidResponse;
};

TEST(CatalogDecimal, WritesOneCanonicalTextOrRefuses) {
  // A one and 255 zeros, 256 digits in all: the longest whole number the cases below accept.
  const std::string e255 = "1" + std::string(255, '0');
  // Canonical means no plus sign, no exponent, no needless zeros and a digit before the point. The
  // size bound applies to the written-out form: 1e255 fits, while 1e256 would need 257 digits. The
  // exponent of eleven digits is refused as malformed and not as too large. Negative zero becomes
  // "0" where negatives are allowed, but is refused where they are not, so the sign counts even
  // without a value. A leading point is accepted, a trailing one is not.
  const std::vector<DecimalCase> cases = {
      {"\"00012.3400\"", false, "12.34"},
      {"1.5e-3", false, "0.0015"},
      {"\".5\"", false, "0.5"},
      {"1e3", false, "1000"},
      {"\"1E3\"", false, "1000"},
      {"100", false, "100"},
      {"\"1.50\"", false, "1.5"},
      {"12.50", false, "12.5"},
      {"\"+7\"", false, "7"},
      {"-0.50", true, "-0.5"},
      {"-0.0", true, "0"},
      {"-0.50", false, std::nullopt},
      {"-0.0", false, std::nullopt},
      {"\"-\"", true, std::nullopt},
      {"1e255", false, e255},
      {"1e256", false, std::nullopt, SyncErrorCode::ResponseTooLarge},
      {"1e-256", false, std::nullopt, SyncErrorCode::ResponseTooLarge},
      {"1e257", false, std::nullopt, SyncErrorCode::ResponseTooLarge},
      {"\"1e\"", false, std::nullopt},
      {"\"1e5e2\"", false, std::nullopt},
      {"\"1.2.3\"", false, std::nullopt},
      {"\"0x10\"", false, std::nullopt},
      {"\"5.\"", false, std::nullopt},
      {"\" 5\"", false, std::nullopt},
      {"\"\"", false, std::nullopt},
      {"\"1e99999999999\"", false, std::nullopt},
      {"true", false, std::nullopt},
      {"[1]", false, std::nullopt},
  };
  for (const DecimalCase& c : cases) {
    SCOPED_TRACE(c.json);
    const auto result = sync::normalize_catalog_decimal(parsed(c.json), c.allow_negative);
    // A case without a result expects a refusal, and only then is its code looked at.
    if (c.result) {
      ASSERT_TRUE(result) << sync_error_code_name(result.error());
      EXPECT_EQ(*result, *c.result);
    } else {
      // On an unexpected success the message prints the text that the normalizer produced.
      ASSERT_FALSE(result) << *result;
      EXPECT_EQ(result.error(), c.code);
    }
  }
}

}  // namespace
}  // namespace qv::catalog
