// Feedback reports end to end: the built driver, signed in to the fake
// platform, sends reports through `feedback_submit` to the fake's
// /feedback/desktop. What the page relies on is checked on both sides: the
// answer (receipt, or code, serverCode, format and diagnostics) and what
// the fake received (the token, the parts in order, the metadata as
// Python's json.dumps writes it, one report or two after a 401).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "core/json.h"
#include "feedback/feedback_model.h"
#include "signin_fixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sends reports through the driver's feedback_submit command and compares its answer with what the
// fake platform recorded. A Report becomes the command's JSON in submit_args, send_report posts it
// and answer_of waits for the result, while reports() reads back the requests the fake received.
// Tests sign in first, and queue any scripted answers before the report that should meet them. The
// fake's log grows until reset_feedback, so a test that counts reports in several rounds resets it
// in between.
constexpr std::string_view kRequestId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view kFeedbackId = "9b2c3d4e-0000-4000-8000-00000000abcd";

// Takes two digits at a time, so "0d0a" gives a carriage return and a line feed. A last unpaired
// digit is ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::string hex_decode(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// A PNG signature and IHDR header; the native side reads nothing further.
std::string png_bytes(std::uint32_t width, std::uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  // Appends the highest byte first, as PNG stores its integers: a width of 640 is 0x280 and goes
  // out as 00 00 02 80.
  const auto be32 = [&bytes](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  be32(13);
  bytes += "IHDR";
  be32(width);
  be32(height);
  // These bytes contain zeros, so the length has to be passed; without it the append would stop at
  // the first zero, after two bytes.
  bytes.append("\x08\x06\x00\x00\x00\x1f\x15\xc4\x89", 9);
  bytes.append(24, '\0');
  return bytes;
}

// The defaults make a report the platform accepts, so a test changes only the field it is about.
// Two default reports share one request id and count as the same report; a test that needs a new
// one has to set another id.
struct Report {
  std::string account_id = "42";
  std::string request_id = std::string(kRequestId);
  // The spaces in front and the newline at the end are deliberate: the first test expects the
  // platform to receive the text without them.
  std::string message = "  The order list stays empty after a sync.\n";
  double scale_factor = 1.5;
  std::optional<std::string> screenshot;  // PNG bytes
};

// Builds the arguments as the page would send them, with everything under "request". The test for
// an unknown member looks for the text "view" in quotes to find its place inside the context, so
// that key has to stay.
std::string submit_args(const Report& report) {
  json::Writer w;
  w.begin_object().key("request").begin_object();
  w.member("accountId", report.account_id);
  w.member("clientRequestId", report.request_id);
  w.member("message", report.message);
  w.key("context").begin_object();
  w.member("view", "orders");
  w.member("locale", "de-DE");
  w.member("viewportWidth", 1280);
  w.member("viewportHeight", 720);
  w.key("scaleFactor").number_text(json::shortest_double_text(report.scale_factor));
  w.member("capturedAt", "2024-05-01T09:30:12.345Z");
  w.member("online", true);
  // Derived from the screenshot, so the status and the image cannot contradict each other.
  w.member("captureStatus", report.screenshot ? "attached" : "removed");
  w.end_object();
  if (report.screenshot) {
    // The image travels to the driver as base64 inside a data URL and must reach the platform as
    // the original bytes.
    w.member("screenshotDataUrl", "data:image/png;base64," + crypto::base64_encode(crypto::as_bytes(*report.screenshot),
                                                                                  crypto::Base64Variant::Standard));
  }
  w.end_object().end_object();
  return w.take();
}

// Both values can be replaced, which is how the cases with a bad id or an overlong created_at are
// made. They are inserted without escaping, so they must not contain quotes.
std::string success_json(std::string_view id = kFeedbackId, std::string_view created_at = "2024-05-01T09:30:13Z") {
  return R"({"success":true,"replayed":false,"feedback":{"id":")" + std::string(id) + R"(","created_at":")" +
         std::string(created_at) + R"("}})";
}

