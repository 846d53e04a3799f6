/*
 * Keeps a local sealed copy of a shop's affiliates and serves pages from it. A refresh downloads
 * the list, seals it and replaces the shop's old copy in one transaction. A local read takes
 * count, refresh time and page from one snapshot, returns the connection and only then opens and
 * parses the rows. Both commands check the session and the shop before they touch cached rows, and
 * both hold the account's operation slot while they use the database.
 */
#include "domains/incentives/affiliate_cache.h"

#include <limits>
#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "storage/access_guards.h"
#include "storage/account_paths.h"
#include "storage/json_fields.h"
#include "storage/row_readers.h"
#include "storage/statement_steps.h"

namespace qv::incentives {
namespace {

using sync::SyncErrorCode;

constexpr OffsetListing kAffiliateListing{"marketing.affiliate.list", "affiliates", kAffiliatePageSize,
                                          kAffiliateMaxPages, true};

constexpr std::string_view kDeleteRecordsSql =
    "DELETE FROM affiliate_cache_records WHERE account_id = ?1 AND shop_id = ?2";
constexpr std::string_view kInsertRecordSql =
    "INSERT INTO affiliate_cache_records (account_id, shop_id, id, payload_envelope, payload_key_version,"
    " remote_updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// The state row is separate from the records, so a shop whose refresh found no affiliates can
// still show when it was refreshed.
constexpr std::string_view kUpsertStateSql =
    "INSERT INTO affiliate_cache_state (account_id, shop_id, refreshed_at, total) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT(account_id, shop_id) DO UPDATE SET refreshed_at = excluded.refreshed_at,"
    " total = excluded.total";

// Counts the stored rows, including those that later turn out not to open or to be deleted, so the
// total can exceed the items a reader gets from all pages together.
constexpr std::string_view kCountSql =
    "SELECT COUNT(*) FROM affiliate_cache_records WHERE account_id = ?1 AND shop_id = ?2";
constexpr std::string_view kStateSql =
    "SELECT refreshed_at FROM affiliate_cache_state WHERE account_id = ?1 AND shop_id = ?2";
// NULL times sort lowest, so they come last in a descending order.
constexpr std::string_view kPageSql =
    "SELECT id, payload_envelope, payload_key_version FROM affiliate_cache_records"
    " WHERE account_id = ?1 AND shop_id = ?2"
    " ORDER BY remote_updated_at DESC, id LIMIT ?3 OFFSET ?4";

// What the read holds once the store is given back.
struct AffiliatePage {
  // Holds sealed rows only. Opening them needs no database, which lets the caller return the
  // connection first.
  std::uint64_t total = 0;
  std::optional<std::string> refreshed_at;
  std::vector<SealedCacheRow> rows;
};

// Reads three statements under one snapshot, which has to live until the last of them is done. An
// offset past the end gives no rows but still the right total.
std::expected<AffiliatePage, SyncErrorCode> read_affiliate_page(storage::Database& db, std::string_view account_id,
                                                                std::string_view shop_id, std::uint32_t limit,
                                                                std::uint32_t offset) {
  // One snapshot, so a refresh committing in between cannot make the count
  // and the page come from different copies.
  QV_TRY(const std::optional<storage::Transaction> snapshot, storage::begin_snapshot_read(db));
  AffiliatePage page;
  {
    QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kCountSql));
    stmt.bind_all(account_id, shop_id);
    QV_TRY(page.total, storage::read_one_row(stmt, [](const storage::Row& row) {
             return storage::row_unsigned(row, 0);
           }));
  }
  {
    QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kStateSql));
    stmt.bind_all(account_id, shop_id);
    QV_TRY(const std::optional<std::string> refreshed_at,
           storage::read_optional_row(stmt, [](const storage::Row& row) { return storage::row_text(row, 0); }));
    // Stays empty when the shop has no state row, which means it has not been refreshed yet.
    page.refreshed_at = refreshed_at;
  }
  {
    // The id breaks ties between equal update times. Without it, rows with the same time could
    // change places between two requests and be shown twice or not at all.
    QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kPageSql));
    stmt.bind_all(account_id, shop_id, static_cast<std::int64_t>(limit), static_cast<std::int64_t>(offset));
    QV_TRY(page.rows, collect_sealed_cache_rows(stmt));
  }
  return page;
}

}  // namespace

