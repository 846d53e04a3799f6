// The upload command end to end against the fake platform, whose upload
// route parses every multipart body with Python's own email package and
// reports what it read: part names, file names, types and bytes. Sign-in
// and the local guards are test doubles, so the tests can switch accounts,
// refuse tokens and watch the review authorization come and go.

#include "api/upload_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fake_platform_control.h"
#include "support/json_reading.h"
#include "api/upload_operations.h"
#include "core/crypto.h"

namespace qv::api {
namespace {

using test::parsed;
using test::text_at;

// The JPEG upload below gives its name as photo.png and is still sent as photo.jpg with type
// image/jpeg, so these leading bytes decide the type, not the name.
const std::string kJpeg = [] {
  // Every byte value, and the sequences a sloppy multipart writer would
  // trip over.
  std::string bytes = "\xFF\xD8\xFF\xE0";
  // Runs through 0 to 255, so zero bytes, quotes and line breaks all occur inside the content. A
  // writer that treated it as C text would stop at the first zero.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes + "\r\n--boundary\r\n\r\n--";
}();
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png body";
// The length of 16 is given because the literal holds zero bytes. Built from the pointer alone,
// the string would end after five characters.
const std::string kWebp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);
// The literal is split after \x18 because a hex escape takes in every hex digit that follows, and
// the f of ftyp is one. The length of 4 keeps the leading zero bytes, without which the first
// string would be empty.
const std::string kMp4 = std::string("\0\0\0\x18", 4) + "ftypisom0000 movie";

std::string base64(std::string_view bytes) {
  return crypto::base64_encode(crypto::as_bytes(bytes), crypto::Base64Variant::Standard);
}

// Gives the same form as the server's data_hex, so binary parts can be compared as plain text and
// printed when they differ.
std::string hex(std::string_view bytes) { return crypto::to_hex(crypto::as_bytes(bytes)); }

// ------------------------------------------------------------ doubles

class FakeAccounts final : public UploadAccounts {
 public:
  // Changing this affects what active_account_id reports, and an empty value also makes
  // active_access_token fail. The token handed out still belongs to account "7", so a switch shows
  // up only through active_account_id.
  std::optional<std::string> active = "7";
  std::string token = "at-1";
  // Counts up with each successful renewal and is part of the token text, so "Bearer at-2" on the
  // wire means exactly one renewal took place.
  std::uint64_t generation = 1;
  auth::ScopeSet scopes{"articles",
                        "backoffice:business-profile:write",
                        "backoffice:product:write",
                        "backoffice:shop:write",
                        "backoffice:reviews:write",
                        "backoffice:page:write"};
  bool renewal_fails = false;
  // The active account becomes "other" at this call of active_account_id.
  std::optional<int> switch_at_check;

  int renewals = 0;
  // Moves only while switch_at_check is set, because the condition in active_account_id stops
  // early otherwise. A test that wants to read it has to set switch_at_check first.
  int checks = 0;

  std::expected<auth::AccountAccess, auth::AuthErrorCode> active_access_token(std::stop_token) override {
    if (!active) return std::unexpected(auth::AuthErrorCode::NotAuthenticated);
    return access();
  }
  std::expected<auth::AccountAccess, auth::AuthErrorCode> access_token_for_account(std::string_view account_id,
                                                                                   std::uint64_t rejected,
                                                                                   std::stop_token) override {
    ++renewals;
    // A renewal must name the generation that was refused. If the caller passes 1 while the
    // current one is 1, the token becomes at-2, and passing 1 again would then fail.
    if (renewal_fails || account_id != "7" || rejected != generation) {
      return std::unexpected(auth::AuthErrorCode::NotAuthenticated);
    }
    ++generation;
    token = "at-" + std::to_string(generation);
    return access();
  }
  std::expected<std::optional<std::string>, auth::AuthErrorCode> active_account_id(std::stop_token) override {
    // The count goes up before the comparison, so a value of 2 lets the first call answer "7" and
    // makes the second one, and those after it, answer "other".
    if (switch_at_check && ++checks == *switch_at_check) active = "other";
    return active;
  }

 private:
  auth::AccountAccess access() const {
    return auth::AccountAccess{"7", auth::SecretText(token), scopes, generation};
  }
};

class FakeGuards final : public UploadGuards {
 public:
  // While set, each blog check fails with this code. It stays in force until a test clears it or
  // replaces the guards.
  std::optional<sync::SyncErrorCode> blog_refusal;
  int blog_checks = 0;
  std::vector<std::string> blog_shops;

  // The reviewer has a name but no customer_id, so the form fields built from it contain one
  // filled and one empty value.
  ReviewAvatarTarget target{"42", "123", "Ana", std::nullopt};
  // The pass (1, 2 or 3) that fails, and how.
  std::optional<int> failing_pass;
  sync::SyncErrorCode failure = sync::SyncErrorCode::InvalidRequest;
  // Numbers the authorizations from 1, and failing_pass is compared with it. Tests that run
  // several uploads replace the whole object so that the numbering starts again.
  int passes = 0;
  std::optional<ReviewAvatarRequest> last_request;
  // Called when a pass's attribution is released, with the pass number.
  std::function<void(int)> on_release;

