#include "api/cache_families.h"

#include <array>

#include "storage/validators.h"

namespace qv::api {

namespace {

struct InboxOperation {
  std::string_view name;
  InboxKind kind;
  bool list;  // takes only `shop_id`
};

constexpr std::array<InboxOperation, 10> kInboxOperations{{
    {"customers.comment.list", InboxKind::Comments, true},
    {"customers.comment.detail", InboxKind::Comments, false},
    {"customers.comment.reply", InboxKind::Comments, false},
    {"customers.comment.review", InboxKind::Comments, false},
    {"customers.comment.delete", InboxKind::Comments, false},
    {"customers.comment.restore", InboxKind::Comments, false},
    {"customers.contact.list", InboxKind::Contacts, true},
    {"customers.contact.reply", InboxKind::Contacts, false},
    {"customers.contact.close", InboxKind::Contacts, false},
    {"customers.contact.delete", InboxKind::Contacts, false},
}};

struct StaffOperation {
  std::string_view name;
  StaffAction action;
  std::string_view id_key;  // empty: none
};

constexpr std::array<StaffOperation, 4> kStaffOperations{{
    {"staff.management.invite", StaffAction::Invite, ""},
    {"staff.management.override", StaffAction::Override, "permission_id"},
    {"staff.management.remove", StaffAction::Remove, "permission_id"},
    {"staff.management.revoke-invite", StaffAction::RevokeInvite, "invite_id"},
}};

struct ReviewSourceOperation {
  std::string_view name;
  ReviewSourceAction action;
  bool source;    // needs `source_id`
  bool revision;  // needs `cache_revision`
};

constexpr std::array<ReviewSourceOperation, 4> kReviewSourceOperations{{
    {"reviews.sources.list", ReviewSourceAction::Read, false, false},
    {"reviews.sources.read", ReviewSourceAction::Read, true, false},
    {"reviews.sources.check", ReviewSourceAction::Check, true, true},
    {"reviews.sources.import", ReviewSourceAction::Import, true, true},
}};

template <typename Table>
const typename Table::value_type* find_operation(const Table& table, std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::unexpected<ApiErrorCode> refuse() { return std::unexpected(ApiErrorCode::InvalidRequest); }

bool is_positive_id(std::string_view text) { return storage::parse_positive_id(text).has_value(); }
bool is_revision(std::string_view text) { return storage::parse_positive_id_i64(text).has_value(); }

// The value under `key` when present and accepted by `valid`; refusal when
// it is missing or refused.
template <typename Check>
std::expected<std::string, ApiErrorCode> required(const sync::TextMap& params, std::string_view key,
                                                  Check valid) {
  const auto found = params.find(key);
  if (found == params.end() || !valid(found->second)) return refuse();
  return found->second;
}

}  // namespace

std::optional<InboxKind> inbox_operation_kind(std::string_view operation) noexcept {
  const InboxOperation* entry = find_operation(kInboxOperations, operation);
  if (entry == nullptr) return std::nullopt;
  return entry->kind;
}

bool is_inbox_cache_read(std::string_view operation) noexcept {
  return operation == "customers.comment.list" || operation == "customers.comment.detail" ||
         operation == "customers.contact.list";
}

bool is_review_sources_cache_read(std::string_view operation) noexcept {
  return operation == "reviews.sources.list" || operation == "reviews.sources.read";
}

FamilyTarget<InboxTarget> inbox_target_from_params(std::string_view operation,
                                                   const sync::TextMap& params) {
  const InboxOperation* entry = find_operation(kInboxOperations, operation);
  if (entry == nullptr) return std::optional<InboxTarget>();
  const std::string_view id_key = entry->kind == InboxKind::Comments ? "comment_id" : "contact_id";
  if (params.size() != (entry->list ? 1U : 2U)) return refuse();
  for (const auto& [key, value] : params) {
    const bool known = key == "shop_id" || (!entry->list && key == id_key);
    if (!known || !is_positive_id(value)) return refuse();
  }
  // The size and the key rule together leave `shop_id` present.
  return std::optional<InboxTarget>(InboxTarget{params.find("shop_id")->second, entry->kind});
}

FamilyTarget<StaffTarget> staff_target_from_params(std::string_view operation,
                                                   const sync::TextMap& params, bool cached_read) {
  const StaffOperation* entry = find_operation(kStaffOperations, operation);
  if (entry == nullptr) {
    if (!cached_read || operation != "shop.staff.list") return std::optional<StaffTarget>();
    const auto shop = params.find("shop_id");
    if (shop == params.end()) return std::optional<StaffTarget>();
    return std::optional<StaffTarget>(StaffTarget{shop->second, std::nullopt, std::nullopt,
                                                  StaffAction::Read});
  }
  const bool has_id = !entry->id_key.empty();
  if (params.size() != (has_id ? 3U : 2U)) return refuse();
  for (const auto& entry_param : params) {
    const std::string_view key = entry_param.first;
    if (key != "shop_id" && key != "cache_revision" && !(has_id && key == entry->id_key)) {
      return refuse();
    }
  }
  auto shop = required(params, "shop_id", is_positive_id);
  if (!shop) return std::unexpected(shop.error());
  auto revision = required(params, "cache_revision", is_revision);
  if (!revision) return std::unexpected(revision.error());
  StaffTarget target{std::move(*shop), std::move(*revision), std::nullopt, entry->action};
  if (has_id) {
    auto id = required(params, entry->id_key, is_positive_id);
    if (!id) return std::unexpected(id.error());
    target.target_id = std::move(*id);
  }
  return std::optional<StaffTarget>(std::move(target));
}

FamilyTarget<ReviewSourceTarget> review_source_target_from_params(std::string_view operation,
                                                                  const sync::TextMap& params) {
  const ReviewSourceOperation* entry = find_operation(kReviewSourceOperations, operation);
  if (entry == nullptr) return std::optional<ReviewSourceTarget>();
  const std::size_t expected = 1U + (entry->source ? 1U : 0U) + (entry->revision ? 1U : 0U);
  if (params.size() != expected) return refuse();
  for (const auto& [key, value] : params) {
    if (key != "shop_id" && key != "source_id" && key != "cache_revision") return refuse();
  }
  auto shop = required(params, "shop_id", is_positive_id);
  if (!shop) return std::unexpected(shop.error());
  ReviewSourceTarget target{std::move(*shop), std::nullopt, std::nullopt, entry->action};
  if (entry->source) {
    auto source = required(params, "source_id", is_positive_id);
    if (!source) return std::unexpected(source.error());
    target.source_id = std::move(*source);
  }
  if (entry->revision) {
    auto revision = required(params, "cache_revision", is_revision);
    if (!revision) return std::unexpected(revision.error());
    target.cache_revision = std::move(*revision);
  }
  return std::optional<ReviewSourceTarget>(std::move(target));
}

}  // namespace qv::api
