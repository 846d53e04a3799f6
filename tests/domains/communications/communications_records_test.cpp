// The communications normalizer: one accepted record per resource (and the
// cases that change a row's shape) with its row, payload hash and sensitive
// part, the refusals with their codes, the field kinds, the size checks and
// the secrets that must stay out of every column.
//
// Payload hashes and sensitive parts are checked against
// communications_expected.py, which computes them from the expected row and
// the expected sensitive members with hashlib, struct and json.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "domains/communications/communications_fields.h"
#include "domains/communications/communications_record.h"
#include "domains/communications/communications_sensitive.h"
#include "storage/migrations.h"
#include "sync/wire_fields.h"
#include "support/database_helpers.h"

namespace qv::communications {
namespace {

// Scope shop id for the tests that don't pass their own. It is in canonical form, so a record's
// shop_id matches it whether the wire has the number 7 or the text "7".
constexpr std::string_view kShop = "7";

// Malformed test text fails the expectation but doesn't end the test: a default Value is returned,
// so nothing dereferences an empty parse result. The caller then carries on with that Value.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// Takes the record as JSON text so that a test controls the exact spelling of numbers. 1E3 and -0
// written here come back in the expected rows as "1E3" and "-0". With no retention argument the
// normalizer picks the period itself.
CommsResult<CommunicationsRecord> normalize(std::string_view resource, std::string_view wire,
                                            std::optional<std::uint32_t> retention = std::nullopt,
                                            std::string_view shop = kShop) {
  return normalize_communications_record(resource, parsed(wire), shop, retention);
}

// Writes two lowercase digits per byte, high half first, so the byte 0xC3 becomes "c3". The result
// has no white space, which lets it be compared with a single token of the script's output.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[(static_cast<unsigned char>(c) >> 4) & 0xF];
    out += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

// Returns what the command prints on standard output. A non-zero exit status fails the test but
// the text read so far is still returned. If the pipe can't be opened the result is empty, which
// the caller notices as missing lines.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // Appends exactly the n bytes read, so short reads and zero bytes are kept. The loop ends when
    // fread returns 0, and only then is the exit status collected.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  return out;
}

// The process id in the name keeps test processes that run at the same time from overwriting each
// other's file. Within one process the same name gives the same path.
std::filesystem::path scratch_file(std::string_view name) {
  return std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
}

// ---- Accepted records -------------------------------------------------------------

struct Accepted {
  // Shown through SCOPED_TRACE, so a failure inside the shared loop tells which case it belongs
  // to.
  std::string_view label;
  std::string_view resource;
  // The record as it arrives, including members that no rule names. Some of these carry a MARKER
  // text, which the last test of the file searches for in the results.
  std::string_view wire;
  std::string_view row;        // the row's JSON, columns in table order
  std::string_view sensitive;  // the sensitive members as JSON; "" for none
  // Days to keep a log row, counted from created_at. Left empty, a log created on 2024-01-01
  // expires on 2024-01-31, so 30 days apply; with 7 the row expires on 2024-01-08.
  std::optional<std::uint32_t> retention = std::nullopt;
};

// Shared by the row and hash test and by the marker test, so a new case is checked by both. The
// views point at string literals and stay valid for the whole run. In an expected sensitive part,
// a member the record lacks is written as null as soon as one other member is present, and the
// keys are in sorted order.
const std::vector<Accepted>& accepted_cases() {
  // Built once, on first use. The live campaign shows most conversions: "0042" becomes "42", "+12"
  // becomes 12, "eur" becomes "EUR", and 12:00:00.123456+02:00 becomes 10:00:00.123Z. For mcp
  // connections, the scopes b, a, b are stored sorted and without the duplicate, so the count is
  // 2. An absolute image URL leaves the reference column null, while "/img/f.png" and
  // "icons/a.png" are kept.
  static const std::vector<Accepted> cases{
      {"live campaign", "email-campaigns",
       R"({"id":"0042","shop_id":7,"user_id":"+9","name":"Spring\tsale","structure":{"b":1.50,"a":-0,"c":1E3},
           "html":"<p>Hi</p>","text":"Hi\nthere","filter":[{"tag":"vip"}],"subject":"Quote \" and \\ back",
           "from":"shop@example.com","error":null,"public_attributes":{"x":1},
           "private_attributes":{"secret":"MARKER-PRIV"},"ai_agent":{"prompt":"p"},"in_que":false,
           "approve":"approved","sent":true,"schedule_at":"2024-05-01 10:00:00","sends":"+12","delivers":11,
           "views":0,"clicks":3,"buys":1,"amount_buy":-0,"currency":"eur","cluster_id":"0005",
           "created_at":"2024-04-30T12:00:00.123456+02:00","updated_at":"2024-05-02T00:00:00Z",
           "unknown_member":"MARKER-UNKNOWN"})",
       R"({"id":"42","shop_id":"7","in_queue":false,"approval_status":"approved","is_sent":true,)"
       R"("schedule_at":"2024-05-01T10:00:00.000Z","sends":12,"delivers":11,"views":0,"clicks":3,"buys":1,)"
       R"("amount_buy_decimal":"-0","currency":"EUR","cluster_id":"5","has_content":true,"has_filter":true,)"
       R"("has_error":false,"remote_created_at":"2024-04-30T10:00:00.123Z",)"
       R"("remote_updated_at":"2024-05-02T00:00:00.000Z","deleted_at":null})",
       R"({"ai_agent":{"prompt":"p"},"editor_user_id":"9","error":null,"filter":[{"tag":"vip"}],)"
       R"("from_address":"shop@example.com","html":"<p>Hi</p>","name":"Spring\tsale",)"
       R"("private_attributes":{"secret":"MARKER-PRIV"},"public_attributes":{"x":1},)"
       R"("structure":{"a":-0,"b":1.50,"c":1E3},"subject":"Quote \" and \\ back","text":"Hi\nthere"})"},
      // The html member holds a number: a tombstone does not read it.
      {"campaign tombstone", "email-campaigns",
       R"({"id":43,"shop_id":"7","deleted_at":"2024-06-01T00:00:00Z","html":5,"in_que":true,"approve":"",
           "sent":false,"sends":0,"delivers":0,"views":0,"clicks":0,"buys":0,"updated_at":"2024-06-01T00:00:00Z"})",
       R"({"id":"43","shop_id":"7","in_queue":true,"approval_status":null,"is_sent":false,"schedule_at":null,)"
       R"("sends":0,"delivers":0,"views":0,"clicks":0,"buys":0,"amount_buy_decimal":null,"currency":null,)"
       R"("cluster_id":null,"has_content":false,"has_filter":false,"has_error":false,"remote_created_at":null,)"
       R"("remote_updated_at":"2024-06-01T00:00:00.000Z","deleted_at":"2024-06-01T00:00:00.000Z"})",
       ""},
      {"campaign with an empty html only", "email-campaigns",
       R"({"id":44,"shop_id":"7","html":"","in_que":false,"sent":false,"sends":0,"delivers":0,"views":0,
           "clicks":0,"buys":0,"amount_buy":"12.50","updated_at":"2024-06-01T00:00:00Z"})",
       R"({"id":"44","shop_id":"7","in_queue":false,"approval_status":null,"is_sent":false,"schedule_at":null,)"
       R"("sends":0,"delivers":0,"views":0,"clicks":0,"buys":0,"amount_buy_decimal":"12.50","currency":null,)"
       R"("cluster_id":null,"has_content":true,"has_filter":false,"has_error":false,"remote_created_at":null,)"
       R"("remote_updated_at":"2024-06-01T00:00:00.000Z","deleted_at":null})",
       R"({"ai_agent":null,"editor_user_id":null,"error":null,"filter":null,"from_address":null,"html":"",)"
       R"("name":null,"private_attributes":null,"public_attributes":null,"structure":null,"subject":null,"text":null})"},
      {"mail template", "mail-templates",
       R"({"user_id":null,"subject":"S","title":"T","category":"news","message":"M",
           "header_image":"https://cdn.example/h.png?v=1","footer_image":"/img/f.png","footer":"F","action":"A",
           "error":"E","id":5,"shop_id":"7","code":"welcome","enable":true,"header_logo":false,
           "updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"5","shop_id":"7","code":"welcome","is_enabled":true,"has_category":true,)"
       R"("header_image_reference":null,"footer_image_reference":"/img/f.png","show_header_logo":false,)"
       R"("has_message":true,"has_error":true,"remote_created_at":null,"remote_updated_at":"2024-01-01T00:00:00.000Z"})",
       R"({"action":"A","category":"news","editor_user_id":null,"error":"E","footer":"F","footer_image":"/img/f.png",)"
       R"("header_image":"https://cdn.example/h.png?v=1","message":"M","subject":"S","title":"T"})"},
      {"mail service, sender name only", "mail-service",
       R"({"from_name":"Shop","error":null,"id":1,"shop_id":7,"enable":false,"driver":"","port":"587",
           "encryption":"","errors":2,"password":"MARKER-SMTP","updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"1","shop_id":"7","is_enabled":false,"driver":null,"port":587,"encryption_mode":"","error_count":2,)"
       R"("has_contact_config":false,"has_error":false,"remote_created_at":null,)"
       R"("remote_updated_at":"2024-01-01T00:00:00.000Z"})",
       R"({"ai_agent":null,"editor_user_id":null,"endpoint":null,"error":null,"from_address":null,)"
       R"("from_name":"Shop","host":null,"private_attributes":null,"public_attributes":null})"},
      {"mail service with a host", "mail-service",
       R"({"host":"smtp.example","id":2,"shop_id":"7","enable":true,"errors":0,"updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"2","shop_id":"7","is_enabled":true,"driver":null,"port":null,"encryption_mode":null,"error_count":0,)"
       R"("has_contact_config":true,"has_error":false,"remote_created_at":null,)"
       R"("remote_updated_at":"2024-01-01T00:00:00.000Z"})",
       R"({"ai_agent":null,"editor_user_id":null,"endpoint":null,"error":null,"from_address":null,)"
       R"("from_name":null,"host":"smtp.example","private_attributes":null,"public_attributes":null})"},
      {"sms template with data only", "sms-templates",
       R"({"data":{"vars":["name"]},"id":8,"shop_id":"7","code":"otp","language":"","enable":true,
           "mode":"transactional","errors":0,"updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"8","shop_id":"7","code":"otp","language":null,"is_enabled":true,"template_mode":"transactional",)"
       R"("error_count":0,"has_message":true,"has_error":false,"remote_created_at":null,)"
       R"("remote_updated_at":"2024-01-01T00:00:00.000Z"})",
       R"({"data":{"vars":["name"]},"editor_user_id":null,"error":null,"text":null})"},
      {"sms service", "sms-service",
       R"({"user_id":3,"error":"timeout","private_attributes":{"api_key":"MARKER-KEY"},"id":2,"shop_id":"7",
           "enable":true,"driver":"twilio","option":"","network":"gsm","errors":"4",
           "updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"2","shop_id":"7","is_enabled":true,"driver":"twilio","service_option":"","network":"gsm",)"
       R"("error_count":4,"has_error":true,"remote_created_at":null,"remote_updated_at":"2024-01-01T00:00:00.000Z"})",
       R"({"ai_agent":null,"editor_user_id":"3","error":"timeout","private_attributes":{"api_key":"MARKER-KEY"},)"
       R"("public_attributes":null})"},
      {"notification channel", "notification-channels",
       R"({"id":4,"shop_id":"7","user_id":"11","channel":"email","enable":true,"created_at":"2024-01-01T00:00:00Z",
           "updated_at":"2024-01-02T00:00:00Z","token":"MARKER-BOT-TOKEN"})",
       R"({"id":"4","shop_id":"7","owner_user_id":"11","channel":"email","is_enabled":true,)"
       R"("remote_created_at":"2024-01-01T00:00:00.000Z","remote_updated_at":"2024-01-02T00:00:00.000Z"})",
       ""},
      // The record's own shop_id is another shop's: only notifiable_id counts.
      {"read notification", "notification-repository",
       R"({"notifiable_id":"007","message":"Order paid","read_at":"2024-02-01T00:00:00Z","id":99,"shop_id":"999",
           "notifiable_type":"App\\Shop","type":"order.paid","count":1,"updated_at":"2024-02-01T00:00:00Z"})",
       R"({"id":"99","shop_id":"7","owner_type":"App\\Shop","owner_id":"7","notification_type":"order.paid",)"
       R"("occurrence_count":1,"is_read":true,"read_at":"2024-02-01T00:00:00.000Z","has_message":true,)"
       R"("remote_created_at":null,"remote_updated_at":"2024-02-01T00:00:00.000Z"})",
       R"({"message":"Order paid"})"},
      {"unread notification without shop_id", "notification-repository",
       R"({"notifiable_id":7,"id":100,"notifiable_type":"Shop","type":"t","count":"+3","updated_at":"2024-02-01T00:00:00Z"})",
       R"({"id":"100","shop_id":"7","owner_type":"Shop","owner_id":"7","notification_type":"t",)"
       R"("occurrence_count":3,"is_read":false,"read_at":null,"has_message":false,)"
       R"("remote_created_at":null,"remote_updated_at":"2024-02-01T00:00:00.000Z"})",
       ""},
      {"bot with private attributes", "bots",
       R"({"private_attributes":{"token":"MARKER-BOT"},"id":6,"shop_id":"7","driver":"telegram","enable":true,
           "calls":10,"updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"6","shop_id":"7","driver":"telegram","is_enabled":true,"call_count":10,"has_private_config":true,)"
       R"("remote_created_at":null,"remote_updated_at":"2024-01-01T00:00:00.000Z"})",
       R"({"ai_agent":null,"private_attributes":{"token":"MARKER-BOT"},"public_attributes":null})"},
      {"bot without configuration", "bots",
       R"({"ai_agent":null,"id":7,"shop_id":"7","driver":"slack","enable":false,"calls":0,"updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"7","shop_id":"7","driver":"slack","is_enabled":false,"call_count":0,"has_private_config":false,)"
       R"("remote_created_at":null,"remote_updated_at":"2024-01-01T00:00:00.000Z"})",
       ""},
      {"template message with an empty title", "template-messages",
       R"({"title":"","body":"Hello \u00fc","id":12,"shop_id":"7","updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"12","shop_id":"7","has_title":true,"has_body":true,"remote_created_at":null,)"
       R"("remote_updated_at":"2024-01-01T00:00:00.000Z"})",
       R"({"body":"Hello )" "\xC3\xBC" R"(","editor_user_id":null,"title":""})"},
      {"shop connection with settings", "shop-connects",
       R"({"settings":{"api_secret":"MARKER-CONNECT"},"id":3,"shop_id":"7","connect_id":"15","enable":true,
           "auto_confirm":false,"test":false,"overwrite":true,"syncing":false,"dispatched":true,"shipping":false,
           "sync_at":"2024-01-01T00:00:00Z","expire_at":null,"updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"3","shop_id":"7","connect_id":"15","is_enabled":true,"auto_confirm":false,"is_test":false,)"
       R"("overwrite_products":true,"is_syncing":false,"is_dispatched":true,"shipping_enabled":false,)"
       R"("sync_at":"2024-01-01T00:00:00.000Z","expires_at":null,"has_settings":true,"remote_created_at":null,)"
       R"("remote_updated_at":"2024-01-01T00:00:00.000Z"})",
       R"({"editor_user_id":null,"settings":{"api_secret":"MARKER-CONNECT"}})"},
      {"shop connection without settings", "shop-connects",
       R"({"id":4,"shop_id":"7","connect_id":16,"enable":false,"auto_confirm":true,"test":true,"overwrite":false,
           "syncing":true,"dispatched":false,"shipping":true,"expire_at":"2030-01-01T00:00:00Z",
           "updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"4","shop_id":"7","connect_id":"16","is_enabled":false,"auto_confirm":true,"is_test":true,)"
       R"("overwrite_products":false,"is_syncing":true,"is_dispatched":false,"shipping_enabled":true,)"
       R"("sync_at":null,"expires_at":"2030-01-01T00:00:00.000Z","has_settings":false,"remote_created_at":null,)"
       R"("remote_updated_at":"2024-01-01T00:00:00.000Z"})",
       ""},
      {"shop-connect order tombstone", "shop-connect-orders",
       R"({"id":20,"shop_id":"7","connect_id":3,"basket_id":"77","price":"1E3","currency":"usd-2",
           "deleted_at":"2024-03-01T00:00:00Z","updated_at":"2024-03-01T00:00:00Z"})",
       R"({"id":"20","shop_id":"7","connect_id":"3","basket_id":"77","sync_at":null,"confirmed_at":null,)"
       R"("canceled_at":null,"fulfilled_at":null,"price_decimal":"1E3","currency":"USD-2","remote_created_at":null,)"
       R"("remote_updated_at":"2024-03-01T00:00:00.000Z","deleted_at":"2024-03-01T00:00:00.000Z"})",
       ""},
      {"connect log, default retention", "connect-logs",
       R"({"created_at":"2024-01-01T00:00:00Z","id":30,"shop_id":"7","connect_id":3,"webhook":true,"type":"order.sync",
           "method":"m-search","success":false,"duration":"+15","updated_at":"2024-01-01T00:00:01Z",
           "request_body":"MARKER-BODY"})",
       R"({"id":"30","shop_id":"7","provider_id":null,"connect_id":"3","is_webhook":true,"event_type":"order.sync",)"
       R"("http_method":"M-SEARCH","is_success":false,"duration_ms":15,"remote_created_at":"2024-01-01T00:00:00.000Z",)"
       R"("remote_updated_at":"2024-01-01T00:00:01.000Z","retention_expires_at":"2024-01-31T00:00:00.000Z"})",
       ""},
      {"connect log, seven days", "connect-logs",
       R"({"created_at":"2024-01-01T00:00:00Z","id":31,"shop_id":"7","provider_id":2,"connect_id":3,"webhook":false,
           "type":"t","method":"post","success":true,"duration":0,"updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"31","shop_id":"7","provider_id":"2","connect_id":"3","is_webhook":false,"event_type":"t",)"
       R"("http_method":"POST","is_success":true,"duration_ms":0,"remote_created_at":"2024-01-01T00:00:00.000Z",)"
       R"("remote_updated_at":"2024-01-01T00:00:00.000Z","retention_expires_at":"2024-01-08T00:00:00.000Z"})",
       "", 7},
      {"mcp connection", "mcp-connections",
       R"({"scopes":["b","a","b"],"agent_icon":"https://user:pw@cdn.example/i.png","id":40,"shop_id":"7",
           "agent_slug":"claude","agent_name":"\u00c4rzte-Bot","auth_method":"oauth","status":"active","verified":true,
           "approved_at":"2024-01-01T00:00:00Z","token":"MARKER-TOKEN","updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"40","shop_id":"7","agent_slug":"claude","agent_name":")" "\xC3\x84" R"(rzte-Bot",)"
       R"("agent_icon_reference":null,"auth_method":"oauth","connection_status":"active","is_verified":true,)"
       R"("scopes_json":"[\"a\",\"b\"]","scope_count":2,"mfa_verified_at":null,"approved_at":"2024-01-01T00:00:00.000Z",)"
       R"("token_expires_at":null,"last_request_at":null,"last_used_at":null,"expires_at":null,"revoked_at":null,)"
       R"("remote_created_at":null,"remote_updated_at":"2024-01-01T00:00:00.000Z"})",
       ""},
      {"mcp connection, empty scopes and a relative icon", "mcp-connections",
       R"({"scopes":[],"agent_icon":"icons/a.png","id":41,"shop_id":"7","status":"revoked","verified":false,
           "revoked_at":"2024-02-01T00:00:00Z","created_at":"2024-01-01T00:00:00Z","updated_at":"2024-02-01T00:00:00Z"})",
       R"({"id":"41","shop_id":"7","agent_slug":null,"agent_name":null,"agent_icon_reference":"icons/a.png",)"
       R"("auth_method":null,"connection_status":"revoked","is_verified":false,"scopes_json":"[]","scope_count":0,)"
       R"("mfa_verified_at":null,"approved_at":null,"token_expires_at":null,"last_request_at":null,"last_used_at":null,)"
       R"("expires_at":null,"revoked_at":"2024-02-01T00:00:00.000Z","remote_created_at":"2024-01-01T00:00:00.000Z",)"
       R"("remote_updated_at":"2024-02-01T00:00:00.000Z"})",
       ""},
      {"mcp request log", "mcp-request-logs",
       R"({"created_at":"2024-01-01 10:00:00","id":50,"shop_id":"7","connection_id":40,"agent_slug":"claude",
           "tool_name":"orders.list","operation":"read","risk":"low","status_code":200,"success":true,
           "duration_ms":"+5","arguments":{"q":"MARKER-ARGS"},"updated_at":"2024-01-01T10:00:00Z"})",
       R"({"id":"50","shop_id":"7","connection_id":"40","agent_slug":"claude","agent_name":null,"auth_method":null,)"
       R"("mcp_method":null,"tool_name":"orders.list","operation":"read","risk":"low","status_code":200,)"
       R"("is_success":true,"duration_ms":5,"remote_created_at":"2024-01-01T10:00:00.000Z",)"
       R"("remote_updated_at":"2024-01-01T10:00:00.000Z","retention_expires_at":"2024-01-31T10:00:00.000Z"})",
       ""},
      {"mcp request log with the longest retention", "mcp-request-logs",
       R"({"created_at":"2024-01-01T00:00:00Z","id":51,"shop_id":"7","success":false,"updated_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"51","shop_id":"7","connection_id":null,"agent_slug":null,"agent_name":null,"auth_method":null,)"
       R"("mcp_method":null,"tool_name":null,"operation":null,"risk":null,"status_code":null,"is_success":false,)"
       R"("duration_ms":null,"remote_created_at":"2024-01-01T00:00:00.000Z","remote_updated_at":"2024-01-01T00:00:00.000Z",)"
       R"("retention_expires_at":"2123-12-08T00:00:00.000Z"})",
       "", 36'500},
      {"mcp daily statistic", "mcp-request-daily-stats",
       R"({"total_count":10,"success_count":9,"error_count":1,"read_count":7,"write_count":3,"id":60,"shop_id":"7",
           "connection_id":null,"agent_slug":"claude","date":"2024-03-05T10:00:00Z","updated_at":"2024-03-06T00:00:00Z"})",
       R"({"id":"60","shop_id":"7","connection_id":null,"agent_slug":"claude","stat_date":"2024-03-05",)"
       R"("total_count":10,"success_count":9,"error_count":1,"read_count":7,"write_count":3,)"
       R"("remote_created_at":null,"remote_updated_at":"2024-03-06T00:00:00.000Z"})",
       ""},
  };
  // Hands out the one static list, so the index of a case is the same in each loop over it.
  return cases;
}

