/*
 * Turns one parsed JSON record of a named resource into a typed row, a framed plaintext of its
 * sensitive members and a SHA-256 hash of the row. The normalizer looks the resource up in the
 * table, checks size, scope and shape, then runs the sensitive reader and the row reader of that
 * kind. The first failing reader ends the work with its error code, so a partly filled row is not
 * returned. Table order, enum values and the alternatives of the fields variant must stay aligned,
 * because code here indexes and compares by position. Sensitive text is held in buffers that are
 * wiped after use.
 */
#include "domains/shop_settings/commerce_profile.h"

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "core/expected.h"
#include "core/text.h"

namespace qv::shop_settings {
namespace {

using Kind = CommerceProfileKind;

// The limits here are in bytes, not characters, and a text over its limit is refused, not cut.
constexpr std::size_t kProfileIdMaxBytes = 128;
// Applies only to decimals sent as strings; a JSON number is accepted without this length check.
constexpr std::size_t kProfileDecimalMaxBytes = 128;
constexpr std::size_t kProfileTimestampMaxBytes = 64;
constexpr std::size_t kProfileMultilineCap = 65'536;
// Same bound as a record id: a longer scope could not equal any shop_id that read_profile_id
// accepts.
constexpr std::size_t kScopeShopIdMaxBytes = 128;

// Entries must stand in the order of the enum values, since commerce_profile_resource uses the
// kind as an index. The trailing flag decides whether deleted_at makes a record a tombstone; where
// it is false, a deleted record is still read in full as a live one.
constexpr std::array<CommerceProfileResource, kCommerceProfileKindCount> kResources{{
    {Kind::TaxProfiles, "tax-profiles", "tax_profile_projections", false},
    {Kind::Vats, "vats", "vat_override_projections", false},
    {Kind::Bills, "bills", "bill_projections", true},
    {Kind::BasketItemReturns, "basket-item-returns", "basket_item_return_projections", true},
    {Kind::LotteryOrders, "lottery-orders", "lottery_order_projections", false},
    {Kind::ShopProfiles, "shop-profiles", "shop_profile_projections", false},
    {Kind::ShopPreferences, "shop-preferences", "shop_preference_projections", false},
    {Kind::Faqs, "faqs", "faq_projections", true},
}};

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }
std::unexpected<SyncErrorCode> too_large() { return std::unexpected(SyncErrorCode::ResponseTooLarge); }

// An explicit null and a missing member are treated alike by the optional readers;
// read_profile_decimal is stricter and does not use this.
bool is_null_or_absent(const json::Value* value) { return value == nullptr || value->is_null(); }

// 1..128 bytes, equal to its trimmed form, no control character.
bool valid_id_text(std::string_view text) {
  // Surrounding blanks are refused and not trimmed away, so " 42" fails and does not silently
  // become the id "42".
  return !text.empty() && text.size() <= kProfileIdMaxBytes && text::trim(text).size() == text.size() &&
         !text::has_control(text);
}

// The unsigned attempt covers ids above the signed range: 18446744073709551615 fits only uint64,
// while negative numbers fit only int64.
bool is_integer_number_text(std::string_view text) {
  return text::parse_int64(text).has_value() || text::parse_uint64(text).has_value();
}

// The bytes a text takes as a compact JSON literal, quotes included.
std::size_t literal_size(std::string_view s) {
  // Must agree byte for byte with json::write_string_literal, because the buffer size and the
  // final size check are derived from it. For the three bytes a, quote, newline the result is 2 +
  // 1 + 2 + 2 = 7.
  std::size_t n = 2;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
      case '\\':
      case '\b':
      case '\t':
      case '\n':
      case '\f':
      case '\r': n += 2; break;
      default: n += c < 0x20 ? 6 : 1;
    }
  }
  return n;
}

// ---- Sensitive members --------------------------------------------------------------

// The sensitive members of one record, read in the order of the resource's
// list. Texts the readers made are kept here so the members can view them;
// they are wiped when the reading goes.
class SensitiveReading {
 public:
  SensitiveReading() = default;
  // Views handed out by members() die with these texts, so the plaintext has to be built before
  // the reading leaves scope.
  ~SensitiveReading() {
    for (std::string& text : texts_) crypto::wipe_allocation(text);
  }
  // A copy would hold views into the texts of the source object and dangle once that one was
  // wiped.
  SensitiveReading(const SensitiveReading&) = delete;
  SensitiveReading& operator=(const SensitiveReading&) = delete;

  // Takes the text over and lists a view of it; an empty optional adds no member, so absent fields
  // do not show up in the plaintext.
  void text(std::string_view name, std::optional<std::string> value) {
    if (!value) return;
    texts_.push_back(std::move(*value));
    // Moving a short string copies its bytes and may leave them behind in the source, so the
    // moved-from string is wiped as well.
    crypto::wipe_allocation(*value);
    // The view is taken from the stored string, not from the argument. Short texts live inside the
    // string object itself, so that object must not move afterwards.
    members_.push_back({name, std::string_view(texts_.back())});
  }
  // A value of the record itself (decimals, nested documents): objects of
  // a parsed value already hold their members in byte order, so the value
  // is its own canonical copy.
  void value(std::string_view name, const json::Value* value) {
    // Only the pointer is kept, so the parsed record must outlive this reading.
    if (value != nullptr) members_.push_back({name, value});
  }
  std::span<const SensitiveMember> members() const { return members_; }

