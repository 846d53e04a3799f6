// The commerce-profile normalizer and its field readers: every record the
// fake shop serves (tests/fixtures/commerce_profile_records.py) against the
// payload hashes and sensitive JSON that module computes with hashlib and
// json, apart from the code under test; then tables of cases per reader and
// the normalizer's edges.

#include "domains/shop_settings/commerce_profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qv::shop_settings {
namespace {

using sync::SyncErrorCode;

// Checks normalize_commerce_profile_record against rows worked out by a Python script, then drives
// the field readers and the normalizer with hand-written JSON. Input starts as JSON text in nearly
// every case, and parse, object and normalize turn it into the values the code under test takes,
// so number spelling and member order come from real parsing. The script runs once for the served
// records and once for the expected rows, and the two outputs are joined by resource and row id.
// Refusals are compared as error codes, accepted input by its value.
const std::string kFixture = QV_SOURCE_DIR "/tests/fixtures/commerce_profile_records.py";

// Reads standard output to its end before pclose, which waits for the child and gives its exit
// status. A non-zero status fails the test, but the text read so far is still returned, so the
// caller's parse may report a second failure.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // fread returns 0 at the end and on an error, and either ends the loop. Appending by count
    // keeps a short last chunk exact and lets zero bytes through.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  return out;
}

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value. Bad
// text is therefore reported and the test goes on with a default Value.
json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// Text that parses to something other than an object gives an empty object with no failure of its
// own, so a case mistyped as an array would look like a record with its field missing.
json::Object object(std::string_view text) {
  json::Value value = parse(text);
  return value.is_object() ? value.as_object() : json::Object();
}

// The parsed value is gone by the time the caller looks at the result, so nothing in the returned
// record may point into it. The default shop matches the shop_id 101 used in the records below.
FieldResult<CommerceProfileRecord> normalize(std::string_view resource, std::string_view record,
                                             std::string_view shop = "101") {
  return normalize_commerce_profile_record(resource, parse(record), shop);
}

// A reader's result is an error, a text or no text. Naming the inner optional makes this the
// present text, even when it is empty.
OptionalText some(std::string text) { return std::optional<std::string>(std::move(text)); }

// One constant serves readers of different value types: a result equals it only when it holds an
// error with the same code.
const auto kInvalid = std::unexpected(SyncErrorCode::InvalidResponse);
const auto kTooLarge = std::unexpected(SyncErrorCode::ResponseTooLarge);
const auto kBadRequest = std::unexpected(SyncErrorCode::InvalidRequest);