  std::expected<void, sync::SyncErrorCode> require_ready_blog_document(std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     std::stop_token) override {
    ++blog_checks;
    EXPECT_EQ(account_id, "7");
    blog_shops.emplace_back(shop_id);
    if (blog_refusal) return std::unexpected(*blog_refusal);
    return {};
  }

  std::expected<ReviewAttribution, sync::SyncErrorCode> authorize_review_avatar_replace(
      const ReviewAvatarRequest& request, std::stop_token) override {
    const int pass = ++passes;
    last_request = request;
    // A failing pass returns before an attribution exists, so on_release is not called for it. The
    // request is still recorded and the pass still counted.
    if (failing_pass == pass) return std::unexpected(failure);
    // The deleter keeps its own copy of the callback, so an attribution can be released after this
    // object has been assigned over.
    auto release = on_release;
    // The pass number itself is the guarded object. When the last copy of the pointer goes, the
    // deleter reads the number, frees it and only then reports it, which lets a test see when each
    // authorization was let go.
    return ReviewAttribution{target, std::shared_ptr<void>(new int(pass), [release](void* p) {
                               const int released = *static_cast<int*>(p);
                               delete static_cast<int*>(p);
                               if (release) release(released);
                             })};
  }

  std::expected<std::map<std::string, std::string>, sync::SyncErrorCode> review_avatar_form_fields(
      const ReviewAttribution& attribution) override {
    // A missing value becomes empty text instead of a missing field, so the form has both names
    // every time. The map also sorts them, with customer_id ahead of reviewer_name.
    return std::map<std::string, std::string>{{"reviewer_name", attribution.target.reviewer_name.value_or("")},
                                              {"customer_id", attribution.target.customer_id.value_or("")}};
  }
};

// ------------------------------------------------------------ fixture

class UploadCommandTest : public test::FakePlatformTest {
 protected:
  // Queues the next answer of the upload route.
  void script(int status, std::string_view body) {
    // Two calls in a row queue two answers, used in that order, which is how a 401 followed by a
    // success is set up. An upload with nothing queued gets the route's own answer, which echoes
    // what it received.
    json::Object reply{{"route", "/api/upload"}, {"status", status}, {"body", std::string(body)}};
    control(http::Method::Post, "/__test/next-reply", json::write_canonical(json::Value(std::move(reply))));
  }

  // Every upload the server received, as its email parser read it.
  json::Array uploads() {
    json::Value answer = control(http::Method::Get, "/__test/uploads");
    const json::Value* requests = answer.find("requests");
    // Returns a copy, since the parsed answer ends with this function. A reply without "requests"
    // reads as no uploads.
    return requests != nullptr ? requests->as_array() : json::Array{};
  }

  UploadServices services() {
    // The accounts and guards are handed over as the fixture's own objects, so the counters a test
    // reads after a run are the ones the upload changed. Each run builds a new set, and a test may
    // alter it first, for example by clearing the guards.
    UploadServices s{accounts_, &guards_, {server_->origin()}, template_check_, {}};
#ifdef QV_TEST_BUILD
    s.client.ca_file = server_->ca_file();
#endif
    return s;
  }

  std::expected<ApiUploadSuccess, ApiFailure> run(const sync::ApiUploadRequest& request) {
    return run_api_upload(services(), request);
  }

  // Builds a request that passes the local checks when operation, params and bytes fit. It names
  // account "7" as expected, and tests that want none reset that member afterwards.
  static sync::ApiUploadRequest image_upload(std::string operation, sync::TextMap params, std::string_view bytes,
                                             std::optional<std::string> file_name = "photo.png") {
    sync::ApiUploadRequest request;
    request.operation = std::move(operation);
    request.params = std::move(params);
    request.expected_account_id = "7";
    request.content_base64 = base64(bytes);
    request.file_name = std::move(file_name);
    return request;
  }

  static void expect_failure(const std::expected<ApiUploadSuccess, ApiFailure>& outcome, ApiErrorCode code,
                             std::string_view label) {
    // A failing ASSERT leaves only this helper, not the test that called it. It also keeps error()
    // from being read on an outcome that holds a success, and callers that go on to use error()
    // need their own check.
    ASSERT_FALSE(outcome.has_value()) << label << " succeeded";
    // Compares the codes as text so that a mismatch prints their names.
    EXPECT_EQ(api_error_code_text(outcome.error().code), api_error_code_text(code)) << label;
  }

