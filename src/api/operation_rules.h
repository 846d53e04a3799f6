#pragma once
// Cross-member rules applied to a request body after the per-parameter
// checks and before anything is sent. Each rule looks only at the operations
// it names (exact name) and answers nullopt (no objection) for every other
// one; an objection is always ApiErrorCode::InvalidRequest.
//
// "Every member declared / every required one present" is enforced by
// validate_body_params before these rules run; the rules here add what the
// catalogue alone cannot express.
//
// Pure functions, callable from any thread.

#include <string_view>

#include "api/param_validators.h"
#include "core/json.h"

namespace qv::api {

// The staff permission-override reader's verdict on a non-null "override"
// value: true when it reads as an override.
using StaffOverrideAccepted = bool (*)(const json::Value& value);

CheckAnswer check_ribbon_body(std::string_view operation, const json::Object& body);
// The product save operations, including the ribbon.
CheckAnswer check_product_saves(std::string_view operation, const json::Object& body);
CheckAnswer check_faq_body(std::string_view operation, const json::Object& body);
CheckAnswer check_club_body(std::string_view operation, const json::Object& body);
CheckAnswer check_lottery_body(std::string_view operation, const json::Object& body);
CheckAnswer check_blog_category_body(std::string_view operation, const json::Object& body);
CheckAnswer check_blog_article_body(std::string_view operation, const json::Object& body);
CheckAnswer check_blog_author_body(std::string_view operation, const json::Object& body);
CheckAnswer check_blog_tags_body(std::string_view operation, const json::Object& body);
CheckAnswer check_inbox_body(std::string_view operation, const json::Object& body);
CheckAnswer check_customer_profile_body(std::string_view operation, const json::Object& body);
CheckAnswer check_staff_body(std::string_view operation, const json::Object& body,
                             StaffOverrideAccepted override_accepted);
CheckAnswer check_review_source_body(std::string_view operation, const json::Object& body);
CheckAnswer check_page_content(std::string_view operation, const json::Object& body);

}  // namespace qv::api
