#pragma once
// What every read of the shop's support inbox does around its sealed cache:
// whether the signed-in account may see the inbox kind, recording a refusal
// (and purging the kind) when it may not, one consistent snapshot of the
// cache and the opening of its sealed rows, and the check after the caller
// worked on them that nothing changed underneath.
//
// A read runs load_customer_inbox, works on the opened records, runs
// check_customer_inbox_access with the revision it answers, then drops the
// authorization. The refresh authorizes with `ignore_denied`, so a denied
// kind can be refreshed back.
//
// Locks: an InboxAuthorization holds the account's operation slot and the
// shop's lock shared. mark_customer_inbox_forbidden takes the slot and the
// shop's lock exclusive, so it must never run while the caller still holds
// an authorization of that shop (it would wait on itself): every path that
// marks drops its own authorization first.
//
// Threads: blocking calls; any thread, each call on its own connection.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "contract/sync_error.h"
#include "core/concurrency.h"
#include "core/json.h"
#include "domains/customers/customer_read_services.h"
#include "records/inbox_sanitizers.h"
#include "records/kept_records.h"
#include "session/registries.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"

namespace qv::customers {

using sync::InboxKind;
using sync::SyncErrorCode;

// Largest number of cached rows and of envelope bytes one read loads.
inline constexpr std::int64_t kMaxInboxRows = 20000;
inline constexpr std::int64_t kMaxInboxEnvelopeBytes = 38674432;

// The scope the account's grant must hold for the kind: "articles" for
// comments, "backoffice:support-tickets" for contacts.
std::string_view inbox_required_scope(InboxKind kind) noexcept;
// The seal scope of the kind's cached rows: "cache/customer-comments" or
// "cache/customer-contacts".
std::string_view inbox_seal_scope(InboxKind kind) noexcept;
// The seal scope of a cached comment detail.
inline constexpr std::string_view kCommentDetailSealScope = "cache/customer-comment-detail";

// The account's operation slot and the shop's lock held shared, with the
// kind's generation as read while authorizing (0 without a state row).
// Dropping it (or release()) lets both go, the lock first.
struct InboxAuthorization {
  sync::OperationSlotGuard slot;
  FairRwLock::Guard read_guard;
  std::int64_t generation = 0;
  // The signed-in account the authorization was given to (the request's
  // expected account as the session check accepted it).
  std::string account_id;