// Works in two passes. The first normalizes each case, compares its row and collects the expected
// texts into one JSON array. The second runs the script once for the whole array and compares its
// answers with the kept records by position, which costs one Python start instead of one per case.
TEST(CommunicationsRecords, EveryResourceGivesItsRowHashAndSensitivePart) {
  const auto& cases = accepted_cases();
  // Collects the script's input: one object per case with the expected row, the kind of the
  // sensitive part and the expected sensitive members.
  json::Writer input;
  input.begin_array();
  // The records must outlive the first loop, because their hashes and sensitive bytes are compared
  // after the script has run.
  std::vector<CommunicationsRecord> records;
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.label);
    auto record = normalize(c.resource, c.wire, c.retention);
    // A refusal ends the test here. Carrying on would leave out a record and shift the pairing by
    // index between cases, records and output lines.
    ASSERT_TRUE(record) << sync::sync_error_code_name(record.error());
    EXPECT_EQ(record->resource().name, c.resource);
    // Compared as text and not as parsed JSON, so column order, explicit nulls and the spelling of
    // each value are all part of the check.
    EXPECT_EQ(projection_hash_text(*record), c.row);
    // An empty expected text stands for no sensitive part at all. That differs from a part whose
    // members are empty: the campaign with html "" still has one.
    EXPECT_EQ(record->sensitive.has_value(), !c.sensitive.empty());
    // The expected row goes to the script, not the text the record produced. The hash that comes
    // back therefore doesn't depend on the normalizer's own output.
    input.begin_object().member("row", c.row).member("kind", record->resource().sensitive_kind).key("sensitive");
    // JSON null tells the script that there is no part; its answer for such a case is a lone "-".
    if (c.sensitive.empty()) {
      input.null();
    } else {
      // Passed as a JSON string and not as nested JSON, so the script receives the spelling
      // untouched, for example 1.50 and 1E3 in the campaign's structure member.
      input.string(c.sensitive);
    }
    input.end_object();
    // The record is not used again in this iteration, so it can be moved. It is stored at the same
    // index as its case.
    records.push_back(std::move(*record));
  }
  input.end_array();

  const auto path = scratch_file("communications-expected.json");
  // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
  // closes the file before the script opens it. Giving the stream a name would need an explicit
  // close here.
  std::ofstream(path, std::ios::binary) << input.text();
  // QV_SOURCE_DIR is joined to the texts beside it at compile time, so it has to be defined as a
  // string literal. The absolute location lets the test run from another working directory.
  const std::string out = run("python3 " QV_SOURCE_DIR "/tests/domains/communications/communications_expected.py " +
                              path.string());
  // Removed as soon as the script is done and before the assertions below, which can leave the
  // test early. A mismatch thus leaves no file behind.
  std::filesystem::remove(path);
  std::istringstream lines(out);
  // The script answers in input order with two tokens per case, the payload hash and the hex of
  // the sensitive part.
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    std::string hash, sensitive;
    // Reading by token needs both to be non-empty, which is why an absent part is printed as "-".
    // If the script gave too little output, the test stops here instead of comparing empty
    // strings.
    ASSERT_TRUE(lines >> hash >> sensitive);
    EXPECT_EQ(records[i].payload_hash, hash);
    // The same "-" is put in for a record without a part, so presence and bytes are checked in one
    // comparison.
    EXPECT_EQ(records[i].sensitive ? hex(records[i].sensitive->view()) : "-", sensitive);
  }
}