// The detail without its elapsedMs (which must be there and a sane number).
std::string detail_without_elapsed(const json::Value& error) {
  const json::Value* detail = error.find("detail");
  if (detail == nullptr) return "<none>";
  if (!detail->is_object()) return json::write_canonical(*detail);
  // Works on a copy because the error is const. The elapsed time changes from run to run; with it
  // removed, the rest can be compared as one exact string.
  json::Object rest = detail->as_object();
  for (const auto& [name, value] : detail->as_object()) {
    if (name.view() == "elapsedMs") {
      EXPECT_TRUE(value.is_number() && !value.number_text().starts_with("-")) << json::write_canonical(*detail);
    }
  }
  rest.erase("elapsedMs");
  return json::write_canonical(json::Value(std::move(rest)));
}

// Adds sign-in, report and log helpers to the sign-in fixture. Several of them use ASSERT macros,
// which leave only the helper when they fail; the test body goes on after it.
class FeedbackEndToEnd : public SignInEndToEnd {
 protected:
  // Account 42 signed in, with the scope the fake grants (`scope`, or
  // everything asked for).
  void sign_in(std::optional<std::string> scope = std::nullopt) {
    // The scope has to be set at the fake before begin() starts the flow that grants it.
    if (scope) {
      ASSERT_EQ(control("/__test/account", R"({"scope":")" + *scope + R"("})").status, 200);
    }
    start_driver();
    begin(next_id_++);
    const auto flow = driver_->event("quorvane-auth-flow");
    ASSERT_TRUE(flow) << driver_->stderr_text();
    ASSERT_EQ(text_at(*flow, {"payload", "status"}), "authenticated");
  }

  // Returns at once with the call's id, so a test can act while the report is still under way and
  // collect the result later through answer_of.
  int send_report(const Report& report) {
    const int id = next_id_++;
    driver_->call(id, "feedback_submit", submit_args(report));
    return id;
  }

  // Without an answer inside the limit the test is marked failed and gets a default value, so the
  // caller continues with something it can print.
  json::Value answer_of(int id, std::chrono::milliseconds limit = 60s) {
    const auto answer = driver_->answer(id, limit);
    EXPECT_TRUE(answer) << "no answer to " << id << "\n" << driver_->stderr_text();
    return answer ? *answer : json::Value();
  }

  json::Value submit(const Report& report = {}) { return answer_of(send_report(report)); }

  // Queues scripted answers (a JSON array text) for the next reports.
  void script(std::string_view answers) {
    ASSERT_EQ(control("/__test/feedback", R"({"script":)" + std::string(answers) + "}").status, 200);
  }

  // The same control address reads the log when called without a body and changes the fake's state
  // when given one. Besides the reports, the log tells how many requests are waiting for a delayed
  // answer.
  json::Value feedback_log() {
    auto parsed = json::parse(control("/__test/feedback").body);
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : json::Value();
  }

  // Hands out a copy, as the parsed log ends with this function. A log without a list reads as no
  // reports.
  std::vector<json::Value> reports() {
    const json::Value log = feedback_log();
    const json::Value* list = log.find("reports");
    return list && list->is_array() ? list->as_array() : std::vector<json::Value>{};
  }

  void reset_feedback() { ASSERT_EQ(control("/__test/feedback", R"({"reset":true})").status, 200); }

  // Python's json.dumps(json.loads(text), sort_keys=True, separators=(",", ":")).
  std::string python_compact(const std::string& text) {
    // Text that comes back unchanged was already in Python's form: members sorted, no spaces after
    // separators and numbers as Python prints them. The paths go into the command without quotes,
    // so the data folder's path must not contain spaces.
    const fs::path in = data_home_.path() / "metadata.json";
    const fs::path out = data_home_.path() / "metadata.python";
    std::ofstream(in, std::ios::binary) << text;
    const std::string command = "python3 -c 'import json,sys; v=json.load(open(sys.argv[1],encoding=\"utf-8\")); "
                                "open(sys.argv[2],\"w\").write(json.dumps(v,sort_keys=True,separators=(\",\",\":\")))' " +
                                in.string() + " " + out.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_file(out);
  }

  // Sign-ins, reports and account switches all draw from this counter, so no two calls made
  // through it share an id and each answer can be matched to its call.
  int next_id_ = 1;
};

// ---- Accepted reports ---------------------------------------------------------

