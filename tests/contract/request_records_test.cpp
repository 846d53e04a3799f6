/*
 * Pins down how request records are read from JSON: what is accepted, the exact text of each
 * refusal, the defaults, and the table of records. Tests reach a reader either by type through
 * `read_request`, which yields the fields, or by name through `find_request_record` and `check`,
 * which yields only success or a message. Parsing keeps just the last of a repeated key, so
 * repeated names travel beside the value in a list of their own. Two tables, one of refusals and
 * one of published records, drive the loops. Messages are mostly compared whole, so a change in
 * wording, key order or quoting in a reader fails here.
 */
#include "contract/request_records.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"
#include "core/json.h"

namespace qv::sync {
namespace {

using test::parsed;

// A refusal is recorded as a failure and an empty `R` is returned, so the caller's later checks
// still run without touching a missing value. When several checks fail together, the first one in
// the log is the cause. `R` has to be default-constructible.
template <class R>
R read_ok(std::string_view text) {
  auto record = read_request<R>(parsed(text));
  EXPECT_TRUE(record.has_value()) << text << " -> " << (record ? "" : record.error());
  return record ? std::move(*record) : R{};
}

// ------------------------------------------------------------ failures

struct FailureCase {
  // Looked up by `find_request_record`, so it must be spelt exactly as in the record table.
  std::string_view record;
  // Has to be well-formed JSON, because it is parsed before the reader sees it; the faults tested
  // here are those of shape, kind and range.
  std::string_view json;
  // Compared in full, punctuation and backticks included.
  std::string_view message;
};

// The two members stand without braces so that a test can add its own and append more after a
// comma, as in "{" + kScope + ",\"limit\":5}". It suits only records whose account key is
// `expectedAccountId`.
constexpr std::string_view kScope = R"("expectedAccountId":"a","shopId":"s")";

// Where an input has two faults, the expected message shows which is met first.
// {"aaa":1,"shopId":5} is refused for `aaa`, but {"shopId":5,"zzz":1} for the number, since
// `shopId` sorts before `zzz`. In array form elements are read before surplus ones are counted, so
// [1,"s","x"] is refused for the number and not for its length.
const std::vector<FailureCase>& failure_cases() {
  // Null does not mean the same for all counts. `LocalPageRequest` takes a null `limit` as not
  // given, whereas `ContactsRequest`, whose `limit` has a default, refuses it with "expected u32".
  // Likewise 1.0 and 1e2 are refused as counts although their values are whole. When adding a
  // case, check which kind of field it concerns.
  static const std::vector<FailureCase> cases = {
      // Not an object or array.
      {"LocalPageRequest", R"("x")", R"(invalid type: string "x", expected struct LocalPageRequest)"},
      {"LocalPageRequest", "null", "invalid type: null, expected struct LocalPageRequest"},
      {"LocalPageRequest", "5", "invalid type: number, expected struct LocalPageRequest"},
      {"LocalPageRequest", "true", "invalid type: boolean `true`, expected struct LocalPageRequest"},
      {"SyncScopeRequest", "false", "invalid type: boolean `false`, expected struct SyncScopeRequest"},

      // Counts are judged by their written text.
      {"LocalPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":-1})", "invalid number"},
      {"LocalPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":1.5})", "invalid number"},
      {"LocalPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":1.0})", "invalid number"},
      {"LocalPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":1e2})", "invalid number"},
      {"LocalPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":4294967296})", "invalid number"},
      {"LocalPageRequest", R"({"expectedAccountId":"a","shopId":"s","offset":99999999999999999999999})",
       "invalid number"},
      {"LocalPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":"12"})",
       R"(invalid type: string "12", expected u32)"},
      {"LocalPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":true})",
       "invalid type: boolean `true`, expected u32"},
      {"LocalPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":[]})",
       "invalid type: sequence, expected u32"},
      {"LocalPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":{}})",
       "invalid type: map, expected u32"},
      // Found strings are quoted with escapes.
      {"LocalPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":"a\"b\\c\n\u0001"})",
       R"(invalid type: string "a\"b\\c\n\u{1}", expected u32)"},

      // Whole numbers.
      {"UpdateSyncPreferencesRequest",
       R"({"accountId":"a","shopId":"s","intervalMinutes":9223372036854775808,"syncOnLaunch":true,"syncOnReconnect":true,"mcpLogRetentionHours":1,"sensitiveMirrorEnabled":false})",
       "invalid number"},
      {"UpdateSyncPreferencesRequest",
       R"({"accountId":"a","shopId":"s","intervalMinutes":-9223372036854775809,"syncOnLaunch":true,"syncOnReconnect":true,"mcpLogRetentionHours":1,"sensitiveMirrorEnabled":false})",
       "invalid number"},
      {"UpdateSyncPreferencesRequest",
       R"({"accountId":"a","shopId":"s","intervalMinutes":30,"syncOnLaunch":true,"syncOnReconnect":true,"mcpLogRetentionHours":2.5,"sensitiveMirrorEnabled":false})",
       "invalid number"},
      {"UpdateSyncPreferencesRequest",
       R"({"accountId":"a","shopId":"s","intervalMinutes":"30","syncOnLaunch":true,"syncOnReconnect":true,"mcpLogRetentionHours":1,"sensitiveMirrorEnabled":false})",
       R"(invalid type: string "30", expected i64)"},
      {"UpdateSyncPreferencesRequest",
       R"({"accountId":"a","shopId":"s","intervalMinutes":30,"syncOnLaunch":null,"syncOnReconnect":true,"mcpLogRetentionHours":1,"sensitiveMirrorEnabled":false})",
       "invalid type: null, expected a boolean"},
      {"UpdateSyncPreferencesRequest",
       R"({"accountId":"a","shopId":"s","intervalMinutes":30,"syncOnLaunch":"true","syncOnReconnect":true,"mcpLogRetentionHours":1,"sensitiveMirrorEnabled":false})",
       R"(invalid type: string "true", expected a boolean)"},

      // Missing keys are reported in declaration order, after all members.
      {"UpdateSyncPreferencesRequest",
       R"({"accountId":"a","shopId":"s","intervalMinutes":30,"syncOnLaunch":true,"syncOnReconnect":true,"mcpLogRetentionHours":1})",
       "missing field `sensitiveMirrorEnabled`"},
      {"UpdateSyncPreferencesRequest",
       R"({"accountId":"a","syncOnLaunch":true,"syncOnReconnect":true,"mcpLogRetentionHours":1,"sensitiveMirrorEnabled":false})",
       "missing field `shopId`"},
      {"LocalPageRequest", "{}", "missing field `expectedAccountId`"},
      {"LocalPageRequest", R"({"expectedAccountId":"a"})", "missing field `shopId`"},
      {"LocalPageRequest", R"({"shopId":5})", "invalid type: number, expected a string"},
      {"LocalPageRequest", R"({"expectedAccountId":null,"shopId":"s"})",
       "invalid type: null, expected a string"},

      // Unknown keys in refusing records, checked in key byte order.
      {"LocalMetadataRequest", R"({"expectedAccountId":"a","shopId":"s","extra":1})",
       "unknown field `extra`, expected `expectedAccountId` or `shopId`"},
      {"LocalMetadataRequest", R"({"zzz":1})", "unknown field `zzz`, expected `expectedAccountId` or `shopId`"},
      {"LocalMetadataRequest", R"({"shopId":5,"zzz":1})", "invalid type: number, expected a string"},
      {"LocalMetadataRequest", R"({"aaa":1,"shopId":5})",
       "unknown field `aaa`, expected `expectedAccountId` or `shopId`"},
      {"LocalMetadataRequest", R"({"ShopId":"s","expectedAccountId":"a"})",
       "unknown field `ShopId`, expected `expectedAccountId` or `shopId`"},
      {"ContactsRequest", R"({"expectedAccountId":"a","shopId":"s","x":null})",
       "unknown field `x`, expected one of `expectedAccountId`, `shopId`, `limit`, `offset`, `search`, "
       "`state`, `category`, `sort`"},
      {"ContactsRequest", R"({"expectedAccountId":"a","shopId":"s","limit":null})",
       "invalid type: null, expected u32"},
      {"CommentsRequest", R"({"expectedAccountId":"a","shopId":"s","review":3})",
       "invalid type: number, expected a string"},
      {"LocalCustomerProfileRequest", R"({"expectedAccountId":"a","shopId":"s","customerId":7})",
       "invalid type: number, expected a string"},

      // Triggers.
      {"StartSyncRequest", R"({"accountId":"a","shopId":"s","trigger":"Manual"})",
       "unknown variant `Manual`, expected one of `manual`, `scheduled`, `startup`, `reconnect`, `retry`"},
      {"StartSyncRequest", R"({"accountId":"a","shopId":"s","trigger":5})",
       "invalid type: number, expected string or map"},
      {"StartSyncRequest", R"({"accountId":"a","shopId":"s","trigger":null})",
       "invalid type: null, expected string or map"},
      {"StartSyncRequest", R"({"accountId":"a","shopId":"s","trigger":["manual"]})",
       "invalid type: sequence, expected string or map"},
      {"StartSyncRequest", R"({"accountId":"a","shopId":"s","trigger":{}})",
       "invalid value: map, expected map with a single key"},
      {"StartSyncRequest", R"({"accountId":"a","shopId":"s","trigger":{"manual":null,"retry":null}})",
       "invalid value: map, expected map with a single key"},
      {"StartSyncRequest", R"({"accountId":"a","shopId":"s","trigger":{"retry":1}})",
       "invalid type: number, expected unit"},
      {"StartSyncRequest", R"({"accountId":"a","shopId":"s","trigger":{"Retry":null}})",
       "unknown variant `Retry`, expected one of `manual`, `scheduled`, `startup`, `reconnect`, `retry`"},
      {"StartSyncRequest", R"({"accountId":"a","shopId":"s","resources":"products"})",
       R"(invalid type: string "products", expected a sequence)"},
      {"StartSyncRequest", R"({"accountId":"a","shopId":"s","resources":["products",1]})",
       "invalid type: number, expected a string"},

      {"LocalOrdersPageRequest", R"({"expectedAccountId":"a","shopId":"s","includeOpen":null})",
       "invalid type: null, expected a boolean"},

      // Array form.
      {"SyncScopeRequest", R"(["a"])", "invalid length 1, expected struct SyncScopeRequest with 2 elements"},
      {"SyncScopeRequest", "[]", "invalid length 0, expected struct SyncScopeRequest with 2 elements"},
      {"SyncScopeRequest", R"(["a","s","x"])", "invalid length 3, expected fewer elements in array"},
      {"SyncScopeRequest", R"([1,"s","x"])", "invalid type: number, expected a string"},
      {"StartSyncRequest", R"(["a","s"])", "invalid length 2, expected struct StartSyncRequest with 4 elements"},
      {"LocalPageRequest", R"(["a","s",10])", "invalid length 3, expected struct LocalPageRequest with 4 elements"},
      {"ContactsRequest", R"(["a","s",5,null])", "invalid type: null, expected u32"},
      {"ContactsRequest", R"(["a","s",5,0,"","all","","newest",1])",
       "invalid length 9, expected fewer elements in array"},
      {"LocalOrdersPageRequest", R"(["a","s",null])",
       "invalid length 3, expected struct LocalOrdersPageRequest with 5 elements"},

      // Platform API records.
      {"ApiRequest", R"({"body":{}})", "missing field `operation`"},
      {"ApiRequest", R"({"operation":"x","params":null})", "invalid type: null, expected a map"},
      {"ApiRequest", R"({"operation":"x","params":{"shop_id":42}})", "invalid type: number, expected a string"},
      {"ApiRequest", R"({"operation":"x","query":{"a":"1","b":["2"]}})",
       "invalid type: sequence, expected a string"},
      {"ApiRequest", R"({"operation":"x","body":[]})", "invalid type: sequence, expected a map"},
      {"ApiRequest", R"({"operation":"x","body":null})", "invalid type: null, expected a map"},
      {"ApiRequest", R"({"operation":"x","expectedAccountId":1})", "invalid type: number, expected a string"},
      {"ApiRequest", R"(["x"])", "invalid length 1, expected struct ApiRequest with 5 elements"},
      {"ApiUploadRequest", R"({"operation":"x","extra":1})",
       "unknown field `extra`, expected one of `operation`, `body`, `files`, `expectedAccountId`, `params`, "
       "`filePath`, `contentBase64`, `fileName`"},
      {"ApiUploadRequest", R"({"operation":"x","body":[]})", "invalid type: sequence, expected a map"},
      {"ApiUploadRequest", R"({"operation":"x","params":null})", "invalid type: null, expected a map"},
      {"ApiUploadRequest", R"({"operation":"x","files":{}})", "invalid type: map, expected a sequence"},
      {"ApiUploadRequest", R"({"operation":"x","files":["f"]})",
       R"(invalid type: string "f", expected struct ApiUploadPart)"},
      {"ApiUploadRequest", R"({"operation":"x","files":[["k","f"]]})",
       "invalid length 2, expected struct ApiUploadPart with 3 elements"},
      {"ApiUploadRequest", R"({"operation":"x","files":[["k","f","c","d"]]})",
       "invalid length 4, expected fewer elements in array"},
      {"ApiUploadRequest", R"({"operation":"x","files":[{"key":"k"}]})", "missing field `fileName`"},
      {"ApiUploadRequest", R"({"operation":"x","files":[{"key":"k","fileName":"f","contentBase64":"c","x":1}]})",
       "unknown field `x`, expected one of `key`, `fileName`, `contentBase64`"},

      // Media cache.
      {"MediaCacheRequest", R"({"cacheRevision":"r"})", "missing field `sourceUrl`"},
      {"MediaCacheRequest", R"({"sourceUrl":"u","cacheRevision":3})", "invalid type: number, expected a string"},

      // Export.
      {"ExportRequest", R"({"sheetName":"s","headers":["h"],"rows":[]})", "missing field `fileName`"},
      {"ExportRequest", R"({"fileName":"f","sheetName":"s","headers":["h"],"rows":[]})", "missing field `format`"},
      {"ExportRequest", R"({"fileName":"f","sheetName":"s","headers":["h"],"rows":[],"format":"pdf"})",
       "unknown variant `pdf`, expected `xlsx` or `csv`"},
      {"ExportRequest", R"({"fileName":"f","sheetName":"s","headers":null,"rows":[],"format":"csv"})",
       "invalid type: null, expected a sequence"},
      {"ExportRequest", R"({"fileName":"f","sheetName":"s","headers":["h"],"rows":[["a"],1],"format":"csv"})",
       "invalid type: number, expected a sequence"},
      {"ExportRequest", R"({"fileName":"f","sheetName":"s","headers":["h"],"rows":[[1]],"format":"csv"})",
       "invalid type: number, expected a string"},

      // Feedback, with its nested context.
      {"FeedbackRequest", R"({"accountId":"a","clientRequestId":"c","message":"m","context":{},"Zzz":1})",
       "unknown field `Zzz`, expected one of `accountId`, `clientRequestId`, `message`, `context`, "
       "`screenshotDataUrl`"},
      {"FeedbackRequest", R"({"accountId":"a","clientRequestId":"c","message":"m"})", "missing field `context`"},
      {"FeedbackRequest", R"({"accountId":"a","clientRequestId":"c","context":"x","message":"m"})",
       R"(invalid type: string "x", expected struct FeedbackContext)"},
      {"FeedbackRequest", R"({"accountId":"a","clientRequestId":"c","context":{"view":"sync"},"message":"m"})",
       "missing field `locale`"},
  };
  return cases;
}