// Replaces the shop's whole copy, so affiliates missing from the new list disappear. An empty list
// is valid: it clears the records and still writes the state row.
std::expected<void, SyncErrorCode> replace_affiliate_cache(storage::Database& db, std::string_view account_id,
                                                           std::string_view shop_id,
                                                           const std::vector<SealedMarketingRow>& rows,
                                                           std::string_view refreshed_at, std::uint64_t total) {
  // SQLite integers are signed 64-bit, so a total above 9,223,372,036,854,775,807 would turn
  // negative in the cast below. The check comes before the transaction, so a refused total changes
  // nothing.
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  // A plain BEGIN: the first statement writes, so the write lock is taken
  // there (waiting out another writer under the busy time-out). Leaving
  // scope uncommitted keeps the old copy.
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Deferred);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  // The delete has to come before the inserts, or it would remove the new rows as well. An early
  // return from here on rolls the delete back with the transaction.
  QV_TRY_VOID(storage::run_statement(db, kDeleteRecordsSql, account_id, shop_id));
  for (const SealedMarketingRow& row : rows) {
    QV_TRY_VOID(storage::run_statement(db, kInsertRecordSql, account_id, shop_id, row.id, row.payload_envelope,
                                       static_cast<std::int64_t>(storage::kPayloadKeyVersion),
                                       row.remote_updated_at));
  }
  // Written in the same transaction as the rows, so the refresh time a reader sees belongs to the
  // rows it sees.
  QV_TRY_VOID(storage::run_statement(db, kUpsertStateSql, account_id, shop_id, refreshed_at,
                                     static_cast<std::int64_t>(total)));
  return storage::commit_transaction(*tx);
}

// Works in two phases: download and sealing run without the operation slot, and only the write
// enters the local command scope. A slow platform therefore does not hold up other work on the
// account.
MarketingCommandAnswer refresh_affiliate_cache(const MarketingServices& services,
                                               const sync::RefreshAffiliateCacheRequest& request,
                                               std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  // Loaded before the download, so an account without a usable key fails at once and not after
  // fetching every page. This call only loads a key and does not create one.
  QV_TRY(const storage::PayloadKey key, load_existing_payload_key(services.keyring, account_id));

  QV_TRY(OffsetDownload download, fetch_offset_pages(services.platform_call, services.api_error, account_id,
                                                     shop_id, kAffiliateListing, stop));
  // The rows are sealed before the database is entered, so no clear record gets near it and the
  // slot is held for a shorter time.
  QV_TRY(const std::vector<SealedMarketingRow> rows,
         build_sealed_marketing_rows(services.keyring, key, account_id, shop_id, kAffiliateSealScope, "",
                                     download.elements));
  // The decoded affiliates hold personal data and are no longer needed once the sealed rows exist.
  download.elements.clear();
  const std::uint64_t total = marketing_total(download.total, rows.size());
  // Taken once, so the stored time and the time in the answer are the same.
  const std::string refreshed_at = marketing_refresh_time();

  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location, account_id, std::nullopt, stop));
  // The download may have taken long; with the slot held no switch can
  // start, so this check holds until the write is done.
  QV_TRY_VOID(sync::require_active_session(services.auth, account_id, stop));
  // Comes before the replacement, so nothing is deleted or written for a shop that the account
  // does not have in this database.
  QV_TRY_VOID(storage::require_account_shop(scope.database(), account_id, shop_id));
  QV_TRY_VOID(replace_affiliate_cache(scope.database(), account_id, shop_id, rows, refreshed_at, total));

  // The answer is a summary built from the values just stored; the affiliates themselves come from
  // local_affiliates.
  json::Writer out;
  out.begin_object();
  out.member("accountId", account_id);
  out.member("shopId", shop_id);
  out.member("refreshedAt", refreshed_at);
  out.member("total", total);
  out.end_object();
  return out.take();
}