TEST(CommerceProfileRecords, FixtureRecordsGiveThePythonHashesAndSensitiveJson) {
  const json::Value served = parse(run("python3 " + kFixture + " records"));
  const json::Value expected = parse(run("python3 " + kFixture + " expect"));
  // Must stop the test here, because the lookups below dereference members of both documents
  // without checking.
  ASSERT_TRUE(served.is_object() && expected.is_object());

  // (resource, id) -> (hash, sensitive JSON or null) of the rows kept.
  std::map<std::pair<std::string, std::string>, const json::Array*> want;
  for (const json::Value& row : expected.find("rows")->as_array()) {
    // Of the cells, 0 is the resource, 2 the id, 3 the payload hash and 4 the sensitive JSON or
    // null; cell 1 is not compared.
    const json::Array& cells = row.as_array();
    // The map stores addresses of arrays inside `expected`, so that value has to outlive the map
    // and stay unchanged.
    want[{std::string(cells[0].as_string()), std::string(cells[2].as_string())}] = &cells;
  }
  std::map<std::string, std::uint64_t> refused;
  std::size_t checked = 0;
  for (const auto& [resource, records] : served.as_object()) {
    for (const json::Value& record : records.as_array()) {
      auto row = normalize_commerce_profile_record(resource, record, "101");
      if (!row) {
        // No other code may occur for a served record: the counts at the end cover this one code
        // alone.
        EXPECT_EQ(row.error(), SyncErrorCode::InvalidResponse) << resource << " " << json::write_canonical(record);
        ++refused[std::string(resource)];
        continue;
      }
      const auto found = want.find({std::string(resource), row->id});
      // A record displaced later in its page has no row to compare with.
      if (found == want.end()) continue;
      const json::Array& cells = *found->second;
      SCOPED_TRACE(std::string(resource) + " " + row->id);
      EXPECT_EQ(row->payload_hash, cells[3].as_string());
      ++checked;
      if (cells[4].is_null()) {
        EXPECT_FALSE(row->sensitive.has_value());
      } else {
        ASSERT_TRUE(row->sensitive.has_value());
        // The first 47 bytes are the purpose text and one zero byte, so this also pins the purpose
        // to 46 characters. The zero is added as a char, since a "\0" literal would be taken as an
        // empty C string.
        EXPECT_EQ(row->sensitive->text().substr(0, 47), std::string(kCommerceProfileSensitivePurpose) + '\0');
        EXPECT_EQ(row->sensitive->json(), cells[4].as_string());
      }
    }
  }
  // The loop starts from the served records, so an expected row that was never produced would go
  // unnoticed without this count.
  EXPECT_EQ(checked, want.size());
  for (const auto& [resource, codes] : expected.find("refused")->as_object()) {
    // Both counts are compared as decimal text. A resource without refusals has no entry yet, and
    // operator[] then supplies 0.
    EXPECT_EQ(std::to_string(refused[std::string(resource)]),
              json::write_canonical(*codes.find("sync_invalid_server_response")))
        << resource;
  }
}

TEST(CommerceProfileReaders, IdentifiersAndDecimals) {
  struct Case {
    std::string_view record;
    std::optional<std::string> id;  // none: refused
  };
  // Integers come back as their digits and strings unchanged, so "+0042" keeps its sign and zeros.
  // 18446744073709551615 is the largest unsigned 64-bit number, and one more is refused. 4.0 and
  // 1e3 are whole in value but not written as integers, so they are refused too.
  const std::vector<Case> ids{
      {R"({"v":42})", "42"},
      {R"({"v":-7})", "-7"},
      {R"({"v":18446744073709551615})", "18446744073709551615"},
      {R"({"v":"A-17"})", "A-17"},
      {R"({"v":"+0042"})", "+0042"},
      {R"({"v":18446744073709551616})", std::nullopt},
      {R"({"v":4.0})", std::nullopt},
      {R"({"v":1e3})", std::nullopt},
      {R"({"v":" 1"})", std::nullopt},
      {R"({"v":"a\nb"})", std::nullopt},
      {R"({"v":""})", std::nullopt},
      {R"({"v":true})", std::nullopt},
  };
  for (const Case& c : ids) {
    SCOPED_TRACE(c.record);
    const auto got = read_profile_optional_id(object(c.record), "v");
    if (c.id) {
      EXPECT_EQ(got, some(*c.id));
    } else {
      EXPECT_EQ(got, kInvalid);
    }
  }
  const std::string long_id = R"({"v":")" + std::string(129, '1') + R"("})";
  EXPECT_EQ(read_profile_optional_id(object(long_id), "v"), kInvalid);
  // The same null is a success without a value for the optional reader and a refusal for the
  // required one.
  EXPECT_EQ(read_profile_optional_id(object(R"({"v":null})"), "v"), OptionalText(std::nullopt));
  EXPECT_EQ(read_profile_id(object(R"({"v":null})"), "v"), kInvalid);
  EXPECT_EQ(read_profile_shop_id(object(R"({"shop_id":101})"), "101"), FieldResult<std::string>("101"));
  // The id reader takes a leading plus, as "+0042" shows, but the shop has to match in spelling:
  // "+101" is not "101" although the numbers are equal.
  EXPECT_EQ(read_profile_shop_id(object(R"({"shop_id":"+101"})"), "101"), kInvalid);

  struct Decimal {
    std::string_view record;
    std::string_view written;  // compact JSON of the kept value; empty: refused
  };
  // A decimal keeps both its JSON type and its spelling: 12.50 doesn't shrink to 12.5, and "0.15"
  // stays a string. Unlike the optional id, a missing or null decimal is refused.
  const std::vector<Decimal> decimals{
      {R"({"v":0.15})", "0.15"},   {R"({"v":12.50})", "12.50"}, {R"({"v":"0.15"})", R"("0.15")"},
      {R"({"v":"-1e+3"})", R"("-1e+3")"}, {R"({"v":"1,5"})", ""}, {R"({"v":""})", ""},
      {R"({"v":null})", ""},       {R"({})", ""},               {R"({"v":true})", ""},
      {R"({"v":[1]})", ""},        {R"({"v":"1 "})", ""},
  };
  for (const Decimal& c : decimals) {
    SCOPED_TRACE(c.record);
    const auto got = read_profile_decimal(object(c.record), "v");
    // Empty can stand for a refusal because the JSON text of a value has at least one character.
    if (c.written.empty()) {
      EXPECT_EQ(got, kInvalid);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(json::write_canonical(*got), c.written);
    }
  }
  EXPECT_EQ(read_profile_decimal(object(R"({"v":")" + std::string(129, '1') + R"("})"), "v"), kInvalid);
}

