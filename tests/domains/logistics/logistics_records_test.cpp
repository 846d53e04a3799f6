// The logistics normalizers: one accepted record per resource with its row,
// its sealed plaintext and its payload hash (digests made by Python's
// hashlib over the same members, apart from the writer used here), then
// tables of refused records with their codes, and the rules that decide
// what is private and what is hashed.

#include "domains/logistics/logistics_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/record_page_checks.h"

namespace qv::logistics {
namespace {

using test::edited;
using Changes = std::vector<std::pair<std::string, std::optional<json::Value>>>;

// Shop id that normalize() passes unless a test gives another. The fixtures name the same shop,
// four as text and kProfile as the bare number 1001, and both forms have to match this text.
constexpr std::string_view kShop = "1001";

// Several members are spelled in a form the row must not keep: a signed, zero-padded vendor id,
// unsorted keys, a lower-case country, and one time with an offset beside one with no zone. The
// expected row, sealed text and digest below are tied to these exact values, so an edit here means
// new literals there.
const std::string kWarehouse =
    R"({"id":4001,"shop_id":"1001","vendor_id":"+0061","title":"Dépôt",)"
    R"("public_attributes":{"b":1,"a":[{"d":2,"c":"1.50"}]},"country":"de","phone":"+49 30 1234",)"
    R"("address":"Road 1\nB","location":{"lng":13.4,"lat":52.5},)"
    R"("created_at":"2024-05-01T10:00:00+02:00","updated_at":"2024-05-01 10:00:00"})";
const std::string kProfile =
    R"({"id":5001,"shop_id":1001,"type":"RETURN_POLICY","name":"Returns desk","info":{"days":14},)"
    R"("updated_at":"2024-05-02T00:00:00Z"})";
// The decimals come in many spellings on purpose: a JSON number with a trailing zero, a negative
// zero, exponents in both cases and signs, and a zero with decimals. The row test pins the plain
// form that several of them must reach.
const std::string kTransportation =
    R"({"id":"3001","shop_id":"1001","type":"Pickup","enable":true,"distance":1.50,"max_weight":"-0",)"
    R"("max_w":"1e3","max_l":80.5,"max_h":"60","eta":"weekday","etd":"+48","days":[1,2],)"
    R"("time_spans":[{"to":"17:00","from":"09:00"}],"holidays":false,"currency":"usd","const":"4.90",)"
    R"("distance_cof":"1.5E-2","weight_cof":0,"price_cof":"1234e-2","distance_weight_cof":"0.000",)"
    R"("free_shipping":true,"free_shipping_limit":"49.00","cod":false,"sod":true,"title":"Pickup",)"
    R"("marketplace":false,"pickups":[{"address":"Back door"}],"updated_at":"2024-05-02T00:00:00Z"})";
// The id is 2^64 - 1, the largest unsigned 64-bit value. A signed integer or a double on the way
// to the row could not hold it exactly.
const std::string kOrder =
    R"({"id":18446744073709551615,"shop_id":"1001","transportation_id":3001,"basket_id":"880001",)"
    R"("status":"DELIVERED","send_at":"2024-05-01T10:00:00+02:00","distance":"3.250","amount":6.90,)"
    R"("currency":"EUR","uid":"UID-1","updated_at":"2024-05-02T00:00:00Z"})";
const std::string kPropertySet =
    R"({"id":8001,"shop_id":"1001","title":"Sizes","description":"line one\nline two",)"
    R"("variants":[{"price":1.50,"name":"size"}],"cluster_id":"12","note":{"z":1,"a":2},)"
    R"("updated_at":"2024-05-02T00:00:00Z"})";

LogisticsResult<LogisticsRecord> normalize(std::string_view resource, const json::Value& record,
                                           std::string_view shop = kShop) {
  return normalize_logistics_record(resource, record, shop);
}

// Copies the expected row type out of the record's variant. A refused record or a row of another
// type is reported as a failure, and an empty Row comes back so the caller's comparisons can still
// run without reading through a null pointer.
template <class Row>
Row row_of(const LogisticsResult<LogisticsRecord>& record) {
  EXPECT_TRUE(record) << (record ? "" : std::string(sync::sync_error_code_name(record.error())));
  if (!record) return Row{};
  const Row* row = std::get_if<Row>(&record->row);
  EXPECT_NE(row, nullptr);
  return row ? *row : Row{};
}

// Gives the same marker for a refused record and for one with nothing sealed. The marker is not
// JSON, so it cannot equal an expected sealed text by accident.
std::string sealed_text(const LogisticsResult<LogisticsRecord>& record) {
  if (!record || !record->sensitive) return "<none>";
  return std::string(record->sensitive->text());
}

TEST(LogisticsRecords, WarehouseRowSealedPartAndHash) {
  const auto record = normalize("warehouses", edited(kWarehouse, {}));
  const auto row = row_of<WarehouseProjection>(record);
  EXPECT_EQ(row.id, "4001");
  EXPECT_EQ(row.shop_id, "1001");
  EXPECT_EQ(row.vendor_id, "61");
  EXPECT_EQ(row.title, "Dépôt");
  EXPECT_EQ(row.public_attributes_json, R"({"a":[{"c":"1.50","d":2}],"b":1})");
  // 10:00 at +02:00 is 08:00 UTC. The update time in the next check has no zone in the fixture and
  // is taken as UTC already, so its clock time stays at 10:00 and only the form changes.
  EXPECT_EQ(row.remote_created_at, "2024-05-01T08:00:00.000Z");
  EXPECT_EQ(row.remote_updated_at, "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(row.deleted_at, std::nullopt);
  // The digest is fixed from outside the C++ code, so a change to the hashed members, their order
  // or their spelling shows up here even when the row still looks right.
  EXPECT_EQ(row.payload_hash, "cf468b7715430d29e2ffefd9053afe466055de50efe0d9c46f072eea445e7757");
  // The sealed object has its keys sorted at both levels, with lat before lng. The country is
  // raised to DE, while the line break in the address survives and is escaped again when written.
  EXPECT_EQ(sealed_text(record),
            R"({"address":"Road 1\nB","country":"DE","location":{"lat":52.5,"lng":13.4},"phone":"+49 30 1234"})");
  EXPECT_TRUE(record->has_sensitive_part);
}

TEST(LogisticsRecords, LogisticProfileRowAlwaysSealsItsName) {
  const auto record = normalize("logistic-profiles", edited(kProfile, {}));
  const auto row = row_of<LogisticProfileProjection>(record);
  EXPECT_EQ(row.profile_type, "RETURN_POLICY");
  // The fixture has no such member, and an absent optional member reads as no value rather than as
  // an empty text.
  EXPECT_EQ(row.user_id, std::nullopt);
  EXPECT_EQ(row.payload_hash, "1ff13071bea4c7b6fb9e2008afbca1f30a520421190a3f9869a1b515de228b44");
  EXPECT_EQ(sealed_text(record), R"({"info":{"days":14},"name":"Returns desk"})");
}

TEST(LogisticsRecords, TransportationRowNormalizesDecimalsHoursAndCurrency) {
  const auto record = normalize("transportations", edited(kTransportation, {}));
  const auto row = row_of<TransportationProjection>(record);
  EXPECT_EQ(row.transportation_type, "Pickup");
  // The plain form drops trailing zeros, the sign of zero and the exponent: 1.50 becomes 1.5, -0
  // becomes 0, 1e3 becomes 1000, 1.5E-2 becomes 0.015 and 1234e-2 becomes 12.34.
  EXPECT_EQ(row.distance_decimal, "1.5");
  EXPECT_EQ(row.max_weight_decimal, "0");
  EXPECT_EQ(row.max_width_decimal, "1000");
  EXPECT_EQ(row.distance_coefficient_decimal, "0.015");
  EXPECT_EQ(row.price_coefficient_decimal, "12.34");
  EXPECT_EQ(row.etd_hours, 48);
  EXPECT_EQ(row.currency, "USD");
  EXPECT_EQ(row.days_json, "[1,2]");
  // Keys inside each object are sorted, so from moves ahead of to.
  EXPECT_EQ(row.time_spans_json, R"([{"from":"09:00","to":"17:00"}])");
  EXPECT_EQ(row.logo_reference, std::nullopt);
  EXPECT_EQ(row.payload_hash, "5f1e1f392aec146f534202e3ef7c98ee33c4e9696a65a93d83af13e17dbab56c");
  // The pickups are the one sealed member of this fixture; its title, currency and costs stay out
  // of the sealed text.
  EXPECT_EQ(sealed_text(record), R"({"pickups":[{"address":"Back door"}]})");
}

TEST(LogisticsRecords, TransportationOrderRowKeepsTheLargestIdAndConvertsTimes) {
  const auto record = normalize("transportation-orders", edited(kOrder, {}));
  const auto row = row_of<TransportationOrderProjection>(record);
  EXPECT_EQ(row.id, "18446744073709551615");
  EXPECT_EQ(row.sent_at, "2024-05-01T08:00:00.000Z");
  EXPECT_EQ(row.distance_decimal, "3.25");
  EXPECT_EQ(row.amount_decimal, "6.9");
  EXPECT_EQ(row.payload_hash, "8fb3241b4f3973e569fba02ba2a4a91d99c742d8cf6b8b9656aa704289981b8b");
  EXPECT_EQ(sealed_text(record), R"({"uid":"UID-1"})");
}

TEST(LogisticsRecords, PropertySetRowKeepsNumbersInsideStructuredMembers) {
  const auto record = normalize("property-sets", edited(kPropertySet, {}));
  const auto row = row_of<PropertySetProjection>(record);
  // A number inside a structured member keeps its spelling, so 1.50 stays 1.50. Compare the
  // order's amount, where 6.90 fills a decimal column and becomes 6.9.
  EXPECT_EQ(row.variants_json, R"([{"name":"size","price":1.50}])");
  EXPECT_EQ(row.cluster_id, "12");
  EXPECT_EQ(row.payload_hash, "35042bf706fb8e2b8f2ebee22e8177275af826b168b731ff08e8213eb33dfbfe");
  EXPECT_EQ(sealed_text(record), R"({"note":{"a":2,"z":1}})");
}

// One change to an otherwise accepted fixture, so the code that comes back can only be caused by
// that member. The base is a pointer to a string at namespace scope, which outlives the table and
// is not copied for each case.
struct Refusal {
  std::string_view resource;
  const std::string* base;
  std::string_view member;
  std::optional<std::string> value_json;  // none: the member is removed
  SyncErrorCode code;
};

TEST(LogisticsRecords, RefusedRecordsAndTheirCodes) {
  const auto bad = SyncErrorCode::InvalidResponse;
  // The wrapper {"k":""} takes 8 bytes, so the filler brings the JSON text to 8,193 bytes, one
  // more than 8 KiB. The next value does the same for 8 MiB: 4 bytes of brackets and quotes plus
  // the filler make 8,388,609.
  const std::string big_location = R"({"k":")" + std::string(8'193 - 8, 'x') + R"("})";
  const std::string big_variants = R"([")" + std::string(8'388'609 - 4, 'x') + R"("])";
  // Many values sit just beyond an accepted one. The id 18446744073709551616 is one above the id
  // in kOrder, the etd 9223372036854775808 is one above the largest signed 64-bit integer, and the
  // long title has 1,025 characters. An etd of 48.0 is refused though it equals a whole number,
  // and so is a negative distance, while kTransportation's max_weight of -0 is accepted.
  const std::vector<Refusal> cases = {
      {"warehouses", &kWarehouse, "country", R"("D")", bad},
      {"warehouses", &kWarehouse, "country", R"("DEU")", bad},
      {"warehouses", &kWarehouse, "country", R"("d1")", bad},
      {"warehouses", &kWarehouse, "country", R"("")", bad},
      {"warehouses", &kWarehouse, "location", "[]", bad},
      {"warehouses", &kWarehouse, "location", big_location, SyncErrorCode::ResponseTooLarge},
      {"warehouses", &kWarehouse, "title", R"("a\tb")", bad},
      {"warehouses", &kWarehouse, "phone", R"("a\nb")", bad},
      {"warehouses", &kWarehouse, "id", "0", bad},
      {"warehouses", &kWarehouse, "id", "-5", bad},
      {"warehouses", &kWarehouse, "id", "1.5", bad},
      {"warehouses", &kWarehouse, "id", R"("")", bad},
      {"warehouses", &kWarehouse, "id", R"("abc")", bad},
      {"warehouses", &kWarehouse, "id", "18446744073709551616", bad},
      {"warehouses", &kWarehouse, "shop_id", R"("1002")", bad},
      {"warehouses", &kWarehouse, "updated_at", std::nullopt, bad},
      {"warehouses", &kWarehouse, "public_attributes", R"("text")", bad},
      {"logistic-profiles", &kProfile, "name", std::nullopt, bad},
      {"logistic-profiles", &kProfile, "name", R"("")", bad},
      {"logistic-profiles", &kProfile, "type", R"("shipping")", bad},
      {"transportations", &kTransportation, "type", R"("car")", bad},
      {"transportations", &kTransportation, "type", R"("Van")", bad},
      {"transportations", &kTransportation, "distance", std::nullopt, bad},
      {"transportations", &kTransportation, "distance", "null", bad},
      {"transportations", &kTransportation, "distance", "-1", bad},
      {"transportations", &kTransportation, "etd", "48.0", bad},
      {"transportations", &kTransportation, "etd", "-1", bad},
      {"transportations", &kTransportation, "etd", R"("9223372036854775808")", bad},
      {"transportations", &kTransportation, "etd", R"("")", bad},
      {"transportations", &kTransportation, "days", "{}", bad},
      {"transportations", &kTransportation, "days", std::nullopt, bad},
      {"transportations", &kTransportation, "currency", R"("us")", bad},
      {"transportations", &kTransportation, "currency", R"("usd$")", bad},
      {"transportations", &kTransportation, "currency", R"("ABCDEFGHIJKLMNOPQ")", bad},
      {"transportations", &kTransportation, "logo", R"("")", bad},
      {"transportations", &kTransportation, "pickups", R"("a string")", bad},
      {"transportations", &kTransportation, "enable", R"("true")", bad},
      {"transportations", &kTransportation, "free_shipping_limit", std::nullopt, bad},
      {"transportation-orders", &kOrder, "status", R"("Pending")", bad},
      {"transportation-orders", &kOrder, "amount", "null", bad},
      {"transportation-orders", &kOrder, "basket_id", std::nullopt, bad},
      {"transportation-orders", &kOrder, "send_at", R"("yesterday")", bad},
      {"property-sets", &kPropertySet, "title", R"("")", bad},
      {"property-sets", &kPropertySet, "title", std::nullopt, bad},
      {"property-sets", &kPropertySet, "title", R"(")" + std::string(1'025, 't') + R"(")", bad},
      {"property-sets", &kPropertySet, "note", R"("a string")", bad},
      {"property-sets", &kPropertySet, "variants", big_variants, SyncErrorCode::ResponseTooLarge},
  };
  for (const Refusal& c : cases) {
    // The value is cut to 40 characters, since two of the cases carry thousands or millions of
    // bytes that would flood a failure message.
    SCOPED_TRACE(std::string(c.resource) + " " + std::string(c.member) + "=" +
                 (c.value_json ? c.value_json->substr(0, 40) : "<absent>"));
    Changes changes;
    // Removing a member and setting it to JSON null are different edits: no value_json takes the
    // member out, while the text null parses to a value that is present. The distance is refused
    // both ways.
    changes.emplace_back(std::string(c.member),
                         c.value_json ? std::optional<json::Value>(test::parsed(*c.value_json)) : std::nullopt);
    const auto record = normalize(c.resource, edited(*c.base, std::move(changes)));
    // Stops the test at the first accepted record, because the next line reads an error that a
    // successful result does not hold.
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), c.code);
  }
}

TEST(LogisticsRecords, DispatchAndRecordChecks) {
  // Each of these checks has its own code: an unknown resource name is the caller's mistake, as is
  // the shop id 0, while a record that is not an object is blamed on the response.
  EXPECT_EQ(normalize("warehouse", edited(kWarehouse, {})).error(), SyncErrorCode::InvalidRequest);
  EXPECT_EQ(normalize("warehouses", edited(kWarehouse, {}), "0").error(), SyncErrorCode::InvalidShopId);
  EXPECT_EQ(normalize("warehouses", test::parsed("[1]")).error(), SyncErrorCode::InvalidResponse);
  // The text alone is 16 MiB, so its quotes and the other members take the whole record past that
  // size.
  const json::Value huge = edited(kWarehouse, {{"info", json::Value(std::string(16'777'216, 'x'))}});
  EXPECT_EQ(normalize("warehouses", huge).error(), SyncErrorCode::ResponseTooLarge);

  // Ids with a sign and leading zeros come out canonical; a shop id given
  // as padded text matches the run's.
  const auto padded = row_of<WarehouseProjection>(
      normalize("warehouses", edited(kWarehouse, {{"id", json::Value("+0012")}, {"shop_id", json::Value("0012")}}),
                "12"));
  EXPECT_EQ(padded.id, "12");
  EXPECT_EQ(padded.shop_id, "12");
}

TEST(LogisticsRecords, TombstonesStoreNoPrivateDataAndSkipItsChecks) {
  const json::Value deleted_at("2024-05-03T00:00:00Z");
  // Germany is not a two-letter code, and even DEU is refused on a live record. With a deletion
  // time the private members are not checked or sealed, so the record passes and keeps only its
  // plain row.
  const auto warehouse =
      normalize("warehouses", edited(kWarehouse, {{"deleted_at", deleted_at}, {"country", json::Value("Germany")}}));
  EXPECT_EQ(row_of<WarehouseProjection>(warehouse).deleted_at, "2024-05-03T00:00:00.000Z");
  EXPECT_FALSE(warehouse->has_sensitive_part);

  // The same rule for pickups: the refusal table turns down a bare text there on a live record,
  // and the tombstone lets it through.
  const auto method = normalize(
      "transportations", edited(kTransportation, {{"deleted_at", deleted_at}, {"pickups", json::Value("x")}}));
  EXPECT_EQ(row_of<TransportationProjection>(method).deleted_at, "2024-05-03T00:00:00.000Z");
  EXPECT_FALSE(method->has_sensitive_part);
  // Required plain members stay required on a tombstone.
  EXPECT_FALSE(normalize("transportations", edited(kTransportation, {{"deleted_at", deleted_at}, {"days", {}}})));

  const auto set =
      normalize("property-sets", edited(kPropertySet, {{"deleted_at", deleted_at}, {"note", json::Value("x")}}));
  EXPECT_EQ(row_of<PropertySetProjection>(set).deleted_at, "2024-05-03T00:00:00.000Z");
  EXPECT_FALSE(set->has_sensitive_part);
}

// Deleted profiles and deliveries used to be stored as live rows.
TEST(LogisticsRecords, DeletedProfilesAndTransportationOrdersKeepTheirDeletionTime) {
  // Midnight at +01:00 falls on the day before in UTC, so the stored deletion time changes its
  // date as well as its hour.
  const json::Value deleted_at("2024-05-03T00:00:00+01:00");
  const auto profile = row_of<LogisticProfileProjection>(
      normalize("logistic-profiles", edited(kProfile, {{"deleted_at", deleted_at}})));
  EXPECT_EQ(profile.deleted_at, "2024-05-02T23:00:00.000Z");
  const auto order = row_of<TransportationOrderProjection>(
      normalize("transportation-orders", edited(kOrder, {{"deleted_at", deleted_at}})));
  EXPECT_EQ(order.deleted_at, "2024-05-02T23:00:00.000Z");
  // The deletion time is part of what is hashed, so deleting an order changes its hash although
  // its other members stay the same.
  EXPECT_NE(order.payload_hash, row_of<TransportationOrderProjection>(
                                    normalize("transportation-orders", edited(kOrder, {})))
                                    .payload_hash);
  // An unreadable deletion time refuses the record instead of letting it pass as a live one.
  EXPECT_FALSE(normalize("logistic-profiles", edited(kProfile, {{"deleted_at", json::Value("soon")}})));
}

TEST(LogisticsRecords, RecordsWithoutPrivateMembersHaveNothingToSeal) {
  Changes strip;
  // These four are the fixture's private members. The vendor id, title and public attributes
  // remain, and they alone give nothing to seal.
  for (const char* name : {"country", "phone", "address", "location"}) strip.emplace_back(name, std::nullopt);
  const auto warehouse = normalize("warehouses", edited(kWarehouse, std::move(strip)));
  ASSERT_TRUE(warehouse);
  EXPECT_FALSE(warehouse->has_sensitive_part);
  EXPECT_FALSE(warehouse->sensitive);

  const auto order = normalize("transportation-orders", edited(kOrder, {{"uid", std::nullopt}}));
  ASSERT_TRUE(order);
  EXPECT_FALSE(order->has_sensitive_part);

  // An empty single-line text is a present member.
  EXPECT_EQ(sealed_text(normalize("transportation-orders", edited(kOrder, {{"uid", json::Value("")}}))),
            R"({"uid":""})");
}

TEST(LogisticsRecords, HashFollowsPlainColumnsOnly) {
  const auto base = row_of<WarehouseProjection>(normalize("warehouses", edited(kWarehouse, {})));
  // The same attributes with their keys already sorted. The hash is taken after sorting, so the
  // order in which the keys arrive makes no difference.
  const auto reordered = row_of<WarehouseProjection>(normalize(
      "warehouses", edited(kWarehouse, {{"public_attributes", test::parsed(R"({"a":[{"c":"1.50","d":2}],"b":1})")}})));
  EXPECT_EQ(reordered.payload_hash, base.payload_hash);
  // A new phone number changes the sealed text and leaves the hash alone, so equal hashes say
  // nothing about whether the private part is equal.
  const auto phone = normalize("warehouses", edited(kWarehouse, {{"phone", json::Value("+49 30 9999")}}));
  EXPECT_EQ(row_of<WarehouseProjection>(phone).payload_hash, base.payload_hash);
  EXPECT_NE(sealed_text(phone), sealed_text(normalize("warehouses", edited(kWarehouse, {}))));
  const auto title =
      row_of<WarehouseProjection>(normalize("warehouses", edited(kWarehouse, {{"title", json::Value("")}})));
  // An empty title is accepted for a warehouse and stays distinct from a missing one, whereas a
  // property set refuses it.
  EXPECT_EQ(title.title, "");
  EXPECT_NE(title.payload_hash, base.payload_hash);
}

TEST(LogisticsRecords, SensitivePartIsBoundedAsAWhole) {
  // Each member within its own cap, together past 4 MiB.
  const json::Value two_mib(std::string(2'000'000, 'x'));
  // Three members are needed: two texts of 2,000,000 bytes stay below the 4,194,304 bytes of 4
  // MiB, and the third brings the sum to about 6,000,000.
  Changes changes;
  for (const char* name : {"info", "private_attributes", "ai_agent"}) {
    changes.emplace_back(name, json::Value(json::Array{two_mib}));
  }
  EXPECT_EQ(normalize("warehouses", edited(kWarehouse, std::move(changes))).error(),
            SyncErrorCode::ResponseTooLarge);
}

}  // namespace
}  // namespace qv::logistics