TEST_F(FeedbackEndToEnd, ReportReachesThePlatformWithItsPartsInOrder) {
  sign_in();
  Report report;
  report.screenshot = png_bytes(640, 400);
  const json::Value answer = submit(report);
  ASSERT_NE(answer.find("ok"), nullptr) << json::write_canonical(answer);
  // The receipt's id is checked with the same function that recognises a client request id.
  EXPECT_TRUE(feedback::is_client_request_id(text_at(answer, {"ok", "id"})));
  EXPECT_EQ(text_at(answer, {"ok", "clientRequestId"}), kRequestId);
  // Members in their order: id, then clientRequestId.
  EXPECT_LT(json::write_canonical(answer).find("\"id\""), json::write_canonical(answer).find("clientRequestId"));

  const auto received = reports();
  ASSERT_EQ(received.size(), 1u);
  const json::Value& got = received[0];
  EXPECT_EQ(text_at(got, {"status"}), "201");
  EXPECT_EQ(text_at(got, {"accept"}), "application/json");
  EXPECT_TRUE(text_at(got, {"authorization"}).starts_with("Bearer at-")) << json::write_canonical(got);
  EXPECT_TRUE(text_at(got, {"content_type"}).starts_with("multipart/form-data; boundary="));
  EXPECT_TRUE(text_at(got, {"user_agent"}).starts_with("QuorvaneDesktop/0.4.2 "));
  const json::Value* parts = got.find("parts");
  ASSERT_TRUE(parts && parts->is_array()) << json::write_canonical(got);
  ASSERT_EQ(parts->as_array().size(), 4u);
  const auto part = [&](std::size_t i, std::string_view member) {
    return text_at(parts->as_array()[i], {member});
  };
  EXPECT_EQ(part(0, "name"), "request_id");
  EXPECT_EQ(hex_decode(part(0, "data_hex")), kRequestId);
  EXPECT_EQ(part(1, "name"), "message");
  EXPECT_EQ(hex_decode(part(1, "data_hex")), "The order list stays empty after a sync.");
  EXPECT_EQ(part(2, "name"), "metadata");
  // text_at gives a JSON null as the word "null": the three text parts carry neither a file name
  // nor a content type, and only the screenshot has both.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(part(i, "filename"), "null");
    EXPECT_EQ(part(i, "content_type"), "null");
  }
  EXPECT_EQ(part(3, "name"), "screenshot");
  EXPECT_EQ(part(3, "filename"), "feedback.png");
  EXPECT_EQ(part(3, "content_type"), "image/png");
  EXPECT_EQ(hex_decode(part(3, "data_hex")), *report.screenshot);

  const std::string metadata = hex_decode(part(2, "data_hex"));
  // The metadata is compared with its own round trip through Python, which proves its form and not
  // its values; those are checked one by one below.
  EXPECT_EQ(metadata, python_compact(metadata));
  const json::Value fields = parsed(metadata);
  // These four come from the build and the machine, not from the report, so the expected texts
  // must change along with the version, the build number or the architecture.
  EXPECT_EQ(text_at(fields, {"os"}), "linux");
  EXPECT_EQ(text_at(fields, {"app_version"}), "0.4.2");
  EXPECT_EQ(text_at(fields, {"app_build"}), "3");
  EXPECT_EQ(text_at(fields, {"arch"}), "x86_64");
  // The page's names are changed on the way: captureStatus arrives as capture_status, view as
  // screen and viewportWidth as window_width.
  EXPECT_EQ(text_at(fields, {"capture_status"}), "attached");
  EXPECT_EQ(text_at(fields, {"scale_factor"}), "1.5");
  EXPECT_EQ(text_at(fields, {"screen"}), "orders");
  EXPECT_EQ(text_at(fields, {"window_width"}), "1280");

  // A whole scale factor is written as Python writes a float.
  reset_feedback();
  Report whole;
  // A new id, since the default one with other content would be answered as a conflict.
  whole.request_id = "1f8fad5b-d9cb-469f-a165-70867728950e";
  whole.scale_factor = 2;
  ASSERT_NE(submit(whole).find("ok"), nullptr);
  const auto second = reports();
  ASSERT_EQ(second.size(), 1u);
  const std::string whole_metadata = hex_decode(text_at(second[0].find("parts")->as_array()[2], {"data_hex"}));
  // The round trip alone could not catch a plain 2, because Python reads that as an integer and
  // writes it back as 2. Hence the search for 2.0, with the comma that ends the number.
  EXPECT_NE(whole_metadata.find(R"("scale_factor":2.0,)"), std::string::npos) << whole_metadata;
  EXPECT_EQ(whole_metadata, python_compact(whole_metadata));
}