  // GoogleTest builds a new fixture for each test, so state does not carry over between tests.
  // Within a test, assigning a fresh object restores the token, the scopes and the counters.
  FakeAccounts accounts_;
  FakeGuards guards_;
  TemplateParamsCheck template_check_ = [](const json::Object&) -> CheckAnswer { return std::nullopt; };
};

// ------------------------------------------------------------ catalogued uploads

TEST_F(UploadCommandTest, OneFilePartAsAnIndependentParserReadsIt) {
  struct Case {
    std::string operation;
    sync::TextMap params;
    std::string bytes;
    std::string file_name;
    std::string path;
    std::string part;
    std::string sent_name;
    std::string type;
  };
  // The three cover rows show that variant_id is optional: "12" adds /12 to the path, while an
  // empty or absent value drops that segment. The names show the cleaning, with blanks and quotes
  // removed, so Clip "1".mp4 is sent as Clip1.mp4. A param the path does not use is let through.
  const Case cases[] = {
      {"product.image.cover", {{"shop_id", "42"}, {"product_id", "5"}, {"variant_id", "12"}}, kJpeg, "photo.png",
       "/shops/42/products/5/edit/upload/cover/12", "photo", "photo.jpg", "image/jpeg"},
      {"product.image.cover", {{"shop_id", "42"}, {"product_id", "5"}, {"variant_id", ""}}, kPng, "a b.png",
       "/shops/42/products/5/edit/upload/cover", "photo", "ab.png", "image/png"},
      {"product.image.cover", {{"shop_id", "42"}, {"product_id", "5"}}, kPng, "x.png",
       "/shops/42/products/5/edit/upload/cover", "photo", "x.png", "image/png"},
      {"product.video.upload", {{"shop_id", "42"}, {"product_id", "5"}, {"unused", "1"}}, kMp4, "Clip \"1\".mp4",
       "/shops/42/products/5/videos", "video", "Clip1.mp4", "video/mp4"},
      {"shop.profile.image.upload", {{"shop_id", "42"}, {"type", "about-us"}}, kPng, "", "/shops/42/profiles/about-us/upload",
       "photo", "image.png", "image/png"},
  };
  for (const Case& c : cases) {
    // Forgets the uploads of the row before, so the count of one below belongs to this row alone.
    control(http::Method::Post, "/__test/reset");
    // This row needs an answer with a files list, which the route's own echo would not supply. The
    // other rows rely on the echo and check the path inside it.
    if (c.operation == "shop.profile.image.upload") {
      script(200, R"({"success":true,"files":[{"path":"p/1.png","url":"https://cdn.test/p/1.png"}]})");
    }
    auto request = image_upload(c.operation, c.params, c.bytes, c.file_name);
    // An empty name in the table stands for no name at all. The upload is then called image.png, a
    // name made up for it with the ending that fits the bytes.
    if (c.file_name.empty()) request.file_name.reset();
    const auto outcome = run(request);
    ASSERT_TRUE(outcome.has_value()) << c.operation << ": " << api_error_code_text(outcome.error().code);
    EXPECT_EQ(outcome->operation, c.operation);
    EXPECT_EQ(outcome->method, "POST");
    EXPECT_EQ(outcome->endpoint, server_->url(c.path));

    const json::Array received = uploads();
    ASSERT_EQ(received.size(), 1u) << c.operation;
    const json::Value& upload = received[0];
    EXPECT_EQ(text_at(upload, {"method"}), "POST");
    EXPECT_EQ(text_at(upload, {"path"}), c.path);
    EXPECT_EQ(text_at(upload, {"authorization"}), "Bearer at-1");
    const json::Value* parts = upload.find("parts");
    // On a body the server could not parse, the message shows the parser's own error. The test
    // stops here because the lines below index into the parts.
    ASSERT_TRUE(parts != nullptr && parts->is_array()) << text_at(upload, {"error"});
    ASSERT_EQ(parts->as_array().size(), 1u);
    const json::Value& part = parts->as_array()[0];
    EXPECT_EQ(text_at(part, {"name"}), c.part);
    EXPECT_EQ(text_at(part, {"filename"}), c.sent_name);
    EXPECT_EQ(text_at(part, {"content_type"}), c.type);
    EXPECT_EQ(text_at(part, {"data_hex"}), hex(c.bytes));

    if (c.operation == "shop.profile.image.upload") {
      // The canonical writer sorts the keys, so files comes before success although the platform
      // sent them the other way round.
      EXPECT_EQ(json::write_canonical(outcome->result),
                R"({"files":[{"path":"p/1.png","url":"https://cdn.test/p/1.png"}],"success":true})");
    } else {
      // Other rows hand the platform's answer back unchanged.
      EXPECT_EQ(text_at(outcome->result, {"received", "path"}), c.path);
    }
  }
}

TEST_F(UploadCommandTest, LocalRefusalsSendNothing) {
  const sync::TextMap icon{{"shop_id", "42"}};
  struct Case {
    std::string label;
    sync::ApiUploadRequest request;
    std::function<void(FakeAccounts&)> accounts;
    ApiErrorCode code;
  };
  auto with_body = image_upload("shop.image.icon", icon, kPng);
  // An empty object is enough to be refused: what counts is that a body is there, not what it
  // holds. The same goes for the empty files list below.
  with_body.body = json::Object{};
  auto with_files = image_upload("shop.image.icon", icon, kPng);
  with_files.files = std::vector<sync::ApiUploadPart>{};
  auto profile_without_account = image_upload("shop.profile.image.upload", {{"shop_id", "42"}, {"type", "terms"}}, kPng);
  profile_without_account.expected_account_id.reset();
  auto padded_account = image_upload("shop.image.icon", icon, kPng);
  padded_account.expected_account_id = " 7";
  auto both_sources = image_upload("shop.image.icon", icon, kPng);
  both_sources.file_path = "/tmp/x.png";
  // Each row breaks one thing in an otherwise good request, so the code shows which check caught
  // it. The oversized logo keeps its PNG beginning and has 1,048,592 bytes, 16 more than 1 MiB, so
  // it passes as an image and fails on size alone.
  const Case cases[] = {
      {"body on a catalogued upload", with_body, {}, ApiErrorCode::InvalidRequest},
      {"files on a catalogued upload", with_files, {}, ApiErrorCode::InvalidRequest},
      {"unknown operation", image_upload("shop.image.banner", icon, kPng), {}, ApiErrorCode::UnknownOperation},
      {"catalogued JSON operation", image_upload("shop.edit", icon, kPng), {}, ApiErrorCode::UnknownOperation},
      {"missing placeholder", image_upload("product.image.icon", icon, kPng), {}, ApiErrorCode::InvalidRequest},
      {"bad placeholder", image_upload("shop.image.icon", {{"shop_id", "042"}}, kPng), {}, ApiErrorCode::InvalidRequest},
      {"bad profile type", image_upload("shop.profile.image.upload", {{"shop_id", "42"}, {"type", "faq"}}, kPng), {},
       ApiErrorCode::InvalidRequest},
      {"profile image without expected account", profile_without_account, {}, ApiErrorCode::InvalidRequest},
      {"expected account with a blank", padded_account, {}, ApiErrorCode::InvalidRequest},
      {"blog image with a second param",
       image_upload("shop.blog.image.upload", {{"shop_id", "42"}, {"article_id", "1"}}, kPng), {},
       ApiErrorCode::InvalidRequest},
      {"signed out", image_upload("shop.image.icon", icon, kPng), [](FakeAccounts& a) { a.active.reset(); },
       ApiErrorCode::NotAuthenticated},
      {"scope not granted", image_upload("shop.image.icon", icon, kPng),
       [](FakeAccounts& a) { a.scopes.erase("backoffice:shop:write"); }, ApiErrorCode::ScopeNotGranted},
      {"another account is active", image_upload("shop.image.icon", icon, kPng),
       [](FakeAccounts& a) { a.active = "8"; }, ApiErrorCode::NotAuthenticated},
      {"not an image", image_upload("shop.image.icon", icon, "plain text"), {}, ApiErrorCode::FileTypeNotAllowed},
      {"over the row's limit", image_upload("shop.image.logo", icon, kPng + std::string(1024 * 1024, 'x')), {},
       ApiErrorCode::FileTooLarge},
      {"two sources", both_sources, {}, ApiErrorCode::InvalidRequest},
  };
  for (const Case& c : cases) {
    // The rows change the account, for example by signing it out or removing a scope, and without
    // a new one the next row would fail for the wrong reason.
    accounts_ = FakeAccounts{};
    if (c.accounts) c.accounts(accounts_);
    expect_failure(run(c.request), c.code, c.label);
  }
  // Looked at once after the loop: a single request sent by any of the rows would show up here.
  EXPECT_TRUE(uploads().empty());
}

TEST_F(UploadCommandTest, A401IsRepeatedOnceWithARenewedToken) {
  const auto request = image_upload("shop.image.icon", {{"shop_id", "42"}}, kPng);
  // Only the first answer is queued. The repeated request gets the route's normal answer and
  // succeeds.
  script(401, R"({"message":"Unauthenticated."})");
  auto outcome = run(request);
  ASSERT_TRUE(outcome.has_value()) << api_error_code_text(outcome.error().code);
  json::Array received = uploads();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(text_at(received[0], {"authorization"}), "Bearer at-1");
  EXPECT_EQ(text_at(received[1], {"authorization"}), "Bearer at-2");
  EXPECT_EQ(text_at(received[1], {"parts"}), text_at(received[0], {"parts"}));

  control(http::Method::Post, "/__test/reset");
  accounts_ = FakeAccounts{};
  script(401, R"({"message":"Unauthenticated."})");
  // The two bodies differ on purpose. The detail checked below is that of the second answer, so
  // the caller learns about the last refusal.
  script(401, R"({"message":"Still not."})");
  outcome = run(request);
  expect_failure(outcome, ApiErrorCode::Unauthorized, "second 401");
  ASSERT_TRUE(outcome.error().detail.has_value());
  EXPECT_EQ(json::write_canonical(*outcome.error().detail), R"({"message":"Still not."})");
  EXPECT_EQ(uploads().size(), 2u);
  // One renewal for two 401 answers shows that the second one ends the upload instead of starting
  // another round.
  EXPECT_EQ(accounts_.renewals, 1);

  control(http::Method::Post, "/__test/reset");
  accounts_ = FakeAccounts{};
  accounts_.renewal_fails = true;
  script(401, R"({"message":"Unauthenticated."})");
  outcome = run(request);
  expect_failure(outcome, ApiErrorCode::Unauthorized, "renewal refused");
  // When no new token can be had, the outcome is still Unauthorized, but the message of the first
  // 401 is not passed on.
  EXPECT_FALSE(outcome.error().detail.has_value());
  EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(UploadCommandTest, PlatformRefusalsCarryTheirDetail) {
  struct Case {
    int status;
    std::string body;
    ApiErrorCode code;
    std::optional<std::string> detail;
  };
  // A status of 200 is not enough: "error":true in the body makes it a refusal, and text that is
  // not JSON makes it an invalid answer. So do 30 nested arrays, although they are well-formed
  // JSON. The detail keeps message, errors and error_msg, while trace is dropped.
  const Case cases[] = {
      {422, R"({"message":"Too wide.","errors":{"photo":["bad"]},"trace":"x"})", ApiErrorCode::Rejected,
       R"({"errors":{"photo":["bad"]},"message":"Too wide."})"},
      {200, R"({"error":true,"error_msg":"No."})", ApiErrorCode::Rejected, R"({"error_msg":"No."})"},
      {403, "{}", ApiErrorCode::Forbidden, std::nullopt},
      {404, "not json", ApiErrorCode::NotFound, std::nullopt},
      {503, R"({"message":"Later."})", ApiErrorCode::ServerError, R"({"message":"Later."})"},
      {200, "not json", ApiErrorCode::InvalidResponse, std::nullopt},
      {200, std::string(30, '[') + std::string(30, ']'), ApiErrorCode::InvalidResponse, std::nullopt},
  };
  for (const Case& c : cases) {
    script(c.status, c.body);
    const auto outcome = run(image_upload("shop.image.icon", {{"shop_id", "42"}}, kPng));
    expect_failure(outcome, c.code, c.body);
    // The helper above ends only itself when the upload succeeded, and error() may not be read on
    // a success.
    if (outcome) continue;
    EXPECT_EQ(outcome.error().detail.has_value(), c.detail.has_value()) << c.body;
    // Both sides are checked again because the EXPECT above does not stop the test, and an empty
    // optional must not be dereferenced.
    if (c.detail && outcome.error().detail) {
      EXPECT_EQ(json::write_canonical(*outcome.error().detail), *c.detail);
    }
    // For a catalogued upload the detail goes on to the caller. The review avatar test further
    // down expects it to be withheld.
    const ApiCommandError answer = api_upload_error_answer("shop.image.icon", outcome.error());
    EXPECT_EQ(answer.code, api_error_code_text(c.code));
    EXPECT_EQ(answer.detail.has_value(), c.detail.has_value());
  }
}

TEST_F(UploadCommandTest, AnAccountSwitchDuringTheUploadEndsIt) {
  // Checks: before the send (1), right after it (2).
  accounts_.switch_at_check = 2;
  expect_failure(run(image_upload("shop.image.icon", {{"shop_id", "42"}}, kPng)), ApiErrorCode::NotAuthenticated,
                 "switched while waiting");
  EXPECT_EQ(uploads().size(), 1u);  // the platform may have taken it

  // An upload that names no expected account is not affected.
  control(http::Method::Post, "/__test/reset");
  accounts_ = FakeAccounts{};
  // Set to 1 so that the very first check would both be counted and switch the account. Without it
  // the counter could not move, and the zero expected below would prove nothing.
  accounts_.switch_at_check = 1;
  auto video = image_upload("product.video.upload", {{"shop_id", "42"}, {"product_id", "5"}}, kMp4, "c.mp4");
  video.expected_account_id.reset();
  EXPECT_TRUE(run(video).has_value());
  EXPECT_EQ(accounts_.checks, 0);
}

TEST_F(UploadCommandTest, ArticleImageNeedsTheBlogDocumentAndAStoredPath) {
  // This is the largest unsigned 64-bit number. It must come back digit for digit in the path and
  // in the result, where it is written as text.
  const auto request = image_upload("shop.blog.image.upload", {{"shop_id", "18446744073709551615"}}, kPng);
  script(200, R"({"success":true,"files":[{"path":"shops_18446744073709551615_articles_cover.png"}]})");
  auto outcome = run(request);
  ASSERT_TRUE(outcome.has_value()) << api_error_code_text(outcome.error().code);
  // The platform's answer is not passed through here: the path becomes imageReference and the shop
  // is added from the request.
  EXPECT_EQ(json::write_canonical(outcome->result),
            R"({"imageReference":"shops_18446744073709551615_articles_cover.png","shopId":"18446744073709551615"})");
  EXPECT_EQ(guards_.blog_checks, 2);  // before sending and after the answer
  EXPECT_EQ(guards_.blog_shops.front(), "18446744073709551615");

  // The wrong path begins with shops_1, and so does the right one, so a check of the first
  // characters would not tell them apart. The shop number has to match as a whole.
  script(200, R"({"success":true,"files":[{"path":"shops_1_articles_cover.png"}]})");
  expect_failure(run(request), ApiErrorCode::InvalidResponse, "another shop's path");

  struct Case {
    sync::SyncErrorCode refusal;
    ApiErrorCode code;
  };
  // Several causes share one code. A refusal that concerns the shop becomes Forbidden, a changed
  // or cancelled session becomes NotAuthenticated, and a database or network fault in the guard
  // becomes InternalError, not a platform error.
  const Case cases[] = {
      {sync::SyncErrorCode::Forbidden, ApiErrorCode::Forbidden},
      {sync::SyncErrorCode::ShopNotAvailable, ApiErrorCode::Forbidden},
      {sync::SyncErrorCode::Cancelled, ApiErrorCode::NotAuthenticated},
      {sync::SyncErrorCode::AuthenticationChanged, ApiErrorCode::NotAuthenticated},
      {sync::SyncErrorCode::InvalidShopId, ApiErrorCode::InvalidRequest},
      {sync::SyncErrorCode::Database, ApiErrorCode::InternalError},
      {sync::SyncErrorCode::Network, ApiErrorCode::InternalError},
  };
  // Clears the uploads made above, so that the empty list after the loop shows each refusal came
  // before sending.
  control(http::Method::Post, "/__test/reset");
  for (const Case& c : cases) {
    guards_.blog_refusal = c.refusal;
    expect_failure(run(request), c.code, sync::sync_error_code_name(c.refusal));
  }
  EXPECT_TRUE(uploads().empty());

  UploadServices unguarded = services();
  // The article image depends on the blog check, so having no guards is an error instead of a
  // reason to skip it.
  unguarded.guards = nullptr;
  expect_failure(run_api_upload(unguarded, request), ApiErrorCode::InternalError, "no guards");
}

TEST_F(UploadCommandTest, CategoryIconIsMappedToItsStoredPath) {
  const auto request =
      image_upload("shop.blog-category.icon.upload", {{"shop_id", "42"}, {"category_id", "3"}}, kPng);
  // Here files is a single object, where the article image above gets an array. The result keeps
  // the path under the name icon.
  script(200, R"({"success":true,"files":{"path":"shops_42_blog-categories_a1.png"}})");
  const auto outcome = run(request);
  ASSERT_TRUE(outcome.has_value()) << api_error_code_text(outcome.error().code);
  EXPECT_EQ(json::write_canonical(outcome->result), R"({"icon":"shops_42_blog-categories_a1.png","success":true})");
  EXPECT_EQ(outcome->endpoint, server_->url("/shops/42/blog/categories/3/icon"));
}

// ------------------------------------------------------------ settings uploads

TEST_F(UploadCommandTest, FontFamilyGoesAsOneForm) {
  sync::ApiUploadRequest request;
  request.operation = "shop.font.update";
  request.params = {{"shop_id", "42"}, {"font_id", "9"}};
  request.expected_account_id = "7";
  // Unlike the catalogued uploads, this one carries a body and files together. The key in the
  // face's files list has to name one of the parts below, here font_file_0.
  request.body = parsed(R"({"name":"House","fallback":"serif","faces":[
                             {"weight":400,"style":"normal","keep_file_ids":[77],
                              "files":[{"key":"font_file_0","format":"woff2"}]}]})")
                     .as_object();
  sync::ApiUploadPart font;
  font.key = "font_file_0";
  font.file_name = "House Regular.woff2";
  // The content holds a line that looks like a multipart boundary, so the form must keep it as
  // plain data.
  font.content_base64 = base64("wOF2\r\n--x\r\nfont");
  request.files = std::vector<sync::ApiUploadPart>{font};

  // The first attempt is turned away, so the whole form is sent again with the renewed token. The
  // parts checked below are those of the second request.
  script(401, "{}");
  script(200, R"({"success":true,"font":{"id":9,"shop_id":42,"name":"House","family":"qv-font-house",)"
              R"("fallback":"serif","faces":[]}})");
  const auto outcome = run(request);
  ASSERT_TRUE(outcome.has_value()) << api_error_code_text(outcome.error().code);
  EXPECT_EQ(outcome->method, "POST");
  EXPECT_EQ(outcome->endpoint, server_->url("/shops/42/fonts/9"));
  EXPECT_EQ(text_at(outcome->result, {"font", "family"}), "qv-font-house");

  const json::Array received = uploads();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(text_at(received[1], {"authorization"}), "Bearer at-2");
  const json::Value* parts = received[1].find("parts");
  ASSERT_TRUE(parts != nullptr && parts->is_array()) << text_at(received[1], {"error"});
  // Each part becomes one line of name, file name, type and content, so the fields and their order
  // are compared in one step. A text field has no file name and no type, which read as null.
  std::vector<std::string> seen;
  for (const json::Value& part : parts->as_array()) {
    seen.push_back(text_at(part, {"name"}) + "|" + text_at(part, {"filename"}) + "|" + text_at(part, {"content_type"}) +
                   "|" + text_at(part, {"data_hex"}));
  }
  // The nested list travels as one text field in canonical JSON. Its keys are sorted, so files
  // comes first although the request began with weight.
  const std::string faces =
      R"([{"files":[{"format":"woff2","key":"font_file_0"}],"keep_file_ids":[77],"style":"normal","weight":400}])";
  // The request goes out as POST and carries the real method in a _method field, which comes
  // first. The text fields follow in alphabetical order and the file comes last, with the blank
  // taken out of its name.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "_method|null|null|" + hex("PUT"),
                      "faces|null|null|" + hex(faces),
                      "fallback|null|null|" + hex("serif"),
                      "name|null|null|" + hex("House"),
                      "font_file_0|HouseRegular.woff2|font/woff2|" + hex("wOF2\r\n--x\r\nfont"),
                  }));

  // A font answer about another record is refused after the fact.
  control(http::Method::Post, "/__test/reset");
  // The run above left the token at generation 2, and this brings back at-1 and all scopes.
  accounts_ = FakeAccounts{};
  // The answer is well formed and names the right shop, but it carries id 8 while font 9 was asked
  // for.
  script(200, R"({"success":true,"font":{"id":8,"shop_id":42,"name":"House","family":"qv-font-house",)"
              R"("fallback":"serif","faces":[]}})");
  expect_failure(run(request), ApiErrorCode::InvalidResponse, "another font");

  // The settings need the shop write scope and an expected account.
  accounts_.scopes.erase("backoffice:shop:write");
  expect_failure(run(request), ApiErrorCode::ScopeNotGranted, "no shop scope");
  auto anonymous = request;
  anonymous.expected_account_id.reset();
  // The scope is still missing at this point, yet the code is InvalidRequest, so the lack of an
  // expected account is noticed before the scopes are looked at.
  expect_failure(run(anonymous), ApiErrorCode::InvalidRequest, "no expected account");
}

