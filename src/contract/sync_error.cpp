#include "contract/sync_error.h"

#include <array>

#include "core/json.h"

namespace qv::sync {
namespace {

struct SyncErrorRow {
  std::string_view variant;
  std::string_view code;
  std::string_view message;
  bool retryable;
};

constexpr std::array<SyncErrorRow, kSyncErrorCodeCount> kRows{{
#define QV_SYNC_ERROR(variant, code, message, retryable) {#variant, code, message, retryable},
#include "contract/sync_error_codes.def"
#undef QV_SYNC_ERROR
}};

static_assert(kSyncErrorCodeCount == 19);

// Codes cast from stored bytes may lie outside the table; such a value reads
// as Internal rather than indexing past the end.
const SyncErrorRow& row(SyncErrorCode code) noexcept {
  const auto index = static_cast<std::size_t>(code);
  return kRows[index < kRows.size() ? index : static_cast<std::size_t>(SyncErrorCode::Internal)];
}

}  // namespace

std::string_view sync_error_code_name(SyncErrorCode code) noexcept { return row(code).code; }

std::string_view sync_error_code_message(SyncErrorCode code) noexcept { return row(code).message; }

bool sync_error_code_retryable(SyncErrorCode code) noexcept { return row(code).retryable; }

std::string_view fmt_sync_error_code(SyncErrorCode code) noexcept { return row(code).variant; }

SyncCommandError sync_command_error(SyncErrorCode code) noexcept {
  const SyncErrorRow& r = row(code);
  return SyncCommandError{r.code, r.message, r.retryable};
}

void write_sync_command_error(json::Writer& writer, const SyncCommandError& error) {
  writer.begin_object()
      .member("code", error.code)
      .member("message", error.message)
      .member("retryable", error.retryable)
      .end_object();
}

std::string serialize_sync_command_error(const SyncCommandError& error) {
  json::Writer writer;
  write_sync_command_error(writer, error);
  return writer.take();
}

std::string_view canonical_sync_error_code(std::string_view stored) noexcept {
  // sync_migration_history is deliberately left out: it describes a schema
  // rebuild, never the state of a resource, so a stored one is not trusted.
  for (const SyncErrorRow& r : kRows) {
    if (r.code == stored && r.code != row(SyncErrorCode::MigrationHistory).code) return r.code;
  }
  if (stored == kSyncCompletedWithWarnings) return kSyncCompletedWithWarnings;
  return row(SyncErrorCode::Internal).code;
}

}  // namespace qv::sync
