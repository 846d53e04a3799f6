/*
 * Downloads a shop's Velmora orders, seals them one by one and swaps them in for the stored copy.
 * refresh_velmora_cache drives the steps: session and key first, then fetch_velmora_orders,
 * build_velmora_cache_rows and, once the slot is held and the session checked again,
 * replace_velmora_cache. Each stage hands complete results to the next, so a failure before the
 * last one has touched no stored row. The helpers share no mutable state; everything passes
 * through arguments and return values.
 */
#include "domains/orders/velmora_cache.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "contract/identifiers.h"
#include "core/crypto.h"
#include "core/expected.h"
#include "core/text.h"
#include "core/time.h"
#include "core/wiped_json.h"
#include "storage/access_guards.h"
#include "storage/json_fields.h"
#include "storage/statement_steps.h"

namespace qv::orders {
namespace {

using sync::SyncErrorCode;

constexpr std::string_view kListOperation = "velmora.order.list";

// Both this and the insert are bound to one account and shop, so a refresh leaves the rows of the
// account's other shops alone.
constexpr std::string_view kDeleteRecordsSql =
    "DELETE FROM velmora_cache_records WHERE account_id = ?1 AND shop_id = ?2";
constexpr std::string_view kInsertRecordSql =
    "INSERT INTO velmora_cache_records (account_id, shop_id, id, payload_envelope, payload_key_version,"
    " status, remote_updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// SQLite accepts this conflict target only while the table has a primary key or unique index on
// exactly account_id and shop_id.
constexpr std::string_view kUpsertStateSql =
    "INSERT INTO velmora_cache_state (account_id, shop_id, refreshed_at, total) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT(account_id, shop_id) DO UPDATE SET refreshed_at = excluded.refreshed_at,"
    " total = excluded.total";

// The time members that stand for when the order last changed, most
// telling first.
constexpr std::string_view kTimeMembers[] = {"updated_at", "pay_at", "reserved_at", "created_at"};

std::string refresh_time_text() {
  // "YYYY-MM-DDTHH:MM:SS.mmmZ" cut to whole seconds.
  std::string text = time::format_utc_millis(time::now()).value_or("1970-01-01T00:00:00.000Z");
  // The first 19 characters run up to the seconds: "2024-05-06T07:08:09.123Z" becomes
  // "2024-05-06T07:08:09", and the Z is put back. The fallback text has the same layout, so the
  // cut holds for it too.
  text.resize(19);
  text.push_back('Z');
  return text;
}

// A key that cannot be loaded: a context the keyring refuses is the
// server's data, an unreachable store or bad key bytes are configuration,
// the rest internal.
SyncErrorCode key_load_error(storage::SecurePayloadError error) noexcept {
  // There is no default label, so a compiler can warn when an enumerator is added without a case.
  // The return after the switch covers values outside the enumeration.
  switch (error) {
    case storage::SecurePayloadError::InvalidContext:
    case storage::SecurePayloadError::PayloadTooLarge:
      return SyncErrorCode::InvalidResponse;
    case storage::SecurePayloadError::KeyStoreUnavailable:
    case storage::SecurePayloadError::InvalidKeyMaterial:
    case storage::SecurePayloadError::MalformedEnvelope:
    case storage::SecurePayloadError::UnsupportedVersion:
      return SyncErrorCode::Configuration;
    case storage::SecurePayloadError::UnsupportedAlgorithm:
    case storage::SecurePayloadError::AuthenticationFailed:
    case storage::SecurePayloadError::EncryptionFailed:
      return SyncErrorCode::Internal;
  }
  return SyncErrorCode::Internal;
}

sync::ApiRequest list_page_request(std::string_view account_id, std::string_view shop_id, std::size_t page) {
  sync::ApiRequest call;
  call.operation = std::string(kListOperation);
  call.expected_account_id = std::string(account_id);
  call.params.emplace("shop_id", std::string(shop_id));
  call.query.emplace("limit", std::to_string(kVelmoraPageSize));
  // The offset counts orders, not pages: page 3 asks from offset 150. It relies on the limit above
  // being the same constant.
  call.query.emplace("offset", std::to_string(page * kVelmoraPageSize));
  call.query.emplace("sortBy", "created_at");
  call.query.emplace("sortDesc", "true");
  call.query.emplace("items", "true");
  call.query.emplace("buyer", "true");
  call.query.emplace("statuses[0]", "Reserved");
  call.query.emplace("statuses[1]", "Payed");
  call.query.emplace("statuses[2]", "Canceled");
  return call;
}

storage::JsonText read_remote_updated_at(const json::Object& order) {
  // The first member that gives text ends the search, so later ones are not even checked. With
  // "updated_at" null and "pay_at" set, the result is "pay_at". A member of the wrong kind met
  // before that fails the read instead of being passed over.
  for (const std::string_view member : kTimeMembers) {
    QV_TRY(std::optional<std::string> text, storage::read_json_text_capped(order, member, kVelmoraTimeMaxBytes));
    if (text) return text;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, SyncErrorCode> read_velmora_order_status(const json::Object& order) {
  QV_TRY(const std::optional<std::string> status,
         storage::read_json_text_capped(order, "status", kVelmoraStatusMaxBytes));
  if (!status) return std::string("Open");
  // The view points into the local status, so the result is copied into a new string before
  // returning. " Payed " gives "Payed", and three blanks give "Open".
  const std::string_view trimmed = text::trim(*status);
  if (trimmed.empty()) return std::string("Open");
  return std::string(trimmed);
}

std::expected<VelmoraDownload, SyncErrorCode> fetch_velmora_orders(const sync::PlatformCall& platform_call,
                                                                   VelmoraApiErrorMap api_error,
                                                                   std::string_view account_id,
                                                                   std::string_view shop_id, std::stop_token stop) {
  // Checked before the loop, so a service set without its call or its error map fails before any
  // request is sent.
  if (!platform_call || api_error == nullptr) return std::unexpected(SyncErrorCode::Internal);
  VelmoraDownload download;
  for (std::size_t page = 0; page < kVelmoraMaxPages; ++page) {
    if (stop.stop_requested()) return std::unexpected(SyncErrorCode::Cancelled);
    auto answer = platform_call(list_page_request(account_id, shop_id, page), stop);
    if (!answer) return std::unexpected(api_error(answer.error()));

    json::Object* result = answer->is_object() ? &answer->as_object() : nullptr;
    // Once a page has given a usable count, later pages cannot change it, even if the platform's
    // total moves during the download. The full unsigned range is accepted here;
    // replace_velmora_cache applies the narrower limit of the column.
    if (result != nullptr && !download.total) {
      download.total = storage::json_plain_count(result->find("total"), std::numeric_limits<std::uint64_t>::max());
    }
    json::Value* orders = result != nullptr ? result->find("orders") : nullptr;
    if (orders == nullptr || !orders->is_array()) {
      if (page == 0) return std::unexpected(SyncErrorCode::InvalidResponse);
      break;
    }
    json::Array& listed = orders->as_array();
    // The elements are moved out, not copied, which is why the answer is held as mutable. A list
    // of 120 orders takes three calls (50, 50, 20); one of exactly 100 also takes three, since
    // only the empty third page shows that the end was reached.
    const std::size_t count = listed.size();
    for (json::Value& order : listed) download.orders.push_back(std::move(order));
    if (count < kVelmoraPageSize) break;
  }
  return download;
}

std::expected<std::vector<VelmoraCacheRow>, SyncErrorCode> build_velmora_cache_rows(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, const std::vector<json::Value>& orders) {
  std::vector<VelmoraCacheRow> rows;
  rows.reserve(orders.size());
  std::unordered_set<std::string> kept_ids;
  kept_ids.reserve(orders.size());
  // open_velmora_cache_rows builds its context from the same parts. Changing the scope, the key
  // version or the meaning of the record key on one side only leaves the two out of step for rows
  // already stored.
  storage::SealContext context{std::string(account_id), std::string(shop_id), std::string(kVelmoraSealScope), {},
                               storage::kPayloadKeyVersion};
  std::string plaintext;

  // As a lambda, this lets the early returns inside the macros leave only the current element.
  // They come back to the loop below, so the shared buffer is still wiped after a failure.
  auto add = [&](const json::Value& element) -> std::expected<void, SyncErrorCode> {
    if (!element.is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
    const json::Object& order = element.as_object();
    QV_TRY(std::optional<std::string> id, storage::read_json_short_text(order, "id"));
    // A skipped order is dropped before its size, status and times are looked at, so a faulty
    // repeat of a kept order does not fail the refresh.
    if (!id || kept_ids.contains(*id)) return {};

    json::write_canonical_wiped(element, plaintext);
    if (plaintext.size() > kMaxVelmoraPlaintextBytes) {
      crypto::wipe(plaintext);
      return std::unexpected(SyncErrorCode::ResponseTooLarge);
    }
    context.record_key = *id;
    auto envelope = storage::seal_payload(keyring, key, context, crypto::as_bytes(plaintext));
    // Wiped before the envelope is checked, so a failed sealing leaves no order text in the buffer
    // either.
    crypto::wipe(plaintext);
    if (!envelope) return std::unexpected(SyncErrorCode::Internal);

    QV_TRY(std::string status, read_velmora_order_status(order));
    QV_TRY(std::optional<std::string> remote_updated_at, read_remote_updated_at(order));
    // The set takes its copy of the id first, because the next statement moves the string away. It
    // is reached only when every check has passed, so each id in the set has a row.
    kept_ids.insert(*id);
    rows.push_back(VelmoraCacheRow{std::move(*id), std::move(status), std::move(*envelope),
                                   std::move(remote_updated_at)});
    return {};
  };

  std::expected<void, SyncErrorCode> result;
  for (const json::Value& element : orders) {
    // One refused order ends the build, and the rows sealed so far are discarded with it. The
    // caller never gets a partial list that could replace a complete copy.
    if (result = add(element); !result) break;
  }
  // Runs on success and failure alike, ahead of both returns. One buffer serves all orders, so
  // this single call at the end covers it.
  crypto::wipe_allocation(plaintext);
  if (!result) return std::unexpected(result.error());
  return rows;
}

std::expected<void, SyncErrorCode> replace_velmora_cache(storage::Database& db, std::string_view account_id,
                                                         std::string_view shop_id,
                                                         const std::vector<VelmoraCacheRow>& rows,
                                                         std::string_view refreshed_at, std::uint64_t total) {
  // SQLite integers are signed 64-bit. Without this check a total of 2^63 would turn negative in
  // the cast below.
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  // A plain BEGIN: the first statement writes, so the write lock is taken
  // there (waiting out another writer under the busy time-out) before
  // anything is read. Leaving scope uncommitted keeps the old copy.
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Deferred);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  // Deleting first removes orders the platform no longer lists and keeps the inserts from meeting
  // old rows with the same id. With no rows to insert, the shop's copy becomes empty and the state
  // row still records the refresh.
  QV_TRY_VOID(storage::run_statement(db, kDeleteRecordsSql, account_id, shop_id));
  for (const VelmoraCacheRow& row : rows) {
    QV_TRY_VOID(storage::run_statement(db, kInsertRecordSql, account_id, shop_id, row.id, row.payload_envelope,
                                       static_cast<std::int64_t>(storage::kPayloadKeyVersion), row.status,
                                       row.remote_updated_at));
  }
  QV_TRY_VOID(storage::run_statement(db, kUpsertStateSql, account_id, shop_id, refreshed_at,
                                     static_cast<std::int64_t>(total)));
  return storage::commit_transaction(*tx);
}

VelmoraCommandAnswer refresh_velmora_cache(const VelmoraServices& services,
                                           const sync::RefreshVelmoraCacheRequest& request, std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));

  // Only loaded: a key made here could never open what a lost key sealed,
  // and creating keys is left to the paths that check for that.
  auto loaded = storage::load_payload_key(services.keyring, account_id);
  if (!loaded) return std::unexpected(key_load_error(loaded.error()));
  // A successful load may still hold no key, which is a different case from the failure above.
  // Both end the command before anything is downloaded.
  if (!*loaded) return std::unexpected(SyncErrorCode::Configuration);
  const storage::PayloadKey key = std::move(**loaded);

  QV_TRY(VelmoraDownload download,
         fetch_velmora_orders(services.platform_call, services.api_error, account_id, shop_id, stop));
  QV_TRY(const std::vector<VelmoraCacheRow> rows,
         build_velmora_cache_rows(services.keyring, key, account_id, shop_id, download.orders));
  // The sealed rows hold all that is needed from here on, so the parsed orders are dropped before
  // the slot is taken.
  download.orders.clear();
  const std::uint64_t kept = rows.size();
  // The platform may count more than was fetched, or fewer than were kept. A count of 7300 with
  // 5000 rows stays 7300, a count of 3 with 4 rows becomes 4, and no count gives the rows kept.
  const std::uint64_t total = download.total ? std::max(*download.total, kept) : kept;
  // Taken before the slot is requested, so the time marks the end of the download and not the
  // moment of the commit.
  const std::string refreshed_at = refresh_time_text();

  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location, account_id, std::nullopt, stop));
  // The download may have taken long; with the slot held no switch can
  // start, so this check holds until the write is done.
  QV_TRY_VOID(sync::require_active_session(services.auth, account_id, stop));
  // Comes before the replacement, so a shop that is not linked to the account is refused while its
  // old rows are still in place.
  QV_TRY_VOID(storage::require_account_shop(scope.database(), account_id, shop_id));
  QV_TRY_VOID(replace_velmora_cache(scope.database(), account_id, shop_id, rows, refreshed_at, total));

  json::Writer out;
  out.begin_object();
  out.member("accountId", account_id);
  out.member("shopId", shop_id);
  out.member("refreshedAt", refreshed_at);
  out.member("total", total);
  out.end_object();
  return out.take();
}

}  // namespace qv::orders
