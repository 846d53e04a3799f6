#pragma once
// Request records: the typed argument a command takes from the page's
// "request" member. The records and their keys are listed once, in
// request_records.def; each record is a struct of its own (its name appears
// in messages) built on a key set that records with equal keys share.
//
// Reading checks only the shape: which keys are present and the kind of each
// value. It trims nothing and checks no identifier or bound; the command does
// that afterwards. A record that cannot be read yields the message text the
// command surface puts into its "invalid args" answer.
//
// Pure functions of the JSON value; callable from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qv::sync {

// Why a run started.
enum class SyncTrigger : std::uint8_t { Manual, Scheduled, Startup, Reconnect, Retry };
inline constexpr std::array<std::string_view, 5> kSyncTriggerTexts{"manual", "scheduled", "startup",
                                                                    "reconnect", "retry"};

// What became of the screenshot of a feedback report.
enum class CaptureStatus : std::uint8_t { Attached, Failed, Removed, Unavailable };
inline constexpr std::array<std::string_view, 4> kCaptureStatusTexts{"attached", "failed", "removed",
                                                                      "unavailable"};

enum class ExportFormat : std::uint8_t { Xlsx, Csv };
inline constexpr std::array<std::string_view, 2> kExportFormatTexts{"xlsx", "csv"};

constexpr std::string_view sync_trigger_text(SyncTrigger t) noexcept {
  return kSyncTriggerTexts[static_cast<std::size_t>(t)];
}
constexpr std::string_view capture_status_text(CaptureStatus s) noexcept {
  return kCaptureStatusTexts[static_cast<std::size_t>(s)];
}
constexpr std::string_view export_format_text(ExportFormat f) noexcept {
  return kExportFormatTexts[static_cast<std::size_t>(f)];
}

using TextList = std::vector<std::string>;
using TextRows = std::vector<TextList>;
// Iterated in ascending key order by the code that inspects it.
using TextMap = std::map<std::string, std::string, std::less<>>;

// ------------------------------------------------------------ the records

#define QV_SHAPE_BEGIN(shape) struct shape {
#define QV_FIELD(type, member, key, presence, init) type member init;
#define QV_SHAPE_END(shape)                      \
  bool operator==(const shape&) const = default; \
  };
#define QV_PART_RECORD(name, shape, unknown_keys)        \
  struct name : shape {                                  \
    static constexpr std::string_view kName = #name;     \
    bool operator==(const name&) const = default;        \
  };
#define QV_RECORD(name, shape, unknown_keys, repeated_keys) QV_PART_RECORD(name, shape, unknown_keys)
#include "contract/request_records.def"
#undef QV_SHAPE_BEGIN
#undef QV_FIELD
#undef QV_SHAPE_END
#undef QV_RECORD
#undef QV_PART_RECORD

// Reads one record from the value of the page's "request" member: an object
// by keys, or an array by position. On failure, the message text.
// `repeated_keys`: the names that the page's text of that object gave more
// than once (json::repeated_member_names), which the value itself cannot
// show; a record that refuses repeats refuses those of its own keys.
// Instantiated for every record of request_records.def.
template <class Record>
std::expected<Record, std::string> read_request(const json::Value& value,
                                                std::span<const std::string> repeated_keys = {});

// The readers' message for a value of the wrong kind: "invalid type: ",
// what was found, ", expected ", `wanted`. For plain page arguments read
// outside a record ("a string", "u16").
std::string type_error_message(const json::Value& found, std::string_view wanted);

// Type-erased entry, for code that picks a record by name.
struct RequestRecordInfo {
  std::string_view name;
  // Reads the record and drops it; only the outcome is kept.
  std::expected<void, std::string> (*check)(const json::Value& value,
                                            std::span<const std::string> repeated_keys);
};

// Every record read from the page's "request" member, in table order.
std::span<const RequestRecordInfo> request_record_infos() noexcept;
// nullptr when no such record exists.
const RequestRecordInfo* find_request_record(std::string_view name) noexcept;

}  // namespace qv::sync