TEST(CommerceProfileReaders, FlagsTextsTimesAndPriorities) {
  struct Flag {
    std::string_view record;
    std::optional<bool> value;  // none: refused
  };
  // Missing, null, false and 0 all read as false, while true and the integer 1 are the two
  // spellings of true. 1.0 is refused despite equalling 1, and so are strings.
  for (const Flag& c : std::vector<Flag>{{"{}", false},
                                         {R"({"v":null})", false},
                                         {R"({"v":false})", false},
                                         {R"({"v":0})", false},
                                         {R"({"v":true})", true},
                                         {R"({"v":1})", true},
                                         {R"({"v":2})", std::nullopt},
                                         {R"({"v":1.0})", std::nullopt},
                                         {R"({"v":"1"})", std::nullopt},
                                         {R"({"v":"true"})", std::nullopt}}) {
    SCOPED_TRACE(c.record);
    const auto got = read_profile_flag(object(c.record), "v");
    if (c.value) {
      EXPECT_EQ(got, *c.value);
    } else {
      EXPECT_EQ(got, kInvalid);
    }
  }

  EXPECT_EQ(read_profile_text(object(R"({"v":""})"), "v", 10), some(""));
  // The expected literal is split after \x01 because a hex escape takes every hex digit that
  // follows: "\x01b" would be the single character 0x1b. Control characters pass here, whereas the
  // zero byte in the next case is refused.
  EXPECT_EQ(read_profile_text(object(R"({"v":"a\n\u0001b"})"), "v", 10), some("a\n\x01" "b"));
  EXPECT_EQ(read_profile_text(object(R"({"v":"a\u0000"})"), "v", 10), kInvalid);
  EXPECT_EQ(read_profile_text(object(R"({"v":"abc"})"), "v", 2), kInvalid);
  EXPECT_EQ(read_profile_required_text(object("{}"), "v"), kInvalid);
  // The line reader is stricter than read_profile_text: it refuses the empty text and a tab,
  // although both cases are well within the limit of 8.
  EXPECT_EQ(read_profile_line_text(object(R"({"v":""})"), "v", 8), kInvalid);
  EXPECT_EQ(read_profile_line_text(object(R"({"v":"a\tb"})"), "v", 8), kInvalid);

  struct Time {
    std::string_view text;
    std::string_view canonical;  // empty: refused
  };
  // Times are brought to UTC with milliseconds: 12:20:30 at +02:00 becomes 10:20:30.000Z. A time
  // without an offset is taken as UTC already, and a space may stand in place of the T.
  for (const Time& c : std::vector<Time>{{"2024-05-01T12:20:30+02:00", "2024-05-01T10:20:30.000Z"},
                                         {"2024-05-01 10:20:30", "2024-05-01T10:20:30.000Z"},
                                         {"yesterday", ""},
                                         {"", ""}}) {
    SCOPED_TRACE(c.text);
    json::Object o;
    o.set("v", json::Value(c.text));
    const auto got = read_profile_timestamp(o, "v");
    if (c.canonical.empty()) {
      EXPECT_EQ(got, kInvalid);
    } else {
      EXPECT_EQ(got, some(std::string(c.canonical)));
    }
  }
  json::Object long_time;
  // 19 characters of date and time plus 46 zeros make 65, and the well-formed start doesn't save
  // it.
  long_time.set("v", json::Value("2024-05-01T10:20:30" + std::string(46, '0')));
  EXPECT_EQ(read_profile_timestamp(long_time, "v"), kInvalid);

  struct Priority {
    std::string_view record;
    std::optional<std::int64_t> value;
  };
  // A missing priority is 0, but an empty string is refused. Both bounds of one billion are
  // inclusive. After a plus sign digits must follow, so "+-5" may not pass as -5, and twenty nines
  // don't fit 64 bits and must be refused, not wrapped.
  for (const Priority& c : std::vector<Priority>{{"{}", 0},
                                                 {R"({"priority":"-12"})", -12},
                                                 {R"({"priority":"+7"})", 7},
                                                 {R"({"priority":1000000000})", 1000000000},
                                                 {R"({"priority":-1000000000})", -1000000000},
                                                 {R"({"priority":1000000001})", std::nullopt},
                                                 {R"({"priority":""})", std::nullopt},
                                                 {R"({"priority":"+"})", std::nullopt},
                                                 {R"({"priority":"+-5"})", std::nullopt},
                                                 {R"({"priority":2.5})", std::nullopt},
                                                 {R"({"priority":"99999999999999999999"})", std::nullopt}}) {
    SCOPED_TRACE(c.record);
    const auto got = read_faq_priority(object(c.record));
    if (c.value) {
      EXPECT_EQ(got, *c.value);
    } else {
      EXPECT_EQ(got, kInvalid);
    }
  }
}

