/*
 * Turns customer and review JSON into projection rows, sends shop logs and webhooks to their own
 * normalizers, and computes the payload hashes of the four row types. A normalizer reads
 * deleted_at first, because a deleted record has its private members skipped. For a live record it
 * gathers private values into a plaintext part for later sealing and keeps only masks or flags of
 * them in the row. The hash is computed last, over the finished row. The first member that fails
 * ends the record with its error.
 */
#include "domains/customers/customer_automation_records.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>
#include <vector>

#include "core/crypto.h"
#include "core/expected.h"
#include "core/text.h"
#include "core/time.h"
#include "core/wiped_json.h"

namespace qv::customers {
namespace {

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

// Limits in bytes. The three customer texts together take at most 256 + 320 + 64 = 640 bytes
// before JSON escaping, well below the 4,038 a buyer identity may have.
constexpr std::size_t kNameMaxBytes = 256;
constexpr std::size_t kEmailMaxBytes = 320;
constexpr std::size_t kPhoneMaxBytes = 64;
constexpr std::size_t kExternalIdMaxBytes = 64;
constexpr std::size_t kReviewerTextMaxBytes = 1'024;

// Steps 1 to 3 of every record: size, the expected shop id, an object.
AutomationResult<const json::Object*> record_prologue(const json::Value& record, std::string_view expected_shop_id) {
  // The size is checked before a member is looked at, so the readers that follow work on a record
  // of bounded size.
  QV_TRY_VOID(sync::check_json_within_16mib(record));
  QV_TRY_VOID(sync::check_positive_id_text(expected_shop_id));
  if (!record.is_object()) return invalid();
  // Points into the record that was passed in, so the record must outlive the use of the result.
  return &record.as_object();
}

// "YYYY-MM-DD" naming a day of the calendar, and nothing else.
bool is_plain_calendar_date(const json::Value* value) {
  // Tells a date without a time from a broken birthday, so that the customer can be kept in the
  // first case. Null and other JSON kinds are not dates.
  if (value == nullptr || !value->is_string()) return false;
  const std::string_view s = value->as_string();
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  // Digits are demanded for the full width, so a sign or a space in a two-character field fails.
  const auto number = [&](std::size_t at, std::size_t n) -> std::optional<std::uint64_t> {
    const std::string_view digits = s.substr(at, n);
    if (!text::all_ascii_digits(digits)) return std::nullopt;
    return text::parse_uint64(digits);
  };
  const auto year = number(0, 4);
  const auto month = number(5, 2);
  const auto day = number(8, 2);
  if (!year || !month || !day) return false;
  // The shape alone is not enough: "2023-02-29" gives 2023, 2 and 29 and fails here because that
  // year has no such day, while "2024-02-29" passes. The casts lose nothing, as the numbers are at
  // most 9999, 99 and 99.
  return time::days_from_civil(static_cast<int>(*year), static_cast<unsigned>(*month), static_cast<unsigned>(*day))
      .has_value();
}

// The members of one sealed part while they are gathered. They are copies
// of private values, so the room for all of them is made up front (a
// growing member list would free blocks that still hold short texts), they
// are put in name order in place, and their texts are wiped once the part's
// plaintext is written.
class PartMembers {
 public:
  explicit PartMembers(std::size_t most) { members_.reserve(most); }
  PartMembers(const PartMembers&) = delete;
  PartMembers& operator=(const PartMembers&) = delete;
  // Covers the normalizer leaving early, when a later member fails before the plaintext was asked
  // for. Only the values are wiped; the names are fixed words.
  ~PartMembers() {
    for (json::Object::Member& member : members_) json::wipe_strings(member.second);
  }

  // Each name once, and no more names than the room was made for.
  void add(std::string_view name, json::Value value) {
    // The assertion is gone in builds with NDEBUG. There, one member too many would make the
    // vector grow and free a block that still holds private texts, so raise the matching constant
    // when adding a member.
    assert(members_.size() < members_.capacity());
    members_.emplace_back(name, std::move(value));
  }