TEST(RequestRecords, RefusesWithTheExactMessage) {
  // The table mixes many record types, so each is found by name at run time. The empty list passed
  // to `check` says that no key was repeated.
  for (const FailureCase& c : failure_cases()) {
    SCOPED_TRACE(std::string(c.record) + " " + std::string(c.json));
    const RequestRecordInfo* info = find_request_record(c.record);
    // Must stop the test, since the pointer is used on the next lines; an `EXPECT` would go on to
    // a null dereference.
    ASSERT_NE(info, nullptr);
    const auto result = info->check(parsed(c.json), {});
    // Asserted before the message is compared, because reading `error()` of a result that holds
    // success is undefined.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
  }
}

// A valid feedback request; `member` names a context member whose JSON text
// is replaced by `value`.
std::string feedback_json(std::string_view member = {}, std::string_view value = {}) {
  std::vector<std::pair<std::string, std::string>> context = {
      {"view", R"("orders")"},         {"locale", R"("en-US")"},
      {"viewportWidth", "1280"},       {"viewportHeight", "800"},
      {"scaleFactor", "1.25"},         {"capturedAt", R"("2024-05-01T10:00:00Z")"},
      {"online", "true"},              {"captureStatus", R"("unavailable")"},
  };
  std::string text = R"({"accountId":"a","clientRequestId":"c","message":"m","context":{)";
  bool first = true;
  // Bound by reference so that the replacement lands in the list entry that is written out just
  // below.
  for (auto& [k, v] : context) {
    if (k == member) v = value;
    if (!first) text += ',';
    first = false;
    text += '"' + k + "\":" + v;
  }
  // The first brace closes `context`, the second the record.
  return text + "}}";
}