TEST_F(FeedbackEndToEnd, ResendingTheSameReportIsReplayedAndOtherDetailsConflict) {
  sign_in();
  const json::Value first = submit();
  ASSERT_NE(first.find("ok"), nullptr) << json::write_canonical(first);
  const json::Value again = submit();
  ASSERT_NE(again.find("ok"), nullptr) << json::write_canonical(again);
  // The same receipt id shows that the second send was matched to the stored report and did not
  // create another.
  EXPECT_EQ(text_at(again, {"ok", "id"}), text_at(first, {"ok", "id"}));

  Report changed;
  // Only the message differs and the request id stays, which is what turns a replay into a
  // conflict.
  changed.message = "Another text under the same id.";
  const json::Value conflict = submit(changed);
  EXPECT_EQ(text_at(conflict, {"error", "code"}), "feedback_idempotency_conflict") << json::write_canonical(conflict);
  EXPECT_EQ(text_at(conflict, {"error", "detail", "httpStatus"}), "409");
  EXPECT_EQ(text_at(conflict, {"error", "detail", "serverCode"}), "idempotency_conflict");
}

TEST_F(FeedbackEndToEnd, RefusedTokenIsRefreshedOnceAndSentAgain) {
  sign_in();
  // One scripted refusal: the second send finds the script used up and gets the fake's ordinary
  // 201.
  script(R"([{"status":401,"json":{"error_code":"unauthenticated","message":"Unauthenticated."}}])");
  // Read before sending, so that only a refresh caused by this report is counted.
  const int refreshes = counter("refresh_token");
  const json::Value answer = submit();
  ASSERT_NE(answer.find("ok"), nullptr) << json::write_canonical(answer);
  EXPECT_EQ(counter("refresh_token"), refreshes + 1);
  const auto received = reports();
  ASSERT_EQ(received.size(), 2u);
  // Different authorization headers prove that the second attempt used the new token and did not
  // repeat the refused one.
  EXPECT_NE(text_at(received[0], {"authorization"}), text_at(received[1], {"authorization"}));
  EXPECT_EQ(text_at(received[1], {"status"}), "201");
  // The retry has to carry the complete form again, with no part lost after the first send.
  EXPECT_EQ(received[0].find("parts")->as_array().size(), received[1].find("parts")->as_array().size());

  // Refused twice: no third attempt.
  reset_feedback();
  Report next;
  next.request_id = "2f8fad5b-d9cb-469f-a165-70867728950e";
  script(R"([{"status":401,"json":{"error_code":"unauthenticated"}},{"status":401,"json":{"error_code":"unauthenticated"}}])");
  const json::Value refused = submit(next);
  EXPECT_EQ(text_at(refused, {"error", "code"}), "feedback_unauthorized") << json::write_canonical(refused);
  EXPECT_EQ(text_at(refused, {"error", "detail", "httpStatus"}), "401");
  EXPECT_EQ(text_at(refused, {"error", "detail", "serverCode"}), "unauthenticated");
  EXPECT_EQ(reports().size(), 2u);
}

// ---- Refused before sending ---------------------------------------------------