// Has three results: an affiliate, an empty optional for a record marked deleted, and an error for
// one that does not fit. The caller relies on the difference, as only the error counts as
// unopened.
std::expected<std::optional<LocalAffiliate>, SyncErrorCode> parse_affiliate_record(const json::Object& o) {
  // Tested before any field is read, so a deleted record with missing or odd fields is still just
  // skipped.
  if (marketing_record_deleted(o)) return std::nullopt;
  using storage::read_json_short_text;
  using storage::read_json_structured;
  using storage::read_json_text_192;
  using storage::read_json_text_capped;
  LocalAffiliate a;
  QV_TRY(std::optional<std::string> id, read_json_short_text(o, "id"));
  // The id is the one field that must be present. The other fields may be missing, but a text or
  // structured value that its reader refuses still fails the whole record.
  if (!id) return std::unexpected(SyncErrorCode::InvalidResponse);
  a.id = std::move(*id);
  QV_TRY(a.user_id, read_json_short_text(o, "user_id"));
  QV_TRY(a.user, read_json_structured(o, "user"));
  QV_TRY(a.name, read_json_text_capped(o, "name", 8192));
  QV_TRY(a.email, read_json_text_capped(o, "email", 8192));
  // Flags, like the percentage below, are read without an error path, so they cannot refuse the
  // record.
  a.enable = storage::read_json_flag(o, "enable");
  a.pos = storage::read_json_flag(o, "pos");
  a.commission = storage::read_json_flag(o, "commission");
  // Read as text, as are balance and payment, so no conversion to a floating point number can
  // round them here.
  QV_TRY(a.fix, read_json_text_192(o, "fix"));
  a.percent = storage::read_json_non_negative_integer(o, "percent");
  QV_TRY(a.currency, read_json_text_capped(o, "currency", 16));
  QV_TRY(a.products, read_json_structured(o, "products"));
  QV_TRY(a.domain_id, read_json_short_text(o, "domain_id"));
  QV_TRY(a.cluster_id, read_json_short_text(o, "cluster_id"));
  QV_TRY(a.address, read_json_text_capped(o, "address", 8192));
  QV_TRY(a.web, read_json_text_capped(o, "web", 8192));
  QV_TRY(a.tel, read_json_text_capped(o, "tel", 8192));
  QV_TRY(a.bank, read_json_text_capped(o, "bank", 8192));
  QV_TRY(a.code, read_json_text_capped(o, "code", 256));
  QV_TRY(a.balance, read_json_text_192(o, "balance"));
  QV_TRY(a.payment, read_json_text_192(o, "payment"));
  QV_TRY(a.payment_at, read_json_text_capped(o, "payment_at", 64));
  QV_TRY(a.domains, read_json_structured(o, "domains"));
  QV_TRY(a.data, read_json_structured(o, "data"));
  QV_TRY(a.created_at, read_json_text_capped(o, "created_at", 64));
  QV_TRY(a.updated_at, read_json_text_capped(o, "updated_at", 64));
  return a;
}