// The table's column order as the migrations create it, against the order
// the upsert binds and the hash is written in.
TEST(CommunicationsRecords, ColumnListsMatchTheMigratedTables) {
  // A fresh in-memory database, so the columns read below come from the migrations run on the next
  // line and not from an earlier run.
  storage::Database db = test::memory_db();
  ASSERT_TRUE(storage::run_migrations(db, storage::account_migrations()));
  for (const CommunicationsResource& resource : communications_resources()) {
    SCOPED_TRACE(resource.name);
    // Addresses are compared, not contents: both lookups must return the entry of the shared list
    // itself. This also catches two entries with the same name or kind, because a lookup can
    // return just one of them.
    EXPECT_EQ(find_communications_resource(resource.name), &resource);
    EXPECT_EQ(&communications_resource(resource.kind), &resource);
    // The two secure columns are what a sensitive part is stored in, so a resource must have both
    // the part and the columns, or neither.
    EXPECT_EQ(resource.has_sensitive_part(), resource.sealed_pair);

    // The expected order is put together from the resource description: three key columns, the
    // resource's own columns, the secure pair if there is one, the hash and remote times, the
    // lifetime column if there is one, and the sync time. The three keys in front are the offset
    // of 3 used further down.
    std::vector<std::string> expected{"account_id", "shop_id", "id"};
    for (const ColumnSpec& column : resource.columns) expected.emplace_back(column.name);
    // The pair sits between the resource's own columns and payload_hash. A resource without a
    // sensitive part has neither column, not two empty ones.
    if (resource.sealed_pair) {
      expected.emplace_back("secure_payload");
      expected.emplace_back("secure_key_version");
    }
    for (const std::string_view column : {"payload_hash", "remote_created_at", "remote_updated_at"}) {
      expected.emplace_back(column);
    }
    // Examples from the accepted rows are deleted_at for email campaigns and retention_expires_at
    // for the two logs. A resource such as bots has no such column.
    if (resource.lifetime != LifetimeColumn::None) expected.emplace_back(resource.lifetime_column_name());
    // Neither this column nor account_id is a member of the expected rows, and the hash is
    // computed from those. Syncing an unchanged record again therefore doesn't change its payload
    // hash.
    expected.emplace_back("last_synced_at");
    // Kept by the log's triggers, never written from a record.
    if (resource.kind == CommunicationsResourceKind::McpRequestLogs) expected.emplace_back("search_text_id");

    auto stmt = db.prepare("SELECT name, \"notnull\" FROM pragma_table_info(?1) ORDER BY cid");
    ASSERT_TRUE(stmt);
    stmt->bind(1, resource.table);
    std::vector<std::string> actual;
    std::vector<bool> not_null;
    while (true) {
      auto step = stmt->step();
      // An error while stepping is kept apart from the end of the rows. Treating it as the end
      // would show up as a misleading difference in the column lists.
      ASSERT_TRUE(step);
      if (*step != storage::StepResult::Row) break;
      // Stored as an owned string, since SQLite's column text is valid only until the next step.
      actual.emplace_back(stmt->row().text(0));
      not_null.push_back(stmt->row().integer(1) != 0);
    }
    // Whole lists are compared, so a missing, additional or misplaced column fails. The test goes
    // on after a mismatch, and the loop below therefore has to check its index against the columns
    // actually found.
    EXPECT_EQ(actual, expected);
    // A column typed as required is NOT NULL in the table and the other way
    // round, so every value the normalizer leaves out is allowed to be NULL.
    for (std::size_t i = 0; i < resource.columns.size() && i + 3 < not_null.size(); ++i) {
      // Entry i of the resource's columns is entry i + 3 of the table, because account_id, shop_id
      // and id come first.
      const ColumnType type = resource.columns[i].type;
      // OptText and OptInteger are the two types that may be NULL. A new optional type has to be
      // added to this condition, or its nullable columns will fail here.
      EXPECT_EQ(not_null[i + 3], type != ColumnType::OptText && type != ColumnType::OptInteger)
          << resource.columns[i].name;
    }
  }
  // Names match exactly: neither a different case nor a trailing space is forgiven.
  EXPECT_EQ(find_communications_resource("Bots"), nullptr);
  EXPECT_EQ(find_communications_resource("bots "), nullptr);
}