 private:
  std::deque<std::string> texts_;  // grows without moving its texts: views stay valid
  std::vector<SensitiveMember> members_;
};

FieldResult<void> read_sensitive_optional_id(SensitiveReading& out, const json::Object& o, std::string_view name) {
  QV_TRY(auto id, read_profile_optional_id(o, name));
  out.text(name, std::move(id));
  return {};
}

FieldResult<void> read_sensitive_id(SensitiveReading& out, const json::Object& o, std::string_view name) {
  QV_TRY(auto id, read_profile_id(o, name));
  out.text(name, std::move(id));
  return {};
}

FieldResult<void> read_sensitive_decimal(SensitiveReading& out, const json::Object& o, std::string_view name) {
  // The reader is called for its checks alone. The member then points at the record's own value,
  // which keeps the number or string form the record came with: 5 stays 5 and "5" stays "5".
  QV_TRY_VOID(read_profile_decimal(o, name));
  out.value(name, o.find(name));
  return {};
}

FieldResult<void> read_sensitive_json(SensitiveReading& out, const json::Object& o, std::string_view name) {
  // The copy serves only to validate kind and size and to tell null from present; the listed
  // member is the record's value. A null member is left out, not written as null.
  QV_TRY(const auto copy, read_profile_json(o, name));
  if (copy) out.value(name, o.find(name));
  return {};
}

FieldResult<void> read_sensitive_nonempty(SensitiveReading& out, const json::Object& o, std::string_view name,
                                          std::size_t cap) {
  QV_TRY(auto text, sync::read_json_nonempty_text(o, name, cap));
  out.text(name, std::move(text));
  return {};
}

// ---- Per-kind readers ---------------------------------------------------------------

struct Reading {
  CommerceProfileRecord row;
  SensitiveReading sensitive;
};

// Shared tail of the sensitive readers; FAQs are the one kind that does not read these two
// members.
FieldResult<void> read_private_and_agent(SensitiveReading& s, const json::Object& o) {
  QV_TRY_VOID(read_sensitive_json(s, o, "private_attributes"));
  return read_sensitive_json(s, o, "ai_agent");
}

FieldResult<void> read_tax_profile_sensitive(SensitiveReading& s, const json::Object& o) {
  QV_TRY_VOID(read_sensitive_optional_id(s, o, "user_id"));
  // All three are required: a missing or null rate refuses the whole record, unlike the optional
  // user_id above.
  for (const std::string_view name : {"fix_vat", "fix_shipping", "pos_vat"}) {
    QV_TRY_VOID(read_sensitive_decimal(s, o, name));
  }
  QV_TRY_VOID(read_sensitive_json(s, o, "meta"));
  return read_private_and_agent(s, o);
}

FieldResult<void> read_vat_sensitive(SensitiveReading& s, const json::Object& o) {
  for (const std::string_view name : {"tax", "cvat", "bvat", "shipping"}) {
    QV_TRY_VOID(read_sensitive_decimal(s, o, name));
  }
  return read_private_and_agent(s, o);
}

FieldResult<void> read_bill_sensitive(SensitiveReading& s, const json::Object& o) {
  // The label and payment details of a bill go only into the sensitive plaintext; the row records
  // no more than whether a payment and an issued order exist.
  QV_TRY_VOID(read_sensitive_nonempty(s, o, "label", 8192));
  QV_TRY_VOID(read_sensitive_nonempty(s, o, "payment_type", 1024));
  QV_TRY_VOID(read_sensitive_optional_id(s, o, "payment_id"));
  QV_TRY_VOID(read_sensitive_decimal(s, o, "price"));
  QV_TRY(auto currency, read_profile_line_text(o, "currency", 32));
  s.text("currency", std::move(currency));
  QV_TRY_VOID(read_sensitive_optional_id(s, o, "issued_id"));
  return read_private_and_agent(s, o);
}

// Sets the return's three media flags from what the reading found.
FieldResult<void> read_return_sensitive(SensitiveReading& s, const json::Object& o, BasketItemReturnRow& row) {
  QV_TRY_VOID(read_sensitive_id(s, o, "user_id"));
  QV_TRY(auto reason, read_profile_required_text(o, "reason"));
  s.text("reason", std::move(reason));
  QV_TRY_VOID(read_sensitive_decimal(s, o, "count"));
  QV_TRY(auto note, read_profile_text(o, "note", kProfileMultilineCap));
  s.text("note", std::move(note));
  // The row gets only the fact that each medium is present, while its text goes to the sensitive
  // part. The flags are written straight into the row through the pointers, so `row` must be the
  // alternative held by the record being built.
  for (const auto& [name, flag] : {std::pair<std::string_view, bool*>{"image", &row.has_image},
                                   {"video", &row.has_video},
                                   {"voice", &row.has_voice}}) {
    QV_TRY(auto media, sync::json_bounded_text(sync::wire_member(o, name)));
    *flag = media.has_value();
    s.text(name, std::move(media));
  }
  return read_private_and_agent(s, o);
}

