#pragma once
// Warnings of a sync run: records of a page that were left out, or stored
// without a part that could not be sealed, are counted per fixed code
// instead of failing the page. After every applied page the resource's
// counts become one `sync_events` row per code and one line on standard
// error. A warning carries only its code, its stage and two numbers (how
// many records, and where in the resource's listing the page began): never
// a record id, a cursor or a text of the server.
//
// Also the diagnostic line that reports rejected projection fields of a
// page; it is only printed, never stored.
//
// Threads: flush_sync_warnings runs on the thread that owns the connection
// (see sqlite.h). Everything else is pure, or writes one line to standard
// error in one call, and may be called from any thread.

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::sync {

// ---------------------------------------------------------------- vocabulary

// The warning codes. They reach the database and the page: never rename.
inline constexpr std::string_view kWarningInvalidServerResponse = "sync_invalid_server_response";
inline constexpr std::string_view kWarningResponseTooLarge = "sync_response_too_large";
inline constexpr std::string_view kWarningRecordScopeMismatch = "sync_record_scope_mismatch";
// Accepted when stored, though no step of the engine raises it.
inline constexpr std::string_view kWarningParentRecordUnavailable = "sync_parent_record_unavailable";
// Accepted when stored, though no step of the engine raises it.
inline constexpr std::string_view kWarningSensitivePayloadUnavailable =
    "sync_sensitive_payload_unavailable";
// The sealing layer refused the sensitive part of a record.
inline constexpr std::string_view kWarningSensitivePayloadRejected = "sync_sensitive_payload_rejected";
// Sealing the sensitive part failed otherwise.
inline constexpr std::string_view kWarningSensitivePayloadEncryptionFailed =
    "sync_sensitive_payload_encryption_failed";

// The pipeline stages a warning names.
inline constexpr std::string_view kStageResponseValidation = "response_validation";
inline constexpr std::string_view kStageScopeValidation = "scope_validation";
inline constexpr std::string_view kStageSensitivePayloadEncryption = "sensitive_payload_encryption";

// The stage of a code: scope_validation for the scope-mismatch and
// parent-record codes, sensitive_payload_encryption for the three
// "sync_sensitive_payload_" codes, response_validation for any other text.
std::string_view warning_stage(std::string_view code) noexcept;

// The warning a record normalizer's failure becomes when the record is left
// out of its page: InvalidResponse, ResponseTooLarge and InvalidShopId
// (a record naming another shop) count a warning; any other code fails the
// page, so it has none.
std::optional<std::string_view> record_failure_warning_code(SyncErrorCode failure) noexcept;

// Ok when `code` is one of the seven codes and `stage` one of the three
// stages (compared byte for byte; any code goes with any stage); otherwise
// InvalidRequest.
std::expected<void, SyncErrorCode> check_warning_code_stage(std::string_view code,
                                                            std::string_view stage) noexcept;

// ---------------------------------------------------------------- counting

// Warning code -> records counted under it, in byte order of the code. A
// resource keeps one; each page's counts are added to it and flushed after
// the page.
using RejectionCounts = std::map<std::string, std::uint64_t, std::less<>>;

// Adds `n` to the code's count, creating the entry at 0 first. Internal
// when the sum would pass 2^64 - 1; the count is then left as it was.
std::expected<void, SyncErrorCode> add_rejection_count(RejectionCounts& counts, std::string_view code,
                                                       std::uint64_t n);

// ---------------------------------------------------------------- flushing

// The run and resource whose warnings are flushed. Every text has passed
// its identifier check.
struct SyncWarningTarget {
  std::string_view run_id;
  std::string_view account_id;
  std::string_view shop_id;
  std::string_view resource;
};

// After an applied page of `target.resource`: takes every entry out of
// `rejections`, in byte order of the code (the map is empty afterwards),
// and for each
//   1. writes "sync warning code=<code> resource=<resource> stage=<stage>
//      page_offset=<offset> affected_records=<count>" to standard error;
//   2. stores it as one 'warning' row of `sync_events`, with a raised scope
//      revision, in a transaction of its own that first checks that the run
//      may still write the resource (storage::require_run_active). A count
//      of 0 stores nothing. A row that cannot be stored (a resource name or
//      code outside its rules, a run cancelled or superseded, a number above
//      the signed 64-bit range, a database failure) is rolled back and
//      reported by the line "sync warning code=sync_diagnostic_storage_failed
//      resource=<resource> stage=<stage> cause=<code text>"; the flush goes
//      on;
//   3. adds the count to `warning_total`, stored or not.
// Internal when `warning_total` would pass 2^64 - 1: the entries not yet
// taken are dropped and the resource must end with that code. No other
// failure is returned.
std::expected<void, SyncErrorCode> flush_sync_warnings(storage::Database& db,
                                                       const SyncWarningTarget& target,
                                                       std::uint64_t page_offset,
                                                       RejectionCounts& rejections,
                                                       std::uint64_t& warning_total);

// ---------------------------------------------------------------- projection rejections

// What a projection normalizer could not use, as fixed numbers: the field,
// the JSON type it found there, and why it was refused. The numbers are
// fixed; only the texts are printed.
enum class ProjectionField : std::uint8_t {
  Record,
  ExpectedShop,
  Id,
  ShopId,
  UserId,
  Url,
  Type,
  Fails,
  PublicAttributes,
  PrivateAttributes,
  AiAgent,
  CreatedAt,
  UpdatedAt,
  ParentType,
  Published,
  Private,
  DeletedAt,
  Slug,
  Title,
  Body,
  PageTitle,
  Description,
  Image,
  Faqs,
  Structures,
  ScheduleAt,
  ParentId,
  Power,
  Like,
  CommentsCount,
  NewCommentsCount,
  Views,
  Lang,
  SensitivePayload,
  ProjectionHash,
};

enum class ProjectionValueType : std::uint8_t { Missing, Null, Boolean, Number, String, Array, Object };

enum class ProjectionReason : std::uint8_t {
  InvalidShape,
  InvalidIdentifier,
  ScopeMismatch,
  InvalidString,
  EmptyString,
  ControlString,
  InvalidFlag,
  InvalidEnum,
  InvalidCount,
  InvalidTimestamp,
  InvalidJsonShape,
  InvalidUrl,
  RecordBounds,
  Internal,
};

// The texts of the numbers ("slug", "null", "invalid_string"); "unknown"
// for a number outside the lists.
std::string_view projection_field_name(ProjectionField field) noexcept;
std::string_view projection_value_type_name(ProjectionValueType type) noexcept;
std::string_view projection_reason_name(ProjectionReason reason) noexcept;

// One kind of rejected detail; a page counts rejected records per key.
struct ProjectionRejectionKey {
  ProjectionField field = ProjectionField::Record;
  ProjectionValueType type = ProjectionValueType::Missing;
  ProjectionReason reason = ProjectionReason::InvalidShape;

  auto operator<=>(const ProjectionRejectionKey&) const = default;
};

// "sync projection rejection resource=<resource> field=<field> type=<type>
// reason=<reason> page_offset=<offset> affected_records=<count>", without a
// line end. For a branch that reports details with texts of its own.
std::string projection_rejection_line(std::string_view resource, std::string_view field,
                                      std::string_view type, std::string_view reason,
                                      std::uint64_t count, std::uint64_t page_offset);

// The line above for a key of the fixed lists; `resource` is
// "product-articles" or "webhooks".
std::string log_projection_rejection(std::string_view resource, const ProjectionRejectionKey& key,
                                     std::uint64_t count, std::uint64_t page_offset);

// Writes `line` and a line feed to standard error in one call, so lines of
// several threads never interleave. Best effort: a failure is ignored.
void write_sync_diagnostic_line(std::string_view line) noexcept;

}  // namespace qv::sync
