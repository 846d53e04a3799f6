/*
 * Carries one page of customers, reviews, shop logs or webhooks from wire JSON to database rows in
 * three steps. Parsing normalizes the records into a typed page, sealing turns the plaintext parts
 * of its rows into envelopes in place, and writing upserts the rows through a visitor that picks
 * the statement by record type. The steps share the row vector inside the typed page. Sealing must
 * run once, between the other two: the writer looks at envelopes alone, so a part still in
 * plaintext is stored as NULL. Registration hands the three functions to the domain registry under
 * four resource names.
 */
#include "domains/customers/customer_automation_pages.h"

#include <limits>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "domains/customers/customer_list_runs.h"
#include "storage/sealed_payload.h"
#include "storage/statement_steps.h"

namespace qv::customers {
namespace {

using Rows = std::vector<CustomerAutomationRecord>;
using WriteResult = std::expected<std::uint64_t, SyncErrorCode>;

// Counted in bytes, not characters.
constexpr std::size_t kMaxAccountIdBytes = 512;
// The 4,194,304 bytes a sensitive part may have as plaintext plus the 58 bytes an envelope adds.
// Raise it together with kSensitivePartMaxBytes, or parts that sealing accepts are refused at the
// write.
constexpr std::size_t kGeneralEnvelopeMaxBytes = 4'194'362;
// 4,038 bytes of buyer identity plus the same 58.
constexpr std::size_t kIdentityEnvelopeMaxBytes = 4'096;

std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }

// The comparison subtracts instead of adding, so it cannot overflow itself. With a two below the
// maximum and b = 5, the room left is 2, 5 is more than that, and the maximum is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Works only while the variant lists its alternatives in the order of the enumeration's values.
// Reordering either one would write rows under another kind's name and checks without a compile
// error.
CustomerAutomationKind kind_of(const CustomerAutomationRecord& record) {
  return static_cast<CustomerAutomationKind>(record.index());
}

// Seals one part in place: the envelope replaces the plaintext, which is
// wiped whatever happens.
std::expected<void, SyncErrorCode> seal_part(const sync::PageContext& context, const storage::PayloadKey* key,
                                             std::string_view scope, std::string_view record_key, SealedPart& part,
                                             sync::RejectionCounts& page_warnings) {
  // Cleared first, so a part without plaintext ends with no envelope. That also means a second
  // call on a part already sealed throws its envelope away, since the plaintext is gone by then.
  part.envelope.reset();
  if (!part.plaintext) return {};
  // Either one missing is enough to drop the part. The answer is success, and the row goes on with
  // an empty sealed pair.
  if (key == nullptr || context.keyring == nullptr) {
    part.plaintext.reset();
    return {};
  }
  // Account, shop, scope and record id go in beside the key, so all four belong to how this part
  // is sealed and not just to where it is stored.
  auto sealed = sync::seal_record_part(*context.keyring, *key, context.account_id, context.shop_id, scope,
                                       record_key, part.plaintext->bytes());
  // Destroying the PlainPart wipes its bytes. It happens before the result is looked at, so the
  // success and the failure path both leave no plaintext in the row.
  part.plaintext.reset();
  if (sealed) {
    part.envelope = std::move(*sealed);
    return {};
  }
  // A failed seal is not an error of the page: it becomes a counted warning and the envelope stays
  // none. The caller sees an error only when the counting itself fails.
  return sync::count_page_warning(page_warnings, sync::sealing_failure_warning_code(sealed.error()));
}

// The sealed column pair of a part: the envelope after its header checked,
// and key version 1; both none when there is no envelope.
struct SealedPair {
  // Envelope and version are both set or both none, which keeps the two database columns in step.
  std::optional<storage::SealedPayload> envelope;
  std::optional<std::int64_t> key_version;
};

// Only the header is checked here; the envelope is not opened and no key is needed.
std::expected<SealedPair, SyncErrorCode> sealed_pair(const SealedPart& part, std::size_t max_bytes) {
  if (!part.envelope) return SealedPair{};
  auto checked = storage::parse_sealed_header(
      true, storage::SealedColumn{*part.envelope, storage::kPayloadKeyVersion}, max_bytes);
  // A failed check and an empty answer are refused alike. The error travels up through the row
  // writer and ends the write of the whole page, unlike a failed seal, which costs one part.
  if (!checked || !*checked) return invalid_request();
  // The part is const, so the envelope is copied and the typed page stays usable after the write.
  return SealedPair{part.envelope, static_cast<std::int64_t>(storage::kPayloadKeyVersion)};
}

// Runs one statement and answers the rows it changed. The arguments are bound to the question
// marks from left to right, so each call must list its values exactly in the column order of its
// statement.
template <class... Args>
WriteResult run_counted(storage::Database& db, std::string_view sql, const Args&... args) {
  QV_TRY_VOID(storage::run_statement(db, sql, args...));
  // Read directly after the statement, because another statement on the connection would replace
  // the count. An upsert held back by its WHERE clause changes nothing and counts 0, so an older
  // copy of a row does not add to the total.
  const std::int64_t changed = db.changes();
  // Checked before the cast, since -1 as an unsigned number would be the largest possible count.
  if (changed < 0) return std::unexpected(SyncErrorCode::Database);
  return static_cast<std::uint64_t>(changed);
}

// Takes 25 bound values; the 26th column, last_synced_at, is filled by the statement. The update
// takes each value from the incoming copy, NULL included, so a customer that comes back deleted
// loses the stored masks, attributes and sealed parts. The WHERE clause compares timestamps as
// text, which follows time only while they share one format. An equal time still updates, so a
// repeated sync of an unchanged record refreshes last_synced_at.
constexpr std::string_view kCustomerUpsert =
    "INSERT INTO customer_projections ("
    "   account_id, shop_id, id, source, name_masked, email_masked, phone_masked,"
    "   country_code, loyalty_level, is_subscribed, currency, last_login_at,"
    "   last_purchase_at, chips, has_access, is_banned, public_attributes_json,"
    "   secure_payload, secure_key_version, buyer_identity_secure_payload,"
    "   buyer_identity_secure_key_version, payload_hash, remote_created_at,"
    "   remote_updated_at, deleted_at, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
    "   ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   source = excluded.source, name_masked = excluded.name_masked,"
    "   email_masked = excluded.email_masked, phone_masked = excluded.phone_masked,"
    "   country_code = excluded.country_code, loyalty_level = excluded.loyalty_level,"
    "   is_subscribed = excluded.is_subscribed, currency = excluded.currency,"
    "   last_login_at = excluded.last_login_at, last_purchase_at = excluded.last_purchase_at,"
    "   chips = excluded.chips, has_access = excluded.has_access, is_banned = excluded.is_banned,"
    "   public_attributes_json = excluded.public_attributes_json,"
    "   secure_payload = excluded.secure_payload, secure_key_version = excluded.secure_key_version,"
    "   buyer_identity_secure_payload = excluded.buyer_identity_secure_payload,"
    "   buyer_identity_secure_key_version = excluded.buyer_identity_secure_key_version,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, deleted_at = excluded.deleted_at,"
    "   last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= customer_projections.remote_updated_at";

// Takes 18 bound values, with the same newer-or-equal rule as the customers. A deleted review
// arrives with NULL in its private, image and attribute columns and so overwrites what was stored
// there.
constexpr std::string_view kReviewUpsert =
    "INSERT INTO review_projections ("
    "   account_id, shop_id, id, source, image_reference, rating, sentiment, has_body,"
    "   reviewer_name_masked, reviewer_email_masked, is_approved, public_attributes_json,"
    "   secure_payload, secure_key_version, payload_hash, remote_created_at,"
    "   remote_updated_at, deleted_at, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   source = excluded.source, image_reference = excluded.image_reference,"
    "   rating = excluded.rating, sentiment = excluded.sentiment, has_body = excluded.has_body,"
    "   reviewer_name_masked = excluded.reviewer_name_masked,"
    "   reviewer_email_masked = excluded.reviewer_email_masked,"
    "   is_approved = excluded.is_approved, public_attributes_json = excluded.public_attributes_json,"
    "   secure_payload = excluded.secure_payload, secure_key_version = excluded.secure_key_version,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, deleted_at = excluded.deleted_at,"
    "   last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= review_projections.remote_updated_at";

// Takes 19 bound values. There is no deletion column; the row carries retention_expires_at
// instead, and an accepted copy replaces the stored expiry with its own.
constexpr std::string_view kShopLogUpsert =
    "INSERT INTO shop_logging_projections ("
    "   account_id, shop_id, id, trigger_kind, log_type, officer_id, customer_id,"
    "   product_id, code, action_name, has_message, has_link, flagged_at,"
    "   remote_created_at, remote_updated_at, retention_expires_at, secure_payload,"
    "   secure_key_version, payload_hash, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   trigger_kind = excluded.trigger_kind, log_type = excluded.log_type,"
    "   officer_id = excluded.officer_id, customer_id = excluded.customer_id,"
    "   product_id = excluded.product_id, code = excluded.code,"
    "   action_name = excluded.action_name, has_message = excluded.has_message,"
    "   has_link = excluded.has_link, flagged_at = excluded.flagged_at,"
    "   remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at,"
    "   retention_expires_at = excluded.retention_expires_at,"
    "   secure_payload = excluded.secure_payload, secure_key_version = excluded.secure_key_version,"
    "   payload_hash = excluded.payload_hash, last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= shop_logging_projections.remote_updated_at";

// A copy without a URL keeps the origin already known, and when it brings a
// sealed part of its own, keeps the stored one (which may hold the URL);
// any other copy replaces the sealed pair, a NULL one included.
constexpr std::string_view kWebhookUpsert =
    "INSERT INTO webhook_projections ("
    "   account_id, shop_id, id, webhook_type, fails, endpoint_origin, has_owner,"
    "   public_attributes_json, secure_payload, secure_key_version, payload_hash,"
    "   remote_created_at, remote_updated_at, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   webhook_type = excluded.webhook_type, fails = excluded.fails,"
    "   endpoint_origin = COALESCE(excluded.endpoint_origin, webhook_projections.endpoint_origin),"
    "   has_owner = excluded.has_owner, public_attributes_json = excluded.public_attributes_json,"
    "   secure_payload = CASE"
    "     WHEN excluded.endpoint_origin IS NULL AND excluded.secure_payload IS NOT NULL"
    "     THEN COALESCE(webhook_projections.secure_payload, excluded.secure_payload)"
    "     ELSE excluded.secure_payload END,"
    "   secure_key_version = CASE"
    "     WHEN excluded.endpoint_origin IS NULL AND excluded.secure_payload IS NOT NULL"
    "     THEN COALESCE(webhook_projections.secure_key_version, excluded.secure_key_version)"
    "     ELSE excluded.secure_key_version END,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= webhook_projections.remote_updated_at";

// The visitor that writes one row. It holds a reference and two views, so it must not outlive the
// write call that builds it. std::visit needs an overload for each alternative of the record
// variant, so a new record type does not compile until it has one here.
struct RowWriter {
  storage::Database& db;
  std::string_view account_id;
  std::string_view shop_id;