FieldResult<void> read_lottery_order_sensitive(SensitiveReading& s, const json::Object& o) {
  QV_TRY_VOID(read_sensitive_id(s, o, "user_id"));
  QV_TRY_VOID(read_sensitive_nonempty(s, o, "order_type", 1024));
  QV_TRY_VOID(read_sensitive_optional_id(s, o, "order_id"));
  QV_TRY_VOID(read_sensitive_decimal(s, o, "amount_discount"));
  QV_TRY_VOID(read_sensitive_decimal(s, o, "amount_buy"));
  QV_TRY(auto currency, read_profile_line_text(o, "currency", 32));
  s.text("currency", std::move(currency));
  QV_TRY_VOID(read_sensitive_optional_id(s, o, "card_id"));
  return read_private_and_agent(s, o);
}

FieldResult<void> read_shop_preference_sensitive(SensitiveReading& s, const json::Object& o) {
  // Each of these ids may be absent or null, but one that is present and malformed still refuses
  // the record.
  for (const std::string_view name : {"review_id", "order_id", "return_id", "pos_id", "velmora_id", "accounting_id",
                                      "subscription_id", "technical_id", "report_id", "bulk_id"}) {
    QV_TRY_VOID(read_sensitive_optional_id(s, o, name));
  }
  return read_private_and_agent(s, o);
}

FieldResult<void> read_faq_sensitive(SensitiveReading& s, const json::Object& o, FaqRow& row) {
  QV_TRY_VOID(read_sensitive_id(s, o, "user_id"));
  QV_TRY_VOID(read_sensitive_optional_id(s, o, "officer_id"));
  QV_TRY(auto question, read_profile_required_text(o, "question"));
  s.text("question", std::move(question));
  QV_TRY(auto answer, read_profile_text(o, "answer", kProfileMultilineCap));
  // The test is for presence, not content: an answer sent as an empty string sets has_answer to
  // true, a null one leaves it false.
  row.has_answer = answer.has_value();
  s.text("answer", std::move(answer));
  return read_sensitive_nonempty(s, o, "link", 16384);
}

// Step 4: the sensitive members of a live record. The fields some kinds
// take from that reading (media flags, `has_answer`) are set on `fields`.
FieldResult<void> read_sensitive_members(Kind kind, const json::Object& o, SensitiveReading& s,
                                         CommerceProfileFields& fields) {
  // Each std::get needs the variant to hold the alternative of `kind` already, which empty_fields
  // sets up; a mismatch would throw std::bad_variant_access instead of returning an error.
  switch (kind) {
    case Kind::TaxProfiles: return read_tax_profile_sensitive(s, o);
    case Kind::Vats: return read_vat_sensitive(s, o);
    case Kind::Bills: return read_bill_sensitive(s, o);
    case Kind::BasketItemReturns: return read_return_sensitive(s, o, std::get<BasketItemReturnRow>(fields));
    case Kind::LotteryOrders: return read_lottery_order_sensitive(s, o);
    case Kind::ShopProfiles: return read_private_and_agent(s, o);
    case Kind::ShopPreferences: return read_shop_preference_sensitive(s, o);
    case Kind::Faqs: return read_faq_sensitive(s, o, std::get<FaqRow>(fields));
  }
  // Reached only for a value outside the enum, as every enumerator returns above.
  return std::unexpected(SyncErrorCode::Internal);
}

FieldResult<void> read_tax_profile_fields(const json::Object& o, TaxProfileRow& row) {
  // The name is the only required text here. The flags fall back to false when absent, so a record
  // with a name and nothing else in this list still gives a complete row.
  QV_TRY(row.name, read_profile_line_text(o, "name", 1024));
  QV_TRY(row.label, read_profile_text(o, "label", 8192));
  QV_TRY(row.icon_reference, sync::read_json_nonempty_text(o, "icon", 16384));
  QV_TRY(row.is_enabled, read_profile_flag(o, "enable"));
  QV_TRY(row.prices_include_tax, read_profile_flag(o, "included"));
  QV_TRY(row.taxes_shipping, read_profile_flag(o, "shipping"));
  QV_TRY(row.uses_fixed_rates, read_profile_flag(o, "fix"));
  QV_TRY(row.pos_prices_include_tax, read_profile_flag(o, "pos_tax_included"));
  return {};
}

FieldResult<void> read_vat_fields(const json::Object& o, VatOverrideRow& row) {
  QV_TRY(row.vat_id, read_profile_id(o, "vat_id"));
  QV_TRY(row.profile_id, read_profile_optional_id(o, "profile_id"));
  QV_TRY(row.label, read_profile_text(o, "label", 8192));
  return {};
}