TEST(CommerceProfileReaders, NestedDocumentsAndTheGate) {
  // The attributes are returned as JSON text with names sorted at every level, so records that
  // differ in member order alone give equal text. Empty containers stay "[]" and "{}" and are not
  // treated as absent.
  EXPECT_EQ(read_profile_public_attributes(object(R"({"public_attributes":{"b":1,"a":{"d":2,"c":3}}})")),
            some(R"({"a":{"c":3,"d":2},"b":1})"));
  EXPECT_EQ(read_profile_public_attributes(object(R"({"public_attributes":[]})")), some("[]"));
  EXPECT_EQ(read_profile_public_attributes(object(R"({"public_attributes":{}})")), some("{}"));
  // A string that spells a document is still a string, and a bare number is no document either.
  EXPECT_EQ(read_profile_json(object(R"({"v":"{}"})"), "v"), kInvalid);
  EXPECT_EQ(read_profile_json(object(R"({"v":3})"), "v"), kInvalid);
  // {"s":"..."} around the text: 8 bytes more.
  const auto nested = [](std::size_t total) {
    // The total covers the value of "v" alone; the braces and name around it don't count towards
    // the limit.
    return object(R"({"v":{"s":")" + std::string(total - 8, 'x') + R"("}})");
  };
  EXPECT_TRUE(read_profile_json(nested(kProfileJsonMaxBytes), "v"));
  // Size has its own code, unlike the wrong types above, which are invalid.
  EXPECT_EQ(read_profile_json(nested(kProfileJsonMaxBytes + 1), "v"), kTooLarge);

  const json::Value record = parse(R"({"id":1})");
  // The shop comes from the caller and not from the server, hence a bad one is InvalidRequest. The
  // last entry needs its explicit length, or the string would end before the zero byte and be a
  // plain "1".
  for (const std::string& shop : {std::string(" 101"), std::string(), std::string(129, '1'), std::string("1\0", 2)}) {
    EXPECT_EQ(check_commerce_profile_record(record, shop), kBadRequest);
  }
  EXPECT_EQ(check_commerce_profile_record(parse("[1]"), "101"), kInvalid);
  // {"s":"..."}: 8 bytes around the text.
  const auto sized = [](std::size_t total) { return parse(R"({"s":")" + std::string(total - 8, 'x') + R"("})"); };
  // The limit on the whole record is inclusive as well: a text of exactly that many bytes passes.
  EXPECT_TRUE(check_commerce_profile_record(sized(kCommerceProfileRecordMaxBytes), "101"));
  EXPECT_EQ(check_commerce_profile_record(sized(kCommerceProfileRecordMaxBytes + 1), "101"), kTooLarge);
}

