/*
 * Feeds tables of operation names and JSON bodies to the body-checking rules and compares each
 * answer with the expected verdict. A rule answers with an empty optional when the body is
 * accepted and with an error code when it is refused, so a present value means failure. Table
 * functions build the rows, and each instantiation turns its rows into separately named runs of a
 * single parameterized test. The staff rule takes a callback as a third argument and does not fit
 * the shared function pointer type, so it has tests of its own.
 */
#include "api/operation_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using test::parsed_object;

// Builds long inputs that sit just on or just over a length limit. With a one-byte unit the result
// has n bytes, and n of zero gives an empty string.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// A JSON string literal of `text` (only quotes, backslashes and line feeds
// need escaping in these tests).
std::string json_str(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // A quote or backslash only gets a backslash put in front here; the character itself is still
    // appended below, so a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    // JSON does not allow a raw line feed inside a string, so it is replaced by a backslash and
    // the letter n, and the loop skips the append that would add the raw character too.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

using Rule = CheckAnswer (*)(std::string_view, const json::Object&);

// One row of a table. The name becomes part of the test name, so it may hold only letters, digits
// and underscores and must be unique within its table. The body is kept as text and parsed when
// the test runs.
struct Case {
  std::string name;
  Rule rule;
  std::string operation;
  std::string body;
  bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Carries no state; it exists to hand the current row to the test body.
class OperationRules : public ::testing::TestWithParam<Case> {};

// The single test body behind all the tables. A refusal must carry exactly InvalidRequest, so a
// rule that refuses with another code fails here too.
TEST_P(OperationRules, AnswersAsExpected) {
  const Case& c = GetParam();
  const CheckAnswer answer = c.rule(c.operation, parsed_object(c.body));
  if (c.accepted) {
    EXPECT_EQ(answer, std::nullopt) << c.body;
  } else {
    EXPECT_EQ(answer, CheckAnswer(ApiErrorCode::InvalidRequest)) << c.body;
  }
}

// The three members at their neutral value, without braces so they can be spliced into a larger
// object. They must be present even when null: the ribbon_missing_billing row drops one and is
// refused.
constexpr std::string_view kRibbonBase = R"("count":null,"shipping":null,"billing":null)";

// The mode is plain text and gets quoted here, but items and extra are pasted in as raw JSON.
// ribbon("Single", "null") gives
// {"mode":"Single","items":null,"count":null,"shipping":null,"billing":null}. An extra argument
// replaces all three trailing members, so it has to list each one the row needs.
std::string ribbon(std::string_view mode, std::string_view items, std::string_view extra = kRibbonBase) {
  return "{\"mode\":" + json_str(mode) + ",\"items\":" + std::string(items) + "," + std::string(extra) + "}";
}

// Ribbon rows show that the mode decides what the other members may hold. SubFile needs a
// non-empty items array, while Single needs items to be null. A count of true passes for Single
// but not for Membership, and shipping may be set for SubBox but not for Single, where even false
// is refused. The oversized row is otherwise a valid SubFile body, so its 65536-character item is
// the only ground for refusal.
std::vector<Case> product_cases() {
  const Rule r = check_product_saves;
  // A limit_max of 0 means no upper limit, so 5 to 0 passes while 5 to 3 fails and 5 to 5 passes.
  // Thresholds run from 0 to 1 with both ends included; progress and carts may be null or absent,
  // but custom must be there. For virtual outputs, null and absent differ: the member must exist,
  // though its value may be null.
  return {
      {"ribbon_sub_with_items", r, "product.ribbon.save", ribbon("SubFile", "[1]"), true},
      {"ribbon_sub_empty_items", r, "product.ribbon.save", ribbon("SubFile", "[]"), false},
      {"ribbon_sub_null_items", r, "product.ribbon.save", ribbon("SubVirtual", "null"), false},
      {"ribbon_other_mode_items_null", r, "product.ribbon.save", ribbon("Single", "null"), true},
      {"ribbon_other_mode_with_items", r, "product.ribbon.save", ribbon("Single", "[1]"), false},
      {"ribbon_mode_not_text", r, "product.ribbon.save", R"({"mode":1,"items":null,"count":null,"shipping":null,"billing":null})", false},
      {"ribbon_missing_billing", r, "product.ribbon.save", R"({"mode":"Single","items":null,"count":null,"shipping":null})", false},
      {"ribbon_count_not_bool", r, "product.ribbon.save", ribbon("Single", "null", R"("count":1,"shipping":null,"billing":null)"), false},
      {"ribbon_membership_count", r, "product.ribbon.save", ribbon("Membership", "null", R"("count":true,"shipping":null,"billing":null)"), false},
      {"ribbon_other_count", r, "product.ribbon.save", ribbon("Single", "null", R"("count":true,"shipping":null,"billing":false)"), true},
      {"ribbon_shipping_subbox", r, "product.ribbon.save", ribbon("SubBox", "null", R"("count":null,"shipping":true,"billing":null)"), true},
      {"ribbon_shipping_single", r, "product.ribbon.save", ribbon("Single", "null", R"("count":null,"shipping":false,"billing":null)"), false},
      {"ribbon_too_large", r, "product.ribbon.save", ribbon("SubFile", "[" + json_str(repeat("a", 65536)) + "]"), false},
      {"virtual_outputs_null_present", r, "product.outputs.virtual.save", R"({"outputs":null})", true},
      {"virtual_outputs_absent", r, "product.outputs.virtual.save", R"({})", false},
      {"service_outputs_object", r, "product.outputs.service.save", R"({"outputs":{}})", true},
      {"service_outputs_array", r, "product.outputs.service.save", R"({"outputs":[]})", false},
      {"extra_max_zero_is_unbounded", r, "product.extra.save", R"({"lead":1,"limit_min":5,"limit_max":0,"bulk":1})", true},
      {"extra_max_below_min", r, "product.extra.save", R"({"lead":1,"limit_min":5,"limit_max":3,"bulk":1})", false},
      {"extra_max_equal_min", r, "product.extra.save", R"({"lead":1,"limit_min":5,"limit_max":5,"bulk":1})", true},
      {"extra_fraction", r, "product.extra.save", R"({"lead":1,"limit_min":1.5,"limit_max":3,"bulk":1})", false},
      {"extra_null_bulk", r, "product.extra.save", R"({"lead":1,"limit_min":1,"limit_max":3,"bulk":null})", false},
      {"thresholds_bounds", r, "product.thresholds.save", R"({"custom":true,"progress":0,"carts":1})", true},
      {"thresholds_nulls", r, "product.thresholds.save", R"({"custom":false,"progress":null})", true},
      {"thresholds_above_one", r, "product.thresholds.save", R"({"custom":true,"carts":1.01})", false},
      {"thresholds_negative", r, "product.thresholds.save", R"({"custom":true,"progress":-0.1})", false},
      {"thresholds_custom_missing", r, "product.thresholds.save", R"({"progress":0.5})", false},
      {"buyer_form_both", r, "product.buyer-form.save", R"({"message":null,"inputs":[]})", true},
      {"buyer_form_no_inputs", r, "product.buyer-form.save", R"({"message":"x"})", false},
      {"other_operation", r, "product.other", R"({})", true},
  };
}
// The lambda names each test after its row instead of its index, giving
// Products/OperationRules.AnswersAsExpected/extra_fraction, so adding or moving rows does not
// rename the others.
INSTANTIATE_TEST_SUITE_P(Products, OperationRules, ::testing::ValuesIn(product_cases()),
                         [](const auto& info) { return info.param.name; });

// An FAQ body may leave priority out but may not set it to null. The club body needs more than a
// name: a null description beside it is enough, but a null name is refused even with a
// description.
std::vector<Case> customer_cases() {
  const Rule faq = check_faq_body;
  const Rule club = check_club_body;
  const Rule lot = check_lottery_body;
  // Lottery bodies need a non-blank account id even for delete, and an update holding nothing else
  // is refused. The prize mode decides which members must be present: product accepts a null
  // variant_id, but gift_card refuses a null card_type_id, and amount fails without its value. A
  // discount of 100 passes and 100.5 fails, and that range holds even when no prize mode is given.
  return {
      {"faq_empty", faq, "customers.faq.create", R"({})", false},
      {"faq_ok", faq, "customers.faq.update", R"({"question":"Q?","answer":"A"})", true},
      {"faq_blank_answer", faq, "customers.faq.update", R"({"answer":"  "})", false},
      {"faq_null_priority", faq, "customers.faq.create", R"({"question":"Q","priority":null})", false},
      {"club_one_member", club, "customers.club.set", R"({"name":"x"})", false},
      {"club_null_description", club, "customers.club.set", R"({"name":"x","description":null})", true},
      {"club_null_other", club, "customers.club.set", R"({"name":null,"description":"d"})", false},
      {"club_bad_currency", club, "customers.club.set", R"({"name":"x","currency":"usd!"})", false},
      {"lottery_no_account", lot, "incentive.lottery.delete", R"({})", false},
      {"lottery_blank_account", lot, "incentive.lottery.delete", R"({"expected_account_id":" "})", false},
      {"lottery_delete", lot, "incentive.lottery.delete", R"({"expected_account_id":"a1"})", true},
      {"lottery_update_only_account", lot, "incentive.lottery.update", R"({"expected_account_id":"a1"})", false},
      {"lottery_product_mode", lot, "incentive.lottery.create", R"({"expected_account_id":"a","prize_mode":"product","product_id":"5","variant_id":null})", true},
      {"lottery_product_with_discount", lot, "incentive.lottery.create", R"({"expected_account_id":"a","prize_mode":"product","product_id":"5","discount":10})", false},
      {"lottery_mode_member_null", lot, "incentive.lottery.create", R"({"expected_account_id":"a","prize_mode":"gift_card","card_type_id":null})", false},
      {"lottery_mode_member_missing", lot, "incentive.lottery.create", R"({"expected_account_id":"a","prize_mode":"amount"})", false},
      {"lottery_unknown_mode", lot, "incentive.lottery.create", R"({"expected_account_id":"a","prize_mode":"cash","amount":1})", false},
      {"lottery_discount_mode", lot, "incentive.lottery.create", R"({"expected_account_id":"a","prize_mode":"discount","discount":100,"discount_limit":5})", true},
      {"lottery_discount_over_100", lot, "incentive.lottery.create", R"({"expected_account_id":"a","discount":100.5})", false},
      {"lottery_chance_negative", lot, "incentive.lottery.create", R"({"expected_account_id":"a","chance":-1})", false},
      {"lottery_null_title", lot, "incentive.lottery.create", R"({"expected_account_id":"a","title":null})", false},
      {"lottery_blank_color", lot, "incentive.lottery.create", R"({"expected_account_id":"a","color":""})", false},
      {"lottery_bad_currency", lot, "incentive.lottery.create", R"({"expected_account_id":"a","currency":"$"})", false},
  };
}
// The first argument must differ between instantiations of the same fixture, since it is what
// separates their test names.
INSTANTIATE_TEST_SUITE_P(Customers, OperationRules, ::testing::ValuesIn(customer_cases()),
                         [](const auto& info) { return info.param.name; });

// Builds a complete article body so that a row states only what it changes. Title and text are
// escaped here, but op_extra and overrides are raw JSON. op_extra comes before shop_id and must
// end with its own comma, as in "article_id":"3", while overrides must not start or end with one.
std::string article(std::string_view op_extra, std::string_view title, std::string_view text,
                    std::string_view overrides = "") {
  std::string out = "{" + std::string(op_extra) + R"("shop_id":"12","title":)" + json_str(title) +
                    R"(,"body":)" + json_str(text) +
                    R"(,"description":null,"page_title":null,"slug":"a-b","image":null,"lang":"en",)"
                    R"("published":true,"private":false,"faqs_json":null,"structures_json":null)";
  // Overrides replace the last three members as a group rather than one by one. That lets
  // article_missing_member leave out cluster_id by passing only the other two.
  if (overrides.empty()) out += R"(,"schedule_at":null,"category":null,"cluster_id":7)";
  else out += "," + std::string(overrides);
  return out + "}";
}

// A category name must stay on one line and 65 characters is too long, while its description may
// contain line breaks. An author's user_id must be text, so "42" passes and the number 42 fails;
// the article rows below take an article_id in either form.
std::vector<Case> blog_cases() {
  const Rule cat = check_blog_category_body;
  const Rule art = check_blog_article_body;
  const Rule author = check_blog_author_body;
  const Rule tags = check_blog_tags_body;
  const std::string create = "shop.blog.create";
  const std::string update = "shop.blog.update";
  return {
      {"category_ok", cat, "shop.blog-category.create", R"({"category":"News","description":"line\nline","star":true})", true},
      {"category_line_break", cat, "shop.blog-category.update", R"({"category":"a\nb","description":"d"})", false},
      {"category_65_chars", cat, "shop.blog-category.create", "{\"category\":" + json_str(repeat("x", 65)) + ",\"description\":\"d\"}", false},
      {"category_blank_description", cat, "shop.blog-category.create", R"({"category":"c","description":" "})", false},
      {"category_star_text", cat, "shop.blog-category.create", R"({"category":"c","description":"d","star":"yes"})", false},
      {"article_create", art, create, article("", "T", "B"), true},
      {"article_body_at_limit", art, create, article("", "T", repeat("b", 65535)), true},
      {"article_body_over_limit", art, create, article("", "T", repeat("b", 65536)), false},
      {"article_title_line_break", art, create, article("", "T\nU", "B"), false},
      {"article_body_line_break", art, create, article("", "T", "B\nC"), true},
      {"article_blank_title", art, create, article("", " ", "B"), false},
      {"article_create_with_id", art, create, article(R"("article_id":"3",)", "T", "B"), false},
      {"article_update_with_id", art, update, article(R"("article_id":3,)", "T", "B"), true},
      {"article_update_no_id", art, update, article("", "T", "B"), false},
      {"article_update_zero_id", art, update, article(R"("article_id":"0",)", "T", "B"), false},
      {"article_missing_member", art, create, article("", "T", "B", R"("schedule_at":null,"category":null)"), false},
      {"article_category_leading_zero", art, create, article("", "T", "B", R"("schedule_at":null,"category":"07","cluster_id":null)"), false},
      {"article_schedule_ok", art, create, article("", "T", "B", R"("schedule_at":"2030-01-02T03:04:05","category":1,"cluster_id":null)"), true},
      {"article_schedule_bad", art, create, article("", "T", "B", R"("schedule_at":"tomorrow","category":1,"cluster_id":null)"), false},
      {"author_ok", author, "shop.blog.author.update", R"({"user_id":"42"})", true},
      {"author_number", author, "shop.blog.author.update", R"({"user_id":42})", false},
      {"author_leading_zero", author, "shop.blog.author.update", R"({"user_id":"042"})", false},
      {"author_extra_member", author, "shop.blog.author.update", R"({"user_id":"42","x":1})", false},
      {"tags_empty", tags, "shop.blog.tags.replace", R"({"tags":[]})", true},
      {"tags_ok", tags, "shop.blog.tags.replace", R"({"tags":["a","A"]})", true},
      {"tags_duplicate", tags, "shop.blog.tags.replace", R"({"tags":["a","a"]})", false},
      {"tags_extra_member", tags, "shop.blog.tags.replace", R"({"tags":[],"more":1})", false},
      {"tags_not_text", tags, "shop.blog.tags.replace", R"({"tags":[1]})", false},
      {"tags_control", tags, "shop.blog.tags.replace", R"({"tags":["a\u0001"]})", false},
  };
}
// Rows are read from the table function, so a new blog case needs no change here.
INSTANTIATE_TEST_SUITE_P(Blog, OperationRules, ::testing::ValuesIn(blog_cases()),
                         [](const auto& info) { return info.param.name; });

// A contact reply needs something to send: a product alone is enough, but a null product with no
// message is not. Product ids follow the 64-bit decimal form, so 2^64 and a leading zero are
// refused. A link must be absolute with a host, use http or https in either case, and carry no
// user name or password; a port is allowed.
std::vector<Case> inbox_and_profile_cases() {
  const Rule in = check_inbox_body;
  const Rule prof = check_customer_profile_body;
  const Rule src = check_review_source_body;
  const Rule page = check_page_content;
  const std::string reply = "customers.contact.reply";
  // Creating a profile with an email passes although phone is null, but a blank email does not
  // count as a contact. Chips may reach 1000, not 1001, and must be whole. Currency codes are
  // upper case and may hold digits, as in USDT2. The review source list takes no members at all.
  // Page content may be left out, but once present it cannot be null and its style must be an
  // object.
  return {
      {"comment_reply_ok", in, "customers.comment.reply", R"({"reply":"thanks"})", true},
      {"comment_reply_blank", in, "customers.comment.delete", R"({"reply":"\t"})", false},
      {"comment_reply_too_long", in, "customers.comment.reply", "{\"reply\":" + json_str(repeat("r", 262141)) + "}", false},
      {"comment_review_not_bool", in, "customers.comment.review", R"({"reviewed":1})", false},
      {"contact_close_bool", in, "customers.contact.close", R"({"close":false})", true},
      {"contact_product_only", in, reply, R"({"product":"123"})", true},
      {"contact_product_leading_zero", in, reply, R"({"product":"0123"})", false},
      {"contact_product_over_64_bits", in, reply, R"({"product":"18446744073709551616"})", false},
      {"contact_nothing", in, reply, R"({"product":null})", false},
      {"contact_blank_message", in, reply, R"({"message":"  "})", false},
      {"contact_null_mail", in, reply, R"({"message":"m","mail":null})", false},
      {"contact_link_https", in, reply, R"({"message":"m","link":"https://shop.example/p?q=1"})", true},
      {"contact_link_port", in, reply, R"({"message":"m","link":"HTTP://shop.example:8080"})", true},
      {"contact_link_user", in, reply, R"({"message":"m","link":"https://u:p@shop.example/"})", false},
      {"contact_link_ftp", in, reply, R"({"message":"m","link":"ftp://shop.example/"})", false},
      {"contact_link_relative", in, reply, R"({"message":"m","link":"/p/1"})", false},
      {"contact_link_no_host", in, reply, R"({"message":"m","link":"https:///p"})", false},
      {"profile_empty", prof, "customers.profile.update", R"({})", false},
      {"profile_create_email", prof, "customers.profile.create", R"({"name":"Ann","email":"a@b.c","phone":null})", true},
      {"profile_create_no_contact", prof, "customers.profile.create", R"({"name":"Ann","email":" "})", false},
      {"profile_null_name", prof, "customers.profile.update", R"({"name":null})", false},
      {"profile_chips_bounds", prof, "customers.profile.chips", R"({"chips":1000})", true},
      {"profile_chips_over", prof, "customers.profile.chips", R"({"chips":1001})", false},
      {"profile_chips_fraction", prof, "customers.profile.chips", R"({"chips":1.5})", false},
      {"profile_currency_lower", prof, "customers.profile.update", R"({"currency":"usd"})", false},
      {"profile_currency_ok", prof, "customers.profile.update", R"({"currency":"USDT2"})", true},
      {"profile_level_ok", prof, "customers.profile.update", R"({"level":"GOLD","sex":null})", true},
      {"profile_unknown_member", prof, "customers.profile.update", R"({"nickname":"x"})", false},
      {"profile_banned_not_bool", prof, "customers.profile.ban", R"({"banned":"yes"})", false},
      {"sources_empty", src, "reviews.sources.list", R"({})", true},
      {"sources_any_member", src, "reviews.sources.list", R"({"page":1})", false},
      {"page_no_content", page, "page.create", R"({})", true},
      {"page_content_ok", page, "page.update", R"({"content":{"sections":[],"style":{}}})", true},
      {"page_style_text", page, "page.update", R"({"content":{"sections":[],"style":"x"}})", false},
      {"page_content_null", page, "page.update", R"({"content":null})", false},
  };
}
INSTANTIATE_TEST_SUITE_P(InboxAndProfiles, OperationRules, ::testing::ValuesIn(inbox_and_profile_cases()),
                         [](const auto& info) { return info.param.name; });

// The verdict callback given to check_staff_body. It accepts an object of any shape, even an empty
// one, so these tests depend on how the verdict is used and not on the real contents of an
// override.
bool override_is_object(const json::Value& value) { return value.is_object(); }

TEST(StaffRules, InviteEmailAndRole) {
  struct StaffCase {
    std::string body;
    bool accepted;
  };
  // The address needs one @ with text before it, and no white space, whether a tab or the no-break
  // space U+00A0. Its limit is 254 characters: 250 letters plus the four of @b.c just fit, and 251
  // letters make 255 and fail. OWNER is not a level that can be given by invitation.
  const std::vector<StaffCase> cases = {
      {R"({"email":"a@b.c","level":"ADMIN"})", true},
      {R"({"email":"a\t@b.c","level":"ADMIN"})", false},
      {R"({"email":"a@b.c@","level":"ADMIN"})", false},
      {R"({"email":"@b.c","level":"ADMIN"})", false},
      {R"({"email":"ab.c","level":"ADMIN"})", false},
      {R"({"email":"a@b.c\u00a0","level":"ADMIN"})", false},
      {"{\"email\":\"" + repeat("a", 250) + "@b.c\",\"level\":\"ADMIN\"}", true},
      {"{\"email\":\"" + repeat("a", 251) + "@b.c\",\"level\":\"ADMIN\"}", false},
      {R"({"email":"a@b.c","level":"OWNER"})", false},
      {R"({"email":"a@b.c","level":"ADMIN","override":{}})", true},
      {R"({"email":"a@b.c","level":"ADMIN","override":[1]})", false},
  };
  for (const StaffCase& c : cases) {
    const CheckAnswer answer = check_staff_body("staff.management.invite", parsed_object(c.body), override_is_object);
    // The answer holds an error when the body is refused, hence the negation. Only the presence of
    // an error is compared here, not its code.
    EXPECT_EQ(answer.has_value(), !c.accepted) << c.body;
  }
}

// A non-null override is accepted only if a callback approves it. With a null callback there is no
// verdict, and the same body that passed on the first call is refused.
TEST(StaffRules, OverrideNeedsTheReadersVerdict) {
  const json::Object with_override = parsed_object(R"({"override":{"x":true}})");
  EXPECT_EQ(check_staff_body("staff.management.override", with_override, override_is_object), std::nullopt);
  EXPECT_EQ(check_staff_body("staff.management.override", with_override, nullptr),
            CheckAnswer(ApiErrorCode::InvalidRequest));
  // A null override has nothing to judge, so it passes even without a callback.
  EXPECT_EQ(check_staff_body("staff.management.override", parsed_object(R"({"override":null})"), nullptr), std::nullopt);
  // Operations outside the family are not looked at.
  EXPECT_EQ(check_staff_body("staff.other", parsed_object(R"({"override":1})"), nullptr), std::nullopt);
}

}  // namespace
}  // namespace qv::api
