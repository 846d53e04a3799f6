#include "api/inbox_records.h"

#include <cstdint>
#include <utility>

#include "api/param_validators.h"
#include "storage/json_fields.h"
#include "records/article_comment.h"
#include "records/inbox_sanitizers.h"

namespace qv::api {

namespace {

// Totals are handed to the page as numbers, so they must stay exact there.
constexpr std::uint64_t kMaxTotal = (std::uint64_t{1} << 53) - 1;

std::unexpected<ApiErrorCode> bad_answer() { return std::unexpected(ApiErrorCode::InvalidResponse); }

std::string_view list_key(InboxKind kind) { return kind == InboxKind::Comments ? "comments" : "contacts"; }

// The detail read: the comment must be the one asked for and pass the
// comment and context rules.
std::expected<json::Value, ApiErrorCode> check_detail(json::Value answer, std::string_view shop_id,
                                                      const sync::TextMap& params) {
  auto comment_id = params_positive_id(params, "comment_id");
  if (!comment_id) return std::unexpected(comment_id.error());
  if (!answer.is_object()) return bad_answer();
  json::Value* comment = answer.as_object().find("comment");
  if (comment == nullptr) return bad_answer();
  auto id = json_member_id(*comment);
  if (!id) return std::unexpected(id.error());
  if (*id != *comment_id) return bad_answer();
  if (!sync::map_article_comment(*comment, shop_id, true)) return bad_answer();
  // Built member by member: an initializer list would copy the comment.
  json::Object checked;
  checked.set("comment", std::move(*comment));
  return json::Value(std::move(checked));
}

std::expected<json::Value, ApiErrorCode> check_list(json::Value answer, InboxKind kind,
                                                    std::string_view shop_id) {
  if (!answer.is_object()) return bad_answer();
  json::Object& object = answer.as_object();
  json::Value* items = object.find(list_key(kind));
  if (items == nullptr || !items->is_array()) return bad_answer();
  const auto total = storage::json_plain_count(object.find("total"), kMaxTotal);
  const std::size_t count = items->as_array().size();
  if (!total || *total < count) return bad_answer();
  const std::size_t cap = kind == InboxKind::Comments ? kMaxCommentsPerAnswer : kMaxContactsPerAnswer;
  if (count > cap) return bad_answer();
  for (const json::Value& item : items->as_array()) {
    const bool passes = kind == InboxKind::Comments
                            ? sync::sanitize_article_comment(item).has_value()
                            : sync::sanitize_contact_ticket(item, shop_id).has_value();
    if (!passes) return bad_answer();
  }
  json::Object checked;
  checked.set("total", std::move(*object.find("total")));
  checked.set(list_key(kind), std::move(*items));
  return json::Value(std::move(checked));
}

// Page records from a checked read. The items passed their sanitizer
// already; a failure here would mean the two disagree, and is refused all
// the same.
std::expected<PageAnswer, ApiErrorCode> page_read_answer(const json::Value& checked,
                                                         std::string_view operation,
                                                         std::string_view shop_id) {
  json::Writer w;
  w.begin_object();
  if (operation == "customers.comment.detail") {
    auto detail = sync::map_article_comment(*checked.find("comment"), shop_id, true);
    if (!detail) return bad_answer();
    w.key("comment");
    sync::write_comment_detail_record(w, *detail);
  } else {
    const InboxKind kind = *inbox_operation_kind(operation);
    w.key(list_key(kind)).begin_array();
    for (const json::Value& item : checked.find(list_key(kind))->as_array()) {
      if (kind == InboxKind::Comments) {
        auto comment = sync::sanitize_article_comment(item);
        if (!comment) return bad_answer();
        sync::write_comment_record(w, *comment);
      } else {
        auto contact = sync::sanitize_contact_ticket(item, shop_id);
        if (!contact) return bad_answer();
        sync::write_contact_record(w, *contact);
      }
    }
    w.end_array();
    w.key("total").number_text(checked.find("total")->number_text());
  }
  w.end_object();
  return PageAnswer{w.take()};
}

// After a change only the changed record's identity reaches the page.
std::expected<PageAnswer, ApiErrorCode> change_answer(const json::Value& answer,
                                                      std::string_view operation, InboxKind kind,
                                                      std::string_view shop_id,
                                                      const sync::TextMap& params) {
  const bool comments = kind == InboxKind::Comments;
  auto id_param = params_positive_id(params, comments ? "comment_id" : "contact_id");
  if (!id_param) return std::unexpected(id_param.error());

  const bool whole_answer =
      operation == "customers.comment.delete" || operation == "customers.contact.delete";
  const json::Value* changed = &answer;
  if (!whole_answer) {
    changed = answer.find(comments ? "comment" : "contact");
    if (changed == nullptr) return bad_answer();
  }
  auto id = json_member_id(*changed);
  if (!id) return std::unexpected(id.error());
  if (*id != *id_param) return bad_answer();
  if (comments) {
    const json::Value* success = answer.find("success");
    if (success == nullptr || !success->is_bool() || !success->as_bool()) return bad_answer();
  }
  if (const json::Value* record_shop = changed->find("shop_id")) {
    const auto text = storage::json_positive_id_text(*record_shop);
    if (!text || *text != shop_id) return bad_answer();
  }

  json::Writer w;
  w.begin_object();
  if (comments) w.member("success", true);
  w.member("id", *id);
  w.end_object();
  return PageAnswer{w.take()};
}

}  // namespace

std::expected<std::string, ApiErrorCode> params_positive_id(const sync::TextMap& params,
                                                            std::string_view key) {
  const auto found = params.find(key);
  if (found == params.end() || !sync::parse_inbox_positive_id(found->second)) {
    return std::unexpected(ApiErrorCode::InvalidRequest);
  }
  return found->second;
}

std::expected<std::string, ApiErrorCode> json_member_id(const json::Value& record) {
  auto id = sync::inbox_json_id_text(record.find("id"));
  if (!id) return bad_answer();
  return std::move(*id);
}

std::expected<json::Value, ApiErrorCode> check_inbox_cache_read(json::Value answer,
                                                                std::string_view operation,
                                                                const sync::TextMap& params) {
  if (!is_inbox_cache_read(operation)) return std::unexpected(ApiErrorCode::InvalidRequest);
  if (json_text_size(answer) > kMaxInboxAnswerBytes) return bad_answer();
  auto shop_id = params_positive_id(params, "shop_id");
  if (!shop_id) return std::unexpected(shop_id.error());
  if (operation == "customers.comment.detail") return check_detail(std::move(answer), *shop_id, params);
  return check_list(std::move(answer), *inbox_operation_kind(operation), *shop_id);
}

std::expected<FamilyAnswer, ApiErrorCode> map_inbox_answer(json::Value answer,
                                                           std::string_view operation,
                                                           const sync::TextMap& params,
                                                           bool cached_read) {
  if (cached_read && is_inbox_cache_read(operation)) {
    auto checked = check_inbox_cache_read(std::move(answer), operation, params);
    if (!checked) return std::unexpected(checked.error());
    return FamilyAnswer(std::move(*checked));
  }
  const auto kind = inbox_operation_kind(operation);
  if (!kind) return std::unexpected(ApiErrorCode::InvalidRequest);
  auto shop_id = params_positive_id(params, "shop_id");
  if (!shop_id) return std::unexpected(shop_id.error());

  std::expected<PageAnswer, ApiErrorCode> page;
  if (is_inbox_cache_read(operation)) {
    auto checked = check_inbox_cache_read(std::move(answer), operation, params);
    if (!checked) return std::unexpected(checked.error());
    page = page_read_answer(*checked, operation, *shop_id);
  } else {
    page = change_answer(answer, operation, *kind, *shop_id, params);
  }
  if (!page) return std::unexpected(page.error());
  return FamilyAnswer(std::move(*page));
}

}  // namespace qv::api