  // Both sealed pairs are checked before the statement runs, so a bad identity envelope cannot
  // leave a customer written with only its general part.
  WriteResult operator()(const CustomerRecord& record) const {
    const CustomerProjection& r = record.row;
    QV_TRY(const SealedPair general, sealed_pair(record.sensitive, kGeneralEnvelopeMaxBytes));
    QV_TRY(const SealedPair identity, sealed_pair(record.buyer_identity, kIdentityEnvelopeMaxBytes));
    // Account and shop come from the writer, not from the row; the caller has compared the row's
    // shop id with this one beforehand.
    return run_counted(db, kCustomerUpsert, account_id, shop_id, r.id, r.source, r.name_masked, r.email_masked,
                       r.phone_masked, r.country_code, r.loyalty_level, r.is_subscribed, r.currency, r.last_login_at,
                       r.last_purchase_at, r.chips, r.has_access, r.is_banned, r.public_attributes_json,
                       general.envelope, general.key_version, identity.envelope, identity.key_version,
                       r.payload_hash, r.remote_created_at, r.remote_updated_at, r.deleted_at);
  }
  // A review has one sealed part, so one pair is bound. A part dropped or not sealed arrives as
  // two NULLs.
  WriteResult operator()(const ReviewRecord& record) const {
    const ReviewProjection& r = record.row;
    QV_TRY(const SealedPair general, sealed_pair(record.sensitive, kGeneralEnvelopeMaxBytes));
    return run_counted(db, kReviewUpsert, account_id, shop_id, r.id, r.source, r.image_reference, r.rating,
                       r.sentiment, r.has_body, r.reviewer_name_masked, r.reviewer_email_masked, r.is_approved,
                       r.public_attributes_json, general.envelope, general.key_version, r.payload_hash,
                       r.remote_created_at, r.remote_updated_at, r.deleted_at);
  }
  // The sealed pair stands near the end here, after the expiry and before the hash, unlike in the
  // other statements. Follow the column list when adding a value.
  WriteResult operator()(const ShopLogRecord& record) const {
    const ShopLoggingProjection& r = record.row;
    QV_TRY(const SealedPair general, sealed_pair(record.sensitive, kGeneralEnvelopeMaxBytes));
    return run_counted(db, kShopLogUpsert, account_id, shop_id, r.id, r.trigger_kind, r.log_type, r.officer_id,
                       r.customer_id, r.product_id, r.code, r.action_name, r.has_message, r.has_link, r.flagged_at,
                       r.remote_created_at, r.remote_updated_at, r.retention_expires_at, general.envelope,
                       general.key_version, r.payload_hash);
  }
  // A webhook without a URL must reach the statement with endpoint_origin none. It is bound as
  // NULL, which is what the statement tests to keep the stored origin; an empty text would count
  // as an origin and replace it.
  WriteResult operator()(const WebhookRecord& record) const {
    const WebhookProjection& r = record.row;
    QV_TRY(const SealedPair general, sealed_pair(record.sensitive, kGeneralEnvelopeMaxBytes));
    return run_counted(db, kWebhookUpsert, account_id, shop_id, r.id, r.webhook_type, r.fails, r.endpoint_origin,
                       r.has_owner, r.public_attributes_json, general.envelope, general.key_version, r.payload_hash,
                       r.remote_created_at, r.remote_updated_at);
  }
};

// 512 bytes pass and 513 do not. The shop id has no such check; it is only compared with the rows.
bool valid_account_id(std::string_view account_id) {
  return !account_id.empty() && account_id.size() <= kMaxAccountIdBytes &&
         account_id.find('\0') == std::string_view::npos;
}

}  // namespace