// ---- Refusals ----------------------------------------------------------------------

struct Refused {
  std::string_view label;
  std::string_view resource;
  std::string_view wire;
  // The expected code tells whose input was at fault: InvalidRequest for the resource name,
  // InvalidShopId for the scope's shop, InvalidResponse for the record's content, and
  // ResponseTooLarge for a size or count limit.
  SyncErrorCode code;
  // Placed before the shop, so a case that sets its own shop has to write std::nullopt here first.
  std::optional<std::uint32_t> retention = std::nullopt;
  // The scope's shop id, not the record's. Cases override it to test an unusable scope, or a scope
  // whose text is not canonical.
  std::string_view shop = kShop;
};

// Left without its closing brace so that a case can append one more member. Closed as it is, it
// has all that mcp-request-logs requires, so for that resource the appended member or the
// retention is the one thing wrong.
constexpr std::string_view kLog =
    R"({"created_at":"2024-01-01T00:00:00Z","id":1,"shop_id":"7","success":true,"updated_at":"2024-01-01T00:00:00Z")";

TEST(CommunicationsRecords, RefusalsCarryTheirCodes) {
  using C = SyncErrorCode;
  // These strings are named locals because the cases hold only views of them. They have to stay
  // alive until the loop at the end of the test is done.
  const std::string log = std::string(kLog) + "}";
  // 99 and 600 lie just outside the three-digit status codes from 100 to 599; the accepted log
  // uses 200.
  const std::string log_status_99 = std::string(kLog) + R"(,"status_code":99})";
  const std::string log_status_600 = std::string(kLog) + R"(,"status_code":600})";
  const std::string log_duration = std::string(kLog) + R"(,"duration_ms":-1})";
  // Builds the distinct scopes s0 to s512, one more than the 512 allowed. The lambda is called on
  // the spot so that the finished text can be const.
  const std::string scopes_513 = [] {
    std::string s = R"({"id":1,"shop_id":"7","status":"a","verified":true,"updated_at":"2024-01-01T00:00:00Z","scopes":[)";
    // The comma goes before each element except the first, so the list has no trailing comma and
    // stays valid JSON.
    for (int i = 0; i < 513; ++i) s += (i ? ",\"s" : "\"s") + std::to_string(i) + "\"";
    return s + "]}";
  }();
  const std::string long_scope = R"({"scopes":[")" + std::string(257, 'a') + R"("]})";
  const std::string long_approval = R"({"id":1,"shop_id":"7","in_que":true,"approve":")" + std::string(65, 'a') + R"("})";
  // Several cases also fix the order of the checks. An empty bots record with the scope shop "0"
  // gives InvalidShopId, so the scope is checked before the members. The numeric html that a
  // tombstone may carry is refused in a live campaign. The count 9223372036854775808 is 2^63, one
  // past the largest signed 64-bit value.
  const std::vector<Refused> cases{
      {"resource name in another case", "Bots", R"({})", C::InvalidRequest},
      {"unknown resource", "mcp-request-log", R"({})", C::InvalidRequest},
      {"record is an array", "bots", R"([])", C::InvalidResponse},
      {"scope shop id zero", "bots", R"({})", C::InvalidShopId, std::nullopt, "0"},
      {"scope shop id a lone sign", "bots", R"({})", C::InvalidShopId, std::nullopt, "+"},
      {"scope shop id negative", "bots", R"({})", C::InvalidShopId, std::nullopt, "-7"},
      {"scope shop id empty", "bots", R"({})", C::InvalidShopId, std::nullopt, ""},
      // The record's canonical "12" is not the scope's text "012".
      {"shop id compared as canonical text", "template-messages",
       R"({"id":1,"shop_id":"0012","updated_at":"2024-01-01T00:00:00Z"})", C::InvalidResponse, std::nullopt, "012"},
      {"another shop's record", "template-messages", R"({"id":1,"shop_id":8,"updated_at":"2024-01-01T00:00:00Z"})",
       C::InvalidResponse},
      {"live campaign with a numeric html", "email-campaigns",
       R"({"id":43,"shop_id":"7","html":5,"in_que":true,"sent":false,"sends":0,"delivers":0,"views":0,"clicks":0,
           "buys":0,"updated_at":"2024-06-01T00:00:00Z"})",
       C::InvalidResponse},
      {"tombstone still needs its counts", "email-campaigns",
       R"({"id":43,"shop_id":"7","deleted_at":"2024-06-01T00:00:00Z","in_que":true,"sent":false,"sends":0,
           "delivers":0,"views":0,"clicks":0,"updated_at":"2024-06-01T00:00:00Z"})",
       C::InvalidResponse},
      {"campaign flag given as 1", "email-campaigns",
       R"({"id":1,"shop_id":"7","in_que":1,"sent":false,"sends":0,"delivers":0,"views":0,"clicks":0,"buys":0,
           "updated_at":"2024-06-01T00:00:00Z"})",
       C::InvalidResponse},
      {"campaign flag given as text", "email-campaigns",
       R"({"id":1,"shop_id":"7","in_que":"true","sent":false,"sends":0,"delivers":0,"views":0,"clicks":0,"buys":0,
           "updated_at":"2024-06-01T00:00:00Z"})",
       C::InvalidResponse},
      {"campaign count past 2^63-1", "email-campaigns",
       R"({"id":1,"shop_id":"7","in_que":true,"sent":false,"sends":9223372036854775808,"delivers":0,"views":0,
           "clicks":0,"buys":0,"updated_at":"2024-06-01T00:00:00Z"})",
       C::InvalidResponse},
      {"campaign filter given as a string", "email-campaigns", R"({"filter":"{\"a\":1}"})", C::InvalidResponse},
      {"campaign approval over 64 bytes", "email-campaigns",
       long_approval, C::InvalidResponse},
      {"mail template with an empty header image", "mail-templates", R"({"header_image":""})", C::InvalidResponse},
      {"mail template without a code", "mail-templates",
       R"({"id":1,"shop_id":"7","code":"","enable":true,"header_logo":true,"updated_at":"2024-01-01T00:00:00Z"})",
       C::InvalidResponse},
      {"mail service port 0", "mail-service",
       R"({"id":1,"shop_id":"7","enable":true,"port":0,"errors":0,"updated_at":"2024-01-01T00:00:00Z"})",
       C::InvalidResponse},
      {"mail service port 65536", "mail-service",
       R"({"id":1,"shop_id":"7","enable":true,"port":65536,"errors":0,"updated_at":"2024-01-01T00:00:00Z"})",
       C::InvalidResponse},
      {"mail service without errors", "mail-service",
       R"({"id":1,"shop_id":"7","enable":true,"updated_at":"2024-01-01T00:00:00Z"})", C::InvalidResponse},
      {"sms template without a mode", "sms-templates",
       R"({"id":1,"shop_id":"7","code":"c","enable":true,"errors":0,"updated_at":"2024-01-01T00:00:00Z"})",
       C::InvalidResponse},
      {"notification channel without a channel", "notification-channels",
       R"({"id":1,"shop_id":"7","user_id":2,"enable":true,"updated_at":"2024-01-01T00:00:00Z"})", C::InvalidResponse},
      {"another owner's notification", "notification-repository",
       R"({"notifiable_id":8,"id":1,"notifiable_type":"Shop","type":"t","count":1,"updated_at":"2024-01-01T00:00:00Z"})",
       C::InvalidResponse},
      {"notification without a count", "notification-repository",
       R"({"notifiable_id":7,"id":1,"notifiable_type":"Shop","type":"t","updated_at":"2024-01-01T00:00:00Z"})",
       C::InvalidResponse},
      {"bot without a driver", "bots",
       R"({"id":1,"shop_id":"7","enable":true,"calls":0,"updated_at":"2024-01-01T00:00:00Z"})", C::InvalidResponse},
      {"shop-connect order tombstone without a basket", "shop-connect-orders",
       R"({"id":1,"shop_id":"7","connect_id":2,"deleted_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:00Z"})",
       C::InvalidResponse},
      {"connect log without created_at", "connect-logs", R"({"id":1,"shop_id":"7"})", C::InvalidResponse},
      {"connect log with a retention of 0 days", "connect-logs", log, C::InvalidResponse, 0},
      {"connect log with a retention of 36,501 days", "connect-logs", log, C::InvalidResponse, 36'501},
      {"request log with a retention of 0 days", "mcp-request-logs", log, C::InvalidResponse, 0},
      {"request log without created_at", "mcp-request-logs",
       R"({"id":1,"shop_id":"7","success":true,"updated_at":"2024-01-01T00:00:00Z"})", C::InvalidResponse},
      {"request log status 99", "mcp-request-logs", log_status_99, C::InvalidResponse},
      {"request log status 600", "mcp-request-logs", log_status_600, C::InvalidResponse},
      {"request log duration -1", "mcp-request-logs", log_duration, C::InvalidResponse},
      {"513 scopes", "mcp-connections", scopes_513, C::ResponseTooLarge},
      {"scopes as one string", "mcp-connections", R"({"scopes":"a"})", C::InvalidResponse},
      {"an empty scope", "mcp-connections", R"({"scopes":[""]})", C::InvalidResponse},
      {"a scope of 257 bytes", "mcp-connections", long_scope, C::InvalidResponse},
      {"a numeric scope", "mcp-connections", R"({"scopes":[1]})", C::InvalidResponse},
      {"a scope with a line feed", "mcp-connections", R"({"scopes":["a\nb"]})", C::InvalidResponse},
      {"an empty agent icon", "mcp-connections", R"({"agent_icon":""})", C::InvalidResponse},
      {"mcp connection without a status", "mcp-connections",
       R"({"id":1,"shop_id":"7","verified":true,"updated_at":"2024-01-01T00:00:00Z"})", C::InvalidResponse},
      {"daily statistic without write_count", "mcp-request-daily-stats",
       R"({"total_count":1,"success_count":1,"error_count":0,"read_count":1})", C::InvalidResponse},
      {"daily statistic with a short date", "mcp-request-daily-stats",
       R"({"total_count":1,"success_count":1,"error_count":0,"read_count":1,"write_count":0,"id":1,"shop_id":"7",
           "date":"2024-3-5","updated_at":"2024-01-01T00:00:00Z"})",
       C::InvalidResponse},
      {"daily statistic without a date", "mcp-request-daily-stats",
       R"({"total_count":1,"success_count":1,"error_count":0,"read_count":1,"write_count":0,"id":1,"shop_id":"7",
           "updated_at":"2024-01-01T00:00:00Z"})",
       C::InvalidResponse},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.label);
    const auto record = normalize(c.resource, c.wire, c.retention, c.shop);
    // Must hold before error() is read, so a record accepted by mistake ends the test here.
    ASSERT_FALSE(record);
    // Comparing names instead of enum values makes a failure print the two codes as readable text.
    EXPECT_EQ(sync::sync_error_code_name(record.error()), sync::sync_error_code_name(c.code));
  }
}