TEST_F(FeedbackEndToEnd, NothingIsSentWithoutTheScopeOrForABadReport) {
  auth::AuthOriginOverrides origins{platform_->origin(), platform_->origin()};
  // Builds the same settings the driver has, pointed at the fake, to learn which scopes a sign-in
  // requires. Granting exactly those lets the sign-in succeed while the scope for feedback is
  // missing.
  const auto config = auth::build_auth_config(auth::with_origin_overrides(auth::builtin_auth_settings(), origins));
  ASSERT_TRUE(config && config->configured);
  // Guards the premise: if this scope became a required one, the grant below would include it and
  // the refusal could not be provoked.
  ASSERT_EQ(config->required_scope_text.find("support-tickets"), std::string::npos);
  sign_in(config->required_scope_text);

  const json::Value scope = submit();
  EXPECT_EQ(json::write_canonical(*scope.find("error")),
            R"({"code":"feedback_scope_not_granted","message":"Reconnect the account to enable feedback, then try again."})");

  Report empty;
  // Only white space, so nothing is left after trimming. The answer is about the request although
  // the scope is missing too, so this check comes before the one for the scope.
  empty.message = " \n\t ";
  EXPECT_EQ(text_at(submit(empty), {"error", "code"}), "feedback_invalid_request");
  Report other_account;
  // One trailing space is enough to make it another account: the id is compared exactly. This
  // check also comes before the scope.
  other_account.account_id = "42 ";
  EXPECT_EQ(text_at(submit(other_account), {"error", "code"}), "feedback_account_changed");
  // An unknown member is the shell's argument error; the body never runs.
  const int id = next_id_++;
  std::string args = submit_args(Report{});
  // Puts the extra member in front of "view", which places it inside the context object and leaves
  // the JSON valid.
  args.insert(args.find("\"view\""), R"("extra":1,)");
  driver_->call(id, "feedback_submit", args);
  const json::Value unknown = answer_of(id);
  ASSERT_NE(unknown.find("error"), nullptr);
  EXPECT_TRUE(unknown.find("error")->is_string()) << json::write_canonical(unknown);
  // None of the four attempts above may have reached the platform.
  EXPECT_TRUE(reports().empty());
}

TEST_F(FeedbackEndToEnd, AccountSwitchedDuringASlowAnswerIsNotCredited) {
  sign_in();
  // A second account, then back to 42.
  ASSERT_EQ(control("/__test/account", R"({"user":{"id":77,"name":"Second Merchant",)"
                                       R"("email":"second@example.test","premium":false,"email_verified":true}})")
                .status,
            200);
  begin(next_id_++);
  // Waits for an event that names user 77; the status alone would not tell this sign-in from the
  // earlier one of account 42.
  ASSERT_TRUE(driver_->wait_for(
      [](const json::Value& line) {
        return text_at(line, {"event"}) == "quorvane-auth-flow" && text_at(line, {"payload", "session", "user", "id"}) == "77";
      },
      30s));
  int id = next_id_++;
  // The test continues as account 42, the one its report names, with 77 available to switch to
  // later.
  driver_->call(id, "auth_switch_account", R"({"accountId":"42"})");
  ASSERT_EQ(text_at(answer_of(id), {"ok", "user", "id"}), "42");

  // The delay holds back a successful answer for 4 seconds, the time in which the account switch
  // has to happen.
  script(R"([{"status":201,"delay":4,"store":true,"json":)" + success_json() + "}]");
  const int report = send_report(Report{});
  // Once the platform holds the request, the merchant switches.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The switch must come after the request has arrived, or the report could be refused before
  // sending and the test would miss its case. The deadline only ends the loop; the assertion after
  // it decides.
  while (text_at(feedback_log(), {"waiting"}) != "1" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(text_at(feedback_log(), {"waiting"}), "1");
  id = next_id_++;
  driver_->call(id, "auth_switch_account", R"({"accountId":"77"})");
  ASSERT_EQ(text_at(answer_of(id), {"ok", "user", "id"}), "77");

  // The platform answered 201, yet the page gets an error, because the account in use is no longer
  // the one that sent the report.
  const json::Value answer = answer_of(report);
  EXPECT_EQ(json::write_canonical(*answer.find("error")),
            R"({"code":"feedback_account_changed","message":"The account changed. Open a new feedback report for this account."})");
  // The report did arrive, once: the switch causes neither a second send nor a send under the
  // other account.
  EXPECT_EQ(reports().size(), 1u);
}

TEST_F(FeedbackEndToEnd, ConnectionClosedWithoutAnAnswerIsATransportFailureAtSend) {
  sign_in();
  script(R"([{"drop":true}])");
  const json::Value answer = submit();
  const json::Value* error = answer.find("error");
  ASSERT_NE(error, nullptr) << json::write_canonical(answer);
  EXPECT_EQ(text_at(*error, {"code"}), "feedback_network") << json::write_canonical(answer);
  // No answer came, so the detail has no httpStatus and none of the response members.
  EXPECT_EQ(detail_without_elapsed(*error), R"({"failureKind":"network","stage":"send"})");
  // A dropped connection is not retried by the driver, unlike a 401.
  EXPECT_EQ(reports().size(), 1u);
}

// ---- Every answer the platform may give ---------------------------------------

struct AnswerCase {
  std::string name;
  std::string answers;  // the scripted answers, a JSON array
  std::string code;
  std::string detail;   // the expected detail, canonical JSON without elapsedMs
};

// The members stand in alphabetical order and the result is compared as text, so a new member has
// to be added in its sorted place. The server defaults to "other", which covers the cases that
// send no special Server header.
std::string response_detail(int status, std::string_view server_code, std::string_view format,
                            std::string_view media, std::string_view encoding, std::string_view body,
                            std::string_view server = "other") {
  return R"({"httpStatus":)" + std::to_string(status) + R"(,"responseBodyKind":")" + std::string(body) +
         R"(","responseEncoding":")" + std::string(encoding) + R"(","responseFormat":")" + std::string(format) +
         R"(","responseMediaType":")" + std::string(media) + R"(","responseServer":")" + std::string(server) +
         R"(","serverCode":")" + std::string(server_code) + R"("})";
}