FieldResult<void> read_bill_fields(const json::Object& o, BillRow& row) {
  QV_TRY(row.order_id, read_profile_optional_id(o, "order_id"));
  QV_TRY(row.bill_type, sync::read_json_nonempty_text(o, "type", 256));
  QV_TRY(row.order_type, sync::read_json_nonempty_text(o, "order_type", 1024));
  QV_TRY(row.status, sync::read_json_nonempty_text(o, "status", 256));
  // payment_id and issued_id were already read for the sensitive part. They are read again here to
  // derive the flags, so the ids themselves stay out of the row.
  QV_TRY(const auto payment, read_profile_optional_id(o, "payment_id"));
  row.has_payment = payment.has_value();
  QV_TRY(const auto issued, read_profile_optional_id(o, "issued_id"));
  row.has_issued_order = issued.has_value();
  return {};
}

FieldResult<void> read_return_fields(const json::Object& o, BasketItemReturnRow& row) {
  QV_TRY(row.item_id, read_profile_id(o, "item_id"));
  QV_TRY(row.state, sync::read_json_nonempty_text(o, "state", 256));
  QV_TRY(row.vendor_id, read_profile_optional_id(o, "vendor_id"));
  QV_TRY(row.vendor_order_id, read_profile_optional_id(o, "vendor_order_id"));
  return {};
}

FieldResult<void> read_lottery_order_fields(const json::Object& o, LotteryOrderRow& row) {
  QV_TRY(row.lottery_id, read_profile_id(o, "lottery_id"));
  QV_TRY(row.is_used, read_profile_flag(o, "used"));
  QV_TRY(row.is_paid, read_profile_flag(o, "payed"));
  QV_TRY(row.product_id, read_profile_optional_id(o, "product_id"));
  QV_TRY(row.variant_id, read_profile_optional_id(o, "variant_id"));
  // As with bills, order_id and card_id leave only a presence flag in the row; their values belong
  // to the sensitive part.
  QV_TRY(const auto order, read_profile_optional_id(o, "order_id"));
  row.has_order = order.has_value();
  QV_TRY(const auto card, read_profile_optional_id(o, "card_id"));
  row.has_gift_card = card.has_value();
  return {};
}

FieldResult<void> read_shop_profile_fields(const json::Object& o, ShopProfileRow& row) {
  QV_TRY(row.profile_type, read_profile_line_text(o, "type", 128));
  // The body is kept in the row in the clear and enters the hash, unlike the attributes read by
  // read_private_and_agent.
  QV_TRY(row.body, read_profile_text(o, "body", kCommerceProfileSensitiveMaxBytes));
  return {};
}

FieldResult<void> read_shop_preference_fields(const json::Object& o, ShopPreferenceRow& row) {
  QV_TRY(row.order_enabled, read_profile_flag(o, "order_enable"));
  QV_TRY(row.return_enabled, read_profile_flag(o, "return_enable"));
  QV_TRY(row.pos_enabled, read_profile_flag(o, "pos_enable"));
  QV_TRY(row.velmora_enabled, read_profile_flag(o, "velmora_enable"));
  QV_TRY(row.report_enabled, read_profile_flag(o, "report_enable"));
  QV_TRY(row.bulk_enabled, read_profile_flag(o, "bulk_enable"));
  return {};
}

FieldResult<void> read_faq_fields(const json::Object& o, FaqRow& row) {
  QV_TRY(row.priority, read_faq_priority(o));
  QV_TRY(row.tag, sync::read_json_nonempty_text(o, "tag", 1024));
  return {};
}

// Step 6: the remaining row fields of a live record (a tombstone reads
// none of them), public attributes last (every kind but FAQs).
FieldResult<void> read_row_fields(Kind kind, const json::Object& o, CommerceProfileRecord& row) {
  // Works on the variant prepared by empty_fields and fills the alternative in place, so flags
  // that the sensitive step set earlier in the same struct survive. Replacing the alternative here
  // would reset them.
  switch (kind) {
    case Kind::TaxProfiles: QV_TRY_VOID(read_tax_profile_fields(o, std::get<TaxProfileRow>(row.fields))); break;
    case Kind::Vats: QV_TRY_VOID(read_vat_fields(o, std::get<VatOverrideRow>(row.fields))); break;
    case Kind::Bills: QV_TRY_VOID(read_bill_fields(o, std::get<BillRow>(row.fields))); break;
    case Kind::BasketItemReturns:
      QV_TRY_VOID(read_return_fields(o, std::get<BasketItemReturnRow>(row.fields)));
      break;
    case Kind::LotteryOrders:
      QV_TRY_VOID(read_lottery_order_fields(o, std::get<LotteryOrderRow>(row.fields)));
      break;
    case Kind::ShopProfiles: QV_TRY_VOID(read_shop_profile_fields(o, std::get<ShopProfileRow>(row.fields))); break;
    case Kind::ShopPreferences:
      QV_TRY_VOID(read_shop_preference_fields(o, std::get<ShopPreferenceRow>(row.fields)));
      break;
    // Returns past the public attributes below; commerce_profile_payload_hash leaves that member
    // out for FAQs to match.
    case Kind::Faqs: return read_faq_fields(o, std::get<FaqRow>(row.fields));
  }
  // Stored as canonical text, so two records whose attributes differ only in member order yield
  // the same row and the same hash.
  QV_TRY(row.public_attributes_json, read_profile_public_attributes(o));
  return {};
}

