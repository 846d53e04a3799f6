/*
 * Turns one JSON record of a logistics resource into a LogisticsRecord: a row of checked column
 * values, and apart from it an optional text with the sensitive members. The dispatcher picks a
 * normalizer by resource name, check_record tests the record as a whole, and the normalizer reads
 * member after member, stopping at the first failure. Tables of rules drive the sensitive part,
 * which is gathered, measured and then written into a single buffer. The hash comes last, because
 * it is taken over a JSON text of the finished row. That text leaves the sensitive members out, so
 * a change in them alone does not alter the hash.
 */
#include "domains/logistics/logistics_records.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "domains/logistics/canonical_json.h"
#include "domains/logistics/logistics_decimal.h"
#include "sync/wire_fields.h"

namespace qv::logistics {
namespace {

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }
std::unexpected<SyncErrorCode> too_large() { return std::unexpected(SyncErrorCode::ResponseTooLarge); }

// The structured caps count bytes of canonical JSON text, not elements or nesting: 2 x 1,048,576
// for attributes and similar members, 8 x 1,048,576 for the variants, fields and translations of a
// property set.
constexpr std::size_t kStructured2MiB = 2'097'152;
constexpr std::size_t kStructured8MiB = 8'388'608;
constexpr std::size_t kRequiredArrayMax = 1'048'576;
constexpr std::size_t kLocationMax = 8'192;
constexpr std::size_t kMultilineMax = 65'536;
constexpr std::size_t kTitleMax = 256;
constexpr std::size_t kNameMax = 1'024;
constexpr std::size_t kEnumMax = 64;
constexpr std::size_t kCurrencyMax = 16;
// Limits the text form of the hours, sign included. The largest signed 64-bit value has 19 digits,
// so it still fits with a leading plus.
constexpr std::size_t kHoursTextMax = 20;

// Compared byte for byte, so "Shipping" does not match "SHIPPING". A type missing from this list
// makes the whole record fail, not just the field.
constexpr std::array<std::string_view, 4> kProfileTypes{"WARRANTY", "RETURN_POLICY", "GUIDE", "SHIPPING"};
// The accepted text goes unchanged into transportation_type, the column by which the projection
// writer looks for a rival row, so the spelling here is also the stored key.
constexpr std::array<std::string_view, 11> kTransportationTypes{
    "Motorbike", "Car", "CargoSmall", "Cargo", "Truck", "PostFast", "Post", "Airplane", "Bicycle", "Global", "Pickup"};
constexpr std::array<std::string_view, 6> kEtaValues{"weekday-timeframe", "weekday", "timeframe",
                                                     "date",              "date-time", "none"};
constexpr std::array<std::string_view, 4> kTransportationOrderStatuses{"PENDING", "DELIVERED", "RETURNED",
                                                                       "CANCELED"};

// ---- Small readers -------------------------------------------------------------

LogisticsResult<std::string> read_required_nonempty_text(const json::Object& object, std::string_view member,
                                                         std::size_t cap) {
  // Absent and empty text are refused alike, so callers can rely on at least one byte.
  QV_TRY(OptText text, sync::read_json_optional_text(object, member, cap));
  if (!text || text->empty()) return invalid();
  return std::move(*text);
}

// A missing flag is an error and is not read as false; otherwise an incomplete record would
// quietly switch a feature off.
LogisticsResult<bool> require_json_bool(const json::Object& object, std::string_view member) {
  QV_TRY(const std::optional<bool> value, sync::read_json_optional_bool(object, member));
  if (!value) return invalid();
  return *value;
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// StructuredKind grows. The final false answers for a value outside the enum.
bool is_kind(const json::Value& value, StructuredKind kind) {
  switch (kind) {
    case StructuredKind::Array: return value.is_array();
    case StructuredKind::Object: return value.is_object();
    case StructuredKind::Either: return value.is_array() || value.is_object();
  }
  return false;
}

// The member when it is of `kind` and its canonical text fits `cap`
// (measured without building the text); nullptr when absent or null.
// `size` receives the text's length.
LogisticsResult<const json::Value*> checked_structured(const json::Object& object, std::string_view member,
                                                       std::size_t cap, StructuredKind kind,
                                                       std::size_t* size = nullptr) {
  const json::Value* value = sync::wire_member(object, member);
  // Returns before size is written, so a caller that passes a size has to initialize it.
  if (value == nullptr || value->is_null()) return nullptr;
  if (!is_kind(*value, kind)) return invalid();
  sync::RecordLimitCounter counter(cap);
  if (auto written = sync::write_json_capped(*value, counter); !written) {
    // Separates the two ways the measuring can stop: reaching the cap answers ResponseTooLarge,
    // and a value that cannot be written answers InvalidResponse.
    return counter.overflowed() ? too_large() : invalid();
  }
  if (size != nullptr) *size = static_cast<std::size_t>(counter.written());
  // Points into the caller's object, with nothing copied, so it is valid only as long as that
  // object is.
  return value;
}

// ---- Sensitive parts --------------------------------------------------------------

enum class SensitiveKind : std::uint8_t {
  Line,          // optional single-line text within the cap
  RequiredLine,  // required single-line text of 1..cap bytes
  Multiline,     // optional text where TAB, LF and CR are allowed
  Country,       // optional, exactly two ASCII letters, upper-cased
  Structured,    // optional array or object as canonical JSON
};

// One rule for a sensitive member. The name serves twice, as the key looked up in the record and
// as the key written to the sensitive text, so renaming it changes both.
struct SensitiveMember {
  std::string_view name;
  SensitiveKind kind;
  std::size_t cap;
  // Read for the Structured kind only; it narrows the value to an array or an object, as the
  // warehouse's location does.
  StructuredKind structured = StructuredKind::Either;
};

// Read in this order; written in byte order of the names.
constexpr std::array<SensitiveMember, 15> kWarehouseSensitive{{
    {"country", SensitiveKind::Country, 2},
    {"state", SensitiveKind::Line, 256},
    {"state_code", SensitiveKind::Line, 64},
    {"city", SensitiveKind::Line, 512},
    {"address", SensitiveKind::Multiline, kMultilineMax},
    {"location", SensitiveKind::Structured, kLocationMax, StructuredKind::Object},
    {"no", SensitiveKind::Line, 256},
    {"unit", SensitiveKind::Line, 256},
    {"name", SensitiveKind::Line, kNameMax},
    {"phone", SensitiveKind::Line, 256},
    {"message", SensitiveKind::Multiline, kMultilineMax},
    {"postal", SensitiveKind::Line, 256},
    {"info", SensitiveKind::Structured, kStructured2MiB},
    {"private_attributes", SensitiveKind::Structured, kStructured2MiB},
    {"ai_agent", SensitiveKind::Structured, kStructured2MiB},
}};

// The name is the one required member among the sensitive tables. An accepted profile therefore
// always has a sensitive part, and a profile without a name is refused as a whole.
constexpr std::array<SensitiveMember, 4> kLogisticProfileSensitive{{
    {"name", SensitiveKind::RequiredLine, kNameMax},
    {"info", SensitiveKind::Structured, kStructured2MiB},
    {"private_attributes", SensitiveKind::Structured, kStructured2MiB},
    {"ai_agent", SensitiveKind::Structured, kStructured2MiB},
}};

// These are all structured, so gathering them copies no text; the members stay pointers into the
// record until they are written.
constexpr std::array<SensitiveMember, 5> kTransportationSensitive{{
    {"info", SensitiveKind::Structured, kStructured2MiB},
    {"pickups", SensitiveKind::Structured, kStructured2MiB},
    {"profiles", SensitiveKind::Structured, kStructured2MiB},
    {"private_attributes", SensitiveKind::Structured, kStructured2MiB},
    {"ai_agent", SensitiveKind::Structured, kStructured2MiB},
}};

// The track member may hold line breaks and tabs, while uid, qr_code and label are read as single
// lines.
constexpr std::array<SensitiveMember, 7> kTransportationOrderSensitive{{
    {"uid", SensitiveKind::Line, 2'048},
    {"track", SensitiveKind::Multiline, kMultilineMax},
    {"qr_code", SensitiveKind::Line, 8'192},
    {"label", SensitiveKind::Line, 8'192},
    {"rate", SensitiveKind::Structured, kStructured2MiB},
    {"private_attributes", SensitiveKind::Structured, kStructured2MiB},
    {"ai_agent", SensitiveKind::Structured, kStructured2MiB},
}};

// The note has to be an array or object here; a plain string fails the kind check and with it the
// record.
constexpr std::array<SensitiveMember, 3> kPropertySetSensitive{{
    {"note", SensitiveKind::Structured, kStructured2MiB},
    {"private_attributes", SensitiveKind::Structured, kStructured2MiB},
    {"ai_agent", SensitiveKind::Structured, kStructured2MiB},
}};

// The length of a string literal as json::write_string_literal writes it.
std::size_t literal_size(std::string_view text) {
  std::size_t size = 2;
  for (const char c : text) {
    // Where char is signed, a byte of 0x80 or more would be negative and pass for a control byte.
    // The cast keeps each byte of a UTF-8 sequence at a size of 1.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\f' ||
        byte == '\r') {
      size += 2;
    } else if (byte < 0x20) {
      size += 6;
    } else {
      size += 1;
    }
  }
  return size;
}

// One present member: a text read from the record (a private copy, wiped
// when the gathering ends) or a structured value of the record itself.
struct Gathered {
  // A view of the name in the constant rule tables, so it needs no copy and stays valid
  // throughout.
  std::string_view name;
  // A gathered entry has either this text or the value pointer below, never both; the writing loop
  // tests the text first and otherwise follows the pointer.
  OptText text;
  const json::Value* value = nullptr;
  std::size_t size = 0;  // of its JSON text
};

// Owns the text copies while a sensitive part is built. The destructor wipes them on every way
// out, including an early return when a later member fails or the total is too large.
struct GatheredMembers {
  std::vector<Gathered> members;
  ~GatheredMembers() {
    for (Gathered& member : members) {
      if (member.text) crypto::wipe_allocation(*member.text);
    }
  }
};

// Applies one rule: reads the member as its kind demands, computes the size of its JSON text and
// appends it to the list. An absent optional member appends nothing and counts as success.
LogisticsResult<void> gather_member(const json::Object& record, const SensitiveMember& rule,
                                    GatheredMembers& gathered) {
  Gathered member{.name = rule.name};
  switch (rule.kind) {
    case SensitiveKind::Line: {
      QV_TRY(member.text, sync::read_json_optional_text(record, rule.name, rule.cap));
      break;
    }
    case SensitiveKind::RequiredLine: {
      QV_TRY(std::string text, read_required_nonempty_text(record, rule.name, rule.cap));
      member.text = std::move(text);
      break;
    }
    case SensitiveKind::Multiline: {
      QV_TRY(member.text, sync::read_json_optional_multiline(record, rule.name, rule.cap));
      break;
    }
    case SensitiveKind::Country: {
      QV_TRY(member.text, sync::read_json_optional_text(record, rule.name, rule.cap));
      if (member.text) {
        std::string& code = *member.text;
        // The cap of 2 is only an upper limit, so a single letter gets past the reader and has to
        // be refused here.
        if (code.size() != 2) {
          // The text is not in the gathered list yet, so that list's destructor would miss it; it
          // has to be wiped before the return.
          crypto::wipe_allocation(code);
          return invalid();
        }
        for (char& c : code) {
          // Upper-cases first and checks the range afterwards: "de" becomes "DE", while "D1" fails
          // on its second character. The arithmetic covers ASCII only and does not depend on a
          // locale.
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
          if (c < 'A' || c > 'Z') {
            crypto::wipe_allocation(code);
            return invalid();
          }
        }
      }
      break;
    }
    case SensitiveKind::Structured: {
      // Fills in the size together with the pointer, so a structured value needs no second
      // measurement below.
      QV_TRY(member.value, checked_structured(record, rule.name, rule.cap, rule.structured, &member.size));
      break;
    }
  }
  // A text that was read counts as present even if it is empty; its size is then 2, for the
  // quotes.
  if (member.text) {
    member.size = literal_size(*member.text);
  } else if (member.value == nullptr) {
    return {};  // absent
  }
  gathered.members.push_back(std::move(member));
  return {};
}

// Reads the members of `rules` in order and writes the present ones as one
// compact JSON object with the names in byte order. The text's size is
// known before it is written, so its one buffer is allocated once and never
// leaves a stray copy behind; structured values are written straight from
// the record (the canonical writer puts members in byte order, which is
// what their canonical copy would be).
LogisticsResult<std::optional<SensitivePart>> build_sensitive_part(const json::Object& record,
                                                                   std::span<const SensitiveMember> rules) {
  GatheredMembers gathered;
  // Room for every rule up front, so the vector never grows. Growth would relocate the entries,
  // and since a short string keeps its characters inside the string object, their bytes would be
  // left behind in the freed block.
  gathered.members.reserve(rules.size());
  for (const SensitiveMember& rule : rules) QV_TRY_VOID(gather_member(record, rule, gathered));
  // No members means no sensitive part at all, which is not the same as a part holding an empty
  // object.
  if (gathered.members.empty()) return std::optional<SensitivePart>{};

  // The tables are in reading order and the output needs byte order: a profile is read as name,
  // info, private_attributes, ai_agent and written as ai_agent, info, name, private_attributes.
  std::sort(gathered.members.begin(), gathered.members.end(),
            [](const Gathered& a, const Gathered& b) { return a.name < b.name; });
  // The list is not empty here, so the subtraction cannot wrap. A lone name "Al" gives 2 for the
  // braces, 6 for the quoted key, 1 for the colon and 4 for the value, 13 in all, the length of
  // {"name":"Al"}.
  std::size_t total = 2 + (gathered.members.size() - 1);  // braces and commas
  for (const Gathered& member : gathered.members) {
    total += literal_size(member.name) + 1 + member.size;
    // Checked inside the loop, so an oversized part is refused before its buffer is allocated.
    if (total > kSensitivePartMaxBytes) return too_large();
  }

  std::string text;
  text.reserve(total);
  // Noted before the first write, because the final check compares the measured total with the
  // room there was at the start.
  const std::size_t capacity = text.capacity();
  text += '{';
  for (std::size_t i = 0; i < gathered.members.size(); ++i) {
    const Gathered& member = gathered.members[i];
    if (i > 0) text += ',';
    json::write_string_literal(member.name, text);
    text += ':';
    if (member.text) {
      json::write_string_literal(*member.text, text);
    } else {
      json::write_canonical(*member.value, text);
    }
  }
  text += '}';
  SensitivePart part(std::move(text));
  // A size other than the measured one means the writer grew the buffer:
  // treat it as a serializer failure rather than keep an unaccounted copy.
  if (part.text().size() != total || capacity < total) return invalid();
  return std::optional<SensitivePart>{std::move(part)};
}

// ---- Record checks and hashes ---------------------------------------------------------

LogisticsResult<const json::Object*> check_record(const json::Value& record, std::string_view expected_shop_id) {
  // The order decides which error is seen: the size of the whole record first, then the caller's
  // shop id with an error code of its own, then the record's type. The returned pointer refers to
  // the record that was passed in.
  QV_TRY_VOID(sync::check_json_within_16mib(record));
  if (!sync::check_positive_id_text(expected_shop_id)) return std::unexpected(SyncErrorCode::InvalidShopId);
  if (!record.is_object()) return invalid();
  return &record.as_object();
}

void write_opt(json::Writer& w, std::string_view name, const OptText& value) { w.optional_member(name, value); }

// Sets the flag from the optional, so the two agree when the record is created. The projection
// writer later goes by the flag when it decides whether an envelope may accompany the row.
LogisticsRecord make_record(LogisticsRow row, std::optional<SensitivePart> sensitive) {
  LogisticsRecord record{.row = std::move(row)};
  record.has_sensitive_part = sensitive.has_value();
  record.sensitive = std::move(sensitive);
  return record;
}

// ---- The five resources ------------------------------------------------------------------

LogisticsResult<LogisticsRecord> normalize_warehouse(const json::Object& record, std::string_view shop_id) {
  WarehouseProjection row;
  // Read before everything else because it decides whether sensitive members are looked at. A
  // deleted warehouse gets no sensitive part, and a malformed address in it does not make the
  // record fail.
  QV_TRY(row.deleted_at, sync::read_json_optional_timestamp(record, "deleted_at"));
  std::optional<SensitivePart> sensitive;
  if (!row.deleted_at) {
    QV_TRY(sensitive, build_sensitive_part(record, kWarehouseSensitive));
  }
  QV_TRY(row.id, sync::read_json_required_positive_id(record, "id"));
  QV_TRY(row.shop_id, sync::require_record_shop_id(record, shop_id));
  QV_TRY(row.vendor_id, sync::read_json_optional_positive_id(record, "vendor_id"));
  QV_TRY(row.title, sync::read_json_optional_text(record, "title", kTitleMax));
  QV_TRY(row.public_attributes_json,
         read_json_optional_structured_text(record, "public_attributes", kStructured2MiB, StructuredKind::Either));
  QV_TRY(row.remote_created_at, sync::read_json_optional_timestamp(record, "created_at"));
  QV_TRY(row.remote_updated_at, sync::read_json_updated_at(record));
  // Has to follow all the other assignments: a field filled in after this line would be stored but
  // missing from the hash.
  QV_TRY(row.payload_hash, warehouse_projection_hash(row));
  return make_record(std::move(row), std::move(sensitive));
}

LogisticsResult<LogisticsRecord> normalize_logistic_profile(const json::Object& record, std::string_view shop_id) {
  LogisticProfileProjection row;
  // Built whether or not the profile is deleted, unlike for a warehouse, so the name is required
  // of a deleted profile too.
  QV_TRY(std::optional<SensitivePart> sensitive, build_sensitive_part(record, kLogisticProfileSensitive));
  QV_TRY(row.id, sync::read_json_required_positive_id(record, "id"));
  QV_TRY(row.shop_id, sync::require_record_shop_id(record, shop_id));
  QV_TRY(row.user_id, sync::read_json_optional_positive_id(record, "user_id"));
  QV_TRY(row.profile_type, read_json_required_enum_text(record, "type", kProfileTypes));
  QV_TRY(row.public_attributes_json,
         read_json_optional_structured_text(record, "public_attributes", kStructured2MiB, StructuredKind::Either));
  QV_TRY(row.remote_created_at, sync::read_json_optional_timestamp(record, "created_at"));
  QV_TRY(row.remote_updated_at, sync::read_json_updated_at(record));
  // A profile the merchant deleted must not keep showing as live.
  QV_TRY(row.deleted_at, sync::read_json_optional_timestamp(record, "deleted_at"));
  QV_TRY(row.payload_hash, logistic_profile_projection_hash(row));
  return make_record(std::move(row), std::move(sensitive));
}

// An absent member arrives at the decimal normalizer as a null pointer, so what absence means is
// decided there and not by the callers.
LogisticsResult<std::string> read_decimal(const json::Object& record, std::string_view member) {
  return normalize_logistics_decimal(sync::wire_member(record, member));
}

// Fills the widest of the rows. Most members here are required, so one missing flag, list or enum
// text refuses the whole method and no partly filled row comes out. The wire names are often
// shorter than the fields they fill, so check both sides when changing a line.
LogisticsResult<LogisticsRecord> normalize_transportation(const json::Object& record, std::string_view shop_id) {
  TransportationProjection row;
  QV_TRY(row.deleted_at, sync::read_json_optional_timestamp(record, "deleted_at"));
  std::optional<SensitivePart> sensitive;
  // As with a warehouse, a deleted method gets no sensitive part, and its info, pickups and
  // profiles are not even checked.
  if (!row.deleted_at) {
    QV_TRY(sensitive, build_sensitive_part(record, kTransportationSensitive));
  }
  QV_TRY(row.id, sync::read_json_required_positive_id(record, "id"));
  QV_TRY(row.shop_id, sync::require_record_shop_id(record, shop_id));
  QV_TRY(row.transportation_type, read_json_required_enum_text(record, "type", kTransportationTypes));
  QV_TRY(row.is_enabled, require_json_bool(record, "enable"));
  QV_TRY(row.distance_decimal, read_decimal(record, "distance"));
  QV_TRY(row.max_weight_decimal, read_decimal(record, "max_weight"));
  // The wire abbreviates the three dimensions to max_w, max_l and max_h; the order of these lines
  // keeps width, length and height apart.
  QV_TRY(row.max_width_decimal, read_decimal(record, "max_w"));
  QV_TRY(row.max_length_decimal, read_decimal(record, "max_l"));
  QV_TRY(row.max_height_decimal, read_decimal(record, "max_h"));
  QV_TRY(row.eta, read_json_required_enum_text(record, "eta", kEtaValues));
  QV_TRY(row.etd_hours, read_transportation_etd_hours(record));
  QV_TRY(row.days_json, read_json_required_array_text(record, "days"));
  QV_TRY(row.time_spans_json, read_json_required_array_text(record, "time_spans"));
  QV_TRY(row.includes_holidays, require_json_bool(record, "holidays"));
  QV_TRY(row.currency, read_logistics_currency(record));
  // The base cost comes under the wire name "const", and the coefficients below it under names
  // ending in "_cof".
  QV_TRY(row.base_cost_decimal, read_decimal(record, "const"));
  QV_TRY(row.distance_coefficient_decimal, read_decimal(record, "distance_cof"));
  QV_TRY(row.weight_coefficient_decimal, read_decimal(record, "weight_cof"));
  QV_TRY(row.price_coefficient_decimal, read_decimal(record, "price_cof"));
  QV_TRY(row.distance_weight_coefficient_decimal, read_decimal(record, "distance_weight_cof"));
  QV_TRY(row.has_free_shipping, require_json_bool(record, "free_shipping"));
  QV_TRY(row.free_shipping_limit_decimal, read_decimal(record, "free_shipping_limit"));
  QV_TRY(row.supports_cod, require_json_bool(record, "cod"));
  QV_TRY(row.supports_sod, require_json_bool(record, "sod"));
  QV_TRY(row.title, sync::read_json_optional_text(record, "title", kTitleMax));
  QV_TRY(row.logo_reference, sync::json_bounded_text(sync::wire_member(record, "logo")));
  QV_TRY(row.is_marketplace, require_json_bool(record, "marketplace"));
  QV_TRY(row.public_attributes_json,
         read_json_optional_structured_text(record, "public_attributes", kStructured2MiB, StructuredKind::Either));
  QV_TRY(row.remote_created_at, sync::read_json_optional_timestamp(record, "created_at"));
  QV_TRY(row.remote_updated_at, sync::read_json_updated_at(record));
  QV_TRY(row.payload_hash, transportation_projection_hash(row));
  return make_record(std::move(row), std::move(sensitive));
}

// Normalizes one delivery. The transportation and basket ids are required, while the vendor, user,
// vendor order, person and service ids may be absent.
LogisticsResult<LogisticsRecord> normalize_transportation_order(const json::Object& record,
                                                                std::string_view shop_id) {
  TransportationOrderProjection row;
  // Runs before the row is read and regardless of deleted_at, so a deleted delivery keeps its
  // sensitive part.
  QV_TRY(std::optional<SensitivePart> sensitive, build_sensitive_part(record, kTransportationOrderSensitive));
  QV_TRY(row.id, sync::read_json_required_positive_id(record, "id"));
  QV_TRY(row.shop_id, sync::require_record_shop_id(record, shop_id));
  QV_TRY(row.vendor_id, sync::read_json_optional_positive_id(record, "vendor_id"));
  QV_TRY(row.transportation_id, sync::read_json_required_positive_id(record, "transportation_id"));
  QV_TRY(row.user_id, sync::read_json_optional_positive_id(record, "user_id"));
  QV_TRY(row.basket_id, sync::read_json_required_positive_id(record, "basket_id"));
  QV_TRY(row.vendor_order_id, sync::read_json_optional_positive_id(record, "vendor_order_id"));
  QV_TRY(row.status, read_json_required_enum_text(record, "status", kTransportationOrderStatuses));
  QV_TRY(row.scheduled_at, sync::read_json_optional_timestamp(record, "scheduled_at"));
  // The wire names of the next four times (send_at, deliver_at, return_at, payment_at) differ from
  // the columns, which say sent, delivered, returned and paid.
  QV_TRY(row.sent_at, sync::read_json_optional_timestamp(record, "send_at"));
  QV_TRY(row.delivered_at, sync::read_json_optional_timestamp(record, "deliver_at"));
  QV_TRY(row.returned_at, sync::read_json_optional_timestamp(record, "return_at"));
  QV_TRY(row.paid_at, sync::read_json_optional_timestamp(record, "payment_at"));
  QV_TRY(row.distance_decimal, read_decimal(record, "distance"));
  QV_TRY(row.person_id, sync::read_json_optional_positive_id(record, "person_id"));
  QV_TRY(row.service_id, sync::read_json_optional_positive_id(record, "service_id"));
  QV_TRY(row.amount_decimal, read_decimal(record, "amount"));
  QV_TRY(row.currency, read_logistics_currency(record));
  QV_TRY(row.public_attributes_json,
         read_json_optional_structured_text(record, "public_attributes", kStructured2MiB, StructuredKind::Either));
  QV_TRY(row.remote_created_at, sync::read_json_optional_timestamp(record, "created_at"));
  QV_TRY(row.remote_updated_at, sync::read_json_updated_at(record));
  // A deleted delivery must not stay the order's latest one.
  QV_TRY(row.deleted_at, sync::read_json_optional_timestamp(record, "deleted_at"));
  QV_TRY(row.payload_hash, transportation_order_projection_hash(row));
  return make_record(std::move(row), std::move(sensitive));
}

LogisticsResult<LogisticsRecord> normalize_property_set(const json::Object& record, std::string_view shop_id) {
  PropertySetProjection row;
  // Decides first, as for warehouses and transportations, whether the note and the private
  // attributes are read at all.
  QV_TRY(row.deleted_at, sync::read_json_optional_timestamp(record, "deleted_at"));
  std::optional<SensitivePart> sensitive;
  if (!row.deleted_at) {
    QV_TRY(sensitive, build_sensitive_part(record, kPropertySetSensitive));
  }
  QV_TRY(row.id, sync::read_json_required_positive_id(record, "id"));
  QV_TRY(row.shop_id, sync::require_record_shop_id(record, shop_id));
  QV_TRY(row.user_id, sync::read_json_optional_positive_id(record, "user_id"));
  // Required here and allowed up to 1,024 bytes, whereas the titles of warehouses and
  // transportations are optional and end at 256.
  QV_TRY(row.title, read_required_nonempty_text(record, "title", kNameMax));
  QV_TRY(row.description, sync::read_json_optional_multiline(record, "description", kMultilineMax));
  QV_TRY(row.variants_json,
         read_json_optional_structured_text(record, "variants", kStructured8MiB, StructuredKind::Either));
  QV_TRY(row.fields_json,
         read_json_optional_structured_text(record, "fields", kStructured8MiB, StructuredKind::Either));
  QV_TRY(row.cluster_id, sync::read_json_optional_positive_id(record, "cluster_id"));
  QV_TRY(row.translations_json,
         read_json_optional_structured_text(record, "translations", kStructured8MiB, StructuredKind::Either));
  QV_TRY(row.public_attributes_json,
         read_json_optional_structured_text(record, "public_attributes", kStructured2MiB, StructuredKind::Either));
  QV_TRY(row.remote_created_at, sync::read_json_optional_timestamp(record, "created_at"));
  QV_TRY(row.remote_updated_at, sync::read_json_updated_at(record));
  QV_TRY(row.payload_hash, property_set_projection_hash(row));
  return make_record(std::move(row), std::move(sensitive));
}

}  // namespace

// ---- SensitivePart ---------------------------------------------------------------------

SensitivePart::SensitivePart(const SensitivePart& other) {
  // Reserving first lets the append fill one allocation without growing, so no smaller buffer
  // holding part of the text is released on the way.
  text_.reserve(other.text_.size());
  text_.append(other.text_);
}

// Clears the source explicitly, because a moved-from string has unspecified contents and a short
// text may still sit inside the string object.
SensitivePart::SensitivePart(SensitivePart&& other) noexcept : text_(std::move(other.text_)) { other.clear(); }

SensitivePart& SensitivePart::operator=(const SensitivePart& other) {
  // Without this test, assigning a part to itself would wipe the text before it is copied.
  if (this != &other) {
    clear();
    // The copy is built in a separate string and swapped in. Since the old text is cleared first,
    // an allocation failure leaves this part empty instead of holding its earlier text.
    std::string copy;
    copy.reserve(other.text_.size());
    copy.append(other.text_);
    text_.swap(copy);
    // After the swap this string holds the former buffer of the part, which is wiped before it is
    // released.
    crypto::wipe_allocation(copy);
  }
  return *this;
}

SensitivePart& SensitivePart::operator=(SensitivePart&& other) noexcept {
  if (this != &other) {
    // Wipes the old text before the move, which may release or take over the buffer it sits in.
    clear();
    text_ = std::move(other.text_);
    other.clear();
  }
  return *this;
}

// The one place where a part's text is dropped; the moves and assignments above go through it.
void SensitivePart::clear() noexcept { crypto::wipe_allocation(text_); }

// ---- Dispatch ------------------------------------------------------------------------------

const std::string& logistics_row_id(const LogisticsRow& row) {
  // The explicit return type matters: without it the lambda would return a copy, and the function
  // would hand out a reference to a destroyed temporary. The reference points into the row and
  // lives as long as it does.
  return std::visit([](const auto& r) -> const std::string& { return r.id; }, row);
}

// The projection writer compares this with the shop it writes for. The reference is into the row,
// as above.
const std::string& logistics_row_shop_id(const LogisticsRow& row) {
  return std::visit([](const auto& r) -> const std::string& { return r.shop_id; }, row);
}

// The same text that the upsert guards compare to tell a newer record from an older one.
const std::string& logistics_row_updated_at(const LogisticsRow& row) {
  return std::visit([](const auto& r) -> const std::string& { return r.remote_updated_at; }, row);
}

LogisticsResult<LogisticsRecord> normalize_logistics_record(std::string_view resource, const json::Value& record,
                                                            std::string_view expected_shop_id) {
  // The two transportation resources have entry points of their own, which call check_record
  // themselves. Returning here keeps that check from running twice on one record.
  if (resource == kTransportationsResource) return normalize_transportation_record(record, expected_shop_id);
  if (resource == kTransportationOrdersResource) {
    return normalize_transportation_order_record(record, expected_shop_id);
  }
  using Normalizer = LogisticsResult<LogisticsRecord> (*)(const json::Object&, std::string_view);
  // The normalizer is chosen before the record is examined, so an unknown resource answers
  // InvalidRequest even when the record is malformed too.
  Normalizer normalize = nullptr;
  if (resource == kWarehousesResource) normalize = &normalize_warehouse;
  else if (resource == kLogisticProfilesResource) normalize = &normalize_logistic_profile;
  else if (resource == kPropertySetsResource) normalize = &normalize_property_set;
  else return std::unexpected(SyncErrorCode::InvalidRequest);
  QV_TRY(const json::Object* object, check_record(record, expected_shop_id));
  return normalize(*object, expected_shop_id);
}

// For callers that already know the kind; the result is the same as through
// normalize_logistics_record, with the same checks first.
LogisticsResult<LogisticsRecord> normalize_transportation_record(const json::Value& record,
                                                                 std::string_view expected_shop_id) {
  QV_TRY(const json::Object* object, check_record(record, expected_shop_id));
  return normalize_transportation(*object, expected_shop_id);
}

// The counterpart for deliveries. A change to the checks on a record belongs in check_record, so
// that both routes keep agreeing.
LogisticsResult<LogisticsRecord> normalize_transportation_order_record(const json::Value& record,
                                                                       std::string_view expected_shop_id) {
  QV_TRY(const json::Object* object, check_record(record, expected_shop_id));
  return normalize_transportation_order(*object, expected_shop_id);
}

// ---- Readers -------------------------------------------------------------------------------

LogisticsResult<std::optional<json::Value>> read_json_optional_structured(const json::Object& object,
                                                                          std::string_view member, std::size_t cap,
                                                                          StructuredKind kind) {
  // The kind and the size are checked before the copy is made, so an oversized value is never
  // duplicated. The result is a value of its own and does not depend on the object.
  QV_TRY(const json::Value* value, checked_structured(object, member, cap, kind));
  if (value == nullptr) return std::optional<json::Value>{};
  return std::optional<json::Value>{canonical_json_copy(*value)};
}

LogisticsResult<OptText> read_json_optional_structured_text(const json::Object& object, std::string_view member,
                                                            std::size_t cap, StructuredKind kind) {
  // Starts at zero since the check leaves it untouched for an absent member; otherwise it becomes
  // the reserve for the text below.
  std::size_t size = 0;
  QV_TRY(const json::Value* value, checked_structured(object, member, cap, kind, &size));
  if (value == nullptr) return OptText{};
  std::string text;
  text.reserve(size);
  json::write_canonical(canonical_json_copy(*value), text);
  return OptText{std::move(text)};
}

// Requires the member to be there, not to have elements: an empty array passes and is stored as
// [].
LogisticsResult<std::string> read_json_required_array_text(const json::Object& object, std::string_view member) {
  QV_TRY(OptText text, read_json_optional_structured_text(object, member, kRequiredArrayMax, StructuredKind::Array));
  if (!text) return invalid();
  return std::move(*text);
}

// Returns the text as it was sent, once it equals one of the allowed entries exactly. The lists
// are short, so a linear scan is enough.
LogisticsResult<std::string> read_json_required_enum_text(const json::Object& object, std::string_view member,
                                                          std::span<const std::string_view> allowed) {
  QV_TRY(std::string text, read_required_nonempty_text(object, member, kEnumMax));
  for (std::string_view entry : allowed) {
    if (entry == text) return text;
  }
  return invalid();
}

// Accepts 3 to 16 bytes of letters, digits and hyphens, with the letters upper-cased: "usd"
// becomes "USD", while "us" is too short and "us d" fails on the space.
LogisticsResult<std::string> read_logistics_currency(const json::Object& object) {
  QV_TRY(std::string text, read_required_nonempty_text(object, "currency", kCurrencyMax));
  if (text.size() < 3) return invalid();
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) {
      return invalid();
    }
  }
  return text;
}

// Takes the hours as a JSON number or as text and accepts whole, non-negative values. A null is
// neither number nor string and is refused like an absent member.
LogisticsResult<std::int64_t> read_transportation_etd_hours(const json::Object& object) {
  const json::Value* value = sync::wire_member(object, "etd");
  if (value == nullptr) return invalid();
  std::string_view digits;
  if (value->is_number()) {
    // The number's text goes through the same digit loop, so a minus sign, a decimal point or an
    // exponent in it is refused rather than rounded.
    digits = value->number_text();
  } else if (value->is_string()) {
    digits = value->as_string();
    // The test for empty text has to come before front(), which is undefined on an empty view.
    if (digits.empty() || digits.size() > kHoursTextMax) return invalid();
    // Drops one plus sign only: "+48" gives 48, "++48" fails in the loop, and a lone "+" is caught
    // by the next test for empty text.
    if (digits.front() == '+') digits.remove_prefix(1);
  } else {
    return invalid();
  }
  if (digits.empty()) return invalid();
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t result = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid();
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the product cannot overflow. At 922337203685477580 a further 7
    // is allowed and gives the largest signed 64-bit value; a further 8 lowers the limit to
    // 922337203685477579 and is refused.
    if (result > (kMax - digit) / 10) return invalid();
    result = result * 10 + digit;
  }
  return static_cast<std::int64_t>(result);
}