// ------------------------------------------------------------ review avatar

sync::ApiUploadRequest avatar_request(std::string_view bytes) {
  sync::ApiUploadRequest request;
  request.operation = std::string(kReviewAvatarOperation);
  request.expected_account_id = "7";
  // These four params are the full set, and a fifth one is refused. The revision is sync_ followed
  // by 32 lower-case characters, and the same text with capitals is turned down.
  request.params = {{"shop_id", "42"},
                    {"review_id", "123"},
                    {"reviews_revision", "sync_" + std::string(32, 'a')},
                    {"source_fingerprint", std::string(64, 'f')}};
  request.file_name = "face.png";
  request.content_base64 = base64(bytes);
  return request;
}

TEST_F(UploadCommandTest, ReviewAvatarIsAuthorizedAroundTheSend) {
  std::vector<std::pair<int, std::size_t>> releases;  // pass, uploads received by then
  // Asks the server for its count at the moment of release, which ties each pass to a point before
  // or after the send.
  guards_.on_release = [&](int pass) { releases.emplace_back(pass, uploads().size()); };
  // The review id comes as a number and the shop id as text, and both are accepted. In the result
  // the review id is text.
  script(200, R"({"success":true,"review":{"id":123,"shop_id":"42","reviewer_name":"Ana","customer_id":null,)"
              R"("reviewer_avatar":"shops_42_reviews_face.png"}})");
  const auto outcome = run(avatar_request(kPng));
  ASSERT_TRUE(outcome.has_value()) << api_error_code_text(outcome.error().code);
  EXPECT_EQ(json::write_canonical(outcome->result),
            R"({"acknowledged":true,"avatarReference":"shops_42_reviews_face.png","reviewId":"123"})");
  EXPECT_EQ(outcome->endpoint, server_->url("/shops/42/reviews/123"));
  EXPECT_EQ(guards_.passes, 3);
  ASSERT_TRUE(guards_.last_request.has_value());
  EXPECT_EQ(guards_.last_request->account_id, "7");
  EXPECT_EQ(guards_.last_request->reviews_revision, "sync_" + std::string(32, 'a'));
  // The first pass let go of the slot and lock before the request left.
  EXPECT_EQ(releases, (std::vector<std::pair<int, std::size_t>>{{1, 0}, {2, 1}, {3, 1}}));

  const json::Array received = uploads();
  ASSERT_EQ(received.size(), 1u);
  std::vector<std::string> seen;
  for (const json::Value& part : received[0].find("parts")->as_array()) {
    seen.push_back(text_at(part, {"name"}) + "|" + text_at(part, {"filename"}) + "|" + text_at(part, {"data_hex"}));
  }
  // The missing customer is sent as an empty field, not left out. There is no _method part here,
  // unlike in the font form.
  EXPECT_EQ(seen, (std::vector<std::string>{"customer_id|null|", "reviewer_name|null|" + hex("Ana"),
                                            "reviewer_avatar|face.png|" + hex(kPng)}));
}