// Left without its closing brace so that a test can append members. An appended name may repeat
// one from here: with "shop_id":102 after "shop_id":101, the later value is the one that counts.
constexpr std::string_view kVat =
    R"({"id":1,"shop_id":101,"vat_id":9,"updated_at":"2024-05-01T00:00:00Z","shipping":5,"tax":"9.5","bvat":0,"cvat":0)";
// Also open at the end. It carries status and order_id on purpose, so that a test can see a
// deleted bill's row leave them out.
constexpr std::string_view kBillTombstone =
    R"({"id":5,"shop_id":101,"updated_at":"2024-05-01T00:00:00Z","deleted_at":"2024-05-02T00:00:00Z","status":"paid","order_id":3)";

TEST(CommerceProfileNormalizer, RefusalsByCode) {
  struct Case {
    std::string_view resource;
    // Owns its text because some records are put together at run time; the views beside it point
    // at literals.
    std::string record;
    std::string_view shop;
    SyncErrorCode code;
  };
  // Resource names match exactly, so "Bills" and "vat" are the caller's mistake. Even a deleted
  // record needs its id. The two oversized profiles differ in code: a body one byte over its limit
  // is InvalidResponse, an oversized nested document ResponseTooLarge.
  const std::vector<Case> cases{
      {"Bills", std::string(kVat) + "}", "101", SyncErrorCode::InvalidRequest},
      {"vat", std::string(kVat) + "}", "101", SyncErrorCode::InvalidRequest},
      {"vats", std::string(kVat) + "}", std::string_view("1111111111111111111111111111111111111111111111111111111111"
                                                       "1111111111111111111111111111111111111111111111111111111111"
                                                       "1111111111111"),
       SyncErrorCode::InvalidRequest},
      {"vats", R"({"id":1,"shop_id":101,"vat_id":9,"updated_at":"2024-05-01T00:00:00Z","shipping":5,"tax":1,"bvat":0})",
       "101", SyncErrorCode::InvalidResponse},
      {"vats", std::string(kVat) + R"(,"tax":null})", "101", SyncErrorCode::InvalidResponse},
      {"vats", std::string(kVat) + R"(,"shop_id":102})", "101", SyncErrorCode::InvalidResponse},
      {"vats", std::string(kVat) + R"(,"updated_at":null})", "101", SyncErrorCode::InvalidResponse},
      {"basket-item-returns", R"({"shop_id":101,"updated_at":"2024-05-01T00:00:00Z","deleted_at":"2024-05-01T00:00:00Z"})",
       "101", SyncErrorCode::InvalidResponse},
      {"basket-item-returns",
       R"({"id":1,"shop_id":101,"updated_at":"2024-05-01T00:00:00Z","user_id":1,"reason":"r","count":1})", "101",
       SyncErrorCode::InvalidResponse},
      {"basket-item-returns",
       R"({"id":1,"shop_id":101,"updated_at":"2024-05-01T00:00:00Z","user_id":1,"item_id":2,"count":1})", "101",
       SyncErrorCode::InvalidResponse},
      {"lottery-orders",
       R"({"id":1,"shop_id":101,"updated_at":"2024-05-01T00:00:00Z","user_id":1,"lottery_id":2,"amount_discount":0,"amount_buy":0,"currency":"EUR","used":"1"})",
       "101", SyncErrorCode::InvalidResponse},
      {"shop-profiles",
       R"({"id":1,"shop_id":101,"updated_at":"2024-05-01T00:00:00Z","type":"about","body":")" +
           std::string(kCommerceProfileSensitiveMaxBytes + 1, 'b') + R"("})",
       "101", SyncErrorCode::InvalidResponse},
      {"shop-profiles",
       R"({"id":1,"shop_id":101,"updated_at":"2024-05-01T00:00:00Z","type":"about","ai_agent":{"s":")" +
           std::string(kProfileJsonMaxBytes, 'x') + R"("}})",
       "101", SyncErrorCode::ResponseTooLarge},
  };
  for (const Case& c : cases) {
    // The record is cut to 160 characters because the oversized cases would flood a failure
    // message.
    SCOPED_TRACE(std::string(c.resource) + " " + c.record.substr(0, 160));
    EXPECT_EQ(normalize(c.resource, c.record, c.shop), std::unexpected(c.code));
  }
}

