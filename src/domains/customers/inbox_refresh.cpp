#include "domains/customers/inbox_refresh.h"

#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/crypto.h"
#include "core/expected.h"
#include "core/json.h"
#include "core/time.h"
#include "domains/customers/inbox_access.h"
#include "domains/customers/inbox_kept.h"
#include "session/command_prologue.h"
#include "session/payload_keys.h"
#include "storage/feature_cache.h"
#include "storage/json_fields.h"
#include "storage/sealed_payload.h"

namespace qv::customers {
namespace {

// One list pass: comments are asked for twice, the live ones and then the
// deleted ones, so a comment deleted meanwhile is seen once.
struct ListPass {
  std::optional<bool> deleted;  // none: the kind has a single pass
};

sync::ApiRequest page_request(InboxKind kind, std::string_view account_id, std::string_view shop_id,
                              std::size_t offset, const ListPass& pass) {
  sync::ApiRequest call;
  call.operation = std::string(inbox_list_operation(kind));
  call.expected_account_id = std::string(account_id);
  call.params.emplace("shop_id", std::string(shop_id));
  call.query.emplace("limit", std::to_string(inbox_page_size(kind)));
  call.query.emplace("offset", std::to_string(offset));
  call.query.emplace("sortBy", kind == InboxKind::Comments ? "article_comments.id" : "id");
  call.query.emplace("sortDesc", "false");
  if (pass.deleted) call.query.emplace("deleted", *pass.deleted ? "true" : "false");
  return call;
}

// Ids are canonical decimal texts (no leading zero), so the longer one is
// the larger, and equal lengths compare as text.
bool id_above(std::string_view id, std::string_view previous) noexcept {
  if (id.size() != previous.size()) return id.size() > previous.size();
  return id > previous;
}

// What the download keeps across both passes.
struct Download {
  std::vector<json::Value> items;
  std::unordered_set<std::string> seen;
  std::size_t bytes = 0;
};

// Checks one item of a page and keeps it; `previous` is the last id of the
// pass.
std::expected<void, SyncErrorCode> accept_item(Download& download, json::Value& item, InboxKind kind,
                                               std::string_view shop_id, const ListPass& pass,
                                               std::optional<std::string>& previous, std::string& text) {
  text.clear();
  json::write_canonical(item, text);
  const std::size_t length = text.size();
  crypto::wipe(text);
  if (length > kMaxInboxItemBytes || download.bytes > kMaxInboxKindBytes - length) {
    return std::unexpected(SyncErrorCode::ResponseTooLarge);
  }
  if (!item.is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
  QV_TRY(std::string id, sync::inbox_json_id_text(item.as_object().find("id")));
  if ((previous && !id_above(id, *previous)) || download.seen.contains(id)) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  if (kind == InboxKind::Contacts) {
    QV_TRY_VOID(sync::sanitize_contact_ticket(item, shop_id));
  } else {
    QV_TRY(const sync::ArticleComment comment, sync::sanitize_article_comment(item));
    if (comment.deleted_at.has_value() != pass.deleted.value_or(false)) {
      return std::unexpected(SyncErrorCode::InvalidResponse);
    }
  }
  previous = id;
  download.seen.insert(std::move(id));
  download.bytes += length;
  download.items.push_back(std::move(item));
  return {};
}

std::expected<void, SyncErrorCode> download_pass(const InboxRefreshServices& services, Download& download,
                                                 InboxKind kind, std::string_view account_id,
                                                 std::string_view shop_id, const ListPass& pass,
                                                 std::stop_token stop) {
  const std::size_t limit = inbox_page_size(kind);
  const std::string_view member = storage::inbox_kind_text(kind);
  std::size_t offset = 0;
  std::optional<std::uint64_t> pass_total;
  std::optional<std::string> previous;
  std::string text;
  while (true) {
    if (stop.stop_requested()) return std::unexpected(SyncErrorCode::Cancelled);
    auto answer = services.platform_call(page_request(kind, account_id, shop_id, offset, pass), stop);
    if (!answer) return std::unexpected(services.api_error(answer.error()));
    QV_TRY_VOID(sync::require_active_session(services.reads.auth, account_id, stop));
    if (!answer->is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
    json::Object& result = answer->as_object();
    const std::optional<std::uint64_t> total =
        storage::json_plain_count(result.find("total"), std::numeric_limits<std::uint64_t>::max());
    if (!total) return std::unexpected(SyncErrorCode::InvalidResponse);
    // Refused at the first page whose total shows the kind cannot fit.
    const std::uint64_t remaining = *total > offset ? *total - offset : 0;
    if (*total > kMaxInboxItems || remaining + download.items.size() > kMaxInboxItems) {
      return std::unexpected(SyncErrorCode::ResponseTooLarge);
    }
    if (pass_total && *pass_total != *total) return std::unexpected(SyncErrorCode::InvalidResponse);
    pass_total = total;

    json::Value* listed = result.find(member);
    if (listed == nullptr || !listed->is_array()) return std::unexpected(SyncErrorCode::InvalidResponse);
    json::Array& items = listed->as_array();
    const std::size_t count = items.size();
    const bool short_page = offset + count < *total && count < limit;
    if (count > limit || offset + count > *total || (count == 0 && offset < *total) || short_page) {
      return std::unexpected(SyncErrorCode::InvalidResponse);
    }
    for (json::Value& item : items) {
      if (auto kept = accept_item(download, item, kind, shop_id, pass, previous, text); !kept) {
        crypto::wipe_allocation(text);
        return kept;
      }
    }
    offset += count;
    if (offset == *total) break;
  }
  crypto::wipe_allocation(text);
  return {};
}

std::expected<std::vector<storage::InboxRecord>, SyncErrorCode> seal_items(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, InboxKind kind, const std::vector<json::Value>& items) {
  std::vector<storage::InboxRecord> records;
  records.reserve(items.size());
  std::unordered_set<std::string> seen;
  seen.reserve(items.size());
  std::size_t bytes = 0;
  storage::SealContext context{std::string(account_id), std::string(shop_id), std::string(inbox_seal_scope(kind)),
                               {}, storage::kPayloadKeyVersion};
  std::string plaintext;

  auto seal = [&](const json::Value& item) -> std::expected<void, SyncErrorCode> {
    if (!item.is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
    auto id = sync::inbox_json_id_text(item.as_object().find("id"));
    if (!id) return std::unexpected(SyncErrorCode::InvalidResponse);
    if (!seen.insert(*id).second) return std::unexpected(SyncErrorCode::InvalidResponse);
    plaintext.clear();
    json::write_canonical(item, plaintext);
    if (plaintext.size() > kMaxInboxItemBytes || bytes > kMaxInboxKindBytes - plaintext.size()) {
      return std::unexpected(SyncErrorCode::ResponseTooLarge);
    }
    bytes += plaintext.size();
    context.record_key = *id;
    auto envelope = storage::seal_payload(keyring, key, context, crypto::as_bytes(plaintext));
    if (!envelope) return std::unexpected(SyncErrorCode::Configuration);
    records.push_back(storage::InboxRecord{std::move(*id), std::move(*envelope)});
    return {};
  };

  std::expected<void, SyncErrorCode> result;
  for (const json::Value& item : items) {
    result = seal(item);
    crypto::wipe(plaintext);
    if (!result) break;
  }
  crypto::wipe_allocation(plaintext);
  if (!result) return std::unexpected(result.error());
  return records;
}

void run_hook(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

std::string_view inbox_list_operation(InboxKind kind) noexcept {
  return kind == InboxKind::Comments ? "customers.comment.list" : "customers.contact.list";
}

std::size_t inbox_page_size(InboxKind kind) noexcept { return kind == InboxKind::Comments ? 200 : 100; }

std::expected<InboxRefreshResult, SyncErrorCode> refresh_customer_inbox(const InboxRefreshServices& services,
                                                                        InboxKind kind,
                                                                        std::string_view expected_account_id,
                                                                        std::string_view shop_id,
                                                                        std::stop_token stop) {
  if (!services.platform_call || services.api_error == nullptr || !services.reads.keyring ||
      !services.reads.location) {
    return std::unexpected(SyncErrorCode::Internal);
  }
  const std::string shop(shop_id);

  // Claim a generation and make sure a key exists, under the slot and the
  // shop's lock; a denied kind may be refreshed back. From here on the
  // account is the one the session check accepted, not the request's text
  // (which may carry white space around it).
  std::string account_id;
  std::int64_t generation = 0;
  std::optional<storage::PayloadKey> key;
  {
    QV_TRY(InboxAuthorization authorization,
           authorize_customer_inbox(services.reads, expected_account_id, shop, kind, true, stop));
    account_id = authorization.account_id;
    QV_TRY(storage::AccountStore store, sync::open_account_store_at(services.reads.location(), account_id));
    QV_TRY(generation, storage::next_customer_inbox_generation(store.database(), account_id, shop, kind));
    QV_TRY(storage::PayloadKey made,
           sync::get_or_create_payload_key(*services.reads.keyring, store.database(), account_id));
    key.emplace(std::move(made));
    // No lock is held while the platform is asked: the API client takes the
    // same slot and lock around each call, and a denial needs them.
    authorization.release();
  }
  run_hook(services.hooks.after_claim);

  Download download;
  QV_TRY_VOID(download_pass(services, download, kind, account_id, shop,
                            ListPass{kind == InboxKind::Comments ? std::optional<bool>(false) : std::nullopt}, stop));
  if (kind == InboxKind::Comments) {
    QV_TRY_VOID(download_pass(services, download, kind, account_id, shop, ListPass{true}, stop));
  }
  download.seen.clear();

  QV_TRY(const std::vector<storage::InboxRecord> records,
         seal_items(*services.reads.keyring, *key, account_id, shop, kind, download.items));
  download.items.clear();
  key.reset();
  run_hook(services.hooks.before_commit);

  QV_TRY(InboxAuthorization authorization,
         authorize_customer_inbox(services.reads, account_id, shop, kind, true, stop));
  const std::optional<std::string> refreshed_at = time::format_utc_millis(time::now());
  if (!refreshed_at) return std::unexpected(SyncErrorCode::Internal);
  {
    QV_TRY(storage::AccountStore store, sync::open_account_store_at(services.reads.location(), account_id));
    QV_TRY_VOID(storage::require_customer_inbox_access(store.database(), account_id, shop));
    if (records.size() > kMaxInboxItems) return std::unexpected(SyncErrorCode::ResponseTooLarge);
    QV_TRY_VOID(storage::commit_customer_inbox_refresh(store.database(), account_id, shop, kind, generation,
                                                       records, *refreshed_at,
                                                       static_cast<std::int64_t>(records.size())));
  }
  // What the reads kept of the previous generation goes now, not at the
  // next read.
  sync::drop_kept_set({account_id, std::string(shop), std::string(kept_inbox_cache(kind))});
  // The commit stands even when the account changed meanwhile; the command
  // still fails, so the page does not show the other account's answer.
  QV_TRY_VOID(sync::require_active_session(services.reads.auth, account_id, stop));
  authorization.release();

  return InboxRefreshResult{account_id, shop, std::to_string(generation), *refreshed_at,
                            static_cast<std::int64_t>(records.size()), true};
}

std::string serialize_inbox_refresh_result(const InboxRefreshResult& result) {
  json::Writer out;
  out.begin_object();
  out.member("accountId", result.account_id);
  out.member("shopId", result.shop_id);
  out.member("revision", result.revision);
  out.member("refreshedAt", result.refreshed_at);
  out.member("total", result.total);
  out.member("complete", result.complete);
  out.end_object();
  return out.take();
}

std::expected<std::string, SyncErrorCode> refresh_customer_contacts_cache(const InboxRefreshServices& services,
                                                                         const sync::InboxScopeRequest& request,
                                                                         std::stop_token stop) {
  QV_TRY(const InboxRefreshResult result, refresh_customer_inbox(services, InboxKind::Contacts,
                                                                 request.expected_account_id, request.shop_id, stop));
  return serialize_inbox_refresh_result(result);
}

std::expected<std::string, SyncErrorCode> refresh_customer_comments_cache(const InboxRefreshServices& services,
                                                                         const sync::InboxScopeRequest& request,
                                                                         std::stop_token stop) {
  QV_TRY(const InboxRefreshResult result, refresh_customer_inbox(services, InboxKind::Comments,
                                                                 request.expected_account_id, request.shop_id, stop));
  return serialize_inbox_refresh_result(result);
}

}  // namespace qv::customers