// ---- Hashes --------------------------------------------------------------------------------

LogisticsResult<std::string> logistics_payload_hash(std::string_view hashed_text) {
  // The hash functions below all pass through here, so a change at this point changes the hashes
  // of all five resources.
  return sync::length_framed_sha256_hex(hashed_text);
}

// Produces the text that is hashed. Names and order are part of it, so renaming, moving or adding
// a member changes the hash of every warehouse, even when its data is the same. The payload_hash
// field is left out, because it is computed from this text.
std::string serialize_warehouse_projection(const WarehouseProjection& row) {
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  write_opt(w, "vendor_id", row.vendor_id);
  write_opt(w, "title", row.title);
  write_opt(w, "public_attributes_json", row.public_attributes_json);
  write_opt(w, "remote_created_at", row.remote_created_at);
  w.member("remote_updated_at", row.remote_updated_at);
  write_opt(w, "deleted_at", row.deleted_at);
  w.end_object();
  return w.take();
}

// Has deleted_at in the text, so marking a profile as deleted changes its hash even if nothing
// else differs.
std::string serialize_logistic_profile_projection(const LogisticProfileProjection& row) {
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  write_opt(w, "user_id", row.user_id);
  w.member("profile_type", row.profile_type);
  write_opt(w, "public_attributes_json", row.public_attributes_json);
  write_opt(w, "remote_created_at", row.remote_created_at);
  w.member("remote_updated_at", row.remote_updated_at);
  write_opt(w, "deleted_at", row.deleted_at);
  w.end_object();
  return w.take();
}