TEST(CommerceProfileNormalizer, RowsAndPlaintexts) {
  auto vat = normalize("vats", std::string(kVat) + "}");
  ASSERT_TRUE(vat);
  ASSERT_TRUE(vat->sensitive);
  // Members are sorted by name and values keep their type, so tax remains the string "9.5". The
  // row's own fields hold the vat_id as text and none of these amounts.
  EXPECT_EQ(vat->sensitive->json(), R"({"bvat":0,"cvat":0,"shipping":5,"tax":"9.5"})");
  EXPECT_EQ(std::get<VatOverrideRow>(vat->fields), (VatOverrideRow{"9", std::nullopt, std::nullopt}));

  auto profile = normalize("shop-profiles", R"({"id":1,"shop_id":101,"updated_at":"2024-05-01T00:00:00Z","type":"about"})");
  ASSERT_TRUE(profile && profile->sensitive);
  // A live profile without private members still gets a sensitive part, an empty object, which
  // sets it apart from the deleted bill below that has none.
  EXPECT_EQ(profile->sensitive->text(), std::string(kCommerceProfileSensitivePurpose) + '\0' + "{}");

  // The longest body allowed; one byte more is refused in RefusalsByCode.
  auto body = normalize("shop-profiles", R"({"id":1,"shop_id":101,"updated_at":"2024-05-01T00:00:00Z","type":"a","body":")" +
                                             std::string(kCommerceProfileSensitiveMaxBytes, 'b') + R"("})");
  EXPECT_TRUE(body);

  auto bill = normalize("bills", std::string(kBillTombstone) + "}");
  ASSERT_TRUE(bill);
  EXPECT_EQ(bill->deleted_at, std::optional<std::string>("2024-05-02T00:00:00.000Z"));
  EXPECT_FALSE(bill->sensitive);
  EXPECT_FALSE(bill->has_sensitive_part);
  // The tombstone carries status "paid" and order 3, yet its row equals a default one: of a
  // deleted bill's members, none reaches the fields.
  EXPECT_EQ(std::get<BillRow>(bill->fields), BillRow{});
  EXPECT_EQ(bill->public_attributes_json, std::nullopt);

  // A tax profile has no deletion column: its row's hash ends with a null
  // deleted_at, and the mirror's deletion mark tells the store to remove
  // the row.
  const std::string tax =
      R"({"id":1,"shop_id":101,"name":"n","updated_at":"2024-05-01T00:00:00Z","fix_vat":1,"fix_shipping":1,"pos_vat":1)";
  auto deleted_tax = normalize("tax-profiles", tax + R"(,"deleted_at":"2024-05-02T00:00:00Z"})");
  auto live_tax = normalize("tax-profiles", tax + "}");
  ASSERT_TRUE(deleted_tax && live_tax);
  EXPECT_EQ(deleted_tax->deleted_at, std::nullopt);
  EXPECT_TRUE(deleted_tax->deleted_in_mirror);
  EXPECT_FALSE(live_tax->deleted_in_mirror);
  // The equal hashes mean that comparing hashes alone can't reveal this deletion;
  // deleted_in_mirror has to be looked at too.
  EXPECT_EQ(deleted_tax->payload_hash, live_tax->payload_hash);
  EXPECT_EQ(live_tax->sensitive->json(), R"({"fix_shipping":1,"fix_vat":1,"pos_vat":1})");

  // Member order of public attributes and the sensitive members leave the
  // hash alone.
  auto a = normalize("tax-profiles", tax + R"(,"public_attributes":{"b":1,"a":2},"user_id":3})");
  auto b = normalize("tax-profiles", tax + R"(,"public_attributes":{"a":2,"b":1},"fix_vat":"7.25"})");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->payload_hash, b->payload_hash);
  // The first record wrote b before a, and its stored text has them sorted.
  EXPECT_EQ(a->public_attributes_json, std::optional<std::string>(R"({"a":2,"b":1})"));

  const std::string faq = R"({"id":1,"shop_id":101,"updated_at":"2024-05-01T00:00:00Z","user_id":1,"question":"q")";
  struct Faq {
    std::string extra;
    FaqRow row;
  };
  // The last member of FaqRow tells whether an answer was given, so "" counts as true and a
  // missing answer as false. In the deleted record, priority 9, the tag and the answer all fall
  // back to defaults.
  for (const Faq& c : std::vector<Faq>{{R"(,"answer":""})", {0, std::nullopt, true}},
                                       {R"(,"priority":"4","tag":"t"})", {4, "t", false}},
                                       {R"(,"deleted_at":"2024-05-02T00:00:00Z","priority":9,"tag":"t","answer":"a"})",
                                        {0, std::nullopt, false}}}) {
    SCOPED_TRACE(c.extra);
    auto row = normalize("faqs", faq + c.extra);
    ASSERT_TRUE(row);
    EXPECT_EQ(std::get<FaqRow>(row->fields), c.row);
  }

  auto order = normalize("lottery-orders",
                         R"({"id":1,"shop_id":101,"updated_at":"2024-05-01T00:00:00Z","user_id":1,"lottery_id":2,)"
                         R"("amount_discount":0,"amount_buy":0,"currency":"EUR","used":1,"payed":false,"card_id":"g"})");
  ASSERT_TRUE(order);
  // Values are given by position, and neighbours share a type, so reordering the members of
  // LotteryOrderRow would still compile but change what is compared. The card's value "g" doesn't
  // appear in the row.
  EXPECT_EQ(std::get<LotteryOrderRow>(order->fields),
            (LotteryOrderRow{"2", true, false, std::nullopt, std::nullopt, false, true}));
}

TEST(CommerceProfileNormalizer, SensitivePartBound) {
  // {"s":"..."}: 8 bytes around the text.
  const auto part = [](std::size_t json_bytes) {
    // Static because the returned member is only a view of this text. Each call overwrites it, so
    // a part has to be used before the next one is made.
    static std::string text;
    text.assign(json_bytes - 8, 'x');
    return std::vector<SensitiveMember>{{"s", std::string_view(text)}};
  };
  // The limit on the JSON is exclusive, while the one on the whole part is inclusive: the longest
  // JSON, one byte under its limit, together with the purpose and its zero byte fills the part
  // exactly.
  auto largest = build_commerce_profile_sensitive_part(part(kCommerceProfileSensitiveJsonLimit - 1));
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size(), kCommerceProfileSensitiveMaxBytes);
  EXPECT_EQ(build_commerce_profile_sensitive_part(part(kCommerceProfileSensitiveJsonLimit)), kTooLarge);
}

}  // namespace
}  // namespace qv::shop_settings
