#pragma once
// Error codes of the sync side (commands, store routines, validators) and the
// answer a failed sync-side command gives the page.
//
// All tables are static data: every function here is pure, never allocates
// (except the serializers' output) and may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qv::json {
class Writer;
}

namespace qv::sync {

// Held in one byte; the order is the code's number.
enum class SyncErrorCode : std::uint8_t {
#define QV_SYNC_ERROR(variant, code, message, retryable) variant,
#include "contract/sync_error_codes.def"
#undef QV_SYNC_ERROR
};

inline constexpr std::size_t kSyncErrorCodeCount = 0
#define QV_SYNC_ERROR(variant, code, message, retryable) +1
#include "contract/sync_error_codes.def"
#undef QV_SYNC_ERROR
    ;

// Stored as a run's error code when it finished with warnings; not a
// SyncErrorCode, but kept by canonical_sync_error_code.
inline constexpr std::string_view kSyncCompletedWithWarnings = "sync_completed_with_warnings";

// Stable snake_case code text, as stored in databases and sent to the page.
std::string_view sync_error_code_name(SyncErrorCode code) noexcept;
// The English sentence shown to the user.
std::string_view sync_error_code_message(SyncErrorCode code) noexcept;
// True for the network, rate-limit, server and timeout codes only.
bool sync_error_code_retryable(SyncErrorCode code) noexcept;
// The variant name ("Configuration"): debug text for developers only.
std::string_view fmt_sync_error_code(SyncErrorCode code) noexcept;

// The answer of a failed sync-side command. Everything is fixed by the code;
// the views point at static text.
struct SyncCommandError {
  std::string_view code;
  std::string_view message;
  bool retryable = false;

  bool operator==(const SyncCommandError&) const = default;
};

SyncCommandError sync_command_error(SyncErrorCode code) noexcept;

// {"code": ..., "message": ..., "retryable": ...} in that order.
void write_sync_command_error(json::Writer& writer, const SyncCommandError& error);
std::string serialize_sync_command_error(const SyncCommandError& error);

// Maps a stored code text back to the program's own static text. Exact,
// case-sensitive whole-text match; sync_migration_history and anything
// unknown read as sync_internal_error.
std::string_view canonical_sync_error_code(std::string_view stored) noexcept;

}  // namespace qv::sync

// `fmt::format("{}", code)` gives the variant name.
template <>
struct fmt::formatter<qv::sync::SyncErrorCode> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(qv::sync::SyncErrorCode code, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(qv::sync::fmt_sync_error_code(code), ctx);
  }
};