sync::FieldResult<sync::TypedPage> parse_customer_automation_page(std::span<const json::Value> records,
                                                                  const sync::PageParseContext& context) {
  // Decided once for the page, since the records of a page share one resource.
  const CustomerAutomationKind kind = customer_automation_resource_kind(context.resource);
  if (kind == CustomerAutomationKind::Other) return invalid_request();

  sync::FieldResult<sync::ParsedPage<CustomerAutomationRecord>> parsed;
  // Webhooks take their own path because their normalizer also tells which member failed. The
  // general dispatcher returns the error code alone and would lose that detail.
  if (kind == CustomerAutomationKind::Webhooks) {
    parsed = sync::parse_record_page<CustomerAutomationRecord>(
        records,
        [&](const json::Value& record) -> std::expected<CustomerAutomationRecord, sync::RecordFailure> {
          auto webhook = normalize_webhook_record(record, context.shop_id);
          if (!webhook) return std::unexpected(sync::RecordFailure{webhook.error().code, webhook.error().detail});
          return CustomerAutomationRecord{std::move(*webhook)};
        },
        context.projection_rejections);
  } else {
    // The retention period is handed over for each of the remaining kinds, but the dispatcher
    // passes it on for shop logs only.
    parsed = sync::parse_record_page<CustomerAutomationRecord>(records, [&](const json::Value& record) {
      return normalize_customer_automation_record(context.resource, record, context.shop_id, context.retention_days);
    });
  }
  // An error here concerns the page as a whole. Refused records are no error; they come back in
  // the rejections.
  if (!parsed) return std::unexpected(parsed.error());

  sync::TypedPage typed;
  typed.rejections = std::move(parsed->rejections);
  typed.markers.reserve(parsed->rows.size());
  for (const CustomerAutomationRecord& record : parsed->rows) {
    // One marker per kept row, in row order, and none for a refused record. They are taken here
    // because the rows are moved out of the parsed page below.
    typed.markers.emplace_back(automation_row_id(record), automation_row_updated_at(record));
    // Kept, but the server sent a member the mirror could not take.
    if (const auto* customer = std::get_if<CustomerRecord>(&record); customer && customer->birthday_dropped) {
      // Counted under the kept warnings and not the rejections, because the row itself stays in
      // the page.
      QV_TRY_VOID(sync::count_page_warning(typed.kept_warnings, sync::kWarningInvalidServerResponse));
    }
  }
  // The page stores the rows without their type in its interface; sealing and writing get them
  // back by asking for the same record type.
  typed.rows = std::move(parsed->rows);
  return typed;
}