// Covers each column read for a transportation; a new field has to be added here as well, or
// changes to it would not show in the hash.
std::string serialize_transportation_projection(const TransportationProjection& row) {
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  w.member("transportation_type", row.transportation_type);
  w.member("is_enabled", row.is_enabled);
  w.member("distance_decimal", row.distance_decimal);
  w.member("max_weight_decimal", row.max_weight_decimal);
  w.member("max_width_decimal", row.max_width_decimal);
  w.member("max_length_decimal", row.max_length_decimal);
  w.member("max_height_decimal", row.max_height_decimal);
  w.member("eta", row.eta);
  // Written from the parsed integer, so a record that sends 48 and one that sends "48" or "+48"
  // give the same text here.
  w.member("etd_hours", row.etd_hours);
  w.member("days_json", row.days_json);
  w.member("time_spans_json", row.time_spans_json);
  w.member("includes_holidays", row.includes_holidays);
  w.member("currency", row.currency);
  w.member("base_cost_decimal", row.base_cost_decimal);
  w.member("distance_coefficient_decimal", row.distance_coefficient_decimal);
  w.member("weight_coefficient_decimal", row.weight_coefficient_decimal);
  w.member("price_coefficient_decimal", row.price_coefficient_decimal);
  w.member("distance_weight_coefficient_decimal", row.distance_weight_coefficient_decimal);
  w.member("has_free_shipping", row.has_free_shipping);
  w.member("free_shipping_limit_decimal", row.free_shipping_limit_decimal);
  w.member("supports_cod", row.supports_cod);
  w.member("supports_sod", row.supports_sod);
  write_opt(w, "title", row.title);
  write_opt(w, "logo_reference", row.logo_reference);
  w.member("is_marketplace", row.is_marketplace);
  write_opt(w, "public_attributes_json", row.public_attributes_json);
  write_opt(w, "remote_created_at", row.remote_created_at);
  w.member("remote_updated_at", row.remote_updated_at);
  write_opt(w, "deleted_at", row.deleted_at);
  w.end_object();
  return w.take();
}

