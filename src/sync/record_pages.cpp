/*
 * Sorts out what a record's failure does to its page and gives the projection writers their small
 * shared steps. In the page flow, check_page_records_scope runs first, over the untyped records,
 * and its error ends the resource. The parsers then pass each record they cannot use to
 * leave_record_out, which either counts it or returns the code that fails the page. No state is
 * kept here: the counts grow in maps that the caller owns and passes in.
 */
#include "sync/record_pages.h"

#include <algorithm>
#include <limits>

#include "core/expected.h"
#include "storage/payload_keyring.h"

namespace qv::sync {

namespace {

constexpr auto kInvalid = SyncErrorCode::InvalidResponse;
constexpr std::uint64_t kCountMax = std::numeric_limits<std::uint64_t>::max();

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(kInvalid); }

}  // namespace

// ---- Page scope ----------------------------------------------------------------

FieldResult<void> check_page_records_scope(std::span<const json::Value> records,
                                           std::string_view shop_id) {
  for (const json::Value& record : records) {
    if (!record.is_object()) return invalid();
    const json::Value* value = wire_member(record.as_object(), "shop_id");
    if (value == nullptr || value->is_null()) continue;
    std::string_view text;
    if (value->is_string()) {
      text = value->as_string();
    } else if (value->is_number()) {
      // The number's text is compared, not its value, so the number 42 matches the shop id "42"
      // but not "042".
      text = value->number_text();
    } else {
      return invalid();
    }
    if (text != shop_id) return std::unexpected(SyncErrorCode::InvalidShopId);
  }
  return {};
}

// ---- Record outcomes --------------------------------------------------------------

FieldResult<void> count_page_warning(RejectionCounts& counts, std::string_view code) {
  return add_rejection_count(counts, code, 1);
}

FieldResult<void> add_projection_rejection(ProjectionRejections& rejections,
                                           const ProjectionRejectionKey& key) {
  // try_emplace leaves an existing count alone, so a new key starts at 0 and ends at 1. Only an
  // entry that was already there can be at the limit, so the error return leaves the map
  // unchanged.
  auto [entry, inserted] = rejections.try_emplace(key, 0);
  if (entry->second == kCountMax) return std::unexpected(SyncErrorCode::Internal);
  ++entry->second;
  return {};
}

FieldResult<void> leave_record_out(RejectionCounts& counts, const RecordFailure& failure,
                                   ProjectionRejections* details) {
  const auto warning = record_failure_warning_code(failure.code);
  // No warning code means the failure is not one to skip a record for. The same code can weigh
  // differently by its source: InvalidShopId from a normalizer is counted here, while from
  // check_page_records_scope it ends the resource.
  if (!warning) return std::unexpected(failure.code);
  if (failure.detail && details != nullptr) {
    if (auto added = add_projection_rejection(*details, *failure.detail); !added) return added;
  }
  return count_page_warning(counts, *warning);
}

// ---- Helpers of the projection writers ----------------------------------------------

std::optional<RemoteMarker> max_remote_marker(std::optional<RemoteMarker> current,
                                              std::string_view record_id,
                                              std::string_view remote_updated_at) {
  if (current) {
    const std::string_view time = current->remote_updated_at;
    const std::string_view id = current->record_id;
    // Text order matches time order only when both times share one fixed-width form; fold_marker
    // in resource_sync.cpp rewrites the time into that form before it calls this.
    if (std::pair(remote_updated_at, record_id) <= std::pair(time, id)) return current;
  }
  return RemoteMarker{std::string(remote_updated_at), std::string(record_id)};
}

FieldResult<storage::SealedPayload> seal_record_part(const storage::PayloadKeyring& keyring,
                                                     const storage::PayloadKey& key,
                                                     std::string_view account_id,
                                                     std::string_view shop_id,
                                                     std::string_view scope,
                                                     std::string_view record_key,
                                                     crypto::ByteView part) {
  // The key version is a constant here and not a parameter, so callers cannot choose another one
  // for a part.
  const storage::SealContext context{std::string(account_id), std::string(shop_id),
                                     std::string(scope), std::string(record_key),
                                     storage::kPayloadKeyVersion};
  auto sealed = storage::seal_payload(keyring, key, context, part);
  // The storage error is turned into a sync code here, which is the form
  // sealing_failure_warning_code takes.
  if (!sealed) return std::unexpected(storage::secure_payload_sync_error(sealed.error()));
  return std::move(*sealed);
}

std::string_view sealing_failure_warning_code(SyncErrorCode code) noexcept {
  // Of the codes seal_record_part documents, InvalidResponse falls in the first group, and
  // Configuration and Internal reach the default.
  switch (code) {
    case SyncErrorCode::InvalidResponse:
    case SyncErrorCode::InvalidShopId:
    case SyncErrorCode::ResponseTooLarge: return kWarningSensitivePayloadRejected;
    default: return kWarningSensitivePayloadEncryptionFailed;
  }
}

}  // namespace qv::sync