TEST_F(UploadCommandTest, ReviewAvatarRefusals) {
  struct Case {
    std::string label;
    sync::ApiUploadRequest request;
    std::function<void(FakeGuards&)> guards;
    ApiErrorCode code;
    std::size_t sent;
  };
  auto five_params = avatar_request(kPng);
  five_params.params["extra"] = "1";
  auto upper_revision = avatar_request(kPng);
  upper_revision.params["reviews_revision"] = "sync_" + std::string(32, 'A');
  auto no_name = avatar_request(kPng);
  // A catalogued image without a name gets one made up for it, but an avatar without a name is
  // refused.
  no_name.file_name.reset();
  auto no_account = avatar_request(kPng);
  no_account.expected_account_id.reset();
  auto by_path = avatar_request(kPng);
  // The content is removed so that the path is the only source. The refusal is then about the path
  // itself and not about having two sources.
  by_path.content_base64.reset();
  by_path.file_path = "/tmp/face.png";
  auto no_content = avatar_request(kPng);
  no_content.content_base64.reset();
  auto too_long = avatar_request(kPng);
  // The length is not a multiple of four, so this is no complete base64 text either, yet the
  // expected code is FileTooLarge and the size is what gets reported.
  too_long.content_base64 = std::string(2'796'205, 'A');
  // The last column is the number of uploads the server may have seen. A bad request or a refused
  // first pass leaves it at 0, while a refusal in pass 2 or 3 comes after the send and leaves it
  // at 1.
  const Case cases[] = {
      {"a fifth param", five_params, {}, ApiErrorCode::InvalidRequest, 0},
      {"revision not a run id", upper_revision, {}, ApiErrorCode::InvalidRequest, 0},
      {"no file name", no_name, {}, ApiErrorCode::InvalidRequest, 0},
      {"no expected account", no_account, {}, ApiErrorCode::InvalidRequest, 0},
      {"a file path", by_path, {}, ApiErrorCode::InvalidRequest, 0},
      {"no content", no_content, {}, ApiErrorCode::InvalidRequest, 0},
      {"base64 too long", too_long, {}, ApiErrorCode::FileTooLarge, 0},
      {"a WebP image", avatar_request(kWebp), {}, ApiErrorCode::FileTypeNotAllowed, 0},
      {"first pass refused", avatar_request(kPng),
       [](FakeGuards& g) {
         g.failing_pass = 1;
         g.failure = sync::SyncErrorCode::Forbidden;
       },
       ApiErrorCode::Forbidden, 0},
      {"second pass refused", avatar_request(kPng),
       [](FakeGuards& g) {
         g.failing_pass = 2;
         g.failure = sync::SyncErrorCode::InvalidRequest;
       },
       ApiErrorCode::InvalidRequest, 1},
      {"third pass refused", avatar_request(kPng),
       [](FakeGuards& g) {
         g.failing_pass = 3;
         g.failure = sync::SyncErrorCode::AuthenticationChanged;
       },
       ApiErrorCode::NotAuthenticated, 1},
  };
  for (const Case& c : cases) {
    control(http::Method::Post, "/__test/reset");
    // Starts the pass numbers at 1 again. With the old count, failing_pass would be compared with
    // the wrong pass.
    guards_ = FakeGuards{};
    if (c.guards) c.guards(guards_);
    // Queued for each row, also for those that should send nothing. If such a row did send, it
    // would get a good answer and the missing failure would be noticed.
    script(200, R"({"success":true,"review":{"id":123,"shop_id":"42","reviewer_name":"Ana","customer_id":null,)"
                R"("reviewer_avatar":"shops_42_reviews_face.png"}})");
    expect_failure(run(c.request), c.code, c.label);
    EXPECT_EQ(uploads().size(), c.sent) << c.label;
  }

  // A 401 is not repeated here, and a platform error waits for the second
  // pass; its detail never reaches the page.
  control(http::Method::Post, "/__test/reset");
  guards_ = FakeGuards{};
  script(401, R"({"message":"Unauthenticated."})");
  auto outcome = run(avatar_request(kPng));
  expect_failure(outcome, ApiErrorCode::Unauthorized, "401");
  EXPECT_EQ(uploads().size(), 1u);
  // The second pass runs even though the platform said 401, and the third does not, as there is no
  // success to confirm.
  EXPECT_EQ(guards_.passes, 2);
  EXPECT_FALSE(api_upload_error_answer(kReviewAvatarOperation, outcome.error()).detail.has_value());

  guards_ = FakeGuards{};
  // Both sides refuse here: the platform with 422, which would be Rejected, and the second pass
  // with a code that maps to Forbidden. The guard's answer wins.
  guards_.failing_pass = 2;
  guards_.failure = sync::SyncErrorCode::ShopNotAvailable;
  script(422, R"({"message":"no"})");
  expect_failure(run(avatar_request(kPng)), ApiErrorCode::Forbidden, "second pass before the platform's error");

  guards_ = FakeGuards{};
  // The authorization now says Bea while the platform's answer still says Ana. All three passes
  // would agree, so the refusal comes from comparing the answer with the authorized reviewer.
  guards_.target.reviewer_name = "Bea";
  script(200, R"({"success":true,"review":{"id":123,"shop_id":"42","reviewer_name":"Ana","customer_id":null,)"
              R"("reviewer_avatar":"shops_42_reviews_face.png"}})");
  expect_failure(run(avatar_request(kPng)), ApiErrorCode::InvalidResponse, "reviewer changed meanwhile");
}

