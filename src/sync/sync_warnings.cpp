/*
 * Turns counts of left-out records into diagnostics of a sync run. Callers collect counts per code
 * with add_rejection_count; flush_sync_warnings then empties that map and, code by code, derives
 * the stage, prints a line and hands the count to store_warning, which writes a row in its own
 * transaction. Storage trouble is printed and swallowed there, while an overflowing total ends the
 * flush. A separate, stateless path turns projection rejection keys into printed text through
 * tables indexed by enum value.
 */
#include "sync/sync_warnings.h"

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "core/diagnostics.h"
#include "core/expected.h"
#include "storage/run_bookkeeping.h"
#include "storage/statement_steps.h"
#include "storage/sync_preferences.h"
#include "storage/validators.h"

namespace qv::sync {
namespace {

// The codes store_warning lets into the database. A code added to the header must be listed here
// too, or check_warning_code_stage answers InvalidRequest and its count is printed but not stored.
constexpr std::array<std::string_view, 7> kWarningCodes = {
    kWarningInvalidServerResponse,       kWarningResponseTooLarge,
    kWarningRecordScopeMismatch,         kWarningParentRecordUnavailable,
    kWarningSensitivePayloadUnavailable, kWarningSensitivePayloadRejected,
    kWarningSensitivePayloadEncryptionFailed,
};

constexpr std::array<std::string_view, 3> kStages = {
    kStageScopeValidation, kStageSensitivePayloadEncryption, kStageResponseValidation};

// Indexed by the number of a ProjectionField, so the order must match the enum: Slug is 17 and
// entry 17 is "slug". Swapping two entries would still compile and print the wrong field.
constexpr std::array<std::string_view, 35> kFieldNames = {
    "record",          "expected_shop",      "id",         "shop_id",
    "user_id",         "url",                "type",       "fails",
    "public_attributes", "private_attributes", "ai_agent", "created_at",
    "updated_at",      "parent_type",        "published",  "private",
    "deleted_at",      "slug",               "title",      "body",
    "page_title",      "description",        "image",      "faqs",
    "structures",      "schedule_at",        "parent_id",  "power",
    "like",            "comments_count",     "new_comments_count", "views",
    "lang",            "sensitive_payload",  "projection_hash",
};

constexpr std::array<std::string_view, 7> kValueTypeNames = {
    "missing", "null", "boolean", "number", "string", "array", "object"};

constexpr std::array<std::string_view, 14> kReasonNames = {
    "invalid_shape",   "invalid_identifier", "scope_mismatch", "invalid_string",
    "empty_string",    "control_string",     "invalid_flag",   "invalid_enum",
    "invalid_count",   "invalid_timestamp",  "invalid_json_shape", "invalid_url",
    "record_bounds",   "internal",
};

constexpr std::string_view kUnknownName = "unknown";

template <std::size_t N, class E>
std::string_view name_in(const std::array<std::string_view, N>& names, E value) noexcept {
  // The enums sit on uint8_t, so the cast cannot yield a negative index; a number past the table
  // gets the shared text rather than a read outside it.
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : kUnknownName;
}

bool listed(std::span<const std::string_view> allowed, std::string_view text) noexcept {
  for (std::string_view entry : allowed) {
    if (entry == text) return true;
  }
  return false;
}

// Counts are unsigned here but bound as signed 64-bit values; above 2^63 - 1 the cast in
// store_warning would turn them negative.
constexpr std::uint64_t kMaxStoredCount = std::numeric_limits<std::int64_t>::max();

// Steps 3.1 to 3.7 of one entry: Ok when the row was stored or the count
// was 0, else the cause for the diagnostic line. Dropping the transaction on
// an early return rolls it back.
std::expected<void, SyncErrorCode> store_warning(storage::Database& db, const SyncWarningTarget& target,
                                                 std::string_view code, std::string_view stage,
                                                 std::uint64_t count, std::uint64_t page_offset) {
  QV_TRY_VOID(storage::validate_resource_name(target.resource));
  QV_TRY_VOID(check_warning_code_stage(code, stage));
  // add_rejection_count with 0 leaves such an entry behind. Returning before the transaction opens
  // means no write lock and no revision change for it.
  if (count == 0) return {};
  // Immediate, so the run check and the insert see one state: a cancel or
  // a newer run committed before the insert cannot be missed.
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  QV_TRY_VOID(storage::require_run_active(db, target.run_id, target.account_id, target.shop_id,
                                          target.resource));
  // Tested after the run check, so a cancelled run is reported with that cause even when a number
  // is out of range too.
  if (count > kMaxStoredCount || page_offset > kMaxStoredCount) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  QV_TRY_VOID(storage::run_statement(
      db,
      "INSERT INTO sync_events (run_id, account_id, shop_id, resource, level, code, stage,"
      " affected_records, page_offset) VALUES (?, ?, ?, ?, 'warning', ?, ?, ?, ?)",
      target.run_id, target.account_id, target.shop_id, target.resource, code, stage,
      static_cast<std::int64_t>(count), static_cast<std::int64_t>(page_offset)));
  // In the same transaction as the insert: a reader sees the new row and the raised revision
  // together, and a failure here undoes the row.
  QV_TRY_VOID(storage::bump_sync_revision(db, target.account_id, target.shop_id));
  if (!tx->commit()) return std::unexpected(SyncErrorCode::Database);
  return {};
}

}  // namespace

std::string_view warning_stage(std::string_view code) noexcept {
  if (code == kWarningRecordScopeMismatch || code == kWarningParentRecordUnavailable) {
    return kStageScopeValidation;
  }
  if (code == kWarningSensitivePayloadUnavailable || code == kWarningSensitivePayloadRejected ||
      code == kWarningSensitivePayloadEncryptionFailed) {
    return kStageSensitivePayloadEncryption;
  }
  // Unknown texts land here as well, so a stage is no proof of a valid code; store_warning still
  // checks the pair.
  return kStageResponseValidation;
}

std::optional<std::string_view> record_failure_warning_code(SyncErrorCode failure) noexcept {
  switch (failure) {
    case SyncErrorCode::InvalidResponse: return kWarningInvalidServerResponse;
    case SyncErrorCode::ResponseTooLarge: return kWarningResponseTooLarge;
    case SyncErrorCode::InvalidShopId: return kWarningRecordScopeMismatch;
    default: return std::nullopt;
  }
}

std::expected<void, SyncErrorCode> check_warning_code_stage(std::string_view code,
                                                            std::string_view stage) noexcept {
  if (!listed(kWarningCodes, code) || !listed(kStages, stage)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return {};
}

std::expected<void, SyncErrorCode> add_rejection_count(RejectionCounts& counts, std::string_view code,
                                                       std::uint64_t n) {
  auto entry = counts.find(code);
  // The map's transparent comparator finds a string_view directly, so a std::string is built just
  // for a code not seen before.
  if (entry == counts.end()) entry = counts.emplace(std::string(code), 0).first;
  // Compared by subtraction, since adding first could wrap: with 5 stored and n = 2^64 - 3, the
  // room is 2 and the sum is refused. A fresh entry at 0 passes for any n.
  if (entry->second > std::numeric_limits<std::uint64_t>::max() - n) {
    return std::unexpected(SyncErrorCode::Internal);
  }
  entry->second += n;
  return {};
}

std::expected<void, SyncErrorCode> flush_sync_warnings(storage::Database& db,
                                                       const SyncWarningTarget& target,
                                                       std::uint64_t page_offset,
                                                       RejectionCounts& rejections,
                                                       std::uint64_t& warning_total) {
  // Emptied before the loop, so an early return cannot leave counts behind to be flushed again
  // with the next page.
  RejectionCounts taken = std::exchange(rejections, RejectionCounts{});
  for (const auto& [code, count] : taken) {
    const std::string_view stage = warning_stage(code);
    write_sync_diagnostic_line(fmt::format(
        "sync warning code={} resource={} stage={} page_offset={} affected_records={}", code,
        target.resource, stage, page_offset, count));
    // A failed store is reported under the same stage, and control goes on to the total:
    // warning_total counts records, not stored rows.
    if (auto stored = store_warning(db, target, code, stage, count, page_offset); !stored) {
      write_sync_diagnostic_line(
          fmt::format("sync warning code=sync_diagnostic_storage_failed resource={} stage={} cause={}",
                      target.resource, stage, sync_error_code_name(stored.error())));
    }
    // Comes after printing and storing, so the entry that would overflow the total already has its
    // line and perhaps its row; just the sum is withheld.
    if (warning_total > std::numeric_limits<std::uint64_t>::max() - count) {
      return std::unexpected(SyncErrorCode::Internal);
    }
    warning_total += count;
  }
  return {};
}

std::string_view projection_field_name(ProjectionField field) noexcept {
  return name_in(kFieldNames, field);
}

std::string_view projection_value_type_name(ProjectionValueType type) noexcept {
  return name_in(kValueTypeNames, type);
}

std::string_view projection_reason_name(ProjectionReason reason) noexcept {
  return name_in(kReasonNames, reason);
}

std::string projection_rejection_line(std::string_view resource, std::string_view field,
                                      std::string_view type, std::string_view reason,
                                      std::uint64_t count, std::uint64_t page_offset) {
  return fmt::format(
      "sync projection rejection resource={} field={} type={} reason={} page_offset={} "
      "affected_records={}",
      resource, field, type, reason, page_offset, count);
}

std::string log_projection_rejection(std::string_view resource, const ProjectionRejectionKey& key,
                                     std::uint64_t count, std::uint64_t page_offset) {
  return projection_rejection_line(resource, projection_field_name(key.field),
                                   projection_value_type_name(key.type),
                                   projection_reason_name(key.reason), count, page_offset);
}

void write_sync_diagnostic_line(std::string_view line) noexcept { diagnostics::write_stderr_line(line); }

}  // namespace qv::sync
