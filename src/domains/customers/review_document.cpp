/*
 * Turns a stored review into a checked item and writes that item as JSON. A sealed row is opened
 * first, then its JSON value goes through deletion, shop, id and member checks. One member of the
 * wrong type or size rejects the whole record, while an absent or null optional member becomes an
 * empty value. The readers for ids and optional texts are also usable on their own and report a
 * bad value as InvalidResponse.
 */
#include "domains/customers/review_document.h"

#include <algorithm>
#include <array>

#include "domains/content/document_opener.h"

namespace qv::customers {
namespace {

using sync::SyncErrorCode;

constexpr std::string_view kReviews = "reviews";
// Exclusive limit: 255 is the highest rating accepted.
constexpr std::uint32_t kRatingLimit = 256;

// True for an empty text as well, so callers test for emptiness themselves.
bool all_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// "rating": a plain unsigned integer below 256 (no sign, fraction or
// exponent); none when absent or null; nullopt when anything else.
std::optional<std::optional<std::uint32_t>> read_rating(const json::Object& object) {
  // The outer optional tells whether the member is acceptable, the inner one whether it has a
  // value. An absent rating is therefore a filled outer optional around an empty inner one.
  const json::Value* value = object.find("rating");
  if (value == nullptr || value->is_null()) return std::optional<std::uint32_t>();
  if (!value->is_number()) return std::nullopt;
  const std::string_view text = value->number_text();
  // Three digits already reach past the limit; longer texts need no parse.
  if (text.empty() || text.size() > 3 || !all_digits(text)) return std::nullopt;
  std::uint32_t rating = 0;
  // At most three digits get here, so the sum can't exceed 999 and can't overflow. "255" becomes
  // 2, 25, 255 and passes; "256" is refused below; "5.0" already failed on its point.
  for (const char c : text) rating = rating * 10 + static_cast<std::uint32_t>(c - '0');
  if (rating >= kRatingLimit) return std::nullopt;
  return std::optional<std::uint32_t>(rating);
}

// Nested like `read_rating`: an empty outer result means a wrong type, such as the number 1 in
// place of true, and rejects the record.
std::optional<std::optional<bool>> read_approved(const json::Object& object) {
  const json::Value* value = object.find("is_approved");
  if (value == nullptr || value->is_null()) return std::optional<bool>();
  if (!value->is_bool()) return std::nullopt;
  return std::optional<bool>(value->as_bool());
}

void write_optional(json::Writer& out, std::string_view name, const std::optional<std::string>& text) {
  if (text) {
    out.member(name, *text);
  } else {
    out.member_null(name);
  }
}

}  // namespace

// Accepts an id as a JSON number or as a string and returns its digits unchanged. The value is
// limited by its length only and is never converted to an integer, so no digit is lost.
std::expected<std::string, SyncErrorCode> read_review_id_value(const json::Value& value) {
  std::string_view text;
  if (value.is_number()) {
    text = value.number_text();
  } else if (value.is_string()) {
    text = value.as_string();
  } else {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  // The emptiness test has to come first, since `front()` on an empty view is undefined. Refusing
  // a leading zero excludes "0" and gives each id a single spelling, so ids can be compared as
  // text: "42" passes, "042" doesn't.
  if (text.empty() || text.size() > kReviewIdMaxBytes || !all_digits(text) || text.front() == '0') {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  return std::string(text);
}

std::expected<std::optional<std::string>, SyncErrorCode> read_json_optional_review_text(const json::Object& object,
                                                                                       std::string_view name,
                                                                                       std::size_t cap) {
  const json::Value* value = object.find(name);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  // A text over the cap, counted in bytes, is an error and isn't shortened. One of exactly `cap`
  // bytes is accepted.
  if (!value->is_string() || value->as_string().size() > cap) return std::unexpected(SyncErrorCode::InvalidResponse);
  return std::optional<std::string>(std::string(value->as_string()));
}

// Absent and null give an empty optional, but a value that is present must be a valid id. An empty
// string is therefore an error here, not "no value".
std::expected<std::optional<std::string>, SyncErrorCode> read_json_optional_review_value(const json::Object& object,
                                                                                        std::string_view name) {
  const json::Value* value = object.find(name);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  auto id = read_review_id_value(*value);
  if (!id) return std::unexpected(id.error());
  return std::optional<std::string>(std::move(*id));
}

ReviewReading read_review_value(const json::Value& value, std::string_view shop_id) {
  ReviewReading reading;
  if (!value.is_object()) return reading;
  const json::Object& review = value.as_object();

  // Deletion is tested before anything else in the object, so a deleted review counts as skipped
  // even if its other members are malformed.
  if (const json::Value* deleted = review.find("deleted_at"); deleted != nullptr && !deleted->is_null()) {
    reading.outcome = ReviewReadOutcome::Skipped;
    return reading;
  }
  // A record of another shop is never answered, whatever else it holds.
  if (const json::Value* shop = review.find("shop_id"); shop != nullptr && !shop->is_null()) {
    const auto stored = read_review_id_value(*shop);
    // `read_review_id_value` leaves one spelling per id, so a text comparison is enough. A shop
    // value that can't be read is treated like another shop, while an absent or null one passes.
    if (!stored || *stored != shop_id) return reading;
  }
  const json::Value* id = review.find("id");
  if (id == nullptr) return reading;
  auto read_id = read_review_id_value(*id);
  if (!read_id) return reading;

  // Filled apart from `reading`, so a member that fails late can't leave a half-filled item in the
  // answer.
  CustomerReviewItem item;
  item.id = std::move(*read_id);
  auto rating = read_rating(review);
  auto approved = read_approved(review);
  // Tests the outer optionals only. A review without rating or approval goes on, with both members
  // empty.
  if (!rating || !approved) return reading;
  item.rating = *rating;
  item.is_approved = *approved;

  // Ties a JSON name to its byte cap and to the item member that receives it. A further optional
  // text needs one more row and the array's size raised, with no new reading code.
  struct TextMember {
    std::string_view name;
    std::size_t cap;
    std::optional<std::string> CustomerReviewItem::*target;
  };
  static constexpr std::array<TextMember, 8> kTexts{{
      {"source", kReviewSourceCap, &CustomerReviewItem::source},
      {"body", kReviewBodyCap, &CustomerReviewItem::body},
      {"sentiment", kReviewSentimentCap, &CustomerReviewItem::sentiment},
      {"reviewer_name", kReviewLongTextCap, &CustomerReviewItem::reviewer_name},
      {"reviewer_avatar", kReviewLongTextCap, &CustomerReviewItem::reviewer_avatar},
      {"image", kReviewLongTextCap, &CustomerReviewItem::image},
      {"created_at", kReviewTimeCap, &CustomerReviewItem::created_at},
      {"updated_at", kReviewTimeCap, &CustomerReviewItem::updated_at},
  }};
  for (const TextMember& text : kTexts) {
    auto read = read_json_optional_review_text(review, text.name, text.cap);
    if (!read) return reading;
    item.*text.target = std::move(*read);
  }
  // These two may be numbers or strings in the record, which is why they aren't in the text table.
  auto customer = read_json_optional_review_value(review, "customer_id");
  auto user = read_json_optional_review_value(review, "user_id");
  if (!customer || !user) return reading;
  item.customer_id = std::move(*customer);
  item.user_id = std::move(*user);
  // Absent and null both left the value empty above; these flags keep the difference. A null name
  // gives known with no value, a missing one gives not known.
  item.reviewer_name_known = review.contains("reviewer_name");
  item.customer_id_known = review.contains("customer_id");

  // Reached only when every check has passed, so the outcome Read always comes with a complete
  // item.
  reading.outcome = ReviewReadOutcome::Read;
  reading.item = std::move(item);
  return reading;
}

ReviewReading read_review_document(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                                   std::string_view account_id, std::string_view shop_id,
                                   const storage::CanonicalRecordRow& row) {
  const content::CanonicalDocument document = content::open_canonical_document(
      keyring, key, account_id, shop_id, kReviews, content::kCanonicalKeyVersion, row);
  // A deleted row is skipped, whereas one that can't be opened gives the default reading, the same
  // result as a record with invalid members. Neither is raised as an error, so one bad row needn't
  // end a caller's pass over many.
  switch (document.outcome) {
    case content::CanonicalOutcome::Deleted: return ReviewReading{ReviewReadOutcome::Skipped, {}};
    case content::CanonicalOutcome::NotOpened: return ReviewReading{};
    case content::CanonicalOutcome::Opened: break;
  }
  // Opening the row doesn't replace the check of its content: the shop named inside the document
  // is still compared with the one asked for.
  return read_review_value(document.value, shop_id);
}

void write_customer_review_item(json::Writer& out, const CustomerReviewItem& item) {
  out.begin_object();
  out.member("id", item.id);
  write_optional(out, "source", item.source);
  write_optional(out, "body", item.body);
  // Tests presence, not value, so a rating of 0 is written as 0 and only a missing one as null.
  if (item.rating) {
    out.member("rating", std::uint64_t{*item.rating});
  } else {
    out.member_null("rating");
  }
  write_optional(out, "sentiment", item.sentiment);
  write_optional(out, "reviewerName", item.reviewer_name);
  out.member("reviewerNameKnown", item.reviewer_name_known);
  write_optional(out, "customerId", item.customer_id);
  out.member("customerIdKnown", item.customer_id_known);
  write_optional(out, "userId", item.user_id);
  write_optional(out, "reviewerAvatar", item.reviewer_avatar);
  write_optional(out, "image", item.image);
  // The inner value is dereferenced on purpose: a stored false has to appear as false, and null is
  // left for a review without an approval state.
  if (item.is_approved) {
    out.member("isApproved", *item.is_approved);
  } else {
    out.member_null("isApproved");
  }
  write_optional(out, "createdAt", item.created_at);
  write_optional(out, "updatedAt", item.updated_at);
  out.end_object();
}

}  // namespace qv::customers
