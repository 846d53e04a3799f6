#include "api/api_errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using sync::SyncErrorCode;

using test::parsed;

TEST(ApiErrorCodes, EveryCodeHasItsOwnTextAndMessage) {
  EXPECT_EQ(api_error_code_text(ApiErrorCode::NotConfigured), "api_not_configured");
  EXPECT_EQ(api_error_code_text(ApiErrorCode::Rejected), "api_rejected");
  EXPECT_EQ(api_error_message(ApiErrorCode::Rejected), "Quorvane rejected these values.");
  EXPECT_EQ(api_error_code_text(ApiErrorCode::InternalError), "api_internal_error");
  EXPECT_EQ(api_error_message(ApiErrorCode::InternalError), "The change could not be completed.");
  for (std::size_t i = 0; i < kApiErrorCodeCount; ++i) {
    const auto a = static_cast<ApiErrorCode>(i);
    EXPECT_TRUE(api_error_code_text(a).starts_with("api_"));
    for (std::size_t j = i + 1; j < kApiErrorCodeCount; ++j) {
      const auto b = static_cast<ApiErrorCode>(j);
      EXPECT_NE(api_error_code_text(a), api_error_code_text(b));
      EXPECT_NE(api_error_message(a), api_error_message(b));
    }
  }
  // A byte cast from outside the enumeration must not read past the table.
  EXPECT_EQ(api_error_code_text(static_cast<ApiErrorCode>(200)), "api_internal_error");
}

TEST(ApiErrorCodes, AnswerCarriesDetailOnlyWhenPresent) {
  const ApiCommandError bare = build_api_error_answer("orders.list", ApiErrorCode::NotFound, {});
  EXPECT_EQ(serialize_api_command_error(bare),
            R"({"code":"api_not_found","message":"That record no longer exists."})");
  const ApiCommandError with = build_api_error_answer("orders.list", ApiErrorCode::Rejected,
                                                      parsed(R"({"message":"bad"})"));
  EXPECT_EQ(serialize_api_command_error(with),
            R"({"code":"api_rejected","message":"Quorvane rejected these values.",)"
            R"("detail":{"message":"bad"}})");
}

