/*
 * Judges an operation's query parameters against fixed tables of allowed keys and value rules.
 * check_query_params looks the operation up in kOperationValidators and calls the function found
 * there; an operation without an entry must have an empty query. A validator that uses check_keys
 * or check_exact_keys ends in check_rule, which finds the rule for each key, tests the value by
 * the rule's kind and refuses with InvalidRequest at the first one that does not fit. The tables
 * are constants and the checks keep no state, so no setup or call order is needed.
 */
#include "api/query_validators.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text.h"

namespace qv::api {
namespace {

using Words = std::span<const std::string_view>;

// How one entry's value is judged.
enum class ValueKind : std::uint8_t {
  Count,          // optional "+", decimal digits (leading zeros allowed), min..max
  Decimal,        // decimal digits as printed (no sign, no leading zero), min..max
  OneOf,          // exact match against `words`
  BooleanWord,    // "true" or "false"
  Text,           // min..max characters, no control character
  RecordId,       // 1..18 digits, no leading zero
  Language,       // "xx" or "xx-yyyy": a-z letters, 2 then 2..4
  SmsMode,        // 1..32 of A-Z a-z 0-9 "_" "-"
  AccountNumber,  // 1..64 of A-Z a-z 0-9 "-"
  ShopName,       // 1..128 bytes, no control character, none of "#/?"
};

// How one entry's key is matched.
enum class KeyForm : std::uint8_t {
  Exact,    // the key text itself
  Indexed,  // the key text, "[", one digit, "]"
};

// One allowed key with the test for its value. min and max are read only for Count, Decimal and
// Text, and words only for OneOf. words is a view, so the list behind it must outlive the rule;
// the constant tables below point at lists with static storage.
struct KeyRule {
  std::string_view key;
  ValueKind kind;
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  Words words = {};
  KeyForm form = KeyForm::Exact;
};

struct QueryRule {
  std::span<const KeyRule> keys;
  // Every listed key must be present (the query then has exactly these keys).
  bool all_required = false;
};

// Mind the argument order: max comes before min here, while decimal takes min first. count("days",
// 90, 1) means 1 to 90, and count("offset", 3650) means 0 to 3650.
constexpr KeyRule count(std::string_view key, std::uint32_t max, std::uint32_t min = 0) {
  return KeyRule{key, ValueKind::Count, min, max};
}
constexpr KeyRule decimal(std::string_view key, std::uint32_t min, std::uint32_t max) {
  return KeyRule{key, ValueKind::Decimal, min, max};
}
// The bounds are characters as text::char_count gives them, not bytes, so non-ASCII text may take
// more bytes than max_chars.
constexpr KeyRule text_of(std::string_view key, std::uint32_t min_chars, std::uint32_t max_chars) {
  return KeyRule{key, ValueKind::Text, min_chars, max_chars};
}
constexpr KeyRule one_of(std::string_view key, Words words) {
  return KeyRule{key, ValueKind::OneOf, 0, 0, words};
}
// For kinds whose limits are fixed in value_passes or in the test itself; min and max stay 0 and
// are not read.
constexpr KeyRule of_kind(std::string_view key, ValueKind kind) { return KeyRule{key, kind}; }

constexpr std::uint32_t kOffsetMax = 100000;
constexpr std::uint32_t kSearchMaxChars = 64;

constexpr std::array<std::string_view, 2> kBooleanWords{"true", "false"};
// With this list the key may be absent or "true"; an explicit "false" is refused.
constexpr std::array<std::string_view, 1> kTrueOnly{"true"};

constexpr KeyRule boolean_word(std::string_view key) { return of_kind(key, ValueKind::BooleanWord); }
constexpr KeyRule true_only(std::string_view key) { return one_of(key, kTrueOnly); }
// At least one character, so a key that is present but empty is refused; leaving the key out is
// the way to send no text.
constexpr KeyRule search_text(std::string_view key) { return text_of(key, 1, kSearchMaxChars); }
constexpr KeyRule record_id(std::string_view key) { return of_kind(key, ValueKind::RecordId); }
constexpr KeyRule offset() { return count("offset", kOffsetMax); }
// The lower bound is 0, so a limit of "0" passes wherever this helper is used.
constexpr KeyRule limit(std::uint32_t max) { return count("limit", max); }

// ---------------------------------------------------------------- sort tables

constexpr std::array<std::string_view, 3> kSortBasic{"id", "created_at", "updated_at"};
constexpr std::array<std::string_view, 11> kSortLogisticPerson{
    "id",       "enable",   "jobs",     "process",    "success",   "fail",
    "duration", "distance", "reset_at", "created_at", "updated_at"};
constexpr std::array<std::string_view, 6> kSortWallets{"id",       "customer_id", "balance",
                                                       "currency", "created_at",  "updated_at"};
constexpr std::array<std::string_view, 12> kSortWalletTransactions{
    "id",     "customer_id", "customer_wallet_id", "officer_id",
    "type",   "amount",      "currency",           "description",
    "expiration_at", "expired", "created_at",      "updated_at"};
constexpr std::array<std::string_view, 9> kSortGatewayTransactions{
    "id", "status", "livemode", "amount", "currency", "risk", "issued_at", "payment_at",
    "created_at"};
constexpr std::array<std::string_view, 17> kSortEmails{
    "id",    "name",     "subject", "from",   "in_que",     "approve",   "sent",
    "schedule_at", "sends", "delivers", "views", "clicks", "buys", "amount_buy",
    "currency", "created_at", "updated_at"};
constexpr std::array<std::string_view, 9> kSortAffiliates{
    "id", "name", "email", "percent", "fix", "balance", "currency", "created_at", "updated_at"};
constexpr std::array<std::string_view, 4> kSortAffiliateDomains{"id", "domain", "created_at",
                                                                "updated_at"};
constexpr std::array<std::string_view, 1> kSortIdOnly{"id"};
constexpr std::array<std::string_view, 12> kSortCoupons{
    "id",  "title", "percent", "limit", "charge",     "currency",
    "start", "end", "used",    "max",   "created_at", "updated_at"};
constexpr std::array<std::string_view, 10> kSortLotteries{
    "id", "title", "chance", "quantity", "win", "used", "amount", "currency", "created_at",
    "updated_at"};
constexpr std::array<std::string_view, 10> kSortCashbacks{
    "id", "title", "percent", "limit", "total_cashback", "currency", "start", "end", "created_at",
    "updated_at"};
constexpr std::array<std::string_view, 7> kSortStreams{"id",    "uid",        "name",      "email",
                                                       "phone", "created_at", "updated_at"};
constexpr std::array<std::string_view, 11> kSortOffers{
    "id",  "title", "percent", "currency",     "start",      "end",
    "used", "max",  "amount_usage", "created_at", "updated_at"};
constexpr std::array<std::string_view, 8> kSortIncentiveOrders{
    "id", "amount_discount", "amount_buy", "count", "payed", "product_id", "created_at",
    "updated_at"};
constexpr std::array<std::string_view, 10> kSortGiftCardTypes{
    "id", "title", "amount", "currency", "life", "count", "used", "amount_payed", "created_at",
    "updated_at"};
constexpr std::array<std::string_view, 7> kSortGiftCards{
    "id", "balance", "payed", "enable", "expire_at", "created_at", "updated_at"};
constexpr std::array<std::string_view, 8> kSortVelmoraOrders{
    "id", "reserved_at", "pay_at", "created_at", "updated_at", "price", "status",
    "delivery_state"};
constexpr std::array<std::string_view, 8> kSortStaff{
    "id", "user_id", "email", "level", "status", "sent", "created_at", "updated_at"};
constexpr std::array<std::string_view, 6> kSortSmsTemplates{
    "id", "code", "language", "enable", "created_at", "updated_at"};
// The prefix is part of the accepted text: a plain "id" is refused where this list is used.
constexpr std::array<std::string_view, 1> kSortArticleCommentId{"article_comments.id"};

constexpr std::array<std::string_view, 4> kOrderStatuses{"Open", "Reserved", "Payed",
                                                         "Canceled"};
constexpr std::array<std::string_view, 4> kSmsDrivers{"default", "twilio", "smsit",
                                                      "kavenegar"};
constexpr std::array<std::string_view, 1> kZeroText{"0"};
constexpr std::array<std::string_view, 1> kFalseOnly{"false"};
// query_keys_within_list checks these keys as a set, without their values.
// check_verification_page_query judges the values with kVerificationPageValues and, for search,
// search_text_too_long; a key added here needs a value rule there too, or its value goes unjudged.
constexpr std::array<std::string_view, 5> kPlainListKeys{"limit", "offset", "search", "sortBy",
                                                         "sortDesc"};

// ---------------------------------------------------------------- key tables

constexpr std::array<KeyRule, 8> list_rules(Words sort_fields, std::uint32_t limit_max) {
  // Eight optional keys shared by the generic lists; only the sortBy fields and the largest limit
  // differ. The rule for sortBy keeps a view of sort_fields and does not copy it.
  return {limit(limit_max),          offset(),
          one_of("sortBy", sort_fields), search_text("search"),
          search_text("currency"),   boolean_word("sortDesc"),
          record_id("cluster_id"),   true_only("with_trashed")};
}

constexpr std::array kDiscountCodeListKeys{limit(100), offset(), search_text("search"),
                                           true_only("compact"), true_only("with_trashed")};
constexpr std::array kOfferListKeys{limit(100),
                                    offset(),
                                    one_of("sortBy", kSortOffers),
                                    search_text("search"),
                                    boolean_word("sortDesc"),
                                    record_id("cluster_id"),
                                    true_only("with_trashed")};
// offset runs from 0 to 3650 and days from 1 to 90; a days of "0" is refused, while leaving it out
// passes.
constexpr std::array kIncentiveDetailKeys{count("offset", 3650), count("days", 90, 1)};
constexpr std::array kIncentiveOrdersKeys{limit(100), offset(),
                                          one_of("sortBy", kSortIncentiveOrders),
                                          boolean_word("sortDesc")};
constexpr std::array kGiftCardTypeListKeys{limit(100),
                                           offset(),
                                           one_of("sortBy", kSortGiftCardTypes),
                                           search_text("search"),
                                           search_text("currency"),
                                           boolean_word("sortDesc"),
                                           record_id("cluster_id")};
constexpr std::array kGiftCardListKeys{limit(50), offset(), one_of("sortBy", kSortGiftCards),
                                       search_text("search"), boolean_word("sortDesc")};
// statuses can appear once for each digit, as in statuses[0]=Open with statuses[1]=Payed; a bare
// "statuses" is an unknown key. Because one rule can match several keys, this table only works
// with check_keys.
constexpr std::array kVelmoraOrderListKeys{
    limit(50),
    offset(),
    one_of("sortBy", kSortVelmoraOrders),
    search_text("search"),
    boolean_word("sortDesc"),
    boolean_word("items"),
    boolean_word("buyer"),
    record_id("customer_id"),
    KeyRule{"statuses", ValueKind::OneOf, 0, 0, kOrderStatuses, KeyForm::Indexed}};
constexpr std::array kVelmoraOrderDetailKeys{true_only("timeline")};
// Checked with check_exact_keys: the delete needs progress, and only as "0".
constexpr std::array kVelmoraOrderDeleteKeys{one_of("progress", kZeroText)};
constexpr std::array kTaxCodeKeys{search_text("search"), limit(100)};
constexpr std::array kStaffListKeys{limit(200),
                                    offset(),
                                    one_of("sortBy", kSortStaff),
                                    search_text("search"),
                                    boolean_word("pending"),
                                    boolean_word("sortDesc")};
constexpr std::array kSmsTemplateListKeys{search_text("code"),
                                          limit(100),
                                          offset(),
                                          one_of("sortBy", kSortSmsTemplates),
                                          boolean_word("active"),
                                          search_text("search"),
                                          boolean_word("sortDesc")};
constexpr std::array kSmsDefaultsKeys{one_of("driver", kSmsDrivers),
                                      of_kind("mode", ValueKind::SmsMode)};
constexpr std::array kMenuGenerateKeys{of_kind("language", ValueKind::Language)};
constexpr std::array kShopDeleteKeys{of_kind("name", ValueKind::ShopName)};
constexpr std::array kReportWindowKeys{count("offset", 400), count("days", 400, 1)};
constexpr std::array kAccountRemoveKeys{of_kind("account_number", ValueKind::AccountNumber)};
constexpr std::array kTaxOverrideDeleteKeys{record_id("profile_id")};
constexpr std::array kRatingDeleteKeys{record_id("id")};
// Used with check_exact_keys, so all four keys have to be sent, and sortBy and sortDesc each have
// a single accepted value: id and false.
constexpr std::array kReviewSourceListKeys{count("offset", 1000), count("limit", 200, 1),
                                           one_of("sortBy", kSortIdOnly),
                                           one_of("sortDesc", kFalseOnly)};

// The runner's own rules. The inbox lists page deeper than the generic list
// but take their numbers only as they print (no sign, no leading zero).
constexpr std::uint32_t kInboxOffsetMax = 1000000;
// decimal takes min before max: limit 1 to 200, offset 0 to 1000000. "+5" and "05" fail here
// though they would pass as a Count.
constexpr std::array kCommentListKeys{decimal("limit", 1, 200), decimal("offset", 0, kInboxOffsetMax),
                                      one_of("sortBy", kSortArticleCommentId),
                                      one_of("sortDesc", kFalseOnly), boolean_word("deleted")};
constexpr std::array kContactListKeys{decimal("limit", 1, 100), decimal("offset", 0, kInboxOffsetMax),
                                      one_of("sortBy", kSortIdOnly), one_of("sortDesc", kFalseOnly)};
// The verification files page takes the keys of query_keys_within_list and
// a search bounded by search_text_too_long; these judge the other values.
constexpr std::array kVerificationPageValues{count("limit", 200, 1), count("offset", kInboxOffsetMax),
                                             one_of("sortBy", kSortIdOnly),
                                             one_of("sortDesc", kFalseOnly)};
// The minimum of 0 lets an empty search through, which search_text would refuse; 254 characters is
// the upper bound in place of 64.
constexpr std::array kEligibleAuthorsKeys{decimal("limit", 1, 30), text_of("search", 0, 254)};
constexpr std::array kSubscriptionBillingsKeys{text_of("currency", 1, 32)};

// ---------------------------------------------------------------- value rules

bool in_words(std::string_view value, Words words) {
  return std::find(words.begin(), words.end(), value) != words.end();
}

// Digits only; stops as soon as the value passes `max`, so any length is safe.
bool digits_within(std::string_view digits, std::uint32_t min, std::uint32_t max) {
  // The digit test runs over the whole text first, so the arithmetic below never sees another
  // character.
  if (!text::all_ascii_digits(digits)) return false;
  std::uint64_t number = 0;
  for (char c : digits) {
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // With max 100, "1000" is refused at its fourth digit. Because the loop leaves once max is
    // passed, number never exceeds ten times max plus nine, far inside 64 bits. Leading zeros add
    // nothing, so "007" is 7.
    if (number > max) return false;
  }
  return number >= min;
}

bool is_count(std::string_view value, std::uint32_t min, std::uint32_t max) {
  // One plus sign at most: "+5" becomes "5", while "++5" still holds a sign after this line and
  // fails the digit test.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  return digits_within(value, min, max);
}

// The value must read back exactly as the number prints: no sign, no
// leading zero.
bool is_decimal(std::string_view value, std::uint32_t min, std::uint32_t max) {
  // "0" alone is kept by the length test and then depends on min; "00" and "05" are refused.
  if (value.size() > 1 && value.front() == '0') return false;
  return digits_within(value, min, max);
}

bool is_record_id(std::string_view value) {
  // The largest accepted id, eighteen nines, fits in a signed 64-bit integer, so the length limit
  // also rules out overflow in a later conversion to that type.
  return !value.empty() && value.size() <= 18 && value.front() != '0' &&
         text::all_ascii_digits(value);
}

bool is_lower_letters(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool is_language(std::string_view value) {
  // The length tests here and on the next line keep the prefix and value[2] from being read past
  // the end of a short text.
  if (value.size() < 2 || !is_lower_letters(value.substr(0, 2))) return false;
  if (value.size() == 2) return true;
  if (value[2] != '-') return false;
  // "en-us" passes with region "us"; "en-US" fails on its capitals and "en-" on its empty region.
  std::string_view region = value.substr(3);
  return region.size() >= 2 && region.size() <= 4 && is_lower_letters(region);
}

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || text::is_ascii_digit(c);
}

bool is_token(std::string_view value, std::size_t max_len, bool allow_underscore) {
  if (value.empty() || value.size() > max_len) return false;
  return std::all_of(value.begin(), value.end(), [&](char c) {
    return is_ascii_alnum(c) || c == '-' || (allow_underscore && c == '_');
  });
}

// Control characters and invalid UTF-8 both count as unsafe text.
bool is_clean_text(std::string_view value, std::size_t min_chars, std::size_t max_chars) {
  if (value.empty()) return min_chars == 0;
  if (text::has_control(value)) return false;
  // No count is given for invalid UTF-8, and that is refused like a count outside the bounds.
  auto chars = text::char_count(value);
  return chars && *chars >= min_chars && *chars <= max_chars;
}

bool is_shop_name(std::string_view value) {
  // The limit is in bytes, so a name in a script with two-byte letters reaches it after 64 of
  // them. The three refused characters separate the parts of a URL.
  return !value.empty() && value.size() <= 128 && !text::has_control(value) &&
         value.find_first_of("#/?") == std::string_view::npos;
}

bool value_passes(const KeyRule& rule, std::string_view value) {
  switch (rule.kind) {
    case ValueKind::Count: return is_count(value, rule.min, rule.max);
    case ValueKind::Decimal: return is_decimal(value, rule.min, rule.max);
    case ValueKind::OneOf: return in_words(value, rule.words);
    // is_not_boolean_word also accepts none, but a rule's value is always present here, so this is
    // a plain test for the two words.
    case ValueKind::BooleanWord: return !is_not_boolean_word(value);
    case ValueKind::Text: return is_clean_text(value, rule.min, rule.max);
    case ValueKind::RecordId: return is_record_id(value);
    case ValueKind::Language: return is_language(value);
    case ValueKind::SmsMode: return is_token(value, 32, true);
    case ValueKind::AccountNumber: return is_token(value, 64, false);
    case ValueKind::ShopName: return is_shop_name(value);
  }
  // Reached only if a kind has no case above; such a rule refuses every value rather than letting
  // it through.
  return false;
}

bool key_matches(const KeyRule& rule, std::string_view key) {
  switch (rule.form) {
    case KeyForm::Exact: return key == rule.key;
    case KeyForm::Indexed:
      // The size test comes first and makes the index reads below valid. For "statuses" the key
      // must be 11 characters: "statuses[3]" fits and "statuses[10]", with 12, does not.
      return key.size() == rule.key.size() + 3 && key.starts_with(rule.key) &&
             key[rule.key.size()] == '[' && text::is_ascii_digit(key[rule.key.size() + 1]) &&
             key.back() == ']';
  }
  return false;
}

const KeyRule* find_rule(std::span<const KeyRule> keys, std::string_view key) {
  // The first matching rule wins, so a key listed twice in a table is judged by its earlier rule
  // only.
  for (const KeyRule& rule : keys) {
    if (key_matches(rule, key)) return &rule;
  }
  return nullptr;
}

QueryCheck refuse() { return std::unexpected(ApiErrorCode::InvalidRequest); }

QueryCheck check_rule(const QueryMap& query, QueryRule rule) {
  for (const auto& [key, value] : query) {
    const KeyRule* key_rule = find_rule(rule.keys, key);
    if (key_rule == nullptr || !value_passes(*key_rule, value)) return refuse();
  }
  if (rule.all_required) {
    // Map keys are unique and every key matched an exact rule, so equal sizes
    // mean every listed key is present.
    if (query.size() != rule.keys.size()) return refuse();
  }
  return {};
}

// For optional keys: missing ones are fine, so an empty query passes.
QueryCheck check_keys(const QueryMap& query, std::span<const KeyRule> keys) {
  return check_rule(query, QueryRule{keys, false});
}
// Requires every key of the table and no other. The tables given to it must hold only Exact rules
// with distinct keys, because the test in check_rule compares counts: an Indexed rule matched
// twice would upset it.
QueryCheck check_exact_keys(const QueryMap& query, std::span<const KeyRule> keys) {
  return check_rule(query, QueryRule{keys, true});
}

std::optional<std::string_view> value_of(const QueryMap& query, std::string_view key) {
  const auto found = query.find(key);
  if (found == query.end()) return std::nullopt;
  // The view points into the query's own value and is valid only while that entry is.
  return found->second;
}

// Judges the values of the rules' keys that are present; the key set is
// the caller's.
QueryCheck check_present_values(const QueryMap& query, std::span<const KeyRule> rules) {
  // Walks the rules, not the query, so a key without a rule is not noticed here; the caller must
  // have checked the key set first. Lookup uses the plain key text, which makes it unfit for
  // Indexed rules.
  for (const KeyRule& rule : rules) {
    const auto value = value_of(query, rule.key);
    if (value && !value_passes(rule, *value)) return refuse();
  }
  return {};
}

// Turns a sort table into a function that takes only the query, the form kOperationValidators
// stores. The table is a template argument by reference, so it must have static storage, and each
// table gives a function of its own.
template <const auto& SortFields>
QueryCheck check_list_with(const QueryMap& query) {
  return check_list_query(query, SortFields);
}

// Binds the operation name so that the two-argument check fits the table.
QueryCheck check_review_source_list(const QueryMap& query) {
  return check_review_source_query("reviews.sources.list", query);
}
QueryCheck check_no_query(const QueryMap& query) {
  return query.empty() ? QueryCheck{} : refuse();
}

QueryCheck check_comment_list_query(const QueryMap& query) {
  return check_keys(query, kCommentListKeys);
}
QueryCheck check_contact_list_query(const QueryMap& query) {
  return check_keys(query, kContactListKeys);
}
QueryCheck check_verification_page_query(const QueryMap& query) {
  // The key set is settled here because check_present_values would not notice an unknown key.
  // Search is judged apart: it may be empty and has a limit of 256 characters instead of 64.
  if (!query_keys_within_list(query) || search_text_too_long(value_of(query, "search"))) return refuse();
  return check_present_values(query, kVerificationPageValues);
}
QueryCheck check_eligible_authors_query(const QueryMap& query) {
  return check_keys(query, kEligibleAuthorsKeys);
}
QueryCheck check_subscription_billings_query(const QueryMap& query) {
  return check_exact_keys(query, kSubscriptionBillingsKeys);
}

struct OperationValidator {
  std::string_view operation;
  QueryValidator validator;
};

// Maps an operation name to its query check. The search returns the first match, so a second entry
// for a name would never be reached. An operation that takes query keys needs an entry: without
// one check_query_params refuses all but an empty query. Several operations can share a check, as
// the four incentive detail reads share check_incentive_detail_query.
constexpr OperationValidator kOperationValidators[] = {
    {"shop.role.list", check_list_with<kSortBasic>},
    {"shop.domain.list", check_list_with<kSortBasic>},
    {"shop.client.list", check_list_with<kSortBasic>},
    {"finance.ribbons.list", check_list_with<kSortBasic>},
    {"logistic.service.list", check_list_with<kSortBasic>},
    {"finance.reseller.accounts", check_list_with<kSortBasic>},
    {"finance.reseller.receipts", check_list_with<kSortBasic>},
    {"logistic.profile.products", check_list_with<kSortBasic>},
    {"logistic.person.list", check_list_with<kSortLogisticPerson>},
    {"finance.wallets.list", check_list_with<kSortWallets>},
    {"finance.wallet.transactions", check_list_with<kSortWalletTransactions>},
    {"finance.gateway.transactions", check_list_with<kSortGatewayTransactions>},
    {"marketing.email.list", check_list_with<kSortEmails>},
    {"marketing.affiliate.list", check_list_with<kSortAffiliates>},
    {"marketing.affiliate.domains", check_list_with<kSortAffiliateDomains>},
    {"marketing.stream.sources", check_list_with<kSortIdOnly>},
    {"incentive.coupon.list", check_list_with<kSortCoupons>},
    {"incentive.lottery.list", check_list_with<kSortLotteries>},
    {"incentive.cashback.list", check_list_with<kSortCashbacks>},
    {"marketing.stream.list", check_stream_list_query},
    {"incentive.discount-code.list", check_discount_code_list_query},
    {"incentive.offer.list", check_offer_list_query},
    {"incentive.offer.detail", check_incentive_detail_query},
    {"incentive.coupon.detail", check_incentive_detail_query},
    {"incentive.cashback.detail", check_incentive_detail_query},
    {"incentive.gift-card-type.detail", check_incentive_detail_query},
    {"incentive.offer.orders", check_incentive_orders_query},
    {"incentive.cashback.orders", check_incentive_orders_query},
    {"incentive.gift-card-type.orders", check_incentive_orders_query},
    {"marketing.affiliate.orders", check_incentive_orders_query},
    {"marketing.affiliate.payments", check_incentive_orders_query},
    {"incentive.gift-card-type.list", check_gift_card_type_list_query},
    {"incentive.gift-card.list", check_gift_card_list_query},
    {"velmora.order.list", check_velmora_order_list_query},
    {"velmora.order.detail", check_velmora_order_detail_query},
    {"velmora.order.delete", check_velmora_order_delete_query},
    {"finance.tax.codes", check_tax_code_query},
    {"finance.tax.candidates", check_tax_code_query},
    {"shop.staff.list", check_staff_list_query},
    {"shop.sms.template.list", check_sms_template_list_query},
    {"shop.sms.defaults", check_sms_defaults_query},
    {"shop.menu.generate", check_menu_generate_query},
    {"shop.delete", check_shop_delete_query},
    {"finance.gateway.info", check_report_window_query},
    {"product.admin.read", check_report_window_query},
    {"marketing.email.detail", check_report_window_query},
    {"marketing.campaign.detail", check_report_window_query},
    {"marketing.affiliate.detail", check_report_window_query},
    {"finance.account.remove", check_account_remove_query},
    {"finance.tax.override.delete", check_tax_override_delete_query},
    {"product.rating.delete", check_rating_delete_query},
    {"reviews.sources.list", check_review_source_list},
    {"reviews.sources.read", check_no_query},
    {"reviews.sources.check", check_no_query},
    {"reviews.sources.import", check_no_query},
    // The runner's own rules.
    {"customers.comment.list", check_comment_list_query},
    {"customers.contact.list", check_contact_list_query},
    {"shop.verification.page", check_verification_page_query},
    {"shop.blog.authors.eligible", check_eligible_authors_query},
    {"product.subscription-price.billings", check_subscription_billings_query},
};

}  // namespace

QueryCheck check_list_query(const QueryMap& query, std::span<const std::string_view> sort_fields) {
  // Built on each call because sort_fields comes from the caller; the array and the caller's list
  // only have to live until check_keys returns.
  const auto keys = list_rules(sort_fields, 100);
  return check_keys(query, keys);
}

QueryCheck check_stream_list_query(const QueryMap& query) {
  // Same eight keys as the generic list, but the limit goes up to 200 instead of 100.
  const auto keys = list_rules(kSortStreams, 200);
  return check_keys(query, keys);
}

QueryCheck check_discount_code_list_query(const QueryMap& query) {
  return check_keys(query, kDiscountCodeListKeys);
}
QueryCheck check_offer_list_query(const QueryMap& query) {
  return check_keys(query, kOfferListKeys);
}
QueryCheck check_incentive_detail_query(const QueryMap& query) {
  return check_keys(query, kIncentiveDetailKeys);
}
QueryCheck check_incentive_orders_query(const QueryMap& query) {
  return check_keys(query, kIncentiveOrdersKeys);
}
QueryCheck check_gift_card_type_list_query(const QueryMap& query) {
  return check_keys(query, kGiftCardTypeListKeys);
}
QueryCheck check_gift_card_list_query(const QueryMap& query) {
  return check_keys(query, kGiftCardListKeys);
}
QueryCheck check_velmora_order_list_query(const QueryMap& query) {
  return check_keys(query, kVelmoraOrderListKeys);
}
QueryCheck check_velmora_order_detail_query(const QueryMap& query) {
  return check_keys(query, kVelmoraOrderDetailKeys);
}
QueryCheck check_velmora_order_delete_query(const QueryMap& query) {
  // An empty query is refused here, unlike in the order list and detail checks: progress=0 has to
  // be sent.
  return check_exact_keys(query, kVelmoraOrderDeleteKeys);
}
QueryCheck check_tax_code_query(const QueryMap& query) { return check_keys(query, kTaxCodeKeys); }
QueryCheck check_staff_list_query(const QueryMap& query) {
  return check_keys(query, kStaffListKeys);
}
QueryCheck check_sms_template_list_query(const QueryMap& query) {
  return check_keys(query, kSmsTemplateListKeys);
}
QueryCheck check_sms_defaults_query(const QueryMap& query) {
  return check_keys(query, kSmsDefaultsKeys);
}
QueryCheck check_menu_generate_query(const QueryMap& query) {
  return check_keys(query, kMenuGenerateKeys);
}
QueryCheck check_shop_delete_query(const QueryMap& query) {
  return check_exact_keys(query, kShopDeleteKeys);
}
QueryCheck check_report_window_query(const QueryMap& query) {
  return check_keys(query, kReportWindowKeys);
}
QueryCheck check_account_remove_query(const QueryMap& query) {
  return check_exact_keys(query, kAccountRemoveKeys);
}
QueryCheck check_tax_override_delete_query(const QueryMap& query) {
  return check_keys(query, kTaxOverrideDeleteKeys);
}
QueryCheck check_rating_delete_query(const QueryMap& query) {
  return check_exact_keys(query, kRatingDeleteKeys);
}

QueryCheck check_review_source_query(std::string_view operation, const QueryMap& query) {
  if (operation == "reviews.sources.list") return check_exact_keys(query, kReviewSourceListKeys);
  if (operation == "reviews.sources.read" || operation == "reviews.sources.check" ||
      operation == "reviews.sources.import") {
    return check_no_query(query);
  }
  // Any other operation name is refused even with an empty query, whereas check_query_params
  // accepts an empty query for a name it does not know.
  return refuse();
}

std::optional<QueryValidator> find_query_validator(std::string_view operation) {
  for (const OperationValidator& entry : kOperationValidators) {
    if (entry.operation == operation) return entry.validator;
  }
  return std::nullopt;
}

QueryCheck check_query_params(std::string_view operation, const QueryMap& query) {
  if (auto validator = find_query_validator(operation)) return (*validator)(query);
  return check_no_query(query);
}

bool query_keys_within_list(const QueryMap& query) {
  // Looks at the keys only. An empty query passes, and the values are left to the caller.
  return std::all_of(query.begin(), query.end(), [](const auto& entry) {
    return in_words(entry.first, kPlainListKeys);
  });
}

bool search_text_too_long(std::optional<std::string_view> value) {
  if (!value || value->empty()) return false;
  // Control characters and text whose characters cannot be counted are reported as too long as
  // well, so a true result means the text is to be refused, not just that it has over 256
  // characters.
  if (text::has_control(*value)) return true;
  auto chars = text::char_count(*value);
  return !chars || *chars > 256;
}

bool is_not_boolean_word(std::optional<std::string_view> value) {
  // True only for a value that is present and wrong: none gives false, while "1", "TRUE" and an
  // empty text give true.
  return value.has_value() && !in_words(*value, kBooleanWords);
}

}  // namespace qv::api
