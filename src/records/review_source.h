#pragma once
// One review source of a shop (an external provider whose reviews the shop
// imports) as the page sees it, read from the platform's source object.
//
// Only the source's own id and shop are required. Every other field is read
// on its own and may be absent (the member was missing, or unusable), null,
// or a value; its state in `field_states` tells the three cases apart:
// "missing", "known" or "invalid". A bad field never rejects the source.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "contract/sync_error.h"

namespace qv::sync {

// A field that may be absent (outer none), null (inner none) or a value.
template <typename T>
using SourceField = std::optional<std::optional<T>>;

// Field name to state text, in ascending byte order of the names.
using FieldStates = std::map<std::string, std::string, std::less<>>;

// The state texts of FieldStates.
inline constexpr std::string_view kFieldMissing = "missing";
inline constexpr std::string_view kFieldKnown = "known";
inline constexpr std::string_view kFieldInvalid = "invalid";

struct ReviewSourceRecord {
  std::string id;                        // canonical positive decimal
  SourceField<std::string> provider;     // "source", at most 64 bytes
  SourceField<std::string> count;        // "0" or a canonical positive decimal
  SourceField<bool> syncing;
  SourceField<std::string> synced_at;    // the platform's text, not parsed
  SourceField<std::string> expire_at;
  SourceField<std::string> created_at;
  SourceField<std::string> updated_at;
  // "none" or "present"; never null. The platform's error text is not kept.
  std::optional<std::string> error;
  FieldStates field_states;

  bool operator==(const ReviewSourceRecord&) const = default;
};

// The value must be an object whose "shop_id" (number or digit string) is a
// positive id equal to `shop_id` byte for byte and whose "id" is a positive
// id; else InvalidResponse. The other members only set fields and states;
// all eight states are always present.
std::expected<ReviewSourceRecord, SyncErrorCode> sanitize_review_source(const json::Value& value,
                                                                        std::string_view shop_id);

// The providers whose sources the platform can check and import: the text
// itself when it is "google" or "facebook", else none.
std::optional<std::string_view> allowed_review_provider(std::optional<std::string_view> text) noexcept;

// {"id", "provider", "count", "syncing", "syncedAt", "expireAt", "createdAt",
// "updatedAt", "error", "fieldStates"}; an absent field is left out, a null
// one written as null, "count" always as a string.
void write_review_source_record(json::Writer& w, const ReviewSourceRecord& record);

// The member "fieldStates" into JSON text being written by hand: a comma
// first unless it is the object's first member, the key, then an object of
// the map's entries in ascending key order, each value a string ({} when
// the map is empty).
void serialize_field_states(std::string& out, const FieldStates& states, bool first_member);

}  // namespace qv::sync
