#pragma once
// Checks an operation's request values before anything is sent: the value
// kinds of path placeholders, the body parameter kinds, the structured
// parameter documents and the cross-member body rules.
//
// Every function is pure (no I/O, no state) and callable from any thread.
// Predicates answer yes/no; functions answering `CheckAnswer` give nullopt
// for "no objection" or the refusing code (always InvalidRequest here).
// Every recursive walk carries a depth budget, and documents are measured
// before they are walked, so a hostile body cannot exhaust the stack.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "api/api_errors.h"
#include "core/json.h"
#include "records/review_source.h"

namespace qv::api {

using CheckAnswer = std::optional<ApiErrorCode>;

// The byte stored in a catalogue path-placeholder segment; fixed numbering.
enum class PathValueKind : std::uint8_t {
  Index = 0,
  RecordId = 1,
  LargeId = 2,
  OrderType = 3,
  ClubLevel = 4,
  GatewayCode = 5,
  Currency = 6,
  TaxProvider = 7,
  UniqueId = 8,
  DomainName = 9,
  DomainRef = 10,
  DomainFlag = 11,
  MenuType = 12,
  FooterSection = 13,
  SocialNetwork = 14,
  NotificationChannel = 15,
  Language = 16,
  Code = 17,
  MailTemplate = 18,
  ProfileType = 19,
  Plugin = 20,
  Decision = 21,
  Email = 22,
};
inline constexpr std::size_t kPathValueKindCount = 23;

// The value is never trimmed: a blank around an id makes it invalid.
bool check_path_value(PathValueKind kind, std::string_view text) noexcept;
// Same table addressed by the stored byte; an unknown byte is refused.
bool check_value_kind(std::uint8_t kind, std::string_view text) noexcept;
// 1 to 63 of a-z, 0-9, "-", not beginning or ending with "-".
bool check_domain_label(std::string_view label) noexcept;
// True at the first byte outside ASCII letters, digits and ! $ * + - . = _ ~.
bool has_disallowed_local_byte(std::string_view text) noexcept;

// Body parameter kinds of the catalogue; fixed numbering.
enum class ParamKind : std::uint8_t {
  Text = 0,
  Paragraph = 1,
  JsonText = 2,
  CheckoutFormCode = 3,
  Number = 4,
  Decimal = 5,
  Integer = 6,
  Boolean = 7,
  DateTime = 8,
  OneOf = 9,
  Pricing = 10,
  RecordId = 11,
  CssColor = 12,
  HexColor = 13,
  Object = 14,
  ObjectList = 15,
  Menu = 16,
  MenuTranslations = 17,
  ProductSpec = 18,
  SpecOrder = 19,
  Dimensions = 20,
  StockThresholds = 21,
  BuyerFormInputs = 22,
  VirtualOutputs = 23,
  ServiceOutputs = 24,
  RibbonItems = 25,
  OneOfList = 26,
  ProductTargets = 27,
  IdList = 28,
  ServiceTasks = 29,
  Mentions = 30,
  DeliveryInfo = 31,
  ReceiverInfo = 32,
  CheckoutValue = 33,
  ImageOrder = 34,
  PageContent = 35,
  TextList = 36,
};
inline constexpr std::size_t kParamKindCount = 37;

// The per-parameter data a kind's rule needs: the two bounds (max chars for
// Text/Paragraph, min/max for Integer, max items/max chars for TextList) and
// the allowed texts of OneOf/OneOfList.
struct ParamRule {
  ParamKind kind = ParamKind::Text;
  std::int64_t first_bound = 0;
  std::int64_t second_bound = 0;
  std::span<const std::string_view> allowed = {};
};

// Whether a non-null value satisfies the rule (null is the caller's business:
// it is accepted for every declared parameter).
bool check_param_value(const ParamRule& rule, const json::Value& value);

// ---------------------------------------------------------------- shared rules

bool check_bounded_text(const json::Value& value, std::size_t max_chars, std::size_t max_bytes,
                        bool line_breaks_allowed, bool null_allowed);
bool check_profile_text(const json::Value& value, std::size_t max_chars, bool null_allowed,
                        bool non_blank_required);
bool is_non_blank(std::string_view text) noexcept;
// Free of control characters, and no edge-invisible character first or last.
bool check_tag_text(std::string_view text) noexcept;
bool is_edge_invisible(char32_t cp) noexcept;

bool check_json_document(const json::Value& value, int budget);
bool check_nesting(const json::Value& value, int levels);
bool check_large_document(const json::Value& value, int budget);
// Byte length of the compact JSON text.
std::size_t json_text_size(const json::Value& value);

// "faqs_json" (as FAQ list) and "structures_json".
CheckAnswer check_json_text_field(const json::Value& value, bool as_faq_list);

// Same size and same elements.
bool string_sets_equal(std::span<const std::string_view> a, std::span<const std::string_view> b);

// A JSON number that reads as a finite 64-bit float.
bool is_finite_number(const json::Value& value) noexcept;

// ---------------------------------------------------------------- structured parameters

bool check_object_parameter(const json::Value& value);
bool check_menu_list(const json::Value& value);
bool check_menu_translations(const json::Value& value);
bool check_form_fields(const json::Value& list, bool strict);
bool check_service_tasks(const json::Value& value);
bool check_weekday_hours(const json::Value& value);
bool check_disabled_dates(const json::Value& value);
bool check_non_negative_number(const json::Value& value);
bool check_customer_address(const json::Value& value);
bool check_location(const json::Value& value);
bool check_segments(const json::Value& value);
bool check_birthday(std::string_view text) noexcept;
bool check_club_level(std::string_view text) noexcept;
bool check_sex(std::string_view text) noexcept;
bool check_staff_role(std::string_view text) noexcept;
bool check_schedule_time(std::string_view text) noexcept;
// RFC 3339 date-time of at most 64 bytes.
bool check_rfc3339_date_time(std::string_view text) noexcept;

// ---------------------------------------------------------------- family predicates

using sync::allowed_review_provider;

// The parent of an article comment as the comment record carries it.
struct CommentParent {
  std::optional<std::string_view> parent_type;
  std::optional<std::string_view> parent_id;
};
bool comment_parent_is_product(const CommentParent& comment, std::string_view product_id) noexcept;

std::optional<std::string_view> text_unless_equal(std::optional<std::string_view> text,
                                                  std::optional<std::string_view> reference) noexcept;

// The parts of a review list item the review pre-check compares.
struct ReviewTarget {
  std::string_view id;
  bool reviewer_name_known = false;
  bool customer_id_known = false;
  std::optional<std::string_view> customer_id;
};
bool review_matches_target(const ReviewTarget& item, std::string_view review_id,
                           std::optional<std::string_view> customer_id,
                           std::optional<std::string_view> fallback_id) noexcept;

// False when absent; true when the value is not a decimal id (1 to 128
// digits, no leading zero) as number or text, or differs from `id_text`.
bool id_value_differs(const json::Value* value, std::string_view id_text) noexcept;

// ---------------------------------------------------------------- body rules by operation

// The cross-member rules that run right after the per-parameter checks;
// `required` names the operation's required parameters.
CheckAnswer check_body_cross_fields(std::string_view operation, const json::Object& body,
                                    std::span<const std::string_view> required = {});
// The two rules that run between the family checks and the page-content one.
CheckAnswer check_late_body_rules(std::string_view operation, const json::Object& body);

// One declared body parameter of an operation.
struct BodyParamSpec {
  std::string_view name;
  bool required = false;
  ParamRule rule;
};

// A family check: no objection for operations outside its family.
using FamilyCheck = CheckAnswer (*)(std::string_view operation, const json::Object& body);

// The whole body check, first objection wins: undeclared keys, each declared
// parameter in order (missing required refused, null accepted), the
// cross-member rules, `family_checks` in order, the two late rules, and last
// `final_check` when given.
CheckAnswer validate_body_params(std::string_view operation, std::span<const BodyParamSpec> params,
                                 const json::Object& body, std::span<const FamilyCheck> family_checks = {},
                                 FamilyCheck final_check = nullptr);

}  // namespace qv::api
