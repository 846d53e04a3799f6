/*
 * Fetches one comment's detail from the platform, seals it and stores it against the comments
 * snapshot that was current before the call. The refresh authorizes twice, with the platform call
 * in between: the first stage yields the account, the snapshot's revision and the payload key, the
 * second stores the sealed detail. The revision is carried across the call, and the storing
 * transaction compares it with the state again. The answer is then read back through the cache,
 * not built from the platform's reply.
 */
#include "domains/customers/comment_detail_cache.h"

#include <optional>

#include "core/crypto.h"
#include "core/expected.h"
#include "domains/customers/inbox_access.h"
#include "domains/customers/inbox_reads.h"
#include "records/inbox_sanitizers.h"
#include "session/command_prologue.h"
#include "session/payload_keys.h"
#include "storage/feature_cache.h"
#include "storage/row_readers.h"

namespace qv::customers {
namespace {

using sync::SyncErrorCode;

constexpr std::string_view kDetailOperation = "customers.comment.detail";

// The detail is stored only while the snapshot it was fetched against is
// still the current one and no comments refresh or denial has started since.
constexpr std::string_view kSnapshotCurrentSql =
    "SELECT EXISTS(SELECT 1 FROM customer_inbox_state WHERE account_id=? AND shop_id=? AND kind='comments'"
    " AND denied=0 AND last_success_generation=? AND last_success_generation=generation)";
// The conflict branch updates the row in place. A replace would delete and insert it, giving a new
// row id and changing which details the cap drops.
constexpr std::string_view kStoreDetailSql =
    "INSERT INTO customer_comment_details(account_id,shop_id,id,revision,payload_envelope,payload_key_version)"
    " VALUES(?,?,?,?,?,?) ON CONFLICT(account_id,shop_id,id) DO UPDATE SET revision=excluded.revision,"
    "payload_envelope=excluded.payload_envelope,payload_key_version=excluded.payload_key_version";
// Keeps the detail just written and the 31 others first stored most
// recently: an id stored again keeps its row id, so storing it again does
// not move it.
constexpr std::string_view kCapDetailsSql =
    "DELETE FROM customer_comment_details WHERE account_id=? AND shop_id=? AND id NOT IN"
    " (SELECT id FROM customer_comment_details WHERE account_id=? AND shop_id=?"
    " ORDER BY CASE WHEN id=? THEN 0 ELSE 1 END,rowid DESC LIMIT 32)";

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// Check, write and cap share one transaction. It is immediate, so SQLite's write lock is taken
// before the check and no other connection can move the generation between the check and the
// write.
std::expected<void, SyncErrorCode> store_detail(storage::Database& db, std::string_view account_id,
                                                std::string_view shop_id, std::string_view comment_id,
                                                std::int64_t revision, const storage::SealedPayload& envelope) {
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
  if (!tx) return database_error();
  {
    auto stmt = db.prepare_cached(kSnapshotCurrentSql);
    if (!stmt) return database_error();
    // One revision must equal both generations. With revision 7, a state at last success 7 and
    // generation 8 fails, and so does one where both have reached 8.
    stmt->bind_all(account_id, shop_id, revision);
    QV_TRY(const std::int64_t current,
           storage::read_one_row(*stmt, [](const storage::Row& row) { return storage::row_integer(row, 0); }));
    // EXISTS yields a row even without a match, so a stale snapshot arrives as 0 and is told apart
    // from a failed query.
    if (current == 0) return std::unexpected(SyncErrorCode::Cancelled);
  }
  {
    auto stmt = db.prepare_cached(kStoreDetailSql);
    if (!stmt) return database_error();
    stmt->bind_all(account_id, shop_id, comment_id, revision, storage::ByteView(envelope),
                   std::int64_t{storage::kPayloadKeyVersion});
    if (!stmt->run()) return database_error();
  }
  {
    auto stmt = db.prepare_cached(kCapDetailsSql);
    if (!stmt) return database_error();
    // Account and shop are bound twice, for the delete and for its subquery. When a new id joins
    // 32 stored details, it sorts first, the 31 highest other row ids follow, and the lowest is
    // deleted. The SQL spells the limit out, so it has to change together with kMaxCommentDetails.
    stmt->bind_all(account_id, shop_id, account_id, shop_id, comment_id);
    if (!stmt->run()) return database_error();
  }
  if (!tx->commit()) return database_error();
  return {};
}

}  // namespace

std::expected<std::pair<std::string, storage::SealedPayload>, SyncErrorCode> seal_comment_detail(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, const json::Value& comment) {
  if (!comment.is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
  // The id comes from the comment itself. It goes into the seal context and back to the caller, so
  // the row is stored under the id its envelope was sealed for.
  auto id = sync::inbox_json_id_text(comment.as_object().find("id"));
  if (!id) return std::unexpected(SyncErrorCode::InvalidResponse);
  std::string plaintext;
  json::write_canonical(comment, plaintext);
  if (plaintext.size() > kMaxCommentDetailBytes) {
    crypto::wipe_allocation(plaintext);
    return std::unexpected(SyncErrorCode::ResponseTooLarge);
  }
  const storage::SealContext context{std::string(account_id), std::string(shop_id),
                                     std::string(kCommentDetailSealScope), *id, storage::kPayloadKeyVersion};
  auto envelope = storage::seal_payload(keyring, key, context, crypto::as_bytes(plaintext));
  crypto::wipe_allocation(plaintext);
  if (!envelope) return std::unexpected(SyncErrorCode::Configuration);
  return std::pair{std::move(*id), std::move(*envelope)};
}

std::expected<std::string, SyncErrorCode> refresh_customer_comment_cache(const CommentDetailServices& services,
                                                                        const sync::CommentRequest& request,
                                                                        std::stop_token stop,
                                                                        const CommentDetailHooks& hooks) {
  if (!sync::parse_inbox_positive_id(request.comment_id)) return std::unexpected(SyncErrorCode::InvalidRequest);
  const CustomerReadServices& reads = services.reads;
  if (!services.platform_call || services.api_error == nullptr || !reads.keyring || !reads.location) {
    return std::unexpected(SyncErrorCode::Internal);
  }
  const std::string_view shop_id = request.shop_id;

  // The snapshot the detail belongs to and the key it is sealed with, read
  // under the slot and the shop's lock; both go before the platform call.
  std::string account_id;
  std::int64_t revision = 0;
  std::optional<storage::PayloadKey> key;
  {
    QV_TRY(InboxAuthorization authorization,
           authorize_customer_inbox(reads, request.expected_account_id, shop_id, InboxKind::Comments, false, stop));
    // The platform call, the seal and the second authorization use the account settled here, not
    // the one named in the request.
    account_id = authorization.account_id;
    auto store = sync::open_account_store_at(reads.location(), account_id);
    if (!store) return std::unexpected(store.error());
    QV_TRY(const InboxCacheSnapshot snapshot,
           read_customer_inbox_cache(store->database(), account_id, shop_id, InboxKind::Comments));
    // Without a revision the store would have nothing to compare, so the refresh ends before a key
    // is created or the platform is asked.
    if (!snapshot.revision) return std::unexpected(SyncErrorCode::InvalidRequest);
    revision = std::stoll(*snapshot.revision);
    QV_TRY(key, sync::get_or_create_payload_key(*reads.keyring, store->database(), account_id));
  }

  sync::ApiRequest call;
  call.operation = std::string(kDetailOperation);
  call.expected_account_id = account_id;
  call.params.emplace("shop_id", std::string(shop_id));
  call.params.emplace("comment_id", request.comment_id);
  auto answer = services.platform_call(std::move(call), stop);
  if (!answer) return std::unexpected(services.api_error(answer.error()));
  const json::Value* comment = answer->is_object() ? answer->as_object().find("comment") : nullptr;
  if (comment == nullptr || !comment->is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
  // The sanitized record serves only as a check; what is sealed below is the platform's own
  // object. If 12 was requested and 13 came back, the id test fails, as the detail would otherwise
  // be stored under 13.
  QV_TRY(const sync::ArticleComment accepted, sync::sanitize_article_comment(*comment));
  if (accepted.id != request.comment_id) return std::unexpected(SyncErrorCode::InvalidResponse);
  QV_TRY(const auto sealed, seal_comment_detail(*reads.keyring, *key, account_id, shop_id, *comment));
  key.reset();

  {
    QV_TRY(InboxAuthorization authorization,
           authorize_customer_inbox(reads, account_id, shop_id, InboxKind::Comments, false, stop));
    auto store = sync::open_account_store_at(reads.location(), account_id);
    if (!store) return std::unexpected(store.error());
    // Run ahead of the transaction so that this call's own error reaches the caller. A denial that
    // lands later is caught by the SQL in store_detail and reported as Cancelled.
    QV_TRY_VOID(storage::customer_inbox_denied(store->database(), account_id, shop_id, InboxKind::Comments));
    if (hooks.before_commit) hooks.before_commit();
    QV_TRY_VOID(store_detail(store->database(), account_id, shop_id, sealed.first, revision, sealed.second));
  }
  return read_customer_comment(reads, request.expected_account_id, shop_id, request.comment_id);
}

}  // namespace qv::customers