// Two passes over the rows: first the general part of each one, then the buyer identity of the
// customers. Rows are changed in place, and envelopes made before a failure are not taken back.
std::expected<void, SyncErrorCode> seal_customer_automation_page(const sync::PageContext& context,
                                                                 sync::TypedPage& page,
                                                                 sync::RejectionCounts& warnings) {
  Rows* rows = page.rows_as<CustomerAutomationRecord>();
  if (rows == nullptr) return invalid_request();

  // Counted apart and added after the last row, so a failure half-way
  // leaves the resource's counts as they were.
  sync::RejectionCounts page_warnings;
  for (CustomerAutomationRecord& record : *rows) {
    // The scope follows from the row's own type, not from the page context, so it fits the record
    // even if the context names another resource.
    const std::string_view scope = customer_automation_resource_name(kind_of(record));
    // One generic lambda serves the four record types; it relies on each having row.id and
    // sensitive.
    auto sealed = std::visit(
        [&](auto& r) { return seal_part(context, context.sealing.other_sensitive_key, scope, r.row.id, r.sensitive,
                                        page_warnings); },
        record);
    if (!sealed) return sealed;
  }
  for (CustomerAutomationRecord& record : *rows) {
    if (auto* customer = std::get_if<CustomerRecord>(&record)) {
      // Key and scope are separate from the general part, so a shop can have one part sealed and
      // the other dropped. The record id is the same in both, which leaves the scope to tell the
      // two apart.
      QV_TRY_VOID(seal_part(context, context.sealing.buyer_identity_key, kBuyerIdentityScope, customer->row.id,
                            customer->buyer_identity, page_warnings));
    }
  }
  for (const auto& [code, count] : page_warnings) QV_TRY_VOID(sync::add_rejection_count(warnings, code, count));
  return {};
}