// Uses the column names, such as sent_at, and not the wire names, so a renamed wire member does
// not affect the hash as long as the row stays the same.
std::string serialize_transportation_order_projection(const TransportationOrderProjection& row) {
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  write_opt(w, "vendor_id", row.vendor_id);
  w.member("transportation_id", row.transportation_id);
  write_opt(w, "user_id", row.user_id);
  w.member("basket_id", row.basket_id);
  write_opt(w, "vendor_order_id", row.vendor_order_id);
  w.member("status", row.status);
  write_opt(w, "scheduled_at", row.scheduled_at);
  write_opt(w, "sent_at", row.sent_at);
  write_opt(w, "delivered_at", row.delivered_at);
  write_opt(w, "returned_at", row.returned_at);
  write_opt(w, "paid_at", row.paid_at);
  w.member("distance_decimal", row.distance_decimal);
  write_opt(w, "person_id", row.person_id);
  write_opt(w, "service_id", row.service_id);
  w.member("amount_decimal", row.amount_decimal);
  w.member("currency", row.currency);
  write_opt(w, "public_attributes_json", row.public_attributes_json);
  write_opt(w, "remote_created_at", row.remote_created_at);
  w.member("remote_updated_at", row.remote_updated_at);
  write_opt(w, "deleted_at", row.deleted_at);
  w.end_object();
  return w.take();
}