// Each case swaps one context member and leaves the rest valid, so the message can only come from
// that member. It also shows that a refusal inside the nested record comes out unchanged, with no
// path or outer key in front.
TEST(RequestRecords, FeedbackContextMembersAreCheckedByKind) {
  struct Case {
    std::string_view member;
    std::string_view value;
    std::string_view message;  // empty: reads
  };
  // Two kinds of number are told apart here. `scaleFactor` takes fractions and exponents, so 4e-1
  // reads, and it fails only when the value leaves the range of a double, as 1e400 does.
  // `viewportWidth` follows the stricter rules for counts and refuses 1.5 and -1. The status may
  // be plain text or an object with one key whose value is null.
  const Case cases[] = {
      {"scaleFactor", "1", ""},
      {"scaleFactor", "4e-1", ""},
      {"scaleFactor", "1e400", "invalid number"},
      {"scaleFactor", R"("1")", R"(invalid type: string "1", expected f64)"},
      {"viewportWidth", "1.5", "invalid number"},
      {"viewportWidth", "-1", "invalid number"},
      {"online", "null", "invalid type: null, expected a boolean"},
      {"captureStatus", R"("gone")",
       "unknown variant `gone`, expected one of `attached`, `failed`, `removed`, `unavailable`"},
      {"captureStatus", R"({"attached":null})", ""},
      {"view", "3", "invalid type: number, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + "=" + std::string(c.value));
    const auto result = read_request<FeedbackRequest>(parsed(feedback_json(c.member, c.value)));
    // An empty message stands for success, so the two branches check opposite outcomes of the same
    // call.
    if (c.message.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.message);
    }
  }
  // Built by hand because `feedback_json` can only replace members it knows. The context also
  // lacks all its required keys, which shows that an unknown key is refused before missing ones
  // are looked for.
  const auto with_extra = std::string(R"({"accountId":"a","clientRequestId":"c","message":"m","context":{"zz":1}})");
  EXPECT_EQ(read_request<FeedbackRequest>(parsed(with_extra)).error(),
            "unknown field `zz`, expected one of `view`, `locale`, `viewportWidth`, `viewportHeight`, "
            "`scaleFactor`, `capturedAt`, `online`, `captureStatus`");
}

