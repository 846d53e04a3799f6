/*
 * Turns one JSON record of a named incentive resource into a typed record with a hash. The
 * resource name selects a row of a constant table, and that row's field list drives both the
 * reading of the values and the text that is hashed. The steps depend on each other: the header
 * shows whether the record is deleted, which decides whether sensitive fields are read, and the
 * presence of a code then feeds one of the projected fields. The hash comes last, over the
 * finished header and values. The first failure ends the work, and no partial record is returned.
 */
#include "domains/incentives/incentive_records.h"

#include <utility>

#include "core/crypto.h"
#include "core/expected.h"
#include "core/text.h"
#include "sync/wire_fields.h"

namespace qv::incentives {
namespace {

using R = FieldRule;
using Shape = DocumentShape;

// The bare unexpected value converts to an IncentiveResult of whatever type the calling reader
// returns.
std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

constexpr std::size_t kTitleCap = 8'192;
constexpr std::size_t kDescriptionCap = 65'536;
constexpr std::size_t kShortLineCap = 32;
constexpr std::size_t kNameCap = 1'024;
// Used directly by the sensitive reader; the code has no row in the field tables, so its text does
// not reach the projection.
constexpr std::size_t kCodeCap = 256;
constexpr std::size_t kScopeShopMaxBytes = 128;

// These builders set what read_field uses for their rule and leave the rest at the defaults. A
// count row, for example, keeps cap 0, because the count reader is given no cap.
constexpr FieldSpec id(std::string_view column, std::string_view member) { return {column, member, R::OptionalId}; }
constexpr FieldSpec count(std::string_view column, std::string_view member) { return {column, member, R::Count}; }
constexpr FieldSpec amount(std::string_view column, std::string_view member) { return {column, member, R::Amount}; }
constexpr FieldSpec opt_count(std::string_view column, std::string_view member) {
  return {column, member, R::OptionalCount};
}
constexpr FieldSpec flag(std::string_view column, std::string_view member, bool fallback) {
  // The 0 only fills the cap position, so that the fallback lands in flag_default.
  return {column, member, R::Flag, 0, fallback};
}
constexpr FieldSpec text(std::string_view column, std::string_view member, std::size_t cap) {
  return {column, member, R::Text, cap};
}
constexpr FieldSpec line(std::string_view column, std::string_view member, std::size_t cap) {
  return {column, member, R::Line, cap};
}
constexpr FieldSpec required_line(std::string_view column, std::string_view member, std::size_t cap) {
  return {column, member, R::RequiredLine, cap};
}
constexpr FieldSpec time(std::string_view column, std::string_view member) {
  return {column, member, R::OptionalTime};
}
constexpr FieldSpec reference(std::string_view column, std::string_view member) {
  return {column, member, R::Reference};
}
constexpr FieldSpec document(std::string_view column, std::string_view member, Shape shape) {
  // The false fills the flag_default position ahead of the shape; a document row does not use it.
  return {column, member, R::Document, kDocumentCap, false, shape};
}
constexpr FieldSpec decimal_map(std::string_view column, std::string_view member) {
  return {column, member, R::DecimalMap};
}
// The member is empty because read_field answers this rule from its has_code argument and looks up
// nothing in the record.
constexpr FieldSpec has_code() { return {"has_redeemable_code", "", R::HasRedeemableCode}; }

// A macro, because an array initializer cannot splice in another array. It expands to six rows
// without a trailing comma, so the place of use supplies one. Each flag falls back to false.
#define QV_CLUBS(flag_fn)                                                                                    \
  flag_fn("no_club", "no_club", false), flag_fn("bronze_club", "bronze_club", false),                      \
      flag_fn("silver_club", "silver_club", false), flag_fn("gold_club", "gold_club", false),              \
      flag_fn("platinum_club", "platinum_club", false), flag_fn("diamond_club", "diamond_club", false)

// Row order is part of the result: it sets the order of the values and of the members in the
// hashed document. Moving, renaming or adding a row changes the payload hash of records that are
// otherwise the same. The first string is the projected name and the second the wire member, so
// dis_start is read and starts_at is written.
constexpr FieldSpec kDiscountCodeFields[] = {
    id("cluster_id", "cluster_id"),
    has_code(),
    count("percent_decimal", "percent"),
    count("max_uses_decimal", "max"),
    count("used_count_decimal", "used"),
    amount("limit_decimal", "limit"),
    required_line("currency", "currency", kShortLineCap),
    time("starts_at", "dis_start"),
    time("ends_at", "dis_end"),
    text("title", "title", kTitleCap),
    text("description", "description", kDescriptionCap),
    amount("amount_discount_decimal", "amount_discount"),
    document("translations_json", "translations", Shape::Object),
    document("public_attributes_json", "public_attributes", Shape::Object),
};

// The code is optional for this kind, so has_redeemable_code can be false on a live record. An
// absent enable member counts as true here, while the other flags in the table fall back to false.
constexpr FieldSpec kCouponFields[] = {
    id("cluster_id", "cluster_id"),
    has_code(),
    flag("is_enabled", "enable", true),
    count("max_uses_decimal", "max"),
    count("used_count_decimal", "used"),
    amount("amount_usage_decimal", "amount_usage"),
    count("percent_decimal", "percent"),
    amount("limit_decimal", "limit"),
    amount("charge_decimal", "charge"),
    required_line("currency", "currency", kShortLineCap),
    time("starts_at", "start"),
    time("ends_at", "end"),
    text("title", "title", kTitleCap),
    text("description", "description", kDescriptionCap),
    line("color", "color", kShortLineCap),
    flag("only_first_buy", "only_first_buy", false),
    amount("min_purchase_decimal", "min_purchase"),
    flag("qualifies", "qualify", false),
    flag("qualify_single", "qualify_single", false),
    opt_count("qualify_daily_decimal", "qualify_daily"),
    opt_count("qualify_monthly_decimal", "qualify_monthly"),
    opt_count("qualify_yearly_decimal", "qualify_yearly"),
    QV_CLUBS(flag),
    document("products_json", "products", Shape::Array),
    document("translations_json", "translations", Shape::Object),
    document("public_attributes_json", "public_attributes", Shape::Object),
};

// There is no has_code row, matching the false has_code entry in kKinds. The two product documents
// may be an array or an object, whereas the coupon table accepts an array only.
constexpr FieldSpec kOfferFields[] = {
    id("cluster_id", "cluster_id"),
    flag("is_enabled", "enable", true),
    count("max_uses_decimal", "max"),
    count("used_count_decimal", "used"),
    amount("amount_usage_decimal", "amount_usage"),
    opt_count("per_order_decimal", "per_order"),
    required_line("currency", "currency", kShortLineCap),
    time("starts_at", "start"),
    time("ends_at", "end"),
    text("title", "title", kTitleCap),
    text("description", "description", kDescriptionCap),
    count("min_quantity_decimal", "min_quantity"),
    amount("min_purchase_decimal", "min_purchase"),
    document("buy_products_json", "buy_products", Shape::ArrayOrObject),
    document("get_products_json", "get_products", Shape::ArrayOrObject),
    count("percent_decimal", "percent"),
    document("translations_json", "translations", Shape::Object),
    document("public_attributes_json", "public_attributes", Shape::Object),
};

// Both enable and boosted fall back to true when absent. This table has no translations row, so
// such a member in the record is not read or hashed.
constexpr FieldSpec kCashbackFields[] = {
    id("cluster_id", "cluster_id"),
    flag("is_enabled", "enable", true),
    amount("total_cashback_decimal", "total_cashback"),
    count("percent_decimal", "percent"),
    amount("limit_decimal", "limit"),
    flag("is_boosted", "boosted", true),
    required_line("currency", "currency", kShortLineCap),
    time("starts_at", "start"),
    time("ends_at", "end"),
    text("title", "title", kTitleCap),
    text("description", "description", kDescriptionCap),
    flag("qualifies", "qualify", false),
    flag("only_first_buy", "only_first_buy", false),
    amount("min_purchase_decimal", "min_purchase"),
    QV_CLUBS(flag),
    document("public_attributes_json", "public_attributes", Shape::Object),
};

// Here an absent enable member means false, unlike in the coupon, offer and cashback tables. The
// description is written as a plain initializer because no builder covers RequiredText; its fourth
// entry is the cap.
constexpr FieldSpec kLotteryFields[] = {
    flag("is_enabled", "enable", false),
    count("quantity_decimal", "quantity"),
    count("win_count_decimal", "win"),
    count("used_count_decimal", "used"),
    required_line("title", "title", kNameCap),
    {"description", "description", R::RequiredText, kDescriptionCap},
    required_line("color", "color", kShortLineCap),
    reference("image_reference", "image"),
    count("chance_decimal", "chance"),
    flag("free_for_first", "free_for_first", false),
    QV_CLUBS(flag),
    amount("amount_decimal", "amount"),
    required_line("currency", "currency", kShortLineCap),
    count("discount_decimal", "discount"),
    amount("discount_limit_decimal", "discount_limit"),
    id("product_id", "product_id"),
    id("variant_id", "variant_id"),
    id("card_type_id", "card_type_id"),
    document("translations_json", "translations", Shape::Object),
    document("public_attributes_json", "public_attributes", Shape::Object),
};

// The member strings go to the readers exactly as written, so amount_payed has to keep its
// spelling even though the column beside it is spelled differently.
constexpr FieldSpec kGiftCardTypeFields[] = {
    id("product_id", "product_id"),
    id("cluster_id", "cluster_id"),
    required_line("color", "color", kShortLineCap),
    reference("background_reference", "bg"),
    amount("amount_decimal", "amount"),
    required_line("currency", "currency", kShortLineCap),
    text("title", "title", kTitleCap),
    opt_count("life_months_decimal", "life"),
    count("count_decimal", "count"),
    count("used_count_decimal", "used"),
    amount("amount_paid_decimal", "amount_payed"),
    document("translations_json", "translations", Shape::Object),
    document("public_attributes_json", "public_attributes", Shape::Object),
};

// The same member name can carry another meaning in another kind: products is a count here and an
// array document for coupons. The social and payment members are the two read as decimal maps.
constexpr FieldSpec kCampaignFields[] = {
    required_line("name", "name", kNameCap),
    flag("is_enabled", "enable", false),
    time("starts_at", "start_at"),
    time("ends_at", "end_at"),
    flag("is_automatic", "auto", false),
    document("banner_json", "banner", Shape::ArrayOrObject),
    id("discount_id", "discount_id"),
    id("page_id", "page_id"),
    document("notification_json", "notification", Shape::ArrayOrObject),
    decimal_map("social_counts_json", "social"),
    count("sessions_decimal", "sessions"),
    count("product_views_decimal", "products"),
    count("add_carts_decimal", "add_carts"),
    count("buys_decimal", "buys"),
    count("orders_decimal", "orders"),
    decimal_map("payment_decimal_json", "payment"),
    count("desktop_decimal", "desktop"),
    count("mobile_decimal", "mobile"),
    count("tablet_decimal", "tablet"),
    id("cluster_id", "cluster_id"),
    document("public_attributes_json", "public_attributes", Shape::Object),
};

#undef QV_CLUBS

// Rows must follow the IncentiveKind values, because incentive_kind_spec uses the value as the
// index. The three flags are has_code, code_required and has_note, so coupons may have a code but
// need none. The array size is fixed, so a row left out at the end would still compile and leave
// an empty entry.
constexpr IncentiveKindSpec kKinds[kIncentiveKindCount] = {
    {IncentiveKind::DiscountCodes, "discount-codes", "discount_code_projections", true, true, true,
     kDiscountCodeFields},
    {IncentiveKind::Coupons, "coupons", "coupon_projections", true, false, true, kCouponFields},
    {IncentiveKind::Offers, "offers", "offer_projections", false, false, true, kOfferFields},
    {IncentiveKind::Cashbacks, "cashbacks", "cashback_projections", false, false, true, kCashbackFields},
    {IncentiveKind::Lotteries, "lotteries", "lottery_projections", false, false, false, kLotteryFields},
    {IncentiveKind::GiftCardTypes, "gift-card-types", "gift_card_type_projections", false, false, true,
     kGiftCardTypeFields},
    {IncentiveKind::Campaigns, "campaigns", "campaign_projections", false, false, false, kCampaignFields},
};

// 1..128 bytes, one optional "+", then digits of a non-zero value within
// 64 bits.
IncentiveResult<void> check_scope_shop(std::string_view shop) {
  if (shop.empty() || shop.size() > kScopeShopMaxBytes) return std::unexpected(SyncErrorCode::InvalidShopId);
  // One plus sign at most is taken off: +42 becomes 42, while ++42 keeps a plus and fails the
  // digit test. Only this local view is shortened; the caller's text stays as it was.
  if (shop.front() == '+') shop.remove_prefix(1);
  // The number serves only as a check for range and zero and is then dropped, since ids are kept
  // and compared as text. The test below looks at the optional before it reads it.
  const auto value = qv::text::parse_uint64(shop);
  if (!qv::text::all_ascii_digits(shop) || !value || *value == 0) return std::unexpected(SyncErrorCode::InvalidShopId);
  return {};
}

IncentiveResult<std::string> read_required_id(const json::Object& record, std::string_view name) {
  const json::Value* value = sync::wire_member(record, name);
  // A missing member and an explicit null are treated alike, and both are refused.
  if (value == nullptr || value->is_null()) return invalid();
  auto id_text = sync::json_id_text(value);
  if (!id_text) return invalid();
  return std::move(*id_text);
}

IncentiveResult<OptText> read_optional_id(const json::Object& record, std::string_view name) {
  const json::Value* value = sync::wire_member(record, name);
  // Absent and null give an empty result here, but a value that cannot be read as an id is still
  // an error and is not turned into null.
  if (value == nullptr || value->is_null()) return OptText{};
  auto id_text = sync::json_id_text(value);
  if (!id_text) return invalid();
  return OptText(std::move(*id_text));
}

IncentiveResult<OptText> read_optional_time(const json::Object& record, std::string_view name) {
  auto time = sync::read_json_optional_timestamp_loose(record, name);
  // Whatever error the timestamp reader gave becomes InvalidResponse. An empty optional is passed
  // on, and the caller decides whether the time may be missing.
  if (!time) return invalid();
  return std::move(*time);
}

IncentiveResult<OptText> read_reference(const json::Object& record, std::string_view name) {
  const json::Value* value = sync::wire_member(record, name);
  if (value == nullptr || value->is_null()) return OptText{};
  auto reference = sync::json_bounded_text(value);
  // Null was handled above, so a reader result without text is refused here and not taken as
  // absent.
  if (!reference || !*reference) return invalid();
  return std::move(*reference);
}

FieldValue from_optional(OptText text) {
  // Absent becomes the null alternative, which the projection writes as null. An empty but present
  // text stays a string and is written as an empty one.
  if (!text) return std::monostate{};
  return std::move(*text);
}

// Reads one table row into a value, choosing the reader by the row's rule. A reader's error passes
// through unchanged, so a size failure keeps its own code. The has_code argument must come from
// the sensitive fields of the same record, which are therefore read first.
IncentiveResult<FieldValue> read_field(const json::Object& record, const FieldSpec& field, bool has_code) {
  switch (field.rule) {
    case R::HasRedeemableCode: return FieldValue(has_code);
    // The Count and Amount readers yield a plain string, so those columns are not null in a
    // finished record. OptionalCount below can yield null.
    case R::Count: {
      QV_TRY(std::string decimal, read_incentive_count(record, field.member));
      return FieldValue(std::move(decimal));
    }
    case R::Amount: {
      QV_TRY(std::string decimal, read_incentive_amount(record, field.member));
      return FieldValue(std::move(decimal));
    }
    case R::OptionalCount: {
      QV_TRY(OptText decimal, read_incentive_optional_count(record, field.member));
      return from_optional(std::move(decimal));
    }
    case R::Flag: {
      // The fallback comes from the row, so the same member can default differently by kind, as
      // enable does.
      QV_TRY(const bool value, read_incentive_flag(record, field.member, field.flag_default));
      return FieldValue(value);
    }
    case R::Text: {
      QV_TRY(OptText value, read_incentive_text(record, field.member, field.cap));
      return from_optional(std::move(value));
    }
    case R::Line: {
      QV_TRY(OptText value, read_incentive_line(record, field.member, field.cap));
      return from_optional(std::move(value));
    }
    case R::RequiredLine: {
      QV_TRY(std::string value, require_incentive_line(record, field.member, field.cap));
      return FieldValue(std::move(value));
    }
    case R::RequiredText: {
      QV_TRY(std::string value, require_incentive_description(record, field.member, field.cap));
      return FieldValue(std::move(value));
    }
    case R::OptionalId: {
      QV_TRY(OptText value, read_optional_id(record, field.member));
      return from_optional(std::move(value));
    }
    case R::OptionalTime: {
      QV_TRY(OptText value, read_optional_time(record, field.member));
      return from_optional(std::move(value));
    }
    case R::Reference: {
      QV_TRY(OptText value, read_reference(record, field.member));
      return from_optional(std::move(value));
    }
    case R::Document: {
      // The document is carried on as a string, so the projection writes it as a quoted JSON
      // string and not as nested JSON.
      QV_TRY(OptText value, read_incentive_document(record, field.member, field.shape, field.cap));
      return from_optional(std::move(value));
    }
    case R::DecimalMap: {
      QV_TRY(OptText value, read_incentive_decimal_map(record, field.member));
      return from_optional(std::move(value));
    }
  }
  // The switch names every rule and has no default, which lets a compiler warn when a rule is
  // added without a case. This return covers a value outside the enumeration.
  return std::unexpected(SyncErrorCode::Internal);
}

// Steps 2 to 9: size, scope, shape and the header.
IncentiveResult<IncentiveHeader> read_incentive_header(const json::Value& record, std::string_view scope_shop_id) {
  // The size check comes before any member is read. The scope is tested next, so a bad scope is
  // reported as InvalidShopId even when the record is not an object.
  QV_TRY_VOID(sync::check_json_within_16mib(record));
  QV_TRY_VOID(check_scope_shop(scope_shop_id));
  // This test has to precede as_object, and normalize_incentive_record relies on it too when it
  // takes the object again.
  if (!record.is_object()) return invalid();
  const json::Object& object = record.as_object();
  IncentiveHeader header;
  QV_TRY(header.shop_id, read_required_id(object, "shop_id"));
  // The comparison is textual and ties the record to the requested shop; a record of another shop
  // fails as InvalidResponse.
  if (header.shop_id != scope_shop_id) return invalid();
  QV_TRY(header.id, read_required_id(object, "id"));
  QV_TRY(header.remote_created_at, read_optional_time(object, "created_at"));
  QV_TRY(OptText updated, read_optional_time(object, "updated_at"));
  // Of the three timestamps, this one is mandatory. It goes through the optional reader, so
  // absence has to be refused here before the plain string is filled.
  if (!updated) return invalid();
  header.remote_updated_at = std::move(*updated);
  QV_TRY(header.deleted_at, read_optional_time(object, "deleted_at"));
  return header;
}

// Steps 10 and 11; nothing at all for a deleted record.
IncentiveResult<IncentiveSensitiveFields> read_incentive_sensitive_fields(const json::Object& record,
                                                                         const IncentiveKindSpec& spec,
                                                                         bool deleted) {
  IncentiveSensitiveFields fields;
  // Returning before the code is looked at lets a deleted discount code pass without one, although
  // code_required is set for its kind.
  if (deleted) return fields;
  if (spec.has_code) {
    // Both branches use the same cap; they differ in whether a record without a code is an error
    // or leaves the field empty.
    if (spec.code_required) {
      QV_TRY(std::string code, require_incentive_line(record, "code", kCodeCap));
      fields.code = std::move(code);
    } else {
      QV_TRY(fields.code, read_incentive_line(record, "code", kCodeCap));
    }
  }
  if (spec.has_note) {
    QV_TRY(fields.note,
           read_incentive_document(record, "note", DocumentShape::ArrayOrObject, kSensitiveDocumentCap));
  }
  // These last two are read for every kind, including those with neither a code nor a note.
  QV_TRY(fields.private_attributes,
         read_incentive_document(record, "private_attributes", DocumentShape::Object, kSensitiveDocumentCap));
  QV_TRY(fields.ai_agent, read_incentive_document(record, "ai_agent", DocumentShape::Object, kSensitiveDocumentCap));
  return fields;
}

// Writes null for an absent text, so the key before it is always followed by a value.
void append_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

IncentiveSensitiveFields& IncentiveSensitiveFields::operator=(const IncentiveSensitiveFields& other) {
  // Self-assignment has to be skipped, because clear would erase the very texts about to be
  // copied. Clearing first wipes the old texts, where plain assignment could release their buffers
  // with the contents still in them.
  if (this != &other) {
    clear();
    code = other.code;
    note = other.note;
    private_attributes = other.private_attributes;
    ai_agent = other.ai_agent;
  }
  return *this;
}

IncentiveSensitiveFields& IncentiveSensitiveFields::operator=(IncentiveSensitiveFields&& other) noexcept {
  if (this != &other) {
    clear();
    code = std::move(other.code);
    note = std::move(other.note);
    private_attributes = std::move(other.private_attributes);
    ai_agent = std::move(other.ai_agent);
    // A moved-from optional still holds a string, and a short one may keep its characters.
    // Clearing wipes those and makes any() false on the source.
    other.clear();
  }
  return *this;
}

void IncentiveSensitiveFields::clear() noexcept {
  for (OptText* field : {&code, &note, &private_attributes, &ai_agent}) {
    // The wipe must come before the reset, since the reset destroys the string and its buffer can
    // no longer be reached.
    if (*field) crypto::wipe_allocation(**field);
    field->reset();
  }
}

void IncentiveSensitiveFields::wipe_values() noexcept {
  for (OptText* field : {&code, &note, &private_attributes, &ai_agent}) {
    // Without a reset the optionals stay engaged, so any() answers the same before and after this
    // call.
    if (*field) crypto::wipe_allocation(**field);
  }
}

std::span<const IncentiveKindSpec> incentive_kinds() noexcept { return kKinds; }

const IncentiveKindSpec& incentive_kind_spec(IncentiveKind kind) noexcept {
  // The index is not checked, so the kind has to be one of the seven enumerators. The reference
  // points into the constant table and stays valid for the whole run.
  return kKinds[static_cast<std::size_t>(kind)];
}

const IncentiveKindSpec* find_incentive_kind(std::string_view resource) noexcept {
  for (const IncentiveKindSpec& spec : kKinds) {
    if (spec.resource == resource) return &spec;
  }
  return nullptr;
}

const FieldValue* NormalizedIncentive::value(std::string_view column) const noexcept {
  const auto fields = spec().fields;
  // Columns and values are paired by position. Stopping at the shorter of the two lets a partly
  // filled record return nullptr for columns it has not reached. A null field that was read still
  // gives a pointer, to the null alternative, which stays valid until the vector changes.
  for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i) {
    if (fields[i].column == column) return &values[i];
  }
  return nullptr;
}

// This text is the input to the hash, so member order, spacing and the writing of nulls must stay
// stable for equal records to hash alike. The sensitive texts are not written; only the presence
// of a code shows, through its flag.
std::string incentive_projection_document(const NormalizedIncentive& record) {
  std::string out = "{\"id\":";
  out.reserve(512);
  append_json_string(out, record.header.id);
  out += ",\"shop_id\":";
  append_json_string(out, record.header.shop_id);
  const auto fields = record.spec().fields;
  for (std::size_t i = 0; i < fields.size() && i < record.values.size(); ++i) {
    out += ',';
    append_json_string(out, fields[i].column);
    out += ':';
    const FieldValue& value = record.values[i];
    // Decimals are held as strings and so come out quoted: a percent value of 10 is written as
    // "percent_decimal":"10". Flags are written bare as true or false.
    if (const auto* text_value = std::get_if<std::string>(&value)) {
      append_json_string(out, *text_value);
    } else if (const auto* flag_value = std::get_if<bool>(&value)) {
      out += *flag_value ? "true" : "false";
    } else {
      out += "null";
    }
  }
  out += ",\"remote_created_at\":";
  append_optional(out, record.header.remote_created_at);
  out += ",\"remote_updated_at\":";
  append_json_string(out, record.header.remote_updated_at);
  out += ",\"deleted_at\":";
  append_optional(out, record.header.deleted_at);
  out += '}';
  return out;
}

IncentiveResult<NormalizedIncentive> normalize_incentive_record(std::string_view resource,
                                                                const json::Value& record,
                                                                std::string_view scope_shop_id) {
  const IncentiveKindSpec* spec = find_incentive_kind(resource);
  if (spec == nullptr) return std::unexpected(SyncErrorCode::InvalidRequest);
  NormalizedIncentive out;
  // The kind must be set before the projection is built, because spec() looks up the table through
  // it and the default is DiscountCodes.
  out.kind = spec->kind;
  QV_TRY(out.header, read_incentive_header(record, scope_shop_id));
  const json::Object& object = record.as_object();
  QV_TRY(out.sensitive, read_incentive_sensitive_fields(object, *spec, out.deleted()));
  // False for a deleted record, whose sensitive fields are empty. A deletion can therefore change
  // this projected flag as well as deleted_at.
  const bool has_code = out.sensitive.code.has_value();
  out.values.reserve(spec->fields.size());
  // Every row is read for deleted records too, so a missing required field still refuses them.
  // Each row adds exactly one value, which keeps values aligned with the table.
  for (const FieldSpec& field : spec->fields) {
    QV_TRY(FieldValue value, read_field(object, field, has_code));
    out.values.push_back(std::move(value));
  }
  // The header and all values are complete by now. If only the text of a code changes and
  // everything projected stays the same, the hash stays the same too.
  QV_TRY(const crypto::Sha256Digest digest, sync::sha256_of_string(incentive_projection_document(out)));
  out.payload_hash = sync::hex_lower_32(digest);
  return out;
}

}  // namespace qv::incentives