  // The part's plaintext, or none when it has no member.
  AutomationResult<std::optional<PlainPart>> plaintext(std::size_t cap) {
    // No members gives none and not an empty object, so nothing is sealed and the columns stay
    // NULL. Call this once and last: the vector is moved out below and its reserved room goes with
    // it.
    if (members_.empty()) return std::optional<PlainPart>{};
    // The object is built below without sorting or looking for repeated names, so order is
    // established here and uniqueness is up to the callers of add.
    std::ranges::sort(members_, [](const auto& a, const auto& b) { return a.first < b.first; });
    json::Value part(json::Object::from_sorted_unique(std::move(members_)));
    // A moved-from vector is valid but has no promised content; clearing it leaves the destructor
    // nothing to visit.
    members_.clear();
    // Declared after the tree it watches, so it wipes before the tree is destroyed. It also covers
    // the return on the next line when the text is longer than the cap.
    const json::WipeTree wipe(part);
    QV_TRY(PlainPart text, PlainPart::canonical(part, cap));
    return std::optional<PlainPart>{std::move(text)};
  }

 private:
  std::vector<json::Object::Member> members_;
};

// The sealed parts' members: at most 10 for a review's private part (9 for
// a customer's), 4 for a buyer identity.
constexpr std::size_t kSensitiveMembers = 10;
constexpr std::size_t kIdentityMembers = 4;

// Adds the container member `name` to `into` when the record gave one.
AutomationResult<void> take_container(const json::Object& record, std::string_view name, bool objects_allowed,
                                      PartMembers& into) {
  // A member that is absent or of the wrong kind comes back as null and is left out of the part
  // without an error. One that is too large fails the record.
  QV_TRY(const json::Value* value, read_json_optional_container(record, name, objects_allowed));
  // Copies the whole subtree, since the record is const and stays with the caller. PartMembers
  // then wipes the copy, not the original.
  if (value != nullptr) into.add(name, *value);
  return {};
}

// Copies the text straight into the member (no temporary string on the way).
void take_text(std::string_view name, const OptText& text, PartMembers& into) {
  if (text) into.add(name, json::Value(std::string_view(*text)));
}

// Private texts read out of a record (a buyer's name, e-mail and phone, a
// reviewer's, notes and bodies), wiped whichever way the normalizer leaves.
template <std::size_t N>
struct PrivateTexts {
  std::array<OptText, N> texts;