std::string error_answer(int status, std::string_view error_code) {
  return R"({"status":)" + std::to_string(status) + R"(,"json":{"error_code":")" + std::string(error_code) +
         R"(","message":"Refused."}})";
}

TEST_F(FeedbackEndToEnd, EveryServerCodeStatusAndBodyIsReported) {
  std::vector<AnswerCase> cases;
  // Server codes with a code of their own, under a status that would say
  // something else.
  const std::pair<std::string_view, std::string_view> own_codes[] = {
      {"insufficient_scope", "feedback_scope_not_granted"},
      {"email_not_verified", "feedback_email_not_verified"},
      {"idempotency_conflict", "feedback_idempotency_conflict"},
      {"validation_failed", "feedback_invalid_request"},
      {"account_disabled", "feedback_account_disabled"},
      {"shop_required", "feedback_shop_required"},
      {"payload_too_large", "feedback_image_too_large"},
      {"two_factor_required", "feedback_two_factor_required"},
      {"rate_limited", "feedback_rate_limited"},
      {"feedback_unavailable", "feedback_service_unavailable"},
  };
  for (const auto& [server_code, code] : own_codes) {
    // Each code is tried under a success status and under 403. For example, rate_limited under 200
    // still gives feedback_rate_limited, while the detail keeps the real status 200.
    for (const int status : {200, 403}) {
      cases.push_back({std::string(server_code) + " under " + std::to_string(status),
                       "[" + error_answer(status, server_code) + "]", std::string(code),
                       response_detail(status, server_code, "json", "json", "missing", "json")});
    }
  }
  // Server codes answered by the status.
  const std::tuple<std::string_view, int, std::string_view> by_status[] = {
      {"unauthenticated", 403, "feedback_forbidden"},
      {"forbidden", 403, "feedback_forbidden"},
      {"method_not_allowed", 405, "feedback_invalid_response"},
      {"length_required", 411, "feedback_invalid_request"},
      {"unsupported_media_type", 415, "feedback_invalid_request"},
      {"something_else", 429, "feedback_rate_limited"},
  };
  // Here the status decides: unauthenticated under 403 is feedback_forbidden, not
  // feedback_unauthorized. A code the driver does not know is reported as "unknown", so
  // something_else never appears in the detail.
  for (const auto& [server_code, status, code] : by_status) {
    cases.push_back({std::string(server_code) + " under " + std::to_string(status),
                     "[" + error_answer(status, server_code) + "]", std::string(code),
                     response_detail(status, server_code == "something_else" ? "unknown" : server_code, "json", "json",
                                     "missing", "json")});
  }
  // The status table, with a JSON body that names no code.
  const std::pair<int, std::string_view> statuses[] = {
      {202, "feedback_invalid_response"}, {400, "feedback_invalid_request"},  {403, "feedback_forbidden"},
      {404, "feedback_service_unavailable"}, {409, "feedback_idempotency_conflict"},
      {411, "feedback_invalid_request"},  {413, "feedback_image_too_large"}, {415, "feedback_invalid_request"},
      {418, "feedback_invalid_response"}, {422, "feedback_invalid_request"}, {429, "feedback_rate_limited"},
      {500, "feedback_service_unavailable"}, {599, "feedback_service_unavailable"},
  };
  // The empty object is valid JSON, so the format is json while the server code is unknown. Even
  // 202 is refused, as a success status without a receipt does not count as accepted.
  for (const auto& [status, code] : statuses) {
    cases.push_back({"status " + std::to_string(status), R"([{"status":)" + std::to_string(status) + R"(,"json":{}}])",
                     std::string(code), response_detail(status, "unknown", "json", "json", "missing", "json")});
  }
  // A 401 makes the driver refresh and send again, so the script needs two. With a single entry
  // the second send would meet the fake's ordinary answer and succeed.
  const std::string two_401 = R"({"status":401,"json":{"message":"Unauthenticated."}})";
  cases.push_back({"401 twice", "[" + two_401 + "," + two_401 + "]", "feedback_unauthorized",
                   response_detail(401, "unknown", "json", "json", "missing", "json")});
  // The two-factor case is recognised by the message text alone. No error_code is sent, so
  // serverCode stays "unknown" although the resulting code is specific.
  const std::string google = R"({"status":401,"json":{"message":"google2fa.required"}})";
  cases.push_back({"google2fa twice", "[" + google + "," + google + "]", "feedback_two_factor_required",
                   response_detail(401, "unknown", "json", "json", "missing", "json")});
  // The message may also be an array of texts. Under 403 there is no second send, so one scripted
  // answer is enough.
  cases.push_back({"google2fa in an array", R"([{"status":403,"json":{"message":["google2fa.error_messages.unknown"]}}])",
                   "feedback_two_factor_required", response_detail(403, "unknown", "json", "json", "missing", "json")});
  // The Server header is reduced to a known name: nginx/1.25.3 becomes nginx, without its version.
  cases.push_back({"502 HTML from nginx",
                   R"([{"status":502,"content_type":"text/html","headers":[["Server","nginx/1.25.3"]],)"
                   R"("body":"<!DOCTYPE html><html><body>Bad gateway</body></html>"}])",
                   "feedback_service_unavailable",
                   response_detail(502, "unknown", "non_json", "html", "missing", "html", "nginx")});
  // A media type with a +json ending and a charset parameter still counts as json.
  cases.push_back({"problem JSON from cloudflare",
                   R"([{"status":503,"content_type":"application/problem+json; charset=utf-8",)"
                   R"("headers":[["Server","cloudflare"]],"json":{"title":"down"}}])",
                   "feedback_service_unavailable",
                   response_detail(503, "unknown", "json", "json", "missing", "json", "cloudflare")});
  // A null content type leaves the header out, which gives the media type "missing"; the body kind
  // is then "empty".
  cases.push_back({"empty body without a type", R"([{"status":500,"content_type":null}])",
                   "feedback_service_unavailable",
                   response_detail(500, "unknown", "non_json", "missing", "missing", "empty")});
  // The compressed JSON names rate_limited, but the body is not unpacked, so the status 500
  // decides and the code stays unknown.
  cases.push_back({"gzip body not declared", R"([{"status":500,"content_type":"application/octet-stream",)"
                                             R"("gzip":true,"json":{"error_code":"rate_limited"}}])",
                   "feedback_service_unavailable",
                   response_detail(500, "unknown", "non_json", "other", "missing", "gzip")});
  // Declaring the encoding changes only responseEncoding. The body is still not unpacked, and
  // feedback_rate_limited comes from the status 429.
  cases.push_back({"gzip body declared", R"([{"status":429,"headers":[["Content-Encoding","gzip"]],)"
                                         R"("gzip":true,"json":{"error_code":"rate_limited"}}])",
                   "feedback_rate_limited", response_detail(429, "unknown", "non_json", "json", "gzip", "gzip")});
  cases.push_back({"plain text", R"([{"status":500,"content_type":"text/plain","body":"oops"}])",
                   "feedback_service_unavailable",
                   response_detail(500, "unknown", "non_json", "text", "missing", "other")});
  // The Location points back to the feedback address, so a followed redirect would show up as a
  // second report in the count at the end.
  cases.push_back({"302 not followed", R"([{"status":302,"headers":[["Location","/feedback/desktop"]],"body":""}])",
                   "feedback_invalid_response",
                   response_detail(302, "unknown", "non_json", "json", "missing", "empty")});
  // A 201 alone is not enough: a receipt whose id has the wrong form is an invalid response.
  cases.push_back({"201 with a bad id", R"([{"status":201,"json":)" + success_json("feedback-17") + "}]",
                   "feedback_invalid_response", response_detail(201, "unknown", "json", "json", "missing", "json")});
  cases.push_back({"201 with 41 bytes of created_at",
                   R"([{"status":201,"json":)" + success_json(kFeedbackId, "2024-05-01T09:30:13.00000000000000000000Z") + "}]",
                   "feedback_invalid_response", response_detail(201, "unknown", "json", "json", "missing", "json")});
  // The body is only two bytes, so it is the declared length of 40000, above the limit of 32768,
  // that gets it refused. The detail then leaves out the members that describe a body.
  cases.push_back({"declared body over 32 KiB", R"([{"status":500,"body":"{}","declare_length":40000}])",
                   "feedback_service_unavailable",
                   R"({"httpStatus":500,"responseFormat":"too_large","serverCode":"unknown"})"});
  // With chunked transfer no length is announced, so the limit has to be noticed while reading.
  // Even a 201 is then an invalid response.
  cases.push_back({"undeclared body over 32 KiB", R"([{"status":201,"body":"{}","pad_to":40000,"chunked":true}])",
                   "feedback_invalid_response",
                   R"({"httpStatus":201,"responseFormat":"too_large","serverCode":"unknown"})"});
  // 32768 bytes are still accepted and parsed as JSON: the limit itself is allowed, and only more
  // than that is too large.
  cases.push_back({"body of exactly 32 KiB", R"([{"status":500,"body":"{}","pad_to":32768,"chunked":true}])",
                   "feedback_service_unavailable", response_detail(500, "unknown", "json", "json", "missing", "json")});
  // More bytes are declared than sent, so the connection ends inside the body. The status is
  // already known and stays in the detail, but the result is a network failure at the stage
  // response_body.
  cases.push_back({"body cut off", R"([{"status":201,"json":)" + success_json() + R"(,"declare_length":4000}])",
                   "feedback_network",
                   R"({"failureKind":"body","httpStatus":201,"stage":"response_body"})"});

  // One sign-in serves all cases, so a case must not leave the account unable to send the next
  // report.
  sign_in();
  int n = 0;
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the log so that the count at the end covers this case alone.
    reset_feedback();
    script(c.answers);
    Report report;
    // A fresh id each time, so nothing is replayed.
    char id[40];
    // The counter fills the first group of the id: case 1 becomes
    // 00000001-d9cb-469f-a165-70867728950e. That is 36 characters and the closing zero, which fits
    // the 40 bytes.
    std::snprintf(id, sizeof id, "%08x-d9cb-469f-a165-70867728950e", ++n);
    report.request_id = id;
    const json::Value answer = submit(report);
    const json::Value* error = answer.find("error");
    // Stops the whole test, not just this case: without an error there is nothing for the checks
    // below to read.
    ASSERT_NE(error, nullptr) << json::write_canonical(answer);
    EXPECT_EQ(text_at(*error, {"code"}), c.code) << json::write_canonical(answer);
    EXPECT_EQ(detail_without_elapsed(*error), c.detail) << json::write_canonical(answer);
    // Only a 401 is sent again; a redirect's target is never asked for.
    const std::size_t expected_reports = c.answers.find(R"("status":401)") != std::string::npos ? 2 : 1;
    EXPECT_EQ(reports().size(), expected_reports);
  }
}

}  // namespace
}  // namespace qv::test