TEST(CommunicationsRecords, ShopIdTextsAreComparedCanonically) {
  // "0012" is reduced to "12" before the comparison, which then matches the scope. The scope's
  // text is not reduced: the refusal cases show the same record failing against "012".
  const auto record = normalize("template-messages", R"({"id":1,"shop_id":"0012","updated_at":"2024-01-01T00:00:00Z"})",
                                std::nullopt, "12");
  ASSERT_TRUE(record);
  // The record keeps the canonical form, not the text from the wire.
  EXPECT_EQ(record->shop_id, "12");
}

// An oversized sensitive part is reported before a bad id, because the
// campaign's sensitive members are read and assembled first.
TEST(CommunicationsRecords, SensitivePartLimitComesBeforeTheId) {
  // Each value is 1,048,575 bytes. Four of them make 4,194,300, and their keys and quotes take the
  // assembled part past 4,194,304. The whole record is still far below the 16,777,216 bytes of the
  // record size check, so that check is not the one that refuses it.
  const std::string mib(1'048'576 - 1, 'x');
  json::Object wire;
  for (const std::string_view member : {"html", "text", "subject", "error"}) wire.set(member, json::Value(mib));
  // A bad id on its own gives InvalidResponse. The two faults have different codes, so the code
  // returned shows which check ran first.
  wire.set("id", json::Value("not an id"));
  // The object is copied into the Value, not moved, because the second half of the test changes
  // and reuses it.
  const auto record = normalize_communications_record("email-campaigns", json::Value(wire), kShop, std::nullopt);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), SyncErrorCode::ResponseTooLarge);

  // Three of them fit: the record is then refused for its id.
  wire.erase("error");
  const auto smaller = normalize_communications_record("email-campaigns", json::Value(wire), kShop, std::nullopt);
  ASSERT_FALSE(smaller);
  // About 3 MiB of text passes the sensitive part's limit, and the unchanged bad id is now what
  // gets reported.
  EXPECT_EQ(smaller.error(), SyncErrorCode::InvalidResponse);
}

