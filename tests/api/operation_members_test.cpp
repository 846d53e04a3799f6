// The catalogue rows that are not copied from the platform's reference are
// derived, so nothing but these checks ties them to what the rest of the
// client actually puts in a request body. A member the client sends that its
// row does not declare makes the body check refuse the whole request before
// anything is sent.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_reading.h"
#include "api/operation_catalogue.h"
#include "api/operation_execution.h"
#include "core/json.h"

namespace qv::api {
namespace {

struct SentMembers {
  std::string_view operation;
  std::vector<std::string_view> members;
};

// Every body member another part of the client sends with an operation, or
// names in a body rule of its own (a rule about a member the row does not
// declare could never pass).
const std::vector<SentMembers>& sent_members() {
  static const std::vector<SentMembers> table = {
      // The page workbench: a save sends the changed settings and parts, a
      // create or duplicate the whole page; make home names the page.
      {"page.update",
       {"title", "name", "description", "direction", "color", "note", "published", "cluster_id", "background",
        "prompt", "content", "css", "seo"}},
      {"page.create",
       {"title", "name", "description", "direction", "color", "note", "published", "cluster_id", "background",
        "prompt", "content", "css", "seo"}},
      {"shop.home.set", {"page_id"}},
      {"page.ai.section", {"section"}},
      {"popup.update", {"content", "style"}},
      // The e-mail template upload validates its text fields, with "enable"
      // and "header_logo" defaulted, as this operation's body.
      {"shop.email.template.save",
       {"code", "enable", "subject", "title", "category", "message", "footer", "action", "header_logo",
        "header_image", "footer_image"}},
      // Product saves.
      {"product.extra.save", {"lead", "limit_min", "limit_max", "bulk"}},
      {"product.thresholds.save", {"custom", "progress", "carts", "variables"}},
      {"product.buyer-form.save", {"message", "inputs"}},
      {"product.outputs.virtual.save", {"outputs"}},
      {"product.outputs.service.save", {"outputs"}},
      {"product.ribbon.save", {"mode", "items", "count", "shipping", "billing"}},
      {"product.subscription-price.create", {"currency", "title", "enable", "period", "price", "gateway_code"}},
      {"product.subscription-price.update", {"currency", "title", "enable", "period", "price", "gateway_code"}},
      {"product.cross-sell.add", {"discount", "targets"}},
      {"product.cross-sell.edit", {"discount"}},
      // Shop settings.
      {"shop.option.checkout", {"code", "value"}},
      {"shop.menu.save", {"menu", "translations"}},
      {"shop.menu.translate", {"menu"}},
      {"shop.profile.save", {"body"}},
      // Orders.
      {"order.service.set", {"tasks"}},
      {"order.service.tasks.set", {"tasks"}},
      {"order.receiver.set", {"receiver_info"}},
      // Customers, reviews and FAQs.
      {"customers.faq.create", {"question", "answer", "priority"}},
      {"customers.faq.update", {"question", "answer", "priority"}},
      {"customers.review.update", {"expected_account_id", "customer_id"}},
      {"incentive.lottery.create",
       {"expected_account_id", "title", "description", "color", "discount", "chance", "currency", "prize_mode",
        "amount", "product_id", "variant_id", "card_type_id", "discount_limit"}},
      {"incentive.lottery.update",
       {"expected_account_id", "title", "description", "color", "discount", "chance", "currency", "prize_mode",
        "amount", "product_id", "variant_id", "card_type_id", "discount_limit"}},
      {"incentive.lottery.delete", {"expected_account_id"}},
      // Blog writes other than the article itself.
      {"shop.blog-category.create", {"category", "description", "star"}},
      {"shop.blog-category.update", {"category", "description", "star"}},
      {"shop.blog.author.update", {"user_id"}},
      {"shop.blog.tags.replace", {"tags"}},
      // Customer inbox, customer profiles and staff.
      {"customers.comment.reply", {"reply"}},
      {"customers.comment.delete", {"reply"}},
      {"customers.comment.review", {"reviewed"}},
      {"customers.contact.reply", {"message", "product", "mail", "link"}},
      {"customers.contact.close", {"close"}},
      {"customers.profile.update",
       {"name", "email", "phone", "level", "address", "billing", "currency", "birthday", "segments", "sex"}},
      {"customers.profile.access", {"access"}},
      {"customers.profile.ban", {"banned"}},
      {"customers.profile.chips", {"chips"}},
      {"staff.management.override", {"override"}},
  };
  return table;
}

TEST(OperationMembers, EveryMemberTheClientSendsIsDeclared) {
  for (const auto& [operation, members] : sent_members()) {
    const auto op = find_api_operation(operation);
    ASSERT_TRUE(op) << operation;
    std::set<std::string_view> declared;
    for (const BodyParamSpec& p : op->get().params) declared.insert(p.name);
    for (std::string_view member : members) {
      EXPECT_TRUE(declared.contains(member)) << operation << " does not declare " << member;
    }
  }
}

using test::parsed_object;

// Declared is not enough: the kinds and bounds must take what the workbench
// produces, and a create must not require a member the workbench never sends.
TEST(OperationMembers, PageWorkbenchBodiesPassTheBodyCheck) {
  const std::string settings =
      R"("title":"Summer sale","name":"summer-sale","description":"Line one\n\tindented","direction":"rtl",)"
      R"j("note":"for the newsletter","published":true,"cluster_id":"12","background":"linear-gradient(#fff, #000)",)j"
      R"("prompt":"A bright page","content":{"sections":[],"style":{}},"css":{"classes":[],"raw":""},"seo":{})";
  const struct {
    std::string_view operation;
    std::string body;
  } cases[] = {
      // A save of every settings field and part.
      {"page.update", "{" + settings + R"(,"color":"#7A5BD0"})"},
      // An emptied colour is sent as null; the SEO document may be null.
      {"page.update", R"({"color":null,"seo":null})"},
      // Publishing saves only the flag.
      {"page.update", R"({"published":false})"},
      // A new page or a duplicate: the whole page, unpublished.
      {"page.create", "{" + settings + R"(,"color":"#7A5BD0"})"},
      {"page.create",
       R"j({"title":"Summer sale (copy)","name":"summer-sale-copy-lx3k2","published":false,"direction":"auto",)j"
       R"("content":{"sections":[{"uid":"qv-1"}],"style":{}}})"},
  };
  for (const auto& c : cases) {
    const auto op = find_api_operation(c.operation);
    ASSERT_TRUE(op) << c.operation;
    EXPECT_EQ(validate_operation_body(op->get(), parsed_object(c.body)), std::nullopt) << c.operation << ' ' << c.body;
  }

  // The bounds still hold: the address is at most 64 characters and the
  // colour a hex colour.
  const ApiOperation& update = find_api_operation("page.update")->get();
  EXPECT_EQ(validate_operation_body(update, parsed_object(R"({"name":")" + std::string(65, 'a') + R"("})")),
            ApiErrorCode::InvalidRequest);
  EXPECT_EQ(validate_operation_body(update, parsed_object(R"({"color":"purple"})")), ApiErrorCode::InvalidRequest);
  EXPECT_EQ(validate_operation_body(update, parsed_object(R"({"prompt":")" + std::string(513, 'a') + R"("})")),
            ApiErrorCode::InvalidRequest);
}

// The theme save carries the shop-wide custom code back, null parts
// included, since the platform rewrites it from what the save holds.
TEST(OperationMembers, ThemeSaveCarriesTheCustomCode) {
  const ApiOperation& save = find_api_operation("shop.theme.set")->get();
  const std::string theme = R"("theme":"aurora","primary_color":"#112233","secondary_color":"#445566",)"
                            R"("text_color":"#000000")";
  EXPECT_EQ(validate_operation_body(save, parsed_object("{" + theme + "}")), std::nullopt);
  EXPECT_EQ(validate_operation_body(
                save, parsed_object("{" + theme + R"(,"head":"<meta>\n\t<x>","body_start":null,"body_end":""})")),
            std::nullopt);
  EXPECT_EQ(validate_operation_body(save, parsed_object("{" + theme + R"(,"head":")" + std::string(10'000, 'h') +
                                                        R"("})")),
            std::nullopt);
  EXPECT_EQ(validate_operation_body(save, parsed_object("{" + theme + R"(,"body_end":")" + std::string(10'001, 'h') +
                                                        R"("})")),
            ApiErrorCode::InvalidRequest);
  EXPECT_EQ(validate_operation_body(save, parsed_object("{" + theme + R"(,"head":1})")), ApiErrorCode::InvalidRequest);
}

}  // namespace
}  // namespace qv::api
