/*
 * Turns the platform's JSON object for a review source into a ReviewSourceRecord and writes such a
 * record back out as JSON. Each optional member passes through read_field, which pairs a small
 * reader with the member's name and stores both the value and its state. The readers return the
 * same nested optional that the record's fields use: outer none for an unusable value, inner none
 * for null. write_field later unfolds that nesting, while the state map travels along as an object
 * of its own.
 */
#include "records/review_source.h"

#include <type_traits>
#include <utility>

#include "core/text.h"
#include "storage/validators.h"

namespace qv::sync {

namespace {

constexpr std::size_t kTextBytes = 4096;
constexpr std::size_t kProviderBytes = 64;

// What reading one member gave: nothing usable (invalid), or a value that
// may be null.
template <typename T>
using Read = std::optional<std::optional<T>>;

// A number's wire text or a string as it stands; nothing for other kinds.
std::optional<std::string_view> decimal_text(const json::Value& value) {
  if (value.is_number()) return value.number_text();
  if (value.is_string()) return value.as_string();
  return std::nullopt;
}

// A number 42 and a string "42" both give "42". The digits are kept as sent, with no numeric
// conversion in between, so the caller can compare ids as text. A missing member and an unusable
// one both give none.
std::optional<std::string> positive_id_member(const json::Object& o, std::string_view name) {
  const json::Value* member = o.find(name);
  if (member == nullptr) return std::nullopt;
  const auto text = decimal_text(*member);
  if (!text || !storage::parse_positive_id(*text)) return std::nullopt;
  return std::string(*text);
}

Read<std::string> read_bounded_text(const json::Value& v, std::size_t cap) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return std::nullopt;
  const std::string_view s = v.as_string();
  // The cap counts bytes, not characters, and is inclusive: a provider of 64 bytes passes, one of
  // 65 is invalid. Text that is too long or holds a control character is refused whole, never
  // shortened.
  if (s.size() > cap || text::has_control(s)) return std::nullopt;
  return std::optional<std::string>(std::string(s));
}

Read<std::string> read_count(const json::Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  const auto text = decimal_text(v);
  if (!text) return std::nullopt;
  // Zero is admitted by its own test because the id parser takes positive values only. So 0 and
  // "0" both give "0", null stays null, and true is invalid.
  if (*text != "0" && !storage::parse_positive_id(*text)) return std::nullopt;
  return std::optional<std::string>(std::string(*text));
}

// Only a JSON boolean counts; 1 or "true" is invalid, not converted.
Read<bool> read_syncing(const json::Value& v) {
  if (v.is_null()) return std::optional<bool>();
  if (!v.is_bool()) return std::nullopt;
  return std::optional<bool>(v.as_bool());
}

// The error's text is never kept: only whether there is one. Never null.
Read<std::string> read_error(const json::Value& v) {
  // Null and an empty string both mean there is no error, so both give "none"; any other string
  // gives "present", and a number or object is invalid.
  if (v.is_null()) return std::optional<std::string>("none");
  if (!v.is_string()) return std::nullopt;
  return std::optional<std::string>(v.as_string().empty() ? "none" : "present");
}

// Reads `member` into `field` and records the field's state under `state`.
template <typename T, typename Reader>
void read_field(const json::Object& o, std::string_view member, std::string_view state,
                FieldStates& states, SourceField<T>& field, Reader reader) {
  const json::Value* value = o.find(member);
  if (value == nullptr) {
    states.insert_or_assign(std::string(state), std::string(kFieldMissing));
    return;
  }
  field = reader(*value);
  states.insert_or_assign(std::string(state),
                          std::string(field.has_value() ? kFieldKnown : kFieldInvalid));
}

template <typename T>
void write_field(json::Writer& w, std::string_view key, const SourceField<T>& field) {
  // The three cases in order: an absent field writes no key at all, a null one writes the key with
  // null, and a value is written by its type. A count of "5" therefore comes out as a string, not
  // a number.
  if (!field) return;
  w.key(key);
  if (!*field) {
    w.null();
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(**field);
  } else {
    w.string(**field);
  }
}

// Walks the map in its own key order, so equal maps give identical text, such as
// {"count":"known","error":"missing"}. It appends to a plain string so that both the writer-based
// and the hand-built output can use it.
void append_field_states_object(std::string& out, const FieldStates& states) {
  out += '{';
  bool first = true;
  for (const auto& [name, state] : states) {
    if (!first) out += ',';
    first = false;
    json::write_string_literal(name, out);
    out += ':';
    json::write_string_literal(state, out);
  }
  out += '}';
}

}  // namespace