// ------------------------------------------------------------ values read

TEST(RequestRecords, PageRequestLeavesAbsentOrNullCountsUngiven) {
  // With both counts left out, the record must say "not given" and not some number, so that a
  // command can still tell the two apart.
  const auto bare = read_ok<LocalPageRequest>(R"({"expectedAccountId":"acc","shopId":""})");
  EXPECT_EQ(bare.expected_account_id, "acc");
  EXPECT_EQ(bare.shop_id, "");  // the command refuses it later, not the reader
  EXPECT_EQ(bare.limit, std::nullopt);
  EXPECT_EQ(bare.offset, std::nullopt);

  // Null and zero side by side: a null `limit` reads as not given, while an `offset` of 0 is a
  // given value. A reader that treated zero as absent would fail the second check.
  const auto nulls = read_ok<LocalPageRequest>(R"({"expectedAccountId":"a","shopId":"s","limit":null,"offset":0})");
  EXPECT_EQ(nulls.limit, std::nullopt);
  EXPECT_EQ(nulls.offset, 0u);

  // The largest u32 still reads; 4294967296, one more, is among the refusals above.
  const auto max = read_ok<LocalPageRequest>(R"({"expectedAccountId":"a","shopId":"s","limit":4294967295})");
  EXPECT_EQ(max.limit, 4294967295u);
}

TEST(RequestRecords, IgnoringRecordsSkipUnknownKeysWhateverTheirValue) {
  // The values cover scalars, an array, a nested object and a number that no count would accept. A
  // skipping record must not judge any of them, and the refusing record gets the same text to show
  // that the extra key alone decides.
  for (std::string_view extra : {"1", "null", R"("x")", "[1,{}]", R"({"a":{"b":[]}})", "-1.5e9"}) {
    const std::string text = "{" + std::string(kScope) + R"(,"extra":)" + std::string(extra) + "}";
    SCOPED_TRACE(text);
    EXPECT_TRUE(read_request<LocalPageRequest>(parsed(text)).has_value());
    EXPECT_TRUE(read_request<LocalVendorsRequest>(parsed(text)).has_value());
    EXPECT_FALSE(read_request<LocalMetadataRequest>(parsed(text)).has_value());
  }
}

// `resources` has three states that must stay distinct: absent or null gives no list, [] gives a
// list that is present and empty, and a filled array gives its texts. `trigger` has no such state
// and falls back to `Manual` when absent.
TEST(RequestRecords, StartSyncTriggerAndResources) {
  const auto plain = read_ok<StartSyncRequest>(R"({"accountId":"a","shopId":"s"})");
  EXPECT_EQ(plain.trigger, SyncTrigger::Manual);
  EXPECT_EQ(plain.resources, std::nullopt);

  const auto empty = read_ok<StartSyncRequest>(R"({"accountId":"a","shopId":"s","resources":[]})");
  // Stops the test if there is no list, because the next line dereferences it.
  ASSERT_TRUE(empty.resources.has_value());
  EXPECT_TRUE(empty.resources->empty());

  const auto null_list = read_ok<StartSyncRequest>(R"({"accountId":"a","shopId":"s","resources":null})");
  EXPECT_EQ(null_list.resources, std::nullopt);

  // The members come in reverse order on purpose: in object form the order in the text must not
  // matter.
  const auto listed =
      read_ok<StartSyncRequest>(R"({"resources":["products","orders"],"shopId":"s","accountId":"a"})");
  // The inner parentheses are needed, or the preprocessor would take the comma between the braces
  // as a separator of macro arguments.
  EXPECT_EQ(listed.resources, (TextList{"products", "orders"}));

  // Ties the position of each text to the numeric value of its enumerator. Reordering the texts or
  // the enum without the other fails here, as does a text that `sync_trigger_text` does not give
  // back.
  for (std::size_t i = 0; i < kSyncTriggerTexts.size(); ++i) {
    const std::string text(kSyncTriggerTexts[i]);
    SCOPED_TRACE(text);
    const auto as_text = read_ok<StartSyncRequest>(R"({"accountId":"a","shopId":"s","trigger":")" + text + "\"}");
    EXPECT_EQ(as_text.trigger, static_cast<SyncTrigger>(i));
    // The object form of the same trigger, for example {"retry":null}, must give the same
    // enumerator as the plain text "retry".
    const auto as_object =
        read_ok<StartSyncRequest>(R"({"accountId":"a","shopId":"s","trigger":{")" + text + "\":null}}");
    EXPECT_EQ(as_object.trigger, static_cast<SyncTrigger>(i));
    EXPECT_EQ(sync_trigger_text(as_text.trigger), text);
  }
}