// Selects the variant alternative by kind. This has to happen before any reader runs, as they
// fetch their row with std::get.
CommerceProfileFields empty_fields(Kind kind) {
  switch (kind) {
    case Kind::TaxProfiles: return TaxProfileRow{};
    case Kind::Vats: return VatOverrideRow{};
    case Kind::Bills: return BillRow{};
    case Kind::BasketItemReturns: return BasketItemReturnRow{};
    case Kind::LotteryOrders: return LotteryOrderRow{};
    case Kind::ShopProfiles: return ShopProfileRow{};
    case Kind::ShopPreferences: return ShopPreferenceRow{};
    case Kind::Faqs: return FaqRow{};
  }
  return TaxProfileRow{};
}

// ---- Hash --------------------------------------------------------------------------

void hash_fields(json::Writer& w, const TaxProfileRow& r) {
  // The names and order of the members written by these overloads are part of the hash input.
  // Renaming, adding or moving one changes the hash of records whose data did not change.
  w.member("name", r.name).optional_member("label", r.label).optional_member("icon_reference", r.icon_reference);
  w.member("is_enabled", r.is_enabled).member("prices_include_tax", r.prices_include_tax);
  w.member("taxes_shipping", r.taxes_shipping).member("uses_fixed_rates", r.uses_fixed_rates);
  w.member("pos_prices_include_tax", r.pos_prices_include_tax);
}
void hash_fields(json::Writer& w, const VatOverrideRow& r) {
  w.member("vat_id", r.vat_id).optional_member("profile_id", r.profile_id).optional_member("label", r.label);
}
void hash_fields(json::Writer& w, const BillRow& r) {
  w.optional_member("order_id", r.order_id).optional_member("bill_type", r.bill_type);
  w.optional_member("order_type", r.order_type).optional_member("status", r.status);
  // Flags stand in for the ids, so the hash moves when a payment or issued order appears or goes
  // away.
  w.member("has_payment", r.has_payment).member("has_issued_order", r.has_issued_order);
}
void hash_fields(json::Writer& w, const BasketItemReturnRow& r) {
  w.optional_member("item_id", r.item_id).optional_member("state", r.state);
  w.member("has_image", r.has_image).member("has_video", r.has_video).member("has_voice", r.has_voice);
  w.optional_member("vendor_id", r.vendor_id).optional_member("vendor_order_id", r.vendor_order_id);
}
void hash_fields(json::Writer& w, const LotteryOrderRow& r) {
  w.member("lottery_id", r.lottery_id).member("is_used", r.is_used).member("is_paid", r.is_paid);
  w.optional_member("product_id", r.product_id).optional_member("variant_id", r.variant_id);
  w.member("has_order", r.has_order).member("has_gift_card", r.has_gift_card);
}
void hash_fields(json::Writer& w, const ShopProfileRow& r) {
  w.member("profile_type", r.profile_type).optional_member("body", r.body);
}
void hash_fields(json::Writer& w, const ShopPreferenceRow& r) {
  w.member("order_enabled", r.order_enabled).member("return_enabled", r.return_enabled);
  w.member("pos_enabled", r.pos_enabled).member("velmora_enabled", r.velmora_enabled);
  w.member("report_enabled", r.report_enabled).member("bulk_enabled", r.bulk_enabled);
}
void hash_fields(json::Writer& w, const FaqRow& r) {
  // The question and the answer text are not hashed; only whether an answer is present counts.
  w.member("priority", r.priority).optional_member("tag", r.tag).member("has_answer", r.has_answer);
}

}  // namespace

// ---- Resources and plaintext ---------------------------------------------------------

std::span<const CommerceProfileResource, kCommerceProfileKindCount> commerce_profile_resources() noexcept {
  return kResources;
}

const CommerceProfileResource* find_commerce_profile_resource(std::string_view name) noexcept {
  // Exact, case-sensitive match. An unknown name gives null, which the normalizer reports as
  // InvalidRequest.
  for (const CommerceProfileResource& resource : kResources) {
    if (resource.name == name) return &resource;
  }
  return nullptr;
}

const CommerceProfileResource& commerce_profile_resource(CommerceProfileKind kind) noexcept {
  // No bounds check: the kind must be a real enumerator, and its value must equal its position in
  // the table.
  return kResources[static_cast<std::size_t>(kind)];
}

CommerceProfileSensitivePayload::CommerceProfileSensitivePayload(CommerceProfileSensitivePayload&& other) noexcept
    : bytes_(std::move(other.bytes_)) {
  // A moved-from string can still hold its bytes when the text was short enough to sit inside the
  // object, so the source is wiped explicitly.
  other.clear();
}

CommerceProfileSensitivePayload& CommerceProfileSensitivePayload::operator=(
    const CommerceProfileSensitivePayload& other) {
  if (this != &other) {
    // The old plaintext is wiped before the assignment, which could otherwise free or partly
    // overwrite its buffer with content left in it. The self check above is what keeps this from
    // erasing the value being copied.
    clear();
    bytes_ = other.bytes_;
  }
  return *this;
}

CommerceProfileSensitivePayload& CommerceProfileSensitivePayload::operator=(
    CommerceProfileSensitivePayload&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::move(other.bytes_);
    other.clear();
  }
  return *this;
}