TEST(UploadCommandAnswer, SuccessMembersInTheirOrder) {
  const ApiUploadSuccess success{"shop.image.icon", parsed(R"({"b":1,"a":[true]})"), "POST",
                                 "https://api.test/shops/42/upload/icon"};
  // The outer members keep a fixed order that is not alphabetical, while the result inside is
  // canonical and so has a before b.
  EXPECT_EQ(serialize_api_upload_response(success),
            R"({"operation":"shop.image.icon","result":{"a":[true],"b":1},"method":"POST",)"
            R"("endpoint":"https://api.test/shops/42/upload/icon"})");
}

TEST(UploadCommandAnswer, DescriptorTableIsConsistent) {
  // Adding or removing a catalogued upload means changing this number as well.
  EXPECT_EQ(upload_operations().size(), 21u);
  for (const ApiUploadOperation& operation : upload_operations()) {
    // Compares addresses, not contents. Two rows with the same name would fail here, because the
    // lookup can return only one of them.
    EXPECT_EQ(find_upload_operation(operation.name), &operation);
    EXPECT_LE(operation.max_bytes, kUploadCeilingBytes) << operation.name;
    // Stops the test on a short path, since the next two lines read segments 0 and 1.
    ASSERT_GE(operation.path.size(), 2u) << operation.name;
    EXPECT_EQ(operation.path[0].text, "shops") << operation.name;
    EXPECT_EQ(operation.path[1].text, "shop_id") << operation.name;
    // The catalogue and the settings uploads may not share a name, so an operation belongs to one
    // of the two ways of sending.
    EXPECT_FALSE(is_settings_upload(operation.name));
  }
  // Names are matched with their case, so a capitalised name finds nothing. The review avatar is
  // not in the catalogue either, as it has its own rules.
  EXPECT_EQ(find_upload_operation("SHOP.IMAGE.ICON"), nullptr);
  EXPECT_EQ(find_upload_operation(kReviewAvatarOperation), nullptr);
  EXPECT_TRUE(is_settings_upload("shop.email.template.save-with-images"));
}

}  // namespace
}  // namespace qv::api
