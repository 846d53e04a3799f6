/*
 * Answers one page of a shop's campaigns in a fixed order: identity checks, the account's slot, a
 * leased store connection for a single row load, then key loading, decoding and JSON writing. The
 * account id returned by the session check feeds the slot, the store paths, the key and the
 * decoder, so one account runs through the whole request. Early returns carry an error code, but a
 * missing key is no such case.
 */
#include "domains/incentives/email_campaign_list.h"

#include <array>
#include <optional>
#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "core/json.h"
#include "storage/access_guards.h"
#include "storage/canonical_records.h"

namespace qv::incentives {
namespace {

// Item members use snake_case names while the envelope around them uses camelCase, so the answer
// carries both spellings.
void write_item(json::Writer& w, const communications::EmailCampaignListItem& r) {
  w.begin_object();
  w.member("id", r.id);
  w.optional_member("name", r.name);
  w.optional_member("subject", r.subject);
  w.optional_member("from", r.from);
  w.optional_member("schedule_at", r.schedule_at);
  w.optional_member("cluster_id", r.cluster_id);
  w.optional_member("structure", r.structure);
  w.optional_member("filter", r.filter);
  w.optional_member("currency", r.currency);
  w.member("sent", r.sent);
  w.member("in_que", r.in_que);
  w.optional_member("approve", r.approve);
  w.member("sends", r.sends);
  w.member("delivers", r.delivers);
  w.member("views", r.views);
  w.member("clicks", r.clicks);
  w.member("buys", r.buys);
  w.optional_member("amount_buy", r.amount_buy);
  w.optional_member("user_id", r.user_id);
  w.optional_member("error", r.error);
  w.optional_member("created_at", r.created_at);
  w.optional_member("updated_at", r.updated_at);
  w.end_object();
}

}  // namespace

// `items` can be shorter than `limit` while later pages still hold rows, because undecodable rows
// are left out; add `unopened` to judge whether a page was full.
std::string write_local_email_campaigns_page(const LocalEmailCampaignsPage& page) {
  json::Writer w;
  w.begin_object();
  w.member("accountId", page.account_id);
  w.member("shopId", page.shop_id);
  w.member("total", page.total);
  w.member("limit", static_cast<std::uint64_t>(page.limit));
  w.member("offset", static_cast<std::uint64_t>(page.offset));
  w.member("unopened", page.page.unopened);
  w.key("items");
  w.begin_array();
  for (const auto& item : page.page.items) write_item(w, item);
  w.end_array();
  w.end_object();
  return w.take();
}

std::expected<std::string, SyncErrorCode> local_email_campaigns(const IncentiveReadServices& services,
                                                                const sync::LocalEmailCampaignPageRequest& request,
                                                                std::stop_token stop) {
  QV_TRY(const std::string account_id, sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  // Both are used without another test further down, the keyring through a dereference and the
  // location as a call, so the request ends here before a slot is taken.
  if (!services.keyring || !services.location) return std::unexpected(SyncErrorCode::Internal);
  QV_TRY(sync::OperationSlotGuard slot, services.shared.operation_slots.acquire_operation_slot(account_id));
  const std::uint32_t limit = request.limit.value_or(kDefaultIncentivePageLimit);
  // An absent limit became the default above, but an explicit 0 is refused. The slot is already
  // held, so a failure to get it is reported ahead of a bad limit.
  if (limit < 1 || limit > kMaxIncentivePageLimit) return std::unexpected(SyncErrorCode::InvalidRequest);
  const std::uint32_t offset = request.offset.value_or(0);

  LocalEmailCampaignsPage page;
  page.account_id = account_id;
  page.shop_id = shop_id;
  page.limit = limit;
  page.offset = offset;
  // Declared outside the block so the loaded rows outlive the connection.
  storage::CanonicalRecordPage rows;
  {
    const sync::AccountStoreLocation location = services.location();
    QV_TRY(const storage::AccountDatabasePaths paths,
           storage::account_database_paths(location.folders, location.legacy, account_id));
    QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
    // No shop lock: one resource's rows, read in one snapshot.
    sync::LocalCommandScope scope(std::move(slot), FairRwLock::Guard{}, std::move(lease.store),
                                  std::move(lease.ticket));
    QV_TRY(rows, storage::load_canonical_record_page(scope.database(), account_id, shop_id,
                                                      communications::kEmailCampaignResource, limit, offset));
    // A negative count would wrap in the unsigned cast below: -1 would become
    // 18446744073709551615.
    if (rows.total < 0) return std::unexpected(SyncErrorCode::Database);
    // The connection goes back before the records are opened; the slot is
    // held until the answer is built.
    slot = std::move(scope.slot);
  }
  page.total = static_cast<std::uint64_t>(rows.total);
  // A failing key store reads like a missing key: every record is unopened.
  std::optional<storage::PayloadKey> key;
  // An optional sits inside an expected here: the first test rules out a failed load, the second
  // an account without a key.
  if (auto loaded = storage::load_payload_key(*services.keyring, account_id); loaded && *loaded) {
    key = std::move(**loaded);
  }
  page.page = communications::decode_email_campaign_records(*services.keyring, key ? &*key : nullptr, account_id,
                                                            shop_id, rows.rows);
  return write_local_email_campaigns_page(page);
}

}  // namespace qv::incentives
