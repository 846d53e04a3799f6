#pragma once
// What every page parser shares: the scope check of the whole page, the
// loop that turns records into typed rows and counts the records left out,
// and the small helpers the projection writers use on those rows. The
// parsers themselves live with their domains (domain_seam.h).
//
// A record that is malformed (InvalidResponse), too large
// (ResponseTooLarge) or outside the shop (InvalidShopId) is left out of the
// rows and counted as one warning under its code
// (record_failure_warning_code, sync_warnings.h); the page goes on. Any
// other failure ends the page with that code and discards the rows already
// made. The canonical copy stores every record of the page whatever the
// parser decides: it needs nothing from the parsed rows.
//
// Pure functions except seal_record_part, which reads the keyring; nothing
// here logs or touches the database. Callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "storage/sealed_payload.h"
#include "contract/sync_error.h"
#include "sync/sync_warnings.h"
#include "sync/wire_fields.h"

namespace qv::storage {
class PayloadKey;
class PayloadKeyring;
}  // namespace qv::storage

namespace qv::sync {

// ---- Page scope ----------------------------------------------------------------

// Every record must be an object (InvalidResponse). Its "shop_id" may be
// absent or null; a string must equal `shop_id` byte for byte and a number
// must have `shop_id` as its text, else InvalidShopId: a record of another
// shop ends the resource before anything of the page is written. Any other
// kind of "shop_id" is InvalidResponse.
FieldResult<void> check_page_records_scope(std::span<const json::Value> records,
                                           std::string_view shop_id);

// ---- Record outcomes --------------------------------------------------------------

// Adds 1 to the count of `code`, creating it at 0. Internal when the count
// is already 2^64 - 1; the map is then unchanged.
FieldResult<void> count_page_warning(RejectionCounts& counts, std::string_view code);

// Rejected details of one page, per (field, type, reason): filled by the
// parsers of product articles, webhooks and orders, printed by their
// branches.
using ProjectionRejections = std::map<ProjectionRejectionKey, std::uint64_t>;

// Adds 1 to the count of `key`. Internal when it is already 2^64 - 1.
FieldResult<void> add_projection_rejection(ProjectionRejections& rejections,
                                           const ProjectionRejectionKey& key);

// A record normalizer's failure. `detail` is set by the normalizers that
// report which field they refused (product articles, webhooks).
struct RecordFailure {
  SyncErrorCode code = SyncErrorCode::InvalidResponse;
  std::optional<ProjectionRejectionKey> detail;
};

// Settles a record that could not be used. A soft code counts one warning
// (and the detail, when there is one and `details` is given) and the record
// is left out: ok. Any other code is returned: the page fails. Internal on a
// count overflow.
FieldResult<void> leave_record_out(RejectionCounts& counts, const RecordFailure& failure,
                                   ProjectionRejections* details = nullptr);

// The rows of the usable records in page order and the page's warnings.
template <class Row>
struct ParsedPage {
  std::vector<Row> rows;
  RejectionCounts rejections;
};

// The loop every parser shares: `read(record)` gives a Row or a failure
// (SyncErrorCode or RecordFailure) for each record in page order; failures
// go through leave_record_out. `details` receives the failures' details.
template <class Row, class ReadRecord>
FieldResult<ParsedPage<Row>> parse_record_page(std::span<const json::Value> records,
                                               ReadRecord&& read,
                                               ProjectionRejections* details = nullptr) {
  ParsedPage<Row> page;
  page.rows.reserve(records.size());
  for (const json::Value& record : records) {
    auto row = read(record);
    if (row) {
      page.rows.push_back(std::move(*row));
      continue;
    }
    RecordFailure failure;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(row.error())>, RecordFailure>) {
      failure = row.error();
    } else {
      failure.code = row.error();
    }
    if (auto settled = leave_record_out(page.rejections, failure, details); !settled) {
      return std::unexpected(settled.error());
    }
  }
  return page;
}

// ---- Page parsers ------------------------------------------------------------------

// What a page parser needs besides the records.
struct PageParseContext {
  std::string_view resource;
  std::string_view shop_id;
  std::optional<std::uint32_t> retention_days;  // the manifest's, for families that prune
  // The page's rejected details; the parsers that report details fill it
  // and the page loop prints it.
  ProjectionRejections* projection_rejections = nullptr;
};

// ---- Helpers of the projection writers ----------------------------------------------

// The newest record seen: compared by update time, then by id, both as byte
// strings (so the id "9" is newer than "10" at the same time).
struct RemoteMarker {
  std::string remote_updated_at;
  std::string record_id;

  bool operator==(const RemoteMarker&) const = default;
};

// `current`, or the pair (remote_updated_at, record_id) when there is no
// current marker or the pair is greater. A tie keeps `current`.
std::optional<RemoteMarker> max_remote_marker(std::optional<RemoteMarker> current,
                                              std::string_view record_id,
                                              std::string_view remote_updated_at);

// Seals one sensitive part of a record under key version 1, for the account,
// shop, scope and record key given. A refused context or a part above
// 16 MiB: InvalidResponse; a missing or unusable key: Configuration; any
// other sealing failure: Internal.
FieldResult<storage::SealedPayload> seal_record_part(const storage::PayloadKeyring& keyring,
                                                     const storage::PayloadKey& key,
                                                     std::string_view account_id,
                                                     std::string_view shop_id,
                                                     std::string_view scope,
                                                     std::string_view record_key,
                                                     crypto::ByteView part);

// The warning a failed seal counts (the row is then stored without the
// part): "sync_sensitive_payload_rejected" for InvalidResponse,
// InvalidShopId and ResponseTooLarge, "sync_sensitive_payload_encryption_failed"
// for any other code.
std::string_view sealing_failure_warning_code(SyncErrorCode code) noexcept;

}  // namespace qv::sync