std::expected<std::uint64_t, SyncErrorCode> write_customer_automation_rows(
    storage::Database& db, std::string_view account_id, std::string_view shop_id, CustomerAutomationKind kind,
    std::span<const CustomerAutomationRecord> rows) {
  // Checked before the first statement, so a refusal here has written nothing.
  if (kind == CustomerAutomationKind::Other || !valid_account_id(account_id)) return invalid_request();
  const RowWriter writer{db, account_id, shop_id};
  std::uint64_t changed = 0;
  for (const CustomerAutomationRecord& record : rows) {
    // Tested row by row just ahead of each write. If the third row belongs to another shop, the
    // first two are already in the table, so the caller must roll its transaction back on an
    // error.
    if (kind_of(record) != kind || automation_row_shop_id(record) != shop_id) return invalid_request();
    QV_TRY(const std::uint64_t written, std::visit(writer, record));
    changed = saturating_add(changed, written);
  }
  // Runs once after the last customer, when the table holds the complete page, and also when no
  // row changed. Its own changes are not part of the returned count, but its failure fails the
  // write.
  if (kind == CustomerAutomationKind::Customers && !rows.empty()) {
    QV_TRY_VOID(rebalance_customer_list_runs(db, account_id, shop_id));
  }
  return changed;
}

// Unpacks the context and page for the direct writer. The warnings parameter has no name because
// writing adds none; it is there to fit the signature the registry takes.
std::expected<std::uint64_t, SyncErrorCode> write_customer_automation_page(storage::Database& db,
                                                                           const sync::PageContext& context,
                                                                           const sync::TypedPage& page,
                                                                           sync::RejectionCounts&) {
  if (context.resource == nullptr) return invalid_request();
  const Rows* rows = page.rows_as<CustomerAutomationRecord>();
  if (rows == nullptr) return invalid_request();
  // A resource name outside the four becomes Other here and is refused by the called function.
  return write_customer_automation_rows(db, context.account_id, context.shop_id,
                                        customer_automation_resource_kind(context.resource->name), *rows);
}

std::expected<void, SyncErrorCode> register_customer_automation_pages(sync::DomainRegistry& registry) {
  // The same three functions serve the four resources, as they find the kind from the context or
  // the row type. Registration stops at the first failure and does not undo the resources
  // registered before it.
  for (std::string_view resource : {kCustomersResource, kReviewsResource, kShopLoggingsResource, kWebhooksResource}) {
    QV_TRY_VOID(registry.register_resource(resource, {.parse = &parse_customer_automation_page,
                                                      .seal = &seal_customer_automation_page,
                                                      .project = &write_customer_automation_page}));
  }
  return {};
}

}  // namespace qv::customers