// The variants, fields and translations enter as their canonical text, so a different member order
// in the incoming JSON does not alter the hash.
std::string serialize_property_set_projection(const PropertySetProjection& row) {
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  write_opt(w, "user_id", row.user_id);
  w.member("title", row.title);
  write_opt(w, "description", row.description);
  write_opt(w, "variants_json", row.variants_json);
  write_opt(w, "fields_json", row.fields_json);
  write_opt(w, "cluster_id", row.cluster_id);
  write_opt(w, "translations_json", row.translations_json);
  write_opt(w, "public_attributes_json", row.public_attributes_json);
  write_opt(w, "remote_created_at", row.remote_created_at);
  w.member("remote_updated_at", row.remote_updated_at);
  write_opt(w, "deleted_at", row.deleted_at);
  w.end_object();
  return w.take();
}

// Can be called on a row whose payload_hash is still empty, as the normalizer does, because the
// serializer does not read that field.
LogisticsResult<std::string> warehouse_projection_hash(const WarehouseProjection& row) {
  return logistics_payload_hash(serialize_warehouse_projection(row));
}
LogisticsResult<std::string> logistic_profile_projection_hash(const LogisticProfileProjection& row) {
  return logistics_payload_hash(serialize_logistic_profile_projection(row));
}
LogisticsResult<std::string> transportation_projection_hash(const TransportationProjection& row) {
  return logistics_payload_hash(serialize_transportation_projection(row));
}
LogisticsResult<std::string> transportation_order_projection_hash(const TransportationOrderProjection& row) {
  return logistics_payload_hash(serialize_transportation_order_projection(row));
}
// The serialized text contains the large JSON columns in full, so for a big property set this
// builds another copy of them for the duration of the call.
LogisticsResult<std::string> property_set_projection_hash(const PropertySetProjection& row) {
  return logistics_payload_hash(serialize_property_set_projection(row));
}

}  // namespace qv::logistics