// ---- Size checks ---------------------------------------------------------------------

// {"x":"aaa..."} of exactly `total` compact bytes.
json::Value record_of_size(std::size_t total) { return json::Value(json::Object{{"x", json::Value(std::string(total - 8, 'a'))}}); }

TEST(CommunicationsRecords, RecordSizeCheckComesFirstAndCountsCompactBytes) {
  // 16 MiB. The frame {"x":""} takes eight bytes, so a record of exactly this size holds
  // 16,777,208 letters, and the next size up holds one more.
  constexpr std::size_t kCap = 16'777'216;
  // Exactly at the cap: the size passes and the record is refused later
  // for its members.
  auto at_cap = normalize_communications_record("bots", record_of_size(kCap), kShop, std::nullopt);
  ASSERT_FALSE(at_cap);
  EXPECT_EQ(at_cap.error(), SyncErrorCode::InvalidResponse);
  // One byte more fails as too large, even with an unusable scope shop id.
  auto over = normalize_communications_record("bots", record_of_size(kCap + 1), "0", std::nullopt);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), SyncErrorCode::ResponseTooLarge);
  // The brackets and quotes add four bytes to kCap letters. A small array is refused as
  // InvalidResponse, so ResponseTooLarge here shows that the size is checked before the record's
  // type.
  auto over_array = normalize_communications_record(
      "bots", json::Value(json::Array{json::Value(std::string(kCap, 'a'))}), kShop, std::nullopt);
  ASSERT_FALSE(over_array);
  EXPECT_EQ(over_array.error(), SyncErrorCode::ResponseTooLarge);
}

TEST(CommunicationsRecords, JsonPartsAreCappedAtOneMebibyte) {
  // ["aaa..."] of exactly `total` bytes as the bot's public attributes.
  auto bot_with_part = [](std::size_t total) {
    // The base record is complete and valid on its own, so the added member decides the outcome.
    // The object is copied out of the parsed temporary, which is gone after this statement.
    json::Object wire = parsed(R"({"id":1,"shop_id":"7","driver":"d","enable":true,"calls":0,
                                   "updated_at":"2024-01-01T00:00:00Z"})")
                            .as_object();
    // Two brackets and two quotes are the four bytes taken off: for 1,048,576 the string has
    // 1,048,572 letters.
    wire.set("public_attributes", json::Value(json::Array{json::Value(std::string(total - 4, 'a'))}));
    return normalize_communications_record("bots", json::Value(std::move(wire)), kShop, std::nullopt);
  };
  const auto at_cap = bot_with_part(1'048'576);
  ASSERT_TRUE(at_cap);
  // Public attributes alone are enough to give a bot a sensitive part, even though no other
  // sensitive member is present.
  EXPECT_TRUE(at_cap->sensitive);
  // One byte more turns acceptance into a refusal, so the cap itself is still allowed.
  const auto over = bot_with_part(1'048'577);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), SyncErrorCode::ResponseTooLarge);
}