std::expected<ReviewSourceRecord, SyncErrorCode> sanitize_review_source(const json::Value& value,
                                                                        std::string_view shop_id) {
  if (!value.is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
  const json::Object& o = value.as_object();
  const auto shop = positive_id_member(o, "shop_id");
  // The shop is checked before anything else is read, so a source belonging to another shop is
  // refused even when the rest of it is well formed.
  if (!shop || *shop != shop_id) return std::unexpected(SyncErrorCode::InvalidResponse);
  auto id = positive_id_member(o, "id");
  if (!id) return std::unexpected(SyncErrorCode::InvalidResponse);

  ReviewSourceRecord out;
  out.id = std::move(*id);
  FieldStates& states = out.field_states;
  // The state is filed under the name the page sees, not the platform's: "source" is recorded as
  // "provider", and "synced_at" below as "syncedAt".
  read_field(o, "source", "provider", states, out.provider,
             [](const json::Value& v) { return read_bounded_text(v, kProviderBytes); });
  read_field(o, "count", "count", states, out.count, read_count);
  read_field(o, "syncing", "syncing", states, out.syncing, read_syncing);
  const auto time_text = [](const json::Value& v) { return read_bounded_text(v, kTextBytes); };
  read_field(o, "synced_at", "syncedAt", states, out.synced_at, time_text);
  read_field(o, "expire_at", "expireAt", states, out.expire_at, time_text);
  read_field(o, "created_at", "createdAt", states, out.created_at, time_text);
  read_field(o, "updated_at", "updatedAt", states, out.updated_at, time_text);
  // Read into a local because the record's error has a single optional layer. When it stays empty,
  // the state under "error" still tells a missing member from an invalid one.
  SourceField<std::string> error;
  read_field(o, "error", "error", states, error, read_error);
  // read_error never answers null, so a present error always has its text.
  if (error && *error) out.error = std::move(**error);
  return out;
}

void write_review_source_record(json::Writer& w, const ReviewSourceRecord& record) {
  w.begin_object();
  w.member("id", record.id);
  write_field(w, "provider", record.provider);
  write_field(w, "count", record.count);
  write_field(w, "syncing", record.syncing);
  write_field(w, "syncedAt", record.synced_at);
  write_field(w, "expireAt", record.expire_at);
  write_field(w, "createdAt", record.created_at);
  write_field(w, "updatedAt", record.updated_at);
  if (record.error) w.member("error", *record.error);
  std::string states;
  append_field_states_object(states, record.field_states);
  // The states are already finished JSON text, so they go in raw; writing them as a string would
  // quote and escape the whole object.
  w.key("fieldStates").raw(states);
  w.end_object();
}

void serialize_field_states(std::string& out, const FieldStates& states, bool first_member) {
  if (!first_member) out += ',';
  json::write_string_literal("fieldStates", out);
  out += ':';
  append_field_states_object(out, states);
}

// The match is exact and case-sensitive: "Google" gives none. The returned view points into the
// caller's text, so it is valid only as long as that text is.
std::optional<std::string_view> allowed_review_provider(std::optional<std::string_view> text) noexcept {
  if (text && (*text == "google" || *text == "facebook")) return text;
  return std::nullopt;
}

}  // namespace qv::sync