  void release() noexcept;
};

// Hooks the tests use to run something at a precise point of a read; empty
// (the default) they do nothing.
struct InboxReadHooks {
  // After the snapshot was opened, before the caller works on it.
  std::function<void()> after_snapshot;
};

// The signed-in account id when it may see the kind of the shop: the shop id
// is a positive inbox id (else InvalidShopId), the session is the expected
// account's, the stored account's grant holds inbox_required_scope (else
// Forbidden; an account missing from the store too).
std::expected<std::string, SyncErrorCode> require_inbox_scope(const CustomerReadServices& services,
                                                              std::string_view expected_account_id,
                                                              std::string_view shop_id, InboxKind kind);

// require_inbox_scope (a missing grant marks the kind forbidden first), then
// the slot and the shop's lock shared, the shop link and the forbidden
// checkpoints of "customers" and "reviews", the kind's denied flag unless
// `ignore_denied`, its generation, and the grant once more.
std::expected<InboxAuthorization, SyncErrorCode> authorize_customer_inbox(const CustomerReadServices& services,
                                                                         std::string_view expected_account_id,
                                                                         std::string_view shop_id, InboxKind kind,
                                                                         bool ignore_denied,
                                                                         std::stop_token stop = {});

// Marks the kind denied and purges its rows (for comments, every comment
// detail of the shop too), unless a refresh started after `known_generation`
// has succeeded since. Without a known generation the current one is used
// (a new state row at generation 1 when there is none). Takes the slot and
// the shop's lock exclusive: never call it while holding an authorization
// of the shop.
std::expected<void, SyncErrorCode> mark_customer_inbox_forbidden(const CustomerReadServices& services,
                                                                 std::string_view expected_account_id,
                                                                 std::string_view shop_id, InboxKind kind,
                                                                 std::optional<std::int64_t> known_generation);

// One cached row: its id text and its sealed envelope (empty when the row's
// key version is not 1: it will not open).
struct InboxRecordRow {
  std::string id;
  std::vector<std::uint8_t> envelope;
};

// One consistent snapshot of a kind, read in one transaction.
struct InboxCacheSnapshot {
  std::vector<InboxRecordRow> rows;  // ordered by length(id), id
  std::optional<std::string> revision;  // last_success_generation when above 0
  std::optional<std::string> refreshed_at;
  std::int64_t total = 0;
  std::optional<InboxRecordRow> detail;  // the comment detail of the current revision
  // With a revision and when asked for: the snapshot's generation as a kept
  // copy of its opened rows is stamped with (the state row and the rows'
  // identities), and whether the rows were left unread because a kept copy
  // of that generation exists.
  std::string generation;
  bool rows_skipped = false;
};

// `keep_check`, when given, is asked with the snapshot's generation before
// the rows are read (only with a revision); true leaves them unread.
std::expected<InboxCacheSnapshot, SyncErrorCode> read_customer_inbox_cache(
    storage::Database& db, std::string_view account_id, std::string_view shop_id, InboxKind kind,
    std::optional<std::string_view> comment_id = std::nullopt,
    const std::function<bool(const std::string& generation)>* keep_check = nullptr);

// The opened records (JSON objects, in the snapshot's order; not sanitized),
// with the snapshot's revision, time and total, and how many rows (the
// detail included) did not open.
struct OpenedInbox {
  std::vector<json::Value> records;
  std::optional<std::string> revision;
  std::optional<std::string> refreshed_at;
  std::int64_t total = 0;
  std::int64_t unopened = 0;
  std::optional<json::Value> detail;
};

// Opens one row: none without a key, when the envelope does not open under
// the row's seal context, or when the plaintext is not an object whose "id"
// equals the row's id. The plaintext is wiped whatever the outcome.
std::optional<json::Value> open_inbox_record(const storage::PayloadKeyring& keyring,
                                             const storage::PayloadKey* key, std::string_view account_id,
                                             std::string_view shop_id, std::string_view seal_scope,
                                             const InboxRecordRow& row);

// Runs `work(i)` for every i below `count`, spread over a few threads once
// there are enough rows to pay for them; returns when every call is done.
// Each call must touch only its own slot of what it writes.
void for_each_inbox_row(std::size_t count, const std::function<void(std::size_t)>& work);

OpenedInbox open_inbox_records(const InboxCacheSnapshot& snapshot, const storage::PayloadKeyring& keyring,
                               const storage::PayloadKey* key, std::string_view account_id,
                               std::string_view shop_id, InboxKind kind);

// Opens `rows` in order into `inbox.records`, counting in `inbox.unopened`
// those that do not open (what open_inbox_records does with a snapshot's
// rows).
void open_inbox_rows(OpenedInbox& inbox, const std::vector<InboxRecordRow>& rows,
                     const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                     std::string_view account_id, std::string_view shop_id, InboxKind kind);

struct LoadedInbox {
  InboxAuthorization authorization;
  OpenedInbox inbox;
};

// What a list read that keeps its opened records hands to
// load_customer_inbox and gets back: the kept set found for the snapshot's
// generation and the key (the rows were then neither read nor opened), or
// what a set built from the rows is to be kept under.
//
// When a set may be built (a generation and a key, nothing found), the rows
// are left sealed here with the key, and the loaded inbox holds none of
// them: the caller opens them one at a time as it builds the set, so a read
// never holds every opened record of the kind at once.
struct InboxKeep {
  sync::KeptOwner owner;
  std::shared_ptr<const sync::KeptSet> found;
  std::string generation;    // empty: nothing may be kept (no revision)
  std::string key_identity;  // empty: no key
  std::uint64_t epoch = 0;
  bool rows_sealed = false;  // the rows and the key below are the snapshot's
  std::vector<InboxRecordRow> sealed_rows;
  std::optional<storage::PayloadKey> key;
};

// authorize_customer_inbox (denied refused), the snapshot, the payload key
// (without one every row counts as unopened; only a key store that fails
// fails the read), the opened rows (left sealed in `keep` when a kept set
// is to be built from them) and the session once more.
std::expected<LoadedInbox, SyncErrorCode> load_customer_inbox(const CustomerReadServices& services,
                                                              std::string_view expected_account_id,
                                                              std::string_view shop_id, InboxKind kind,
                                                              std::optional<std::string_view> comment_id,
                                                              const InboxReadHooks& hooks = {},
                                                              InboxKeep* keep = nullptr);

// The final check of a read: the grant, the shop link, the forbidden
// checkpoints, the denied flag and the revision (Cancelled when it moved),
// then the grant again. A missing grant releases the authorization and
// marks the kind forbidden; any failure releases it. On success the same
// authorization is handed back.
std::expected<InboxAuthorization, SyncErrorCode> check_customer_inbox_access(
    const CustomerReadServices& services, std::string_view expected_account_id, std::string_view shop_id,
    InboxKind kind, InboxAuthorization authorization, const std::optional<std::string>& revision);

}  // namespace qv::customers