TEST(CommunicationsRecords, ScopeListsUpTo512AreKept) {
  std::string wire = R"({"id":1,"shop_id":"7","status":"a","verified":true,"updated_at":"2024-01-01T00:00:00Z","scopes":[)";
  // Numbering from 1000 to 1511 keeps the suffix at four digits, so the scopes all differ and are
  // equally long. With quotes, commas and brackets the array comes to 512 * 206 + 511 + 2 =
  // 105,985 bytes.
  for (int i = 0; i < 512; ++i) wire += (i ? ",\"" : "\"") + std::string(200, 'a') + std::to_string(1000 + i) + "\"";
  wire += "]}";
  // 512 scopes of 204 bytes: the array text passes 65,536 bytes.
  const auto too_long = normalize("mcp-connections", wire);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), SyncErrorCode::ResponseTooLarge);

  // Short names take the text limit out of play: 512 names of five bytes, with quotes, commas and
  // brackets, make 4,097 bytes. What remains under test is the number of elements.
  std::string short_scopes = R"({"id":1,"shop_id":"7","status":"a","verified":true,"updated_at":"2024-01-01T00:00:00Z","scopes":[)";
  for (int i = 0; i < 512; ++i) short_scopes += (i ? ",\"s" : "\"s") + std::to_string(1000 + i) + "\"";
  // Repeats the first scope. Without duplicates the list would have 512 entries, so the refusal
  // shows that elements are counted before duplicates are dropped.
  short_scopes += R"(,"s1000"]})";
  const auto kept = normalize("mcp-connections", short_scopes);
  ASSERT_FALSE(kept);  // 513 elements, even with a duplicate
  EXPECT_EQ(kept.error(), SyncErrorCode::ResponseTooLarge);
  // Cuts off exactly the tail added above, ten bytes, which leaves the array open after its 512th
  // element. The next line closes it again.
  short_scopes.resize(short_scopes.size() - std::string_view(R"(,"s1000"]})").size());
  short_scopes += "]}";
  const auto accepted = normalize("mcp-connections", short_scopes);
  ASSERT_TRUE(accepted);
  // The scopes are all different, so the stored count equals the number sent. std::get throws if
  // the column holds something other than a 64-bit integer.
  EXPECT_EQ(std::get<std::int64_t>(*accepted->value("scope_count")), 512);
}

// ---- Field kinds ----------------------------------------------------------------------