TEST(ApiErrorCodes, ErrorDetailKeepsOnlyTheKnownMembers) {
  struct Case {
    std::string_view body;
    std::optional<std::string_view> detail;  // canonical text
  };
  const Case cases[] = {
      {R"({"message":"no","trace":"at x"})", R"({"message":"no"})"},
      {R"({"code":7,"error_msg":"e","errors":[{"f":1}],"message":null,"x":1})",
       R"({"code":7,"error_msg":"e","errors":[{"f":1}],"message":null})"},
      {R"([{"message":"no"}])", std::nullopt},
      {R"({"trace":"at x"})", std::nullopt},
      {R"("message")", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto detail = extract_error_detail(parsed(c.body));
    ASSERT_EQ(detail.has_value(), c.detail.has_value()) << c.body;
    if (detail) {
      EXPECT_EQ(json::write_canonical(*detail), *c.detail) << c.body;
    }
  }
  const auto none = extract_error_detail(parsed(R"({"trace":1})"));
  EXPECT_EQ(serialize_api_command_error(build_api_error_answer("x", ApiErrorCode::Rejected, none)),
            R"({"code":"api_rejected","message":"Quorvane rejected these values."})");
}

TEST(ApiErrorCodes, DomainRejectionsAreRefined) {
  struct Case {
    std::string_view operation;
    std::string_view detail;
    std::string_view code;
  };
  const std::string long_prefix(2048, 'x');
  // 2045 + 3 characters end exactly at the limit; 2046 + 3 cut the phrase.
  const std::string early_phrase = R"({"message":")" + long_prefix.substr(3) + R"(ssl"})";
  const std::string late_phrase = R"({"message":")" + long_prefix.substr(2) + R"(ssl"})";
  const std::string accented_prefix = [] {
    std::string s;
    for (int i = 0; i < 2045; ++i) s += "\xC3\xA9";  // two bytes, one character
    return s;
  }();
  const std::string multibyte_within = R"({"message":")" + accented_prefix + R"(ssl"})";
  const Case cases[] = {
      {"shop.domain.add", R"({"code":"403"})", "domain_cdn_blocked"},
      {"shop.domain.add", R"({"code":105})", "domain_dns_unreadable"},
      {"shop.domain.add", R"({"code":"+105"})", "domain_dns_unreadable"},
      {"shop.domain.add", R"({"code":"1 05"})", "api_rejected"},
      {"shop.domain.add", R"({"code":105.0})", "api_rejected"},
      {"shop.domain.add", R"({"code":"+-105"})", "api_rejected"},
      {"shop.domain.add", R"({"code":"99999999999999999999"})", "api_rejected"},
      {"shop.domain.add", R"({"code":102})", "domain_dns_mismatch"},
      {"shop.domain.check", R"({"message":"Please SET your DNS Txt first"})",
       "domain_txt_record_missing"},
      {"shop.domain.check",
       R"({"message":"Add it inside <HEAD>; also a valid Quorvane TXT ownership record"})",
       "domain_meta_tag_missing"},
      {"shop.domain.check", R"({"message":"CDN answered 403"})", "domain_cdn_blocked"},
      {"shop.domain.check", R"({"message":"answered 403"})", "api_rejected"},
      {"shop.domain.check", R"({"message":"Cannot connect to host"})", "domain_dns_mismatch"},
      {"shop.domain.check", R"({"message":"Must resolve to a public internet address"})",
       "domain_dns_unreadable"},
      {"shop.domain.check", R"({"message":"something else"})", "api_rejected"},
      {"shop.domain.check", R"(["set your dns txt"])", "api_rejected"},
      // error_msg wins over message; a non-string error_msg falls back.
      {"shop.domain.check", R"({"error_msg":"fine","message":"set your dns txt"})",
       "api_rejected"},
      {"shop.domain.check", R"({"error_msg":5,"message":"set your dns txt"})",
       "domain_txt_record_missing"},
      {"shop.domain.check-ssl", R"({"code":0})", "domain_ssl_invalid"},
      {"shop.domain.check-ssl", R"({"code":0,"message":"Certificate is pending"})",
       "domain_ssl_pending"},
      {"shop.domain.check-ssl", R"({"message":"nothing known"})", "api_rejected"},
      {"shop.domain.check-ssl", late_phrase, "api_rejected"},
      {"shop.domain.check-ssl", early_phrase, "domain_ssl_invalid"},
      {"shop.domain.check-ssl", multibyte_within, "domain_ssl_invalid"},
      {"orders.update", R"({"code":403,"message":"set your dns txt"})", "api_rejected"},
  };
  for (const Case& c : cases) {
    const ApiCommandError answer =
        build_api_error_answer(c.operation, ApiErrorCode::Rejected, parsed(c.detail));
    EXPECT_EQ(answer.code, c.code) << c.operation << " " << c.detail.substr(0, 80);
    // The detail always travels with a refined answer.
    EXPECT_TRUE(answer.detail.has_value());
  }
  const ApiCommandError refined =
      build_api_error_answer("shop.domain.check-ssl", ApiErrorCode::Rejected,
                             parsed(R"({"code":0})"));
  EXPECT_EQ(refined.message,
            "Quorvane could not establish HTTPS with a valid certificate. Check the domain's DNS "
            "and CDN SSL settings, then try again.");
}

TEST(ApiErrorCodes, OnlyRejectionsAreRefined) {
  const ApiCommandError answer = build_api_error_answer(
      "shop.domain.add", ApiErrorCode::Forbidden, parsed(R"({"code":105})"));
  EXPECT_EQ(answer.code, "api_forbidden");
  EXPECT_EQ(answer.message, "Quorvane refused this change for this shop.");
  ASSERT_TRUE(answer.detail.has_value());
}

TEST(ApiErrorCodes, SomeOperationsNeverShowTheServerDetail) {
  const json::Value detail = parsed(R"({"message":"secret server text"})");
  for (std::string_view operation :
       {"reviews.sources.list", "reviews.sources.read", "reviews.sources.check",
        "reviews.sources.import", "customers.review.avatar.replace"}) {
    const ApiCommandError answer =
        redact_error_detail_for_operation(operation, ApiErrorCode::Rejected, detail);
    EXPECT_EQ(answer.code, "api_rejected") << operation;
    EXPECT_FALSE(answer.detail.has_value()) << operation;
  }
  const ApiCommandError kept =
      redact_error_detail_for_operation("orders.update", ApiErrorCode::Rejected, detail);
  ASSERT_TRUE(kept.detail.has_value());
  EXPECT_EQ(*kept.detail, detail);
  // The redacting entry still refines the domain operations.
  const ApiCommandError domain = redact_error_detail_for_operation(
      "shop.domain.check", ApiErrorCode::Rejected, parsed(R"({"message":"set your dns txt"})"));
  EXPECT_EQ(domain.code, "domain_txt_record_missing");
  EXPECT_TRUE(domain.detail.has_value());
}

struct SyncToApi {
  SyncErrorCode sync;
  ApiErrorCode api;
};

TEST(ApiErrorTranslation, LocalServiceStepCodes) {
  const SyncToApi rows[] = {
      {SyncErrorCode::AuthenticationChanged, ApiErrorCode::NotAuthenticated},
      {SyncErrorCode::NotAuthenticated, ApiErrorCode::NotAuthenticated},
      {SyncErrorCode::Cancelled, ApiErrorCode::InvalidResponse},
      {SyncErrorCode::Forbidden, ApiErrorCode::Forbidden},
      {SyncErrorCode::ShopNotAvailable, ApiErrorCode::Forbidden},
      {SyncErrorCode::InvalidRequest, ApiErrorCode::InvalidRequest},
      {SyncErrorCode::InvalidShopId, ApiErrorCode::InvalidRequest},
      {SyncErrorCode::InvalidResponse, ApiErrorCode::InternalError},
      {SyncErrorCode::Network, ApiErrorCode::InternalError},
      {SyncErrorCode::Timeout, ApiErrorCode::InternalError},
      {SyncErrorCode::Unauthorized, ApiErrorCode::InternalError},
      {SyncErrorCode::Database, ApiErrorCode::InternalError},
  };
  for (const SyncToApi& r : rows) {
    EXPECT_EQ(api_error_from_cache_error(r.sync), r.api) << sync::sync_error_code_name(r.sync);
  }
}

TEST(ApiErrorTranslation, SnapshotSyncCodes) {
  const SyncToApi rows[] = {
      {SyncErrorCode::AuthenticationChanged, ApiErrorCode::NotAuthenticated},
      {SyncErrorCode::Cancelled, ApiErrorCode::InternalError},
      {SyncErrorCode::Configuration, ApiErrorCode::NotConfigured},
      {SyncErrorCode::Database, ApiErrorCode::InternalError},
      {SyncErrorCode::Forbidden, ApiErrorCode::Forbidden},
      {SyncErrorCode::Internal, ApiErrorCode::InternalError},
      {SyncErrorCode::InvalidRequest, ApiErrorCode::InvalidRequest},
      {SyncErrorCode::InvalidResponse, ApiErrorCode::InvalidResponse},
      {SyncErrorCode::InvalidShopId, ApiErrorCode::InvalidRequest},
      {SyncErrorCode::MigrationHistory, ApiErrorCode::InternalError},
      {SyncErrorCode::Network, ApiErrorCode::NetworkError},
      {SyncErrorCode::NotAuthenticated, ApiErrorCode::NotAuthenticated},
      {SyncErrorCode::RateLimited, ApiErrorCode::RateLimited},
      {SyncErrorCode::ResponseTooLarge, ApiErrorCode::InvalidResponse},
      {SyncErrorCode::Server, ApiErrorCode::ServerError},
      {SyncErrorCode::ShopNotAvailable, ApiErrorCode::Forbidden},
      {SyncErrorCode::Timeout, ApiErrorCode::NetworkError},
      {SyncErrorCode::Unauthorized, ApiErrorCode::Unauthorized},
  };
  for (const SyncToApi& r : rows) {
    EXPECT_EQ(api_error_from_sync_error(r.sync), r.api) << sync::sync_error_code_name(r.sync);
  }
}

TEST(ApiErrorTranslation, RefresherApiCodes) {
  const SyncToApi rows[] = {
      {SyncErrorCode::Configuration, ApiErrorCode::NotConfigured},
      {SyncErrorCode::NotAuthenticated, ApiErrorCode::NotAuthenticated},
      {SyncErrorCode::Internal, ApiErrorCode::UnknownOperation},
      {SyncErrorCode::Internal, ApiErrorCode::InvalidRequest},
      {SyncErrorCode::Forbidden, ApiErrorCode::ScopeNotGranted},
      {SyncErrorCode::Forbidden, ApiErrorCode::BuyerIdentityDisabled},
      {SyncErrorCode::Unauthorized, ApiErrorCode::Unauthorized},
      {SyncErrorCode::Forbidden, ApiErrorCode::Forbidden},
      {SyncErrorCode::InvalidResponse, ApiErrorCode::NotFound},
      {SyncErrorCode::InvalidResponse, ApiErrorCode::Rejected},
      {SyncErrorCode::RateLimited, ApiErrorCode::RateLimited},
      {SyncErrorCode::Server, ApiErrorCode::ServerError},
      {SyncErrorCode::Network, ApiErrorCode::NetworkError},
      {SyncErrorCode::InvalidResponse, ApiErrorCode::InvalidResponse},
      {SyncErrorCode::Internal, ApiErrorCode::FileUnreadable},
      {SyncErrorCode::Internal, ApiErrorCode::FileTooLarge},
      {SyncErrorCode::Internal, ApiErrorCode::FileTypeNotAllowed},
      {SyncErrorCode::Internal, ApiErrorCode::InternalError},
  };
  for (const SyncToApi& r : rows) {
    EXPECT_EQ(sync_error_from_api_error(r.api), r.sync) << api_error_code_text(r.api);
  }
  EXPECT_TRUE(sync::sync_error_code_retryable(sync_error_from_api_error(ApiErrorCode::NetworkError)));
}

}  // namespace
}  // namespace qv::api