std::string_view CommerceProfileSensitivePayload::json() const noexcept {
  // The bytes are the purpose text, one NUL, then the JSON; the prefix is therefore the purpose
  // length plus one. An emptied payload is shorter than that and gives an empty view. The view
  // points into this object and ends with its next change.
  const std::size_t prefix = kCommerceProfileSensitivePurpose.size() + 1;
  if (bytes_.size() < prefix) return {};
  return std::string_view(bytes_).substr(prefix);
}

void CommerceProfileSensitivePayload::clear() noexcept { crypto::wipe_allocation(bytes_); }

// Builds the plaintext in two passes over the same sorted list: the first only counts bytes, the
// second writes into a buffer reserved from that count. Both passes must emit the same separators
// and literals. With no members the JSON is {}, which is still a valid part.
FieldResult<CommerceProfileSensitivePayload> build_commerce_profile_sensitive_part(
    std::span<const SensitiveMember> members) {
  std::vector<const SensitiveMember*> ordered;
  ordered.reserve(members.size());
  for (const SensitiveMember& member : members) {
    // A member without a value is dropped here, so it costs no bytes and no comma.
    if (!std::holds_alternative<std::monostate>(member.value)) ordered.push_back(&member);
  }
  // Byte order by name gives the same plaintext whatever order the readers ran in; members with
  // equal names would keep their given order. Pointers are sorted so that the members themselves
  // are not copied.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const SensitiveMember* a, const SensitiveMember* b) { return a->name < b->name; });

  // Counted first, so the text is written once into a buffer that never
  // moves and leaves no stray copy in freed memory.
  sync::RecordLimitCounter counter(kCommerceProfileSensitiveJsonLimit - 1);
  auto count = [&]() -> std::expected<void, std::string_view> {
    // Example: label "A" and price 5 count 1 for the brace, 7 + 1 + 3 for the label, 1 + 7 + 1 + 1
    // for the price with its comma, and 1 to close, 23 bytes in all.
    if (auto r = counter.write(1); !r) return r;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      const SensitiveMember& m = *ordered[i];
      if (auto r = counter.write((i > 0 ? 1 : 0) + literal_size(m.name) + 1); !r) return r;
      if (const auto* text = std::get_if<std::string_view>(&m.value)) {
        if (auto r = counter.write(literal_size(*text)); !r) return r;
      } else if (auto r = sync::write_json_capped(**std::get_if<const json::Value*>(&m.value), counter); !r) {
        return r;
      }
    }
    return counter.write(1);
  };
  // Only an exhausted limit is reported as too large; any other failure while counting means the
  // content itself could not be written.
  if (!count()) return counter.overflowed() ? too_large() : invalid();
  const auto json_size = static_cast<std::size_t>(counter.written());
  const std::size_t total = kCommerceProfileSensitivePurpose.size() + 1 + json_size;

  std::string framed;
  // The canonical writer asks for some room at a time; with this slack the
  // buffer never moves.
  framed.reserve(total + 1024);
  // The purpose and the NUL come before the JSON and are not part of its size limit; json() relies
  // on exactly this prefix.
  framed.append(kCommerceProfileSensitivePurpose);
  framed.push_back('\0');
  framed.push_back('{');
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const SensitiveMember& m = *ordered[i];
    if (i > 0) framed.push_back(',');
    json::write_string_literal(m.name, framed);
    framed.push_back(':');
    if (const auto* text = std::get_if<std::string_view>(&m.value)) {
      json::write_string_literal(*text, framed);
    } else {
      json::write_canonical(**std::get_if<const json::Value*>(&m.value), framed);
    }
  }
  framed.push_back('}');
  CommerceProfileSensitivePayload payload(std::move(framed));
  // Catches a disagreement between the counting and the writing pass, for example after a change
  // to one of them, and refuses the record.
  if (payload.size() != total) return invalid();
  return payload;
}

FieldResult<std::string> commerce_profile_payload_hash(const CommerceProfileRecord& record) {
  // Refuses a record whose variant does not match its kind, which also requires the variant to
  // list its alternatives in enum order.
  if (record.fields.index() != static_cast<std::size_t>(record.kind)) return invalid();
  json::Writer w;
  w.begin_object().member("id", record.id).member("shop_id", record.shop_id);
  std::visit([&](const auto& fields) { hash_fields(w, fields); }, record.fields);
  // The sensitive plaintext and deleted_in_mirror are not written into this text; the sensitive
  // part reaches the hash only through the presence flags in the row.
  if (record.kind != Kind::Faqs) w.optional_member("public_attributes_json", record.public_attributes_json);
  w.optional_member("remote_created_at", record.remote_created_at);
  w.member("remote_updated_at", record.remote_updated_at);
  w.optional_member("deleted_at", record.deleted_at);
  w.end_object();
  const std::string& text = w.text();
  auto hash = sync::sha256_hex(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!hash) return invalid();
  return std::move(*hash);
}

// ---- Normalizer -------------------------------------------------------------------

