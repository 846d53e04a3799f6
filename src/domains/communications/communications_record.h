#pragma once
// The typed record of one wire record of the fifteen communications and
// assistant (MCP) resources: e-mail campaigns, mail and SMS templates and
// services, notification channels and notifications, bots, template
// messages, shop connections with their orders and logs, and the MCP
// connections, request logs and daily statistics.
//
// A record holds the values of one row of its resource's projection table,
// the row's payload hash and, for nine resources, a sensitive part: the
// framed plaintext of the members that must never be stored in the clear
// (message bodies, contact and provider details, private and AI
// attributes). The sync engine seals that part or drops it; nothing of the
// wire record is kept as raw JSON.
//
// Column values are kept generically, in the table's column order, so the
// upsert binds them by position and the payload hash is written from the
// same list: `columns()` holds the table's own columns (between `id` and
// the sealed pair); `id`, `shop_id`, the two remote timestamps and the
// lifetime column are separate members.
//
// Pure data; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contract/sync_error.h"
#include "core/crypto.h"
#include "core/json.h"

namespace qv::communications {

using sync::SyncErrorCode;
template <class T>
using CommsResult = std::expected<T, SyncErrorCode>;

// In the order of the resource table; the numbers index kResources.
enum class CommunicationsResourceKind : std::uint8_t {
  EmailCampaigns = 0,
  MailTemplates = 1,
  MailService = 2,
  SmsTemplates = 3,
  SmsService = 4,
  NotificationChannels = 5,
  NotificationRepository = 6,
  Bots = 7,
  TemplateMessages = 8,
  ShopConnects = 9,
  ShopConnectOrders = 10,
  ConnectLogs = 11,
  McpConnections = 12,
  McpRequestLogs = 13,
  McpRequestDailyStats = 14,
};
inline constexpr std::size_t kCommunicationsResourceCount = 15;

// The extra column after `remote_updated_at`, where a table has one.
enum class LifetimeColumn : std::uint8_t { None, DeletedAt, RetentionExpiresAt };

// How a column's value is typed (and bound, and written into the hash).
//   Text       TEXT NOT NULL           std::string
//   OptText    TEXT, NULL allowed      std::string or null
//   Flag       INTEGER 0/1             bool
//   Count      INTEGER >= 0            std::int64_t
//   OptInteger INTEGER, NULL allowed   std::int64_t or null
enum class ColumnType : std::uint8_t { Text, OptText, Flag, Count, OptInteger };

struct ColumnSpec {
  std::string_view name;
  ColumnType type;
};

// One row of the resource table.
struct CommunicationsResource {
  CommunicationsResourceKind kind;
  std::string_view name;   // the wire resource name, compared byte for byte
  std::string_view table;  // the projection table
  // The kind text written into the sensitive part; empty: never has one.
  std::string_view sensitive_kind;
  std::optional<std::uint32_t> default_retention_days;
  LifetimeColumn lifetime;
  // The table has `secure_payload` and `secure_key_version`.
  bool sealed_pair;
  // The table's own columns, in table order (between `id` and the sealed
  // pair or `payload_hash`).
  std::span<const ColumnSpec> columns;

  bool has_sensitive_part() const noexcept { return !sensitive_kind.empty(); }
  // `remote_created_at` is NOT NULL in the table (the two log resources).
  bool requires_created_at() const noexcept { return lifetime == LifetimeColumn::RetentionExpiresAt; }
  // "deleted_at", "retention_expires_at" or "" for none.
  std::string_view lifetime_column_name() const noexcept;
};

// The fifteen rows, in table order (index = kind).
std::span<const CommunicationsResource> communications_resources() noexcept;
// By exact name; nullptr for a name outside the fifteen (no case folding).
const CommunicationsResource* find_communications_resource(std::string_view name) noexcept;
const CommunicationsResource& communications_resource(CommunicationsResourceKind kind) noexcept;

// A column value: null, text, flag or integer.
using ColumnValue = std::variant<std::monostate, std::string, bool, std::int64_t>;

// The framed plaintext of a record's sensitive part: purpose label, kind,
// canonical JSON (see communications_sensitive.h). The bytes are overwritten
// with zeros whenever the buffer lets them go.
class CommunicationsSensitivePayload {
 public:
  CommunicationsSensitivePayload() = default;
  // Takes the framed bytes over.
  explicit CommunicationsSensitivePayload(std::string framed) noexcept : bytes_(std::move(framed)) {}
  CommunicationsSensitivePayload(const CommunicationsSensitivePayload& other);
  CommunicationsSensitivePayload(CommunicationsSensitivePayload&& other) noexcept;
  CommunicationsSensitivePayload& operator=(const CommunicationsSensitivePayload& other);
  CommunicationsSensitivePayload& operator=(CommunicationsSensitivePayload&& other) noexcept;
  ~CommunicationsSensitivePayload() { clear(); }

  crypto::ByteView bytes() const noexcept { return crypto::as_bytes(bytes_); }
  std::string_view view() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return bytes_.size(); }
  void clear() noexcept;

  bool operator==(const CommunicationsSensitivePayload& other) const { return bytes_ == other.bytes_; }

 private:
  std::string bytes_;
};

struct CommunicationsRecord {
  CommunicationsResourceKind kind = CommunicationsResourceKind::EmailCampaigns;
  std::string id;       // canonical decimal text
  std::string shop_id;  // always the scope shop id
  // The table's own column values, one per `resource().columns` entry, in
  // the same order.
  std::vector<ColumnValue> values;
  std::optional<std::string> remote_created_at;  // canonical timestamp
  std::string remote_updated_at;                 // canonical timestamp
  // `deleted_at` (may be none) or `retention_expires_at` (always set);
  // none for tables without a lifetime column.
  std::optional<std::string> lifetime;
  std::string payload_hash;  // 64 lowercase hexadecimal characters
  // Only for the nine resources with a sensitive kind, and only when one of
  // its members was present.
  std::optional<CommunicationsSensitivePayload> sensitive;

  const CommunicationsResource& resource() const noexcept { return communications_resource(kind); }
  // The value of the named own column; nullptr for a name the table lacks
  // (or one of the common columns).
  const ColumnValue* value(std::string_view column) const noexcept;

  bool operator==(const CommunicationsRecord&) const = default;
};

// The sensitive part as bytes, or none (always none for the six resources
// without a sensitive kind).
std::optional<crypto::ByteView> comms_record_optional_text(const CommunicationsRecord& record) noexcept;

// Normalizes one wire record of `resource`:
//   InvalidRequest    the name is not one of the fifteen;
//   ResponseTooLarge  the record's compact JSON over 16 MiB (checked first),
//                     a JSON part over 1 MiB, a sensitive part over 4 MiB,
//                     a scope list over its limits;
//   InvalidShopId     `scope_shop_id` is not a positive id text;
//   InvalidResponse   anything else the rules refuse.
// `retention_days` is the manifest's (connect-logs and mcp-request-logs
// only; else the default of 30; outside 1..36,500 refuses every record).
// Pure: no I/O, no clock.
CommsResult<CommunicationsRecord> normalize_communications_record(std::string_view resource,
                                                                  const json::Value& record,
                                                                  std::string_view scope_shop_id,
                                                                  std::optional<std::uint32_t> retention_days);

}  // namespace qv::communications
