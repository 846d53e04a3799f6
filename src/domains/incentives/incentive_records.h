#pragma once
// The typed record of one wire record of the seven incentive resources
// (discount codes, coupons, offers, cashbacks, lotteries, gift-card types,
// campaigns): the common header, the kind's projection fields in table
// order, the four sensitive fields that never get a plaintext column, and
// the payload hash of the projection fields.
//
// Every kind is described by one table of fields (name, wire member, rule);
// the normalizer, the hash document and the upsert all walk that table, so
// the three can never disagree on the column order.
//
// Pure data and pure functions; callable from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "domains/incentives/incentive_fields.h"

namespace qv::incentives {

// The index order is the one every incentive list and table uses.
enum class IncentiveKind : std::uint8_t {
  DiscountCodes = 0,
  Coupons = 1,
  Offers = 2,
  Cashbacks = 3,
  Lotteries = 4,
  GiftCardTypes = 5,
  Campaigns = 6,
};
inline constexpr std::size_t kIncentiveKindCount = 7;

// How one field is read from its wire member.
enum class FieldRule : std::uint8_t {
  HasRedeemableCode,  // no member: true exactly when the code is present
  Count,
  Amount,
  OptionalCount,
  Flag,           // `flag_default` when absent
  Text,           // `cap`
  Line,           // `cap`
  RequiredLine,   // `cap`
  RequiredText,   // `cap`
  OptionalId,
  OptionalTime,
  Reference,
  Document,  // `shape`, 2 MiB
  DecimalMap,
};

struct FieldSpec {
  std::string_view column;  // the projection field and column name
  std::string_view member;  // the wire member; empty for HasRedeemableCode
  FieldRule rule;
  std::size_t cap = 0;
  bool flag_default = false;
  DocumentShape shape = DocumentShape::Object;
};

struct IncentiveKindSpec {
  IncentiveKind kind;
  std::string_view resource;  // compared byte for byte
  std::string_view table;
  bool has_code;       // discount codes and coupons
  bool code_required;  // discount codes
  bool has_note;
  std::span<const FieldSpec> fields;
};

std::span<const IncentiveKindSpec> incentive_kinds() noexcept;
const IncentiveKindSpec& incentive_kind_spec(IncentiveKind kind) noexcept;
// nullptr for any other name ("discount_codes", "Coupons").
const IncentiveKindSpec* find_incentive_kind(std::string_view resource) noexcept;

// A field value: null (absent optional), text (decimals, timestamps, ids,
// JSON texts) or a flag.
using FieldValue = std::variant<std::monostate, std::string, bool>;

struct IncentiveHeader {
  std::string id;
  std::string shop_id;
  std::optional<std::string> remote_created_at;
  std::string remote_updated_at;
  std::optional<std::string> deleted_at;

  bool operator==(const IncentiveHeader&) const = default;
};

// The members that are only ever stored sealed. Every copy wipes its texts
// when it is destroyed.
struct IncentiveSensitiveFields {
  OptText code;
  OptText note;
  OptText private_attributes;
  OptText ai_agent;

  IncentiveSensitiveFields() = default;
  IncentiveSensitiveFields(const IncentiveSensitiveFields&) = default;
  IncentiveSensitiveFields(IncentiveSensitiveFields&&) noexcept = default;
  IncentiveSensitiveFields& operator=(const IncentiveSensitiveFields& other);
  IncentiveSensitiveFields& operator=(IncentiveSensitiveFields&& other) noexcept;
  ~IncentiveSensitiveFields() { clear(); }

  bool any() const noexcept { return code || note || private_attributes || ai_agent; }
  // Wipes and drops all four.
  void clear() noexcept;
  // Wipes the texts but keeps which fields were present (once sealed, the
  // writer still knows the record had a part).
  void wipe_values() noexcept;

  bool operator==(const IncentiveSensitiveFields&) const = default;
};

struct NormalizedIncentive {
  IncentiveKind kind = IncentiveKind::DiscountCodes;
  IncentiveHeader header;
  // One per field of the kind's table, in that order.
  std::vector<FieldValue> values;
  IncentiveSensitiveFields sensitive;
  std::string payload_hash;

  const IncentiveKindSpec& spec() const noexcept { return incentive_kind_spec(kind); }
  // The named field's value; nullptr for a name the kind lacks.
  const FieldValue* value(std::string_view column) const noexcept;
  const std::string& id() const noexcept { return header.id; }
  bool deleted() const noexcept { return header.deleted_at.has_value(); }

  bool operator==(const NormalizedIncentive&) const = default;
};

// Normalizes one item of an incentive page:
//   InvalidRequest    the resource is not one of the seven;
//   ResponseTooLarge  the record's compact JSON over 16 MiB, a document or
//                     map over its cap, a decimal beyond its limits;
//   InvalidShopId     the scope shop id is not a positive integer text of
//                     at most 128 bytes;
//   InvalidResponse   anything else refused.
// A record with "deleted_at" has every field checked but no sensitive
// field. Pure.
IncentiveResult<NormalizedIncentive> normalize_incentive_record(std::string_view resource,
                                                                const json::Value& record,
                                                                std::string_view scope_shop_id);

// The projection document the payload hash covers: "id", "shop_id", the
// kind's fields in order, then the three remote timestamps.
std::string incentive_projection_document(const NormalizedIncentive& record);

}  // namespace qv::incentives