TEST(RequestRecords, UpdateSyncPreferencesReadsSignedWholeNumbers) {
  // Both ends of the i64 range have to come through exactly. A detour through a double would round
  // 9223372036854775807 up to 9223372036854775808. The negative interval also shows that the
  // reader checks only the number's type, not whether it makes sense as a setting.
  const auto prefs = read_ok<UpdateSyncPreferencesRequest>(
      R"({"accountId":"a","shopId":"s","intervalMinutes":-9223372036854775808,"syncOnLaunch":true,"syncOnReconnect":false,"mcpLogRetentionHours":9223372036854775807,"sensitiveMirrorEnabled":true})");
  EXPECT_EQ(prefs.interval_minutes, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(prefs.mcp_log_retention_hours, std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(prefs.sync_on_launch);
  EXPECT_FALSE(prefs.sync_on_reconnect);
  EXPECT_TRUE(prefs.sensitive_mirror_enabled);
}

TEST(RequestRecords, DefaultsApplyToAbsentKeys) {
  // Only the two scope members are given, so `includeOpen` must come from its default. Leaving it
  // out is allowed, whereas an explicit null is refused.
  const auto orders = read_ok<LocalOrdersPageRequest>("{" + std::string(kScope) + "}");
  EXPECT_FALSE(orders.include_open);

  // One optional key is given and the others are not, so a reader that filled in defaults after
  // reading and overwrote `state` would be caught. The counts here are plain numbers with
  // defaults, unlike the optional ones of `LocalPageRequest`.
  const auto contacts = read_ok<ContactsRequest>("{" + std::string(kScope) + R"(,"state":"open"})");
  EXPECT_EQ(contacts.limit, 20u);
  EXPECT_EQ(contacts.offset, 0u);
  EXPECT_EQ(contacts.search, "");
  EXPECT_EQ(contacts.state, "open");
  EXPECT_EQ(contacts.category, "");
  EXPECT_EQ(contacts.sort, "newest");

  const auto comments = read_ok<CommentsRequest>("{" + std::string(kScope) + "}");
  EXPECT_EQ(comments.state, "all");
  EXPECT_EQ(comments.review, "all");  // a value the comment list accepts
  EXPECT_EQ(comments.sort, "newest");

  // Giving `limit` must not disturb the default of `offset`; each key falls back on its own.
  const auto assets = read_ok<SettingsAssetsRequest>("{" + std::string(kScope) + R"(,"limit":5})");
  EXPECT_EQ(assets.limit, 5u);
  EXPECT_EQ(assets.offset, 0u);
}

// In array form the place of an element decides its field. Elements may be left off at the end
// only where the field has a default, so the shortest accepted array differs from record to
// record.
TEST(RequestRecords, ArrayFormReadsByPositionAndFillsTrailingDefaults) {
  const auto scope = read_ok<SyncScopeRequest>(R"(["acc","shop"])");
  EXPECT_EQ(scope.account_id, "acc");
  EXPECT_EQ(scope.shop_id, "shop");

  const auto contacts = read_ok<ContactsRequest>(R"(["a","s"])");
  // Compares the whole record with its object form, so both ways of writing a request have to
  // share one set of defaults for all fields.
  EXPECT_EQ(contacts, (read_ok<ContactsRequest>("{" + std::string(kScope) + "}")));

  // Five of the eight elements are given. They fill the account, the shop, `limit`, `offset` and
  // `search`, and the defaults begin at `state`.
  const auto partial = read_ok<ContactsRequest>(R"(["a","s",50,10,"q"])");
  EXPECT_EQ(partial.limit, 50u);
  EXPECT_EQ(partial.offset, 10u);
  EXPECT_EQ(partial.search, "q");
  EXPECT_EQ(partial.state, "all");

  // The null cannot be left off: ["a","s"] is refused with "invalid length 2". `resources` is
  // optional but has no default by position, while `trigger`, the fourth element, has one and may
  // be missing.
  const auto start = read_ok<StartSyncRequest>(R"(["a","s",null])");
  EXPECT_EQ(start.resources, std::nullopt);
  EXPECT_EQ(start.trigger, SyncTrigger::Manual);

  // Null holds the place of `limit`, so that 7 lands in `offset`.
  const auto page = read_ok<LocalPageRequest>(R"(["a","s",null,7])");
  EXPECT_EQ(page.limit, std::nullopt);
  EXPECT_EQ(page.offset, 7u);
}

TEST(RequestRecords, ApiRequestHoldsMapsAndBody) {
  // Only `operation` is needed; the maps and the body come out empty, and the unknown `extra` is
  // skipped whatever it holds.
  const auto bare = read_ok<ApiRequest>(R"({"operation":"shop.blog.tags.replace","extra":[1]})");
  EXPECT_EQ(bare.operation, "shop.blog.tags.replace");
  EXPECT_EQ(bare.expected_account_id, std::nullopt);
  EXPECT_TRUE(bare.params.empty());
  EXPECT_TRUE(bare.query.empty());
  EXPECT_TRUE(bare.body.empty());

  // A null `expectedAccountId` counts as absent, but null is refused for `params` and `body`,
  // which are empty when left out and must be maps when given.
  const auto full = read_ok<ApiRequest>(
      R"({"operation":"op","expectedAccountId":null,"params":{"z":"1","shop_id":"42"},"query":{"q":""},"body":{"n":1.50,"list":[true]}})");
  EXPECT_EQ(full.expected_account_id, std::nullopt);
  EXPECT_EQ(full.params, (TextMap{{"shop_id", "42"}, {"z", "1"}}));
  EXPECT_EQ(full.query, (TextMap{{"q", ""}}));
  ASSERT_NE(full.body.find("n"), nullptr);
  EXPECT_EQ(full.body.find("n")->number_text(), "1.50");  // wire text kept
  // The canonical writer sorts keys, so `list` comes before `n` although the request had them the
  // other way round. The number still keeps its trailing zero.
  EXPECT_EQ(json::write_canonical(json::Value(full.body)), R"({"list":[true],"n":1.50})");
}

TEST(RequestRecords, ApiUploadRequestTreatsNullAsAbsentExceptForParams) {
  // `body` is optional in this record, so null leaves it unset. In `ApiRequest` the body is a
  // plain map and the same null is refused.
  const auto bare = read_ok<ApiUploadRequest>(
      R"({"operation":"product.image.icon","body":null,"files":null,"filePath":null,"contentBase64":"AA==","fileName":"a.png"})");
  EXPECT_EQ(bare.body, std::nullopt);
  EXPECT_EQ(bare.files, std::nullopt);
  EXPECT_EQ(bare.file_path, std::nullopt);
  EXPECT_EQ(bare.content_base64, "AA==");
  EXPECT_EQ(bare.file_name, "a.png");
  EXPECT_TRUE(bare.params.empty());

  // The two parts are written differently in one list: an object, and an array read in the order
  // key, file name, content. Each element is read on its own, so the forms may be mixed.
  const auto parts = read_ok<ApiUploadRequest>(
      R"({"operation":"shop.font.create","body":{"name":"x"},"files":[{"key":"font","fileName":"a.woff2","contentBase64":"AA=="},["k2","b.woff","AQ=="]]})");
  ASSERT_TRUE(parts.files.has_value());
  // The size is asserted because the following lines index the list without a check.
  ASSERT_EQ(parts.files->size(), 2u);
  EXPECT_EQ((*parts.files)[0].key, "font");
  EXPECT_EQ((*parts.files)[0].file_name, "a.woff2");
  EXPECT_EQ((*parts.files)[1].key, "k2");
  EXPECT_EQ((*parts.files)[1].content_base64, "AQ==");
  // The body has to be known to be present before it is dereferenced on the next line.
  ASSERT_TRUE(parts.body.has_value());
  EXPECT_EQ(parts.body->find("name")->as_string(), "x");
}

TEST(RequestRecords, MediaExportAndFeedbackRecordsRead) {
  const auto media = read_ok<MediaCacheRequest>(R"({"sourceUrl":"https://cdn.example/a.png","cacheRevision":null,"x":1})");
  EXPECT_EQ(media.source_url, "https://cdn.example/a.png");
  EXPECT_EQ(media.cache_revision, std::nullopt);
  // An empty text is a given revision and must stay apart from null, which means none.
  EXPECT_EQ(read_ok<MediaCacheRequest>(R"({"sourceUrl":"u","cacheRevision":""})").cache_revision, "");

  // Covers several leniencies at once: the format in object form, members in another order than
  // the fields, an unknown key, and rows of unequal length, one of them empty.
  const auto exported = read_ok<ExportRequest>(
      R"({"format":{"xlsx":null},"fileName":"Orders","sheetName":"Sheet","headers":["a","b"],"rows":[["1","2"],[]],"other":0})");
  EXPECT_EQ(exported.format, ExportFormat::Xlsx);
  EXPECT_EQ(exported.headers, (TextList{"a", "b"}));
  EXPECT_EQ(exported.rows, (TextRows{{"1", "2"}, {}}));  // cell counts are the command's check
  // The array order is file name, sheet name, headers, rows, format. Empty headers and rows are
  // accepted by the reader.
  EXPECT_EQ(read_ok<ExportRequest>(R"(["f","s",[],[],"csv"])").format, ExportFormat::Csv);

  // The unmodified helper text, which also confirms that the base of the context cases is valid
  // before any member is swapped.
  const auto feedback = read_ok<FeedbackRequest>(feedback_json());
  EXPECT_EQ(feedback.context.view, "orders");
  EXPECT_EQ(feedback.context.viewport_width, 1280u);
  EXPECT_DOUBLE_EQ(feedback.context.scale_factor, 1.25);
  EXPECT_TRUE(feedback.context.online);
  EXPECT_EQ(feedback.context.capture_status, CaptureStatus::Unavailable);
  EXPECT_EQ(feedback.screenshot_data_url, std::nullopt);
}

// ------------------------------------------------------------ the table

struct RecordRow {
  // Name used for the lookup and expected word for word in the array-length refusal.
  std::string_view name;
  // Number of keys the record knows. It is checked twice: against the element count in the
  // array-length message and, for refusing records, against the number of keys listed in the
  // unknown-key message.
  std::size_t keys;
  // Independent of the policy on repeats: `LocalAiMcpRequest` and `FeedbackRequest` refuse unknown
  // keys yet accept repeated ones, and many page requests do the reverse.
  bool refuses_unknown;
  // True when a second occurrence of one of the record's own keys is refused; false when the later
  // value simply wins.
  bool refuses_repeated;
};

// The published list of request records, restated here so a slip in the
// record table (a lost record, a wrong policy, a missing key) fails a test.
constexpr RecordRow kPublished[] = {
    {"SyncScopeRequest", 2, false, true},
    {"CancelSyncRequest", 3, false, true},
    {"StartSyncRequest", 4, false, true},
    {"UpdateSyncPreferencesRequest", 7, false, true},
    {"RefreshStreamCacheRequest", 2, false, true},
    {"RememberSelectedShopRequest", 2, false, false},
    {"LocalVendorsRequest", 2, false, true},
    {"LocalShopSettingsRequest", 2, false, true},
    {"LocalCategoriesRequest", 2, false, false},
    {"RefreshAffiliateCacheRequest", 2, false, true},
    {"RefreshVelmoraCacheRequest", 2, false, false},
    {"LocalMetadataRequest", 2, true, true},
    {"ReviewSourcesRequest", 2, true, true},
    {"StaffManagementRequest", 2, true, true},
    {"InboxScopeRequest", 2, true, true},
    {"LocalPageRequest", 4, false, true},
    {"LocalVelmoraPageRequest", 4, false, false},
    {"LocalAffiliatePageRequest", 4, false, true},
    {"LocalEmailCampaignPageRequest", 4, false, true},
    {"LocalProductVendorOffersRequest", 4, false, true},
    {"LocalContentPageRequest", 5, false, true},
    {"LocalIncentivePageRequest", 5, false, true},
    {"LocalOperationsPageRequest", 5, false, false},
    {"LocalProductDetailRequest", 3, false, false},
    {"LocalProductMediaRequest", 3, false, false},
    {"LocalProductWorkspaceRequest", 3, false, false},
    {"RefreshProductMediaCacheRequest", 3, false, false},
    {"LocalProductArticleRequest", 4, false, false},
    {"LocalPageDocumentRequest", 3, false, true},
    {"LocalPopupDocumentRequest", 3, false, true},
    {"LocalVendorRequest", 3, false, true},
    {"LocalCanonicalDocumentRequest", 4, false, true},
    {"LocalBlogDocumentRequest", 3, true, true},
    {"LocalBlogTagsRequest", 3, true, true},
    {"ContactRequest", 3, true, true},
    {"CommentRequest", 3, true, true},
    {"ReviewAvatarRequest", 3, true, true},
    {"LocalCustomerProfileRequest", 3, true, true},
    {"LocalOrdersPageRequest", 5, false, true},
    {"LocalCanonicalDocumentsRequest", 5, false, true},
    {"LocalShopDataRangeRequest", 6, false, true},
    {"LocalProductDataRangeRequest", 7, false, true},
    {"LocalStreamAudienceRequest", 7, false, true},
    {"LocalAiMcpRequest", 10, true, false},
    {"ContactsRequest", 8, true, true},
    {"CommentsRequest", 8, true, true},
    {"SettingsAssetsRequest", 5, true, true},
    {"ApiRequest", 5, false, true},
    {"ApiUploadRequest", 8, true, true},
    {"MediaCacheRequest", 2, false, false},
    {"ExportRequest", 5, false, false},
    {"FeedbackRequest", 5, true, false},
};

TEST(RequestRecords, TableHoldsThePublishedRecordsWithTheirKeyCountsAndPolicies) {
  const auto infos = request_record_infos();
  EXPECT_EQ(infos.size(), std::size(kPublished));
  // The literal guards against a record being dropped from both tables at once, which the
  // comparison of the two sizes would not notice.
  EXPECT_EQ(infos.size(), 52u);
  std::set<std::string_view> names;
  // Inserting a name that is already there gives false, so a duplicate entry is reported with its
  // name. A lookup by name could return only one of the two.
  for (const RequestRecordInfo& info : infos) EXPECT_TRUE(names.insert(info.name).second) << info.name;

  // Walks the restated list and not the table itself, so a missing record shows up as a failed
  // lookup.
  for (const RecordRow& row : kPublished) {
    SCOPED_TRACE(std::string(row.name));
    const RequestRecordInfo* info = find_request_record(row.name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name, row.name);

    // An empty array names the key count; every record's first key is required.
    EXPECT_EQ(info->check(json::Value(json::Array{}), {}).error(),
              "invalid length 0, expected struct " + std::string(row.name) + " with " +
                  std::to_string(row.keys) + " elements");

    // A control character sorts before every real key, so it is met first.
    json::Object unknown;
    // The object holds nothing else, so a record that skips unknown keys goes on to find its
    // required ones missing. Either way the check fails and there is a message to read.
    unknown.set("\x01", json::Value(1));
    const std::string message = info->check(json::Value(std::move(unknown)), {}).error();
    // Comparing two truth values checks both directions: a record that should refuse but does not,
    // and one that refuses but should not.
    EXPECT_EQ(message.starts_with("unknown field `\x01`, expected "), row.refuses_unknown) << message;
    if (!row.refuses_unknown) {
      EXPECT_TRUE(message.starts_with("missing field `")) << message;
    }
  }
  EXPECT_EQ(find_request_record("ApiUploadPart"), nullptr);  // only read nested
  EXPECT_EQ(find_request_record("FeedbackContext"), nullptr);
  // The lookup is case-sensitive: a lower-case first letter finds nothing.
  EXPECT_EQ(find_request_record("localPageRequest"), nullptr);
}

// Every key named in a refusal is accepted by the record: a key spelt one way
// in the message and another in the reader would refuse the page's own keys.
TEST(RequestRecords, KeysNamedInRefusalsAreTheKeysTheReaderAccepts) {
  for (const RecordRow& row : kPublished) {
    // Records that skip unknown keys never list their keys in a message, so there is nothing to
    // compare.
    if (!row.refuses_unknown) continue;
    SCOPED_TRACE(std::string(row.name));
    const RequestRecordInfo* info = find_request_record(row.name);
    json::Object unknown;
    unknown.set("\x01", json::Value(1));
    const std::string message = info->check(json::Value(std::move(unknown)), {}).error();
    std::vector<std::string> keys;
    // The search begins at the word "expected" to pass over the backticks around the unknown key
    // itself. From "expected `expectedAccountId` or `shopId`" the loop then takes two names,
    // moving from a closing backtick to the next opening one until none is left.
    for (std::size_t open = message.find('`', message.find("expected")); open != std::string::npos;) {
      const std::size_t close = message.find('`', open + 1);
      // Takes the text strictly between the backticks: with them at 10 and 17, six characters from
      // 11.
      keys.push_back(message.substr(open + 1, close - open - 1));
      open = message.find('`', close + 1);
    }
    // Catches a key left out of the message, which the loop below could not see because it only
    // tries the keys that are named.
    EXPECT_EQ(keys.size(), row.keys);
    for (const std::string& key : keys) {
      json::Object one;
      // The value is [[1]], which is no text, number, boolean or map, nor a list of texts. A known
      // key is therefore still refused, but for its value, and only the beginning of the message
      // shows whether the name was accepted.
      one.set(key, json::Value(json::Array{json::Value(json::Array{json::Value(1)})}));
      const std::string got = info->check(json::Value(std::move(one)), {}).error();
      EXPECT_FALSE(got.starts_with("unknown field")) << key << ": " << got;
    }
  }
}

// The keys a record's repeat refusal names: its first key is one of these.
constexpr std::string_view kFirstKeys[] = {"accountId", "expectedAccountId", "operation", "sourceUrl", "fileName"};

// Each record is tried with all the candidate keys, since its own first key differs by kind of
// record. One refusal for a repeat is enough to mark the record as refusing.
TEST(RequestRecords, RepeatedKeysAreRefusedByExactlyTheRecordsThatSaySo) {
  for (const RecordRow& row : kPublished) {
    SCOPED_TRACE(std::string(row.name));
    const RequestRecordInfo* info = find_request_record(row.name);
    ASSERT_NE(info, nullptr);
    bool refused = false;
    for (const std::string_view key : kFirstKeys) {
      json::Object one;
      // The key occurs once and with null. It is the separate list that declares it repeated, so
      // the test does not depend on how repeats are found in text.
      one.set(key, json::Value());
      const std::vector<std::string> repeated{std::string(key)};
      const auto result = info->check(json::Value(std::move(one)), repeated);
      // Only the exact repeat message counts. A candidate key that does not belong to the record
      // gives another refusal or is skipped, and must not set the flag.
      refused = refused || (!result && result.error() == fmt::format("duplicate field `{}`", key));
    }
    // Equality also catches a record that refuses repeats although its row says it keeps the later
    // value.
    EXPECT_EQ(refused, row.refuses_repeated);
  }
}

// The page's text, with the repeats that the parsed value keeps only the
// last of, read as the command surface reads it.
std::expected<void, std::string> check_text(std::string_view record, std::string_view text) {
  // Repeats have to be collected from the raw text, because the parsed value no longer shows them.
  const auto repeated = json::repeated_member_names(text, {});
  EXPECT_TRUE(repeated.has_value()) << text;
  // `record` must name an entry of the table, as the pointer is used without a check. If
  // collecting the repeats failed, that is already recorded and the check continues with an empty
  // list.
  return find_request_record(record)->check(parsed(text), repeated.value_or(std::vector<std::string>{}));
}

TEST(RequestRecords, ARepeatOfTheRecordsOwnKeyIsRefusedBeforeItsValueIsRead) {
  struct Case {
    std::string_view record;
    std::string_view json;
    std::string_view message;  // empty: reads
  };
  // In the case with "x" and then 5, the parsed value holds only the valid 5, so the refusal can
  // come from nothing but the list of names. In the `ApiRequest` case `name` is repeated inside
  // `body`, not among the record's own keys, and must not count against the record.
  const Case cases[] = {
      {"LocalOrdersPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":500,"limit":5})",
       "duplicate field `limit`"},
      // Equal values and values of the wrong kind are refused all the same.
      {"LocalOrdersPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":5,"limit":5})",
       "duplicate field `limit`"},
      {"LocalOrdersPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":"x","limit":5})",
       "duplicate field `limit`"},
      // A name written with an escape is the same name.
      {"ContactsRequest", R"({"expectedAccountId":"a","shopId":"s","\u0073hopId":"t"})",
       "duplicate field `shopId`"},
      // Keys are met in byte order, so the smaller key's fault is reported.
      {"LocalOrdersPageRequest", R"({"shopId":1,"expectedAccountId":"a","limit":1,"limit":2})",
       "duplicate field `limit`"},
      {"LocalOrdersPageRequest", R"({"shopId":"s","expectedAccountId":"a","expectedAccountId":"b","limit":[]})",
       "duplicate field `expectedAccountId`"},
      {"LocalCustomerProfileRequest", R"({"expectedAccountId":"a","shopId":"s","customerId":null,"customerId":"7"})",
       "duplicate field `customerId`"},
      {"StartSyncRequest", R"({"accountId":"a","shopId":"s","trigger":"manual","trigger":"retry"})",
       "duplicate field `trigger`"},
      // A key the record skips may come twice; so may a member inside a value.
      {"LocalOrdersPageRequest", R"({"expectedAccountId":"a","shopId":"s","extra":1,"extra":2})", ""},
      {"ApiRequest", R"({"operation":"shop.role.list","body":{"name":"a","name":"b"}})", ""},
      // Records that keep the later value.
      {"LocalVelmoraPageRequest", R"({"expectedAccountId":"a","shopId":"s","limit":500,"limit":5})", ""},
      {"ExportRequest",
       R"({"fileName":"f","fileName":"g","sheetName":"s","headers":[],"rows":[],"format":"csv"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.record) + " " + std::string(c.json));
    const auto result = check_text(c.record, c.json);
    // Success is turned into an empty text, which matches the table's sign for "reads". One
    // comparison then covers both outcomes, and `error()` is read only when there is one.
    EXPECT_EQ(result ? std::string() : result.error(), c.message);
  }
  // The record that keeps the later value reads it.
  const std::vector<std::string> repeated{"limit"};
  // Here the record is told that `limit` was repeated and must still read it. The check by name
  // above shows only that it succeeds, not which value it took.
  const auto page =
      read_request<LocalVelmoraPageRequest>(parsed(R"({"expectedAccountId":"a","shopId":"s","limit":500,"limit":5})"),
                                            repeated);
  ASSERT_TRUE(page.has_value());
  // The later value wins: 5, not 500.
  EXPECT_EQ(page->limit, 5u);
}

}  // namespace
}  // namespace qv::sync