// Keeps the platform's field names, while the surrounding answer uses camel case. A new field has
// to be added both here and in parse_affiliate_record, or it is read and never shown.
void write_local_affiliate(json::Writer& out, const LocalAffiliate& a) {
  out.begin_object();
  out.member("id", a.id);
  out.optional_member("user_id", a.user_id);
  out.optional_member("user", a.user);
  out.optional_member("name", a.name);
  out.optional_member("email", a.email);
  out.member("enable", a.enable);
  out.member("pos", a.pos);
  out.member("commission", a.commission);
  out.optional_member("fix", a.fix);
  out.member("percent", a.percent);
  out.optional_member("currency", a.currency);
  out.optional_member("products", a.products);
  out.optional_member("domain_id", a.domain_id);
  out.optional_member("cluster_id", a.cluster_id);
  out.optional_member("address", a.address);
  out.optional_member("web", a.web);
  out.optional_member("tel", a.tel);
  out.optional_member("bank", a.bank);
  out.optional_member("code", a.code);
  out.optional_member("balance", a.balance);
  out.optional_member("payment", a.payment);
  out.optional_member("payment_at", a.payment_at);
  out.optional_member("domains", a.domains);
  out.optional_member("data", a.data);
  out.optional_member("created_at", a.created_at);
  out.optional_member("updated_at", a.updated_at);
  out.end_object();
}

// Answers from the local copy alone and never asks the platform. A record that cannot be opened or
// parsed does not fail the page; it is left out and counted.
MarketingCommandAnswer local_affiliates(const MarketingServices& services,
                                        const sync::LocalAffiliatePageRequest& request, std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  // The default applies only to an absent limit. An explicit 0 is kept and refused below.
  const std::uint32_t limit = request.limit.value_or(kMarketingDefaultLimit);
  const std::uint32_t offset = request.offset.value_or(0);
  // The limit is checked once the slot is held (a refused slot answers
  // first) and before the database is opened.
  QV_TRY(sync::OperationSlotGuard slot, services.shared.operation_slots.acquire_operation_slot(account_id));
  if (limit < 1 || limit > kMarketingMaxLimit) return std::unexpected(SyncErrorCode::InvalidRequest);
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(services.location.folders, services.location.legacy, account_id));
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  // The scope takes over slot, connection and ticket, so an early return from here on releases
  // them together.
  sync::LocalCommandScope scope(std::move(slot), {}, std::move(lease.store), std::move(lease.ticket));
  QV_TRY_VOID(storage::require_account_shop(scope.database(), account_id, shop_id));
  QV_TRY(const AffiliatePage page, read_affiliate_page(scope.database(), account_id, shop_id, limit, offset));
  // The connection goes back before anything is decrypted; the slot stays
  // held until the answer is built.
  scope.ticket.give_back(scope.store);

  // A missing key is no error at this point. The rows are still tried with a null key, and those
  // that do not open are counted.
  const std::optional<storage::PayloadKey> key = load_payload_key_if_any(services.keyring, account_id);
  std::vector<LocalAffiliate> items;
  std::uint64_t unopened = 0;
  for (const SealedCacheRow& row : page.rows) {
    // The row's own id goes into the opening along with account, shop and scope.
    const auto record = open_sealed_marketing_row(services.keyring, key ? &*key : nullptr, account_id, shop_id,
                                                  kAffiliateSealScope, row.id, row);
    if (!record) {
      ++unopened;
      continue;
    }
    auto affiliate = parse_affiliate_record(record->object());
    // An error counts as unopened, while an empty optional, a deleted record, is dropped silently.
    // A page of 50 rows with 2 unopened and 3 deleted gives 45 items and unopened 2.
    if (!affiliate) {
      ++unopened;
    } else if (*affiliate) {
      items.push_back(std::move(**affiliate));
    }
  }

  json::Writer out;
  out.begin_object();
  out.member("accountId", account_id);
  out.member("shopId", shop_id);
  out.member("total", page.total);
  out.member("limit", static_cast<std::int64_t>(limit));
  out.member("offset", static_cast<std::int64_t>(offset));
  // Covers this page only, whereas the total covers the whole shop, so the two must not be
  // subtracted from each other.
  out.member("unopened", unopened);
  out.optional_member("refreshedAt", page.refreshed_at);
  out.key("items").begin_array();
  for (const LocalAffiliate& affiliate : items) write_local_affiliate(out, affiliate);
  out.end_array();
  out.end_object();
  return out.take();
}

}  // namespace qv::incentives