  PrivateTexts() = default;
  PrivateTexts(const PrivateTexts&) = delete;
  PrivateTexts& operator=(const PrivateTexts&) = delete;
  // Runs on the early returns inside QV_TRY as well, which is why the texts live in this holder
  // and not in plain local variables.
  ~PrivateTexts() {
    for (OptText& text : texts) {
      if (text) crypto::wipe_allocation(*text);
    }
  }
};

// For a live customer the private members are read first, then those that a deleted customer has
// too. A deleted one ends with no masks, no attributes and no plaintext parts.
AutomationResult<CustomerRecord> normalize_customer(const json::Object& record, std::string_view shop_id) {
  CustomerRecord out;
  CustomerProjection& row = out.row;
  // Read before the rest because it decides which members are looked at. An invalid deleted_at
  // fails the record and is not taken as a live customer.
  QV_TRY(row.deleted_at, sync::read_json_optional_timestamp(record, "deleted_at"));

  if (!row.deleted_at) {
    PrivateTexts<6> read;
    // The names must be references to the array's elements. With auto in place of auto& they would
    // name a copy, and the texts read into it would escape the wiping. Their number must equal the
    // 6 above.
    auto& [user_id, name, email, phone, sex, notes] = read.texts;
    QV_TRY(user_id, sync::read_json_optional_positive_id(record, "user_id"));
    QV_TRY(name, sync::read_json_nonempty_text(record, "name", kNameMaxBytes));
    QV_TRY(email, sync::read_json_nonempty_text(record, "email", kEmailMaxBytes));
    QV_TRY(phone, sync::read_json_nonempty_text(record, "phone", kPhoneMaxBytes));

    PartMembers sensitive(kSensitiveMembers);
    // Segments must be an array; the other containers may be objects too. An object given for
    // segments is therefore treated as absent.
    QV_TRY_VOID(take_container(record, "segments", false, sensitive));
    QV_TRY_VOID(take_container(record, "address", true, sensitive));
    QV_TRY_VOID(take_container(record, "billing", true, sensitive));
    // Three outcomes: a timestamp or nothing is accepted, a plain date such as "1990-04-12" that
    // the reader refuses is left out and flagged, and any other text refuses the customer. The
    // flag becomes a warning during page parsing.
    auto birthday = sync::read_json_optional_timestamp(record, "birthday");
    if (birthday) {
      take_text("birthday", *birthday, sensitive);
      // This text sits outside the PrivateTexts holder, so it is wiped by hand once its copy is in
      // the part.
      if (*birthday) crypto::wipe_allocation(**birthday);
    } else if (is_plain_calendar_date(sync::wire_member(record, "birthday"))) {
      out.birthday_dropped = true;
    } else {
      return std::unexpected(birthday.error());
    }
    // Absent, null and "" are accepted as none, but "male" refuses the record because the case
    // must match.
    QV_TRY(sex, read_json_optional_enum_text(record, "sex", {"Male", "Female"}));
    take_text("sex", sex, sensitive);
    QV_TRY(notes, sync::read_json_optional_multiline_64k(record, "notes"));
    take_text("notes", notes, sensitive);
    QV_TRY_VOID(take_container(record, "meta", true, sensitive));
    QV_TRY_VOID(take_container(record, "private_attributes", true, sensitive));
    QV_TRY_VOID(take_container(record, "ai_agent", true, sensitive));

    // The masks are made while the full texts still exist; the holder wipes them at the end of
    // this block. The row gets the masks only.
    if (name) row.name_masked = mask_person_name(*name);
    // Passes a view of the address, so no further copy of the private text is made.
    row.email_masked = sync::mask_contact(email ? std::optional<std::string_view>(*email) : std::nullopt);
    if (phone) row.phone_masked = mask_phone_number(*phone);

    // These four members go here only and not into the general part. The identity has its own key
    // and a much smaller cap.
    PartMembers identity(kIdentityMembers);
    take_text("user_id", user_id, identity);
    take_text("name", name, identity);
    take_text("email", email, identity);
    take_text("phone", phone, identity);
    // A part above its cap refuses the whole customer; it is neither cut nor left out.
    QV_TRY(out.buyer_identity.plaintext, identity.plaintext(kBuyerIdentityMaxBytes));
    QV_TRY(out.sensitive.plaintext, sensitive.plaintext(kSensitivePartMaxBytes));
  }

  // From here on the members are read for deleted customers too, so a deletion that lacks a source
  // or one of the required booleans is still refused.
  QV_TRY(row.id, sync::read_json_required_positive_id(record, "id"));
  QV_TRY(row.shop_id, sync::require_record_shop_id(record, shop_id));
  QV_TRY(row.source, read_json_required_enum_text(record, "source", {"customer", "vendor"}));
  QV_TRY(row.country_code, read_country_code(record));
  // A customer without a level is fine, but an unknown one such as "gold" in lower case refuses
  // the record.
  QV_TRY(row.loyalty_level,
         read_json_optional_enum_text(record, "level", {"BRONZE", "SILVER", "GOLD", "PLATINUM", "DIAMOND"}));
  QV_TRY(row.is_subscribed, require_json_bool(record, "subscribed"));
  QV_TRY(row.currency, read_customer_currency(record));
  QV_TRY(row.last_login_at, sync::read_json_optional_timestamp(record, "login_at"));
  QV_TRY(row.last_purchase_at, sync::read_json_optional_timestamp(record, "purchase_at"));
  QV_TRY(row.chips, sync::read_json_required_non_negative(record, "chips"));
  QV_TRY(row.has_access, require_json_bool(record, "access"));
  QV_TRY(row.is_banned, require_json_bool(record, "banned"));
  // For a deleted customer the member is not even read, so malformed attributes cannot block a
  // deletion.
  if (!row.deleted_at) {
    QV_TRY(row.public_attributes_json, read_public_attributes_json(record));
  }
  QV_TRY(row.remote_created_at, sync::read_json_optional_timestamp(record, "created_at"));
  // Required, unlike created_at: the upsert compares it to decide whether this copy may replace
  // the stored one.
  QV_TRY(row.remote_updated_at, sync::read_json_required_timestamp(record, "updated_at"));
  // Must stay last, because it covers the fields set above. It sees masks and not the private
  // texts: "Anna Berg" and "Adam Brown" both become "A… B…", so equal hashes do not prove equal
  // sealed parts.
  QV_TRY(row.payload_hash, serialize_customer_projection(row));
  return out;
}

// Works like the customer normalizer, but with a single sealed part that also holds the reviewer's
// identity.
AutomationResult<ReviewRecord> normalize_review(const json::Object& record, std::string_view shop_id) {
  ReviewRecord out;
  ReviewProjection& row = out.row;
  QV_TRY(row.deleted_at, sync::read_json_optional_timestamp(record, "deleted_at"));
  // Tested three times below, so that the image and the attributes keep their place in the reading
  // order.
  const bool live = !row.deleted_at;

  if (live) {
    PartMembers sensitive(kSensitiveMembers);
    // Seven texts and the three containers below make ten members, exactly the room reserved
    // above. An eleventh needs a larger kSensitiveMembers.
    PrivateTexts<7> read;
    auto& [external_id, user_id, customer_id, body, name, email, avatar] = read.texts;
    QV_TRY(external_id, sync::read_json_nonempty_text(record, "external_id", kExternalIdMaxBytes));
    take_text("external_id", external_id, sensitive);
    QV_TRY(user_id, sync::read_json_optional_positive_id(record, "user_id"));
    // The linked ids are treated as private: they go into the sealed part and do not appear in the
    // row.
    take_text("user_id", user_id, sensitive);
    QV_TRY(customer_id, sync::read_json_optional_positive_id(record, "customer_id"));
    take_text("customer_id", customer_id, sensitive);
    QV_TRY(body, sync::read_json_optional_multiline_64k(record, "body"));
    take_text("body", body, sensitive);
    QV_TRY(name, sync::read_json_nonempty_text(record, "reviewer_name", kReviewerTextMaxBytes));
    take_text("reviewer_name", name, sensitive);
    QV_TRY(email, sync::read_json_nonempty_text(record, "reviewer_email", kReviewerTextMaxBytes));
    take_text("reviewer_email", email, sensitive);
    QV_TRY(avatar, sync::json_bounded_text(sync::wire_member(record, "reviewer_avatar")));
    take_text("reviewer_avatar", avatar, sensitive);
    QV_TRY_VOID(take_container(record, "meta", true, sensitive));
    QV_TRY_VOID(take_container(record, "private_attributes", true, sensitive));
    QV_TRY_VOID(take_container(record, "ai_agent", true, sensitive));

    if (name) row.reviewer_name_masked = mask_person_name(*name);
    row.reviewer_email_masked = sync::mask_contact(email ? std::optional<std::string_view>(*email) : std::nullopt);
    // The row tells only that there is a body, so this can be known without opening the sealed
    // part. Absent text gives false.
    row.has_body = body.has_value();
    QV_TRY(out.sensitive.plaintext, sensitive.plaintext(kSensitivePartMaxBytes));
  }

  QV_TRY(row.id, sync::read_json_required_positive_id(record, "id"));
  QV_TRY(row.shop_id, sync::require_record_shop_id(record, shop_id));
  QV_TRY(row.source, read_json_required_enum_text(record, "source", {"facebook", "google"}));
  if (live) {
    QV_TRY(row.image_reference, sync::json_bounded_text(sync::wire_member(record, "image")));
  }
  // Rating, sentiment and approval are read for deleted reviews as well and are kept in the row.
  QV_TRY(row.rating, read_review_rating(record));
  QV_TRY(row.sentiment, read_json_optional_enum_text(record, "sentiment", {"Positive", "Neutral", "Negative"}));
  QV_TRY(row.is_approved, require_json_bool(record, "is_approved"));
  if (live) {
    QV_TRY(row.public_attributes_json, read_public_attributes_json(record));
  }
  QV_TRY(row.remote_created_at, sync::read_json_optional_timestamp(record, "created_at"));
  QV_TRY(row.remote_updated_at, sync::read_json_required_timestamp(record, "updated_at"));
  // Covers the masks and has_body but not the body, so an edited text leaves this hash unchanged
  // unless another field, such as updated_at, moves with it.
  QV_TRY(row.payload_hash, serialize_review_projection(row));
  return out;
}

template <class T>
void write_opt(json::Writer& w, std::string_view name, const std::optional<T>& value) {
  // Each optional field goes through this one call, so a none is written the same way throughout
  // the hash texts. Changing that would change the hash of rows with an empty field.
  w.optional_member(name, value);
}

}  // namespace

// ---- Dispatch ----------------------------------------------------------------------

CustomerAutomationKind customer_automation_resource_kind(std::string_view resource) noexcept {
  // Exact comparison, case included. Callers must handle Other, which is an ordinary answer for an
  // unknown name.
  if (resource == kCustomersResource) return CustomerAutomationKind::Customers;
  if (resource == kReviewsResource) return CustomerAutomationKind::Reviews;
  if (resource == kShopLoggingsResource) return CustomerAutomationKind::ShopLoggings;
  if (resource == kWebhooksResource) return CustomerAutomationKind::Webhooks;
  return CustomerAutomationKind::Other;
}

// The reverse of the lookup above, with an empty name for Other. Page sealing uses the name as the
// scope of the general part, so a changed name also changes the scope used for sealing.
std::string_view customer_automation_resource_name(CustomerAutomationKind kind) noexcept {
  switch (kind) {
    case CustomerAutomationKind::Customers: return kCustomersResource;
    case CustomerAutomationKind::Reviews: return kReviewsResource;
    case CustomerAutomationKind::ShopLoggings: return kShopLoggingsResource;
    case CustomerAutomationKind::Webhooks: return kWebhooksResource;
    case CustomerAutomationKind::Other: break;
  }
  return {};
}

const std::string& automation_row_id(const CustomerAutomationRecord& record) {
  // The return type is spelled out because a lambda would otherwise return a copy, and the
  // function would answer a reference to a destroyed string. The reference is good only while the
  // record lives.
  return std::visit([](const auto& r) -> const std::string& { return r.row.id; }, record);
}

const std::string& automation_row_shop_id(const CustomerAutomationRecord& record) {
  // The write step compares this with the shop it writes for.
  return std::visit([](const auto& r) -> const std::string& { return r.row.shop_id; }, record);
}

const std::string& automation_row_updated_at(const CustomerAutomationRecord& record) {
  // Goes into the page's markers beside the row id.
  return std::visit([](const auto& r) -> const std::string& { return r.row.remote_updated_at; }, record);
}

// Picks the normalizer by resource name. Customers and reviews pass the common prologue here; shop
// logs and webhooks get the raw record and the expected shop id.
AutomationResult<CustomerAutomationRecord> normalize_customer_automation_record(
    std::string_view resource, const json::Value& record, std::string_view expected_shop_id,
    std::optional<std::uint32_t> retention_days) {
  switch (customer_automation_resource_kind(resource)) {
    // InvalidRequest, since the caller asked for an unknown resource; the record itself is not at
    // fault.
    case CustomerAutomationKind::Other: return std::unexpected(SyncErrorCode::InvalidRequest);
    case CustomerAutomationKind::Webhooks: {
      auto webhook = normalize_webhook_record(record, expected_shop_id);
      // Only the code fits this return type. The page parser calls the webhook normalizer directly
      // to keep the detail.
      if (!webhook) return std::unexpected(webhook.error().code);
      return CustomerAutomationRecord{std::move(*webhook)};
    }
    case CustomerAutomationKind::ShopLoggings: {
      QV_TRY(ShopLogRecord log, normalize_shop_log_record(record, expected_shop_id, retention_days));
      return CustomerAutomationRecord{std::move(log)};
    }
    case CustomerAutomationKind::Customers: {
      // The object pointer refers into the record, which stays alive for the whole call.
      QV_TRY(const json::Object* object, record_prologue(record, expected_shop_id));
      QV_TRY(CustomerRecord customer, normalize_customer(*object, expected_shop_id));
      return CustomerAutomationRecord{std::move(customer)};
    }
    case CustomerAutomationKind::Reviews: {
      QV_TRY(const json::Object* object, record_prologue(record, expected_shop_id));
      QV_TRY(ReviewRecord review, normalize_review(*object, expected_shop_id));
      return CustomerAutomationRecord{std::move(review)};
    }
  }
  // The cases above all return, so this is reached only by a value outside the enumeration.
  return std::unexpected(SyncErrorCode::Internal);
}

AutomationResult<std::optional<std::int64_t>> read_review_rating(const json::Object& object) {
  const json::Value* value = sync::wire_member(object, "rating");
  // No rating is a valid state and differs from 0, which is refused below.
  if (value == nullptr || value->is_null()) return std::optional<std::int64_t>{};
  QV_TRY(const std::int64_t rating, sync::json_non_negative_integer(value));
  // The reader has already refused negative numbers, so this adds the real range: 1 and 5 pass, 0
  // and 6 refuse the record.
  if (rating < 1 || rating > 5) return invalid();
  return std::optional<std::int64_t>{rating};
}

// ---- Hash texts ----------------------------------------------------------------------

std::string customer_projection_hash_text(const CustomerProjection& row) {
  // This text is the input of the payload hash, so adding, dropping or renaming a member changes
  // the hash of every customer. It leaves out payload_hash, which is made from it, and has no
  // trace of the sealed parts.
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  w.member("source", row.source);
  write_opt(w, "name_masked", row.name_masked);
  write_opt(w, "email_masked", row.email_masked);
  write_opt(w, "phone_masked", row.phone_masked);
  write_opt(w, "country_code", row.country_code);
  write_opt(w, "loyalty_level", row.loyalty_level);
  w.member("is_subscribed", row.is_subscribed);
  write_opt(w, "currency", row.currency);
  write_opt(w, "last_login_at", row.last_login_at);
  write_opt(w, "last_purchase_at", row.last_purchase_at);
  w.member("chips", row.chips);
  w.member("has_access", row.has_access);
  w.member("is_banned", row.is_banned);
  write_opt(w, "public_attributes_json", row.public_attributes_json);
  write_opt(w, "remote_created_at", row.remote_created_at);
  w.member("remote_updated_at", row.remote_updated_at);
  write_opt(w, "deleted_at", row.deleted_at);
  w.end_object();
  return w.take();
}

// The rules of the customer text hold here too. has_body stands in for the body, and the reviewer
// appears only as masks.
std::string review_projection_hash_text(const ReviewProjection& row) {
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  w.member("source", row.source);
  write_opt(w, "image_reference", row.image_reference);
  write_opt(w, "rating", row.rating);
  write_opt(w, "sentiment", row.sentiment);
  w.member("has_body", row.has_body);
  write_opt(w, "reviewer_name_masked", row.reviewer_name_masked);
  write_opt(w, "reviewer_email_masked", row.reviewer_email_masked);
  w.member("is_approved", row.is_approved);
  write_opt(w, "public_attributes_json", row.public_attributes_json);
  write_opt(w, "remote_created_at", row.remote_created_at);
  w.member("remote_updated_at", row.remote_updated_at);
  write_opt(w, "deleted_at", row.deleted_at);
  w.end_object();
  return w.take();
}

// Both remote timestamps and the expiry are written as required members. As the expiry is
// included, a row that differs in nothing else still gets another hash.
std::string shop_log_projection_hash_text(const ShopLoggingProjection& row) {
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  w.member("trigger_kind", row.trigger_kind);
  w.member("log_type", row.log_type);
  write_opt(w, "officer_id", row.officer_id);
  write_opt(w, "customer_id", row.customer_id);
  write_opt(w, "product_id", row.product_id);
  w.member("code", row.code);
  w.member("action_name", row.action_name);
  w.member("has_message", row.has_message);
  w.member("has_link", row.has_link);
  write_opt(w, "flagged_at", row.flagged_at);
  w.member("remote_created_at", row.remote_created_at);
  w.member("remote_updated_at", row.remote_updated_at);
  w.member("retention_expires_at", row.retention_expires_at);
  w.end_object();
  return w.take();
}

// The URL appears only as its origin and the owner only as a flag, so changes behind either one do
// not show in the hash.
std::string webhook_projection_hash_text(const WebhookProjection& row) {
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  w.member("webhook_type", row.webhook_type);
  w.member("fails", row.fails);
  write_opt(w, "endpoint_origin", row.endpoint_origin);
  w.member("has_owner", row.has_owner);
  write_opt(w, "public_attributes_json", row.public_attributes_json);
  write_opt(w, "remote_created_at", row.remote_created_at);
  w.member("remote_updated_at", row.remote_updated_at);
  w.end_object();
  return w.take();
}

// The digest takes the text's length first, as 8 big-endian bytes: a text of 300 bytes is preceded
// by six zero bytes, 01 and 2c. The row's own payload_hash is not read, so it may still be empty.
AutomationResult<std::string> serialize_customer_projection(const CustomerProjection& row) {
  return projection_payload_hash(customer_projection_hash_text(row));
}
AutomationResult<std::string> serialize_review_projection(const ReviewProjection& row) {
  return projection_payload_hash(review_projection_hash_text(row));
}
AutomationResult<std::string> serialize_shop_log_projection(const ShopLoggingProjection& row) {
  return projection_payload_hash(shop_log_projection_hash_text(row));
}
// Like its three siblings, it needs a row whose other fields are final; a field changed afterwards
// leaves a stale hash.
AutomationResult<std::string> serialize_webhook_projection(const WebhookProjection& row) {
  return projection_payload_hash(webhook_projection_hash_text(row));
}

}  // namespace qv::customers