TEST(CommunicationsFields, KindsAcceptAndRefuseAsSpecified) {
  // Selects the reader in the switch below. A new kind needs a case there too, or its values would
  // be seen as refused.
  enum class Kind { Id, Count, Time, Decimal, Currency, StatDate };
  struct Case {
    Kind kind;
    std::string_view value;   // JSON text of the member
    // No accepted value is an empty string, so "" can stand for a refusal without being ambiguous.
    std::string_view result;  // "" when refused
  };
  // The quotes belong to the text, because values are pasted into the record as raw JSON. Like the
  // strings that follow, it has to outlive the cases, which only hold views of it.
  const std::string long_digits = "\"" + std::string(129, '1') + "\"";
  const std::string timestamp_65 = "\"2024-01-02T03:04:05.1234567890123456789012345678901234567890+00:00\"";
  const std::string decimal_193 = "\"" + std::string(193, '1') + "\"";
  // 192 digits are accepted and 193 refused. The expected result is a view of this same string
  // without its two quotes, hence substr(1, 192) in the table.
  const std::string decimal_192 = "\"" + std::string(192, '1') + "\"";
  // The limits differ by kind: an id goes up to 2^64-1, a count up to 2^63-1. -0 is refused as a
  // count but kept as a decimal. Decimals keep their spelling, so "+.5" and "5." come back
  // unchanged. Fractions of a second are cut and not rounded: .9999 becomes .999. A statistic date
  // may have text after its first ten characters, but those ten must form a real date, which rules
  // out 2024-02-30.
  const std::vector<Case> cases{
      {Kind::Id, "42", "42"},
      {Kind::Id, "\"42\"", "42"},
      {Kind::Id, "\"+42\"", "42"},
      {Kind::Id, "\"0042\"", "42"},
      {Kind::Id, "18446744073709551615", "18446744073709551615"},
      {Kind::Id, "18446744073709551616", ""},
      {Kind::Id, "0", ""},
      {Kind::Id, "-1", ""},
      {Kind::Id, "1.0", ""},
      {Kind::Id, "\"4 2\"", ""},
      {Kind::Id, long_digits, ""},
      {Kind::Id, "null", ""},
      {Kind::Count, "\"+7\"", "7"},
      {Kind::Count, "9223372036854775807", "9223372036854775807"},
      {Kind::Count, "9223372036854775808", ""},
      {Kind::Count, "-0", ""},
      {Kind::Count, "-1", ""},
      {Kind::Count, "1e3", ""},
      {Kind::Time, "\"2024-01-02 03:04:05\"", "2024-01-02T03:04:05.000Z"},
      {Kind::Time, "\"2024-01-02T03:04:05.123456+02:00\"", "2024-01-02T01:04:05.123Z"},
      {Kind::Time, "\"2024-01-02T03:04:05.9999Z\"", "2024-01-02T03:04:05.999Z"},
      {Kind::Time, timestamp_65, ""},
      {Kind::Time, "\"2024-02-30T00:00:00Z\"", ""},
      {Kind::Time, "1704164645", ""},
      {Kind::Decimal, "\"12.50\"", "12.50"},
      {Kind::Decimal, "\"-3\"", "-3"},
      {Kind::Decimal, "\"+.5\"", "+.5"},
      {Kind::Decimal, "\"5.\"", "5."},
      {Kind::Decimal, "\"1e128\"", "1e128"},
      {Kind::Decimal, "\"1E-128\"", "1E-128"},
      {Kind::Decimal, "-0", "-0"},
      {Kind::Decimal, "1E3", "1E3"},
      {Kind::Decimal, decimal_192, std::string_view(decimal_192).substr(1, 192)},
      {Kind::Decimal, "\"1e129\"", ""},
      {Kind::Decimal, "\"1e00001\"", ""},
      {Kind::Decimal, "\".\"", ""},
      {Kind::Decimal, "\"-\"", ""},
      {Kind::Decimal, "\"1.2.3\"", ""},
      {Kind::Decimal, "\"1e\"", ""},
      {Kind::Decimal, "\" 1\"", ""},
      {Kind::Decimal, decimal_193, ""},
      {Kind::Decimal, "true", ""},
      {Kind::Currency, "\"eur\"", "EUR"},
      {Kind::Currency, "\"usd-2\"", "USD-2"},
      {Kind::Currency, "\"eu\"", ""},
      {Kind::Currency, "\"\"", ""},
      {Kind::Currency, "\"e ur\"", ""},
      {Kind::Currency, "\"ABCDEFGHIJKLMNOPQ\"", ""},
      {Kind::StatDate, "\"2024-03-05T00:00:00Z\"", "2024-03-05"},
      {Kind::StatDate, "\"2024-03-05\"", "2024-03-05"},
      {Kind::StatDate, "\"2024-03-05\xC3\xA4\"", "2024-03-05"},
      {Kind::StatDate, "\"2024-03-0\xC3\xA4\"", ""},
      {Kind::StatDate, "\"2024-3-5\"", ""},
      {Kind::StatDate, "\"2024-02-30\"", ""},
      {Kind::StatDate, "\"\"", ""},
      {Kind::StatDate, "20240305", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The value is stored under two names because read_stat_date takes no member name and reads
    // "date", while the other readers are given "v".
    const json::Value wire = parsed(std::string(R"({"v":)") + std::string(c.value) + "," + R"("date":)" +
                                    std::string(c.value) + "}");
    const json::Object& o = wire.as_object();
    // Stays empty when the reader refuses the value.
    std::optional<std::string> got;
    switch (c.kind) {
      case Kind::Id:
        if (auto v = sync::read_json_required_positive_id(o, "v")) got = *v;
        break;
      case Kind::Count:
        if (auto v = read_count(o, "v")) got = std::to_string(*v);
        break;
      case Kind::Time:
        if (auto v = sync::read_json_required_timestamp(o, "v")) got = *v;
        break;
      case Kind::Decimal:
        // Two levels to unwrap: the outer result says whether the value was valid, the inner
        // optional whether there was one. Only when both are set is there a text to compare.
        if (auto v = read_optional_decimal(o, "v"); v && *v) got = **v;
        break;
      case Kind::Currency:
        // Same two levels as for decimals. An empty currency text is refused here, though the
        // accepted campaigns show that the member may be missing.
        if (auto v = read_optional_currency(o, "v"); v && *v) got = **v;
        break;
      case Kind::StatDate:
        if (auto v = read_stat_date(o)) got = *v;
        break;
    }
    if (c.result.empty()) {
      EXPECT_EQ(got, std::nullopt);
    } else {
      EXPECT_EQ(got, std::optional<std::string>(std::string(c.result)));
    }
  }
}

TEST(CommunicationsFields, RetentionAddsWholeDaysWithinRange) {
  // Counts calendar days: 1 January plus 30 is 31 January. The accepted range is 1 to 36,500, and
  // the next lines check both neighbours of it, 0 and 36,501.
  EXPECT_EQ(add_days_to_timestamp("2024-01-01T00:00:00.000Z", 30), "2024-01-31T00:00:00.000Z");
  // 2024 is a leap year, so the day after 28 February is the 29th. Time of day and milliseconds
  // carry over unchanged.
  EXPECT_EQ(add_days_to_timestamp("2024-02-28T12:30:00.250Z", 1), "2024-02-29T12:30:00.250Z");
  EXPECT_EQ(add_days_to_timestamp("2024-01-01T00:00:00.000Z", 0), std::nullopt);
  EXPECT_EQ(add_days_to_timestamp("2024-01-01T00:00:00.000Z", 36'501), std::nullopt);
  // Past year 9999 the sum cannot be written.
  EXPECT_EQ(add_days_to_timestamp("9999-12-01T00:00:00.000Z", 31), std::nullopt);
}

// ---- Sensitive parts ---------------------------------------------------------------------

TEST(CommunicationsSensitive, MemberOrderAndWhiteSpaceDoNotChangeThePart) {
  // The two records hold the same data, but differ in the order of the outer members, in the order
  // of the keys inside ai_agent and in white space. Equal bytes therefore mean that nested objects
  // are sorted too.
  const auto a = normalize("bots", R"({"ai_agent":{"b":[1, 2],"a":"x"},"id":1,"shop_id":"7","driver":"d",
                                       "enable":true,"calls":0,"updated_at":"2024-01-01T00:00:00Z"})");
  const auto b = normalize("bots", R"({ "updated_at" : "2024-01-01T00:00:00Z", "calls":0, "enable":true,
                                       "driver":"d","shop_id":"7","id":1, "ai_agent" : { "a" : "x", "b" : [1,2] } })");
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // Without this line the comparison below would also pass if both records had no sensitive part.
  ASSERT_TRUE(a->sensitive);
  EXPECT_EQ(a->sensitive, b->sensitive);
  EXPECT_EQ(a->payload_hash, b->payload_hash);
}

TEST(CommunicationsSensitive, FramingIsByteExact) {
  const std::optional<std::string> text = "t";
  // Given in the order b, a on purpose. The text checked at the end has a first, so the builder
  // sorts the members itself and callers may list them in their own order.
  const std::array members{sensitive_text("b", text), sensitive_text("a", std::nullopt)};
  const auto part = build_sensitive_payload("bot", members);
  ASSERT_TRUE(part);
  // The result has two levels: the outer one reports failure, the inner one whether there is
  // anything to store. Both are needed before the bytes can be viewed.
  ASSERT_TRUE(*part);
  const std::string_view bytes = (*part)->view();
  // The layout is a 48-byte label, a 4-byte kind length, the kind, an 8-byte text length and the
  // JSON text: 81 bytes here. It is asserted because substr throws when its start lies past the
  // end.
  ASSERT_EQ(bytes.size(), 48u + 4 + 3 + 8 + 18);
  // The label has 47 characters plus a zero byte that is part of the framing. The explicit length
  // is needed, since a view made from the literal alone would stop before that zero.
  EXPECT_EQ(bytes.substr(0, 48), std::string_view("quorvane.desktop.communications-ai-sensitive.v1\0", 48));
  // Big-endian length of the kind: "bot" has 3 bytes.
  EXPECT_EQ(bytes.substr(48, 4), std::string_view("\0\0\0\3", 4));
  EXPECT_EQ(bytes.substr(52, 3), "bot");
  // 0x12 is 18, the length of {"a":null,"b":"t"}, again with the most significant byte first. The
  // two lengths mark where kind and text end, so a different kind can't shift bytes into the text
  // unnoticed.
  EXPECT_EQ(bytes.substr(55, 8), std::string_view("\0\0\0\0\0\0\0\x12", 8));
  // The absent member a is written as null because b is present; it is not left out.
  EXPECT_EQ(bytes.substr(63), R"({"a":null,"b":"t"})");

  // Absence is expressed in two ways, an empty optional for a text and a null pointer for a JSON
  // part, and the builder treats both alike.
  const std::array absent{sensitive_text("a", std::nullopt), sensitive_part("b", nullptr)};
  const auto none = build_sensitive_payload("bot", absent);
  ASSERT_TRUE(none);
  // Nothing to store is a success with an empty inner optional, not an error and not a part full
  // of nulls.
  EXPECT_FALSE(*none);
}

// Secrets given in sensitive members live only in the sensitive part;
// secrets in members no rule names are stored nowhere.
TEST(CommunicationsSensitive, MarkerSecretsStayOutOfTheColumns) {
  for (const Accepted& c : accepted_cases()) {
    SCOPED_TRACE(c.label);
    const auto record = normalize(c.resource, c.wire, c.retention);
    ASSERT_TRUE(record);
    // The text has the columns the hash covers, so one search per record is enough to find a
    // marker in them.
    const std::string row = projection_hash_text(*record);
    EXPECT_EQ(row.find("MARKER"), std::string::npos);
    // A record without a sensitive part is searched as empty text, in which none of the markers is
    // found.
    const std::string_view sensitive = record->sensitive ? record->sensitive->view() : std::string_view();
    // These markers sit in wire members that the normalizer has no rule for, such as the token of
    // a notification channel or the request_body of a connect log. They must not turn up in the
    // sensitive part either.
    for (const std::string_view unknown :
         {"MARKER-UNKNOWN", "MARKER-SMTP", "MARKER-TOKEN", "MARKER-BODY", "MARKER-ARGS", "MARKER-BOT-TOKEN"}) {
      EXPECT_EQ(sensitive.find(unknown), std::string_view::npos) << unknown;
    }
    // The closing quote in the third marker matters: without it the text would also match
    // MARKER-BOT-TOKEN in the notification channel, a record that has no sensitive part to find it
    // in.
    for (const std::string_view secret : {"MARKER-PRIV", "MARKER-KEY", "MARKER-BOT\"", "MARKER-CONNECT"}) {
      // Applied just to the cases whose wire text contains the marker; the others have nothing to
      // look for.
      if (c.wire.find(secret) != std::string_view::npos) {
        // The positive side of the check: the secret has to be kept in the sensitive part, so a
        // normalizer that simply dropped it would fail too.
        EXPECT_NE(sensitive.find(secret), std::string_view::npos) << secret;
      }
    }
  }
}

}  // namespace
}  // namespace qv::communications