FieldResult<CommerceProfileRecord> normalize_commerce_profile_record(std::string_view resource,
                                                                     const json::Value& record,
                                                                     std::string_view scope_shop_id) {
  // Sensitive members are read before the id and the row fields, so that order decides which error
  // a record with several problems reports: an oversized sensitive part wins over a missing id.
  const CommerceProfileResource* spec = find_commerce_profile_resource(resource);
  if (spec == nullptr) return std::unexpected(SyncErrorCode::InvalidRequest);
  QV_TRY(const json::Object* object, check_commerce_profile_record(record, scope_shop_id));
  const json::Object& o = *object;

  CommerceProfileRecord row;
  row.kind = spec->kind;
  row.fields = empty_fields(spec->kind);
  // Set for every kind and for any value that is not null. For kinds without tombstones it is the
  // only trace of the deletion, and the text of deleted_at is not checked.
  row.deleted_in_mirror = !is_null_or_absent(o.find("deleted_at"));
  if (spec->tombstones) {
    // For tombstone kinds a malformed deleted_at refuses the record; it is not taken for a live
    // one.
    QV_TRY(row.deleted_at, read_profile_timestamp(o, "deleted_at"));
  }
  const bool tombstone = row.deleted_at.has_value();

  // A tombstone skips this step, so members that are required on a live record may be missing from
  // it. It still needs an id, a matching shop_id and updated_at.
  if (!tombstone) {
    // Scoped to this block so that the collected texts are wiped as soon as the part holds its own
    // copy, and also when a reader fails.
    SensitiveReading reading;
    QV_TRY_VOID(read_sensitive_members(spec->kind, o, reading, row.fields));
    QV_TRY(auto part, build_commerce_profile_sensitive_part(reading.members()));
    row.sensitive = std::move(part);
    row.has_sensitive_part = true;
  }

  QV_TRY(row.id, read_profile_id(o, "id"));
  QV_TRY(row.shop_id, read_profile_shop_id(o, scope_shop_id));
  if (!tombstone) {
    QV_TRY_VOID(read_row_fields(spec->kind, o, row));
  }
  QV_TRY(row.remote_created_at, read_profile_timestamp(o, "created_at"));
  QV_TRY(row.remote_updated_at, read_profile_updated_at(o));
  // Must stay last: the hash covers the id, the flags, the row fields and the timestamps set
  // above, and an earlier call would hash defaults.
  QV_TRY(row.payload_hash, commerce_profile_payload_hash(row));
  return row;
}

// ---- Field readers ------------------------------------------------------------------

FieldResult<const json::Object*> check_commerce_profile_record(const json::Value& record,
                                                               std::string_view scope_shop_id) {
  // The size check comes first, so an oversized record reports that error even when the scope is
  // bad too. A bad scope is the caller's mistake and gives InvalidRequest; a record that is not an
  // object gives InvalidResponse.
  QV_TRY_VOID(sync::check_json_within(record, kCommerceProfileRecordMaxBytes));
  if (scope_shop_id.empty() || scope_shop_id.size() > kScopeShopIdMaxBytes ||
      text::trim(scope_shop_id).size() != scope_shop_id.size() ||
      scope_shop_id.find('\0') != std::string_view::npos) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  if (!record.is_object()) return invalid();
  return &record.as_object();
}

// Accepts a string or an integer number and returns its text unchanged, so 42 and "42" both give
// "42". An empty string is an error here, not a missing id.
OptionalText read_profile_optional_id(const json::Object& record, std::string_view name) {
  const json::Value* value = record.find(name);
  if (is_null_or_absent(value)) return std::nullopt;
  std::string_view text;
  if (value->is_string()) {
    text = value->as_string();
  } else if (value->is_number() && is_integer_number_text(value->number_text())) {
    text = value->number_text();
  } else {
    return invalid();
  }
  if (!valid_id_text(text)) return invalid();
  return std::string(text);
}

FieldResult<std::string> read_profile_id(const json::Object& record, std::string_view name) {
  QV_TRY(auto id, read_profile_optional_id(record, name));
  if (!id) return invalid();
  return std::move(*id);
}

FieldResult<std::string> read_profile_shop_id(const json::Object& record, std::string_view scope_shop_id) {
  QV_TRY(auto id, read_profile_id(record, "shop_id"));
  // Compared as text after the id checks. A record that names another shop is refused, so it
  // cannot be stored under this scope.
  if (id != scope_shop_id) return invalid();
  return id;
}

FieldResult<json::Value> read_profile_decimal(const json::Object& record, std::string_view name) {
  const json::Value* value = record.find(name);
  // A decimal has no absent form: a missing member fails here, and null fails below as neither
  // number nor string.
  if (value == nullptr) return invalid();
  if (value->is_number()) return *value;
  if (!value->is_string()) return invalid();
  const std::string_view text = value->as_string();
  if (text.empty() || text.size() > kProfileDecimalMaxBytes) return invalid();
  // Checks the characters only and does not convert, so "12.50" keeps its trailing zero and no
  // precision is lost.
  const bool allowed = std::all_of(text.begin(), text.end(), [](char c) {
    return text::is_ascii_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
  });
  if (!allowed) return invalid();
  return *value;
}

FieldResult<std::optional<json::Value>> read_profile_json(const json::Object& record, std::string_view name) {
  const json::Value* value = record.find(name);
  if (is_null_or_absent(value)) return std::optional<json::Value>{};
  // Scalars are refused, so text or a number in place of a document fails the record. The size is
  // checked before the copy to avoid duplicating an oversized tree.
  if (!value->is_array() && !value->is_object()) return invalid();
  QV_TRY_VOID(sync::check_json_within(*value, kProfileJsonMaxBytes));
  return std::optional<json::Value>(canonical_json_copy(*value));
}

OptionalText read_profile_public_attributes(const json::Object& record) {
  QV_TRY(const auto copy, read_profile_json(record, "public_attributes"));
  if (!copy) return std::nullopt;
  return json::write_canonical(*copy);
}

FieldResult<std::string> read_profile_line_text(const json::Object& record, std::string_view name,
                                                std::size_t cap) {
  QV_TRY(auto text, sync::read_json_nonempty_text(record, name, cap));
  if (!text) return invalid();
  return std::move(*text);
}

// Keeps an empty string as a present value and allows line breaks; only a NUL byte, a wrong type
// or too many bytes are refused.
OptionalText read_profile_text(const json::Object& record, std::string_view name, std::size_t cap) {
  const json::Value* value = record.find(name);
  if (is_null_or_absent(value)) return std::nullopt;
  if (!value->is_string()) return invalid();
  const std::string_view text = value->as_string();
  if (text.size() > cap || text.find('\0') != std::string_view::npos) return invalid();
  return std::string(text);
}

FieldResult<std::string> read_profile_required_text(const json::Object& record, std::string_view name) {
  QV_TRY(auto text, read_profile_text(record, name, kProfileMultilineCap));
  // Required means present and not null; an empty string passes.
  if (!text) return invalid();
  return std::move(*text);
}

FieldResult<bool> read_profile_flag(const json::Object& record, std::string_view name) {
  const json::Value* value = record.find(name);
  // An absent flag reads as false, so callers cannot tell it from one that was sent as false.
  if (is_null_or_absent(value)) return false;
  if (value->is_bool()) return value->as_bool();
  if (value->is_number()) {
    const auto integer = text::parse_int64(value->number_text());
    // Among numbers only 0 and 1 count as flags; 2, or a string such as "true", falls through to
    // the error instead of being read as true.
    if (integer && (*integer == 0 || *integer == 1)) return *integer == 1;
  }
  return invalid();
}

// Returns the canonical form, not the text received, so the row and its hash hold one spelling. An
// empty string is refused and does not count as no timestamp.
OptionalText read_profile_timestamp(const json::Object& record, std::string_view name) {
  const json::Value* value = record.find(name);
  if (is_null_or_absent(value)) return std::nullopt;
  if (!value->is_string()) return invalid();
  const std::string_view text = value->as_string();
  if (text.empty() || text.size() > kProfileTimestampMaxBytes || text::has_control(text)) return invalid();
  auto canonical = sync::canonical_timestamp_text(text);
  if (!canonical) return invalid();
  return canonical;
}

FieldResult<std::string> read_profile_updated_at(const json::Object& record) {
  QV_TRY(auto time, read_profile_timestamp(record, "updated_at"));
  if (!time) return invalid();
  return std::move(*time);
}

FieldResult<std::int64_t> read_faq_priority(const json::Object& record) {
  const json::Value* value = record.find("priority");
  // A missing priority becomes 0, the same as one sent as 0.
  if (is_null_or_absent(value)) return std::int64_t{0};
  std::optional<std::int64_t> priority;
  if (value->is_number()) {
    priority = text::parse_int64(value->number_text());
  } else if (value->is_string()) {
    std::string_view text = value->as_string();
    const bool negative = !text.empty() && text.front() == '-';
    // Strips at most one sign: "+7" gives 7 and "-7" is read as -7, while "--7" leaves "-7", which
    // is not all digits and is refused.
    if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
    if (text::all_ascii_digits(text)) {
      // Read with its sign so the most negative value does not overflow.
      priority = negative ? text::parse_int64("-" + std::string(text)) : text::parse_int64(text);
    }
  }
  // Both ends of the range are allowed. An unparsable text leaves the optional empty and ends here
  // as well; values outside the range are refused, not clamped.
  if (!priority || *priority < -kFaqPriorityBound || *priority > kFaqPriorityBound) return invalid();
  return *priority;
}

// Recursive deep copy. Arrays keep their element order because it carries meaning, while objects
// are rebuilt through from_unsorted, so the copy does not depend on the order the members came in.
// Scalars are copied as they are, which keeps the text of a number.
json::Value canonical_json_copy(const json::Value& value) {
  if (value.is_array()) {
    json::Array copy;
    copy.reserve(value.as_array().size());
    for (const json::Value& element : value.as_array()) copy.push_back(canonical_json_copy(element));
    return json::Value(std::move(copy));
  }
  if (value.is_object()) {
    std::vector<json::Object::Member> members;
    members.reserve(value.as_object().size());
    for (const auto& [name, member] : value.as_object()) members.emplace_back(name, canonical_json_copy(member));
    return json::Value(json::Object::from_unsorted(std::move(members)));
  }
  return value;
}

}  // namespace qv::shop_settings
