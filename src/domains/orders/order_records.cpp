/*
 * Turns one raw JSON order into a NormalizedOrder, or refuses it and counts the refusal, and
 * writes the summary JSON of an accepted order. normalize_order_record hands the record to
 * read_order, which runs small readers member by member; the first refusal travels up as a Refusal
 * and becomes one tally count plus an error code. Bad values in some members refuse the whole
 * record, while in others they only leave the field empty. The guest email and chat texts go into
 * a separate plaintext whose owner wipes its buffer, and order_summary_document carries only the
 * masked email and chat figures.
 */
#include "domains/orders/order_records.h"

#include <array>
#include <span>
#include <limits>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/text.h"
#include "domains/orders/order_decimal.h"
#include "storage/validators.h"
#include "sync/wire_fields.h"

namespace qv::orders {

// ---- SensitivePlaintext ---------------------------------------------------------

SensitivePlaintext::SensitivePlaintext(const SensitivePlaintext& other) {
  // Reserving the full size first means the text goes into a buffer that does not have to grow, so
  // no outgrown buffer with the text in it is given back along the way.
  text_.reserve(other.text_.size());
  text_.append(other.text_);
}

SensitivePlaintext& SensitivePlaintext::operator=(const SensitivePlaintext& other) {
  // The copy is built as a temporary and then moved in. The move assignment wipes the old text,
  // and if the allocation for the copy throws, this object still holds its old value.
  if (this != &other) *this = SensitivePlaintext(other);
  return *this;
}

SensitivePlaintext::SensitivePlaintext(SensitivePlaintext&& other) noexcept : text_(std::move(other.text_)) {
  // A moved-from string is valid but its content is unspecified, so it is cleared to make the
  // source empty for certain.
  other.text_.clear();
}

SensitivePlaintext& SensitivePlaintext::operator=(SensitivePlaintext&& other) noexcept {
  if (this != &other) {
    // The old text is wiped before the move, because the assignment may release or replace that
    // buffer and it could not be reached afterwards. The self check above matters here: without
    // it, a self-move would wipe the very text it should keep.
    crypto::wipe_allocation(text_);
    text_ = std::move(other.text_);
    other.text_.clear();
  }
  return *this;
}

// Every object wipes its own buffer at the end of its life, so temporaries and early returns are
// covered as well.
SensitivePlaintext::~SensitivePlaintext() { crypto::wipe_allocation(text_); }

namespace {

using sync::FieldResult;
using sync::wire_member;

// ---- Texts of the tally ----------------------------------------------------------

namespace reason {
// These words become the reason part of the tally key. Refusal stores them as views, so they have
// to be constants with static storage and not built strings.
constexpr std::string_view kInvalidShape = "invalid_shape";
constexpr std::string_view kInvalidIdentifier = "invalid_identifier";
constexpr std::string_view kInvalidEnum = "invalid_enum";
constexpr std::string_view kInvalidDecimal = "invalid_decimal";
constexpr std::string_view kInvalidTimestamp = "invalid_timestamp";
constexpr std::string_view kInvalidFlag = "invalid_flag";
constexpr std::string_view kInvalidCount = "invalid_count";
constexpr std::string_view kInvalidString = "invalid_string";
constexpr std::string_view kScopeMismatch = "scope_mismatch";
constexpr std::string_view kRecordBounds = "record_bounds";
constexpr std::string_view kInternal = "internal";
}  // namespace reason

// Names the JSON kind for the tally. A null pointer gives "missing" while a JSON null gives
// "null", so the two are counted apart. The results are literals and can be held as views.
std::string_view type_name(const json::Value* value) {
  if (value == nullptr) return "missing";
  switch (value->kind()) {
    case json::Kind::Null: return "null";
    case json::Kind::Bool: return "boolean";
    case json::Kind::Number: return "number";
    case json::Kind::String: return "string";
    case json::Kind::Array: return "array";
    case json::Kind::Object: return "object";
  }
  return "missing";
}

// A refusal: the field that failed and why. Turned into the tally entry
// and the code once, at the end of the record.
struct Refusal {
  // All three texts are views and own nothing. The field must therefore be a literal or a key that
  // outlives the record's reading, never a name put together in a local string.
  std::string_view field;
  std::string_view type;
  std::string_view reason;
  // refuse() leaves this default in place; only the size check at the start of read_order sets
  // another code.
  SyncErrorCode code = SyncErrorCode::InvalidResponse;
};

// Readers of optional members use Checked<std::optional<X>>: the outer layer says whether the
// record may go on, the inner one whether there was a value.
template <class T>
using Checked = std::expected<T, Refusal>;

// Takes the value itself and not its type name, so the tally shows what the record really held. A
// null pointer is accepted and reported as "missing".
std::unexpected<Refusal> refuse(std::string_view field, const json::Value* value, std::string_view why) {
  return std::unexpected(Refusal{field, type_name(value), why});
}

// ---- Value readers ------------------------------------------------------------------

constexpr std::size_t kEnumMaxBytes = 256;
constexpr std::size_t kChannelMaxBytes = 256;
constexpr std::size_t kPaymentTypeMaxBytes = 256;
constexpr std::size_t kReferenceMaxBytes = 64;
constexpr std::size_t kTrimmedTextMaxBytes = 128;
constexpr std::size_t kCountryMaxBytes = 128;
constexpr std::size_t kGuestEmailMaxBytes = 1024;
// Compared with the byte size of the string form, sign and leading zeros included; numbers are not
// held to it.
constexpr std::size_t kStackMaxChars = 16;
constexpr std::size_t kCountMaxChars = 16;
constexpr std::uint64_t kCountMax = 1'000'000;
// When a chat is longer, its last elements are the ones that are kept.
constexpr std::size_t kSealedChatMaxMessages = 200;
// This and the next two limits count decoded characters, not bytes, so the text kept may take up
// more bytes than the number says.
constexpr std::size_t kChatBodyMaxChars = 4096;
constexpr std::size_t kChatDateMaxChars = 64;
constexpr std::size_t kChatUserNameMaxChars = 240;

// Plain range tests do not depend on the locale and accept negative char values, which the
// <cctype> functions do not.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Optional sign (only "+" unless `allow_minus`) and 1.. digits.
std::optional<std::string_view> signed_digits(std::string_view s, bool allow_minus, bool& negative) {
  // Reset first, so the caller's variable is set even when nullopt is returned. With minus
  // allowed, "-5" returns "5" and sets `negative`; without it the "-" stays in the text and fails
  // the digit check. Only one sign is removed, so "+-5" fails too.
  negative = false;
  if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!text::all_ascii_digits(s)) return std::nullopt;
  return s;
}

using EnumTable = std::span<const std::pair<std::string_view, std::string_view>>;

// Wire word on the left, stored word on the right. The left side of this and the other enum tables
// must be lower case, since it is compared with lowered text and a capital there would never
// match. Several wire words may share a stored one: "payed" and "paid" both give "paid".
constexpr std::pair<std::string_view, std::string_view> kStatusTable[] = {
    {"open", "open"},         {"reserved", "reserved"},   {"payed", "paid"}, {"paid", "paid"},
    {"canceled", "canceled"}, {"cancelled", "canceled"}, {"cod", "cod"},
};
constexpr std::pair<std::string_view, std::string_view> kOrderTypeTable[] = {
    {"physical", "physical"}, {"virtual", "virtual"},           {"service", "service"},
    {"file", "file"},         {"subscription", "subscription"},
};
// The stored words here are not wire words themselves, so map_order_enum refuses "shipped" in a
// record, while stored_form hands it back unchanged.
constexpr std::pair<std::string_view, std::string_view> kDeliveryTable[] = {
    {"checkqueue", "check-queue"}, {"orderconfirm", "order-confirmed"}, {"preparingorder", "preparing"},
    {"sentorder", "shipped"},      {"tocustomer", "delivered"},
};
constexpr std::pair<std::string_view, std::string_view> kClubTable[] = {
    {"bronze", "bronze"}, {"silver", "silver"}, {"gold", "gold"}, {"platinum", "platinum"}, {"diamond", "diamond"},
};
constexpr std::pair<std::string_view, std::string_view> kRejectTable[] = {
    {"cantacceptcod", "cant-accept-cod"},
    {"paymentreturned", "payment-returned"},
    {"paymentfraud", "payment-fraud"},
    {"locationoutofservice", "location-out-of-service"},
    {"usernotresponding", "user-not-responding"},
    {"shopownerfault", "shop-owner-fault"},
    {"lackofinventory", "lack-of-inventory"},
    {"legalrestriction", "legal-restriction"},
    {"pricingfault", "pricing-fault"},
    {"systemfault", "system-fault"},
};

// Alias, gateway class; a class may stand on several rows (its first row
// wins).
constexpr std::pair<std::string_view, std::string_view> kPaymentRails[] = {
    {"idpay", "App\\Gateway\\IDPay\\IDPayTransaction"},
    {"pasargad", "App\\Gateway\\Pasargad\\PasargadTransaction"},
    {"payping", "App\\Gateway\\Payping\\PaypingTransaction"},
    {"zarinpal", "App\\Gateway\\Zarinpal\\ZarinpalTransaction"},
    {"stripe", "App\\Gateway\\Stripe\\StripeTransaction"},
    {"paypal", "App\\Gateway\\Paypal\\PaypalTransaction"},
    {"quickpay", "App\\Gateway\\Quickpay\\QuickpayTransaction"},
    {"razorpay", "App\\Gateway\\Razorpay\\RazorpayTransaction"},
    {"xendit", "App\\Gateway\\Xendit\\XenditTransaction"},
    {"fondy", "App\\Gateway\\Fondy\\FondyTransaction"},
    {"flutterwave", "App\\Gateway\\Flutterwave\\FlutterwaveTransaction"},
    {"esewa", "App\\Gateway\\ESewa\\ESewaTransaction"},
    {"paypalst", "App\\Gateway\\PaypalStandard\\PaypalStandardTransaction"},
    {"jazzcash", "App\\Gateway\\Jazzcash\\JazzcashTransaction"},
    {"zaincash", "App\\Gateway\\Zaincash\\ZaincashTransaction"},
    {"momo", "App\\Gateway\\MoMo\\MomoTransaction"},
    {"mercadopago", "App\\Gateway\\Mercadopago\\MercadopagoTransaction"},
    {"paystack", "App\\Gateway\\Paystack\\PaystackTransaction"},
    {"monetbil", "App\\Gateway\\Monetbil\\MonetbilTransaction"},
    {"paymob", "App\\Gateway\\Paymob\\PaymobTransaction"},
    {"square", "App\\Gateway\\Squareup\\SquareupTransaction"},
    {"easebuzz", "App\\Gateway\\Easebuzz\\EasebuzzTransaction"},
    {"digipay", "App\\Gateway\\DigiPay\\DigiPayTransaction"},
    {"sslcommerz", "App\\Gateway\\Sslcommerz\\SslcommerzTransaction"},
    {"paytabs", "App\\Gateway\\Paytabs\\PaytabsTransaction"},
    {"mollie", "App\\Gateway\\Mollie\\MollieTransaction"},
    {"viva", "App\\Gateway\\Viva\\VivaTransaction"},
    {"pesapal", "App\\Gateway\\Pesapal\\PesapalTransaction"},
    {"cod", "App\\Gateway\\COD\\CODTransaction"},
    {"cash", "App\\Gateway\\CASH\\CASHTransaction"},
    {"dir", "App\\Gateway\\DIR\\DIRTransaction"},
    {"bitcoin", "App\\Gateway\\Bitcoin\\BitcoinTransaction"},
    {"cardano", "App\\Gateway\\Cardano\\CardanoTransaction"},
    {"solana", "App\\Gateway\\Crypto\\Solana\\CryptoSolanaTransaction"},
    {"stripe_usd", "App\\Gateway\\Stripe\\StripeTransaction"},
    {"quickpay_usd", "App\\Gateway\\Quickpay\\QuickpayTransaction"},
    {"dir_usd", "App\\Gateway\\DIR\\DIRTransaction"},
    {"cash_usd", "App\\Gateway\\CASH\\CASHTransaction"},
    {"cardano_ada", "App\\Gateway\\Cardano\\CardanoTransaction"},
    {"paypal_usd", "App\\Gateway\\Paypal\\PaypalTransaction"},
    {"cod_irr", "App\\Gateway\\COD\\CODTransaction"},
    {"dir_irr", "App\\Gateway\\DIR\\DIRTransaction"},
    {"cash_irr", "App\\Gateway\\CASH\\CASHTransaction"},
};

// Matches without regard to ASCII case and returns the stored word: "Cancelled" is lowered to
// "cancelled" and gives "canceled". A word that is not in the table refuses the record, so a new
// wire word needs a row before such orders are accepted.
Checked<std::optional<std::string>> map_order_enum(const json::Object& o, std::string_view key, EnumTable table) {
  const json::Value* value = wire_member(o, key);
  auto text = sync::read_json_nonempty_text(o, key, kEnumMaxBytes);
  if (!text) return refuse(key, value, reason::kInvalidEnum);
  // No text is not a failure: the field stays empty.
  if (!*text) return std::optional<std::string>{};
  const std::string lowered = ascii_lowered(**text);
  for (const auto& [wire, stored] : table) {
    if (wire == lowered) return std::optional<std::string>(std::string(stored));
  }
  return refuse(key, value, reason::kInvalidEnum);
}

// Expects the stored status, not the wire word, so it runs after map_order_enum. All five stored
// words of kStatusTable have a branch; a status added to the table without one here would give
// orders no payment status.
std::optional<std::string> order_payment_status_for(const std::optional<std::string>& status) {
  if (!status) return std::nullopt;
  if (*status == "paid") return "paid";
  if (*status == "canceled") return "canceled";
  if (*status == "cod") return "cash-on-delivery";
  if (*status == "open" || *status == "reserved") return "pending";
  return std::nullopt;
}

// Trimmed of Unicode white space, 1..cap bytes without control characters;
// anything else, a non-string included, gives none.
std::optional<std::string> trimmed_text(const json::Value* value, std::size_t cap) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // Trimming comes before the length and control checks, so white space at the ends neither uses
  // up the cap nor causes a rejection. A 64-byte label with three spaces on each side still passes
  // as a reference.
  const std::string_view s = text::trim(value->as_string());
  if (s.empty() || s.size() > cap || text::has_control(s)) return std::nullopt;
  return std::string(s);
}

// Cannot refuse the record: a label that is too long or is not a string just leaves the order
// without a reference.
std::optional<std::string> read_order_reference(const json::Object& o) {
  return trimmed_text(wire_member(o, "label"), kReferenceMaxBytes);
}

std::optional<std::string> read_trimmed_text(const json::Value* value) {
  return trimmed_text(value, kTrimmedTextMaxBytes);
}

// Absent or null: none; a boolean; the number 0 or 1; the strings "true",
// "false", "1", "0". Anything else: nullopt outside (a failure).
std::optional<std::optional<bool>> order_flag(const json::Value* value) {
  using Flag = std::optional<bool>;
  // The inner empty value means "no flag given" and is a success; returning nullopt for the outer
  // layer is the failure. The two must not be mixed up, or absent flags would refuse the record.
  if (value == nullptr || value->is_null()) return Flag{};
  if (value->is_bool()) return Flag{value->as_bool()};
  std::string_view s;
  if (value->is_number()) {
    s = value->number_text();
    // The number is compared by its text, so only exactly "0" and "1" pass and no rounding or
    // conversion is involved.
    if (s != "0" && s != "1") return std::nullopt;
  } else if (value->is_string()) {
    s = value->as_string();
    // The comparison is case sensitive, so "True" is a failure.
    if (s == "true") return Flag{true};
    if (s == "false") return Flag{false};
    if (s != "0" && s != "1") return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Both the number and the string branch arrive here with s equal to "0" or "1".
  return Flag{s == "1"};
}

// `key` is looked up in `o`, while `field` is the name that goes into the tally. They differ for
// nested members: "pickup" is reported as "receiver_info.pickup".
Checked<std::optional<bool>> read_order_flag(const json::Object& o, std::string_view key,
                                             std::string_view field) {
  const json::Value* value = wire_member(o, key);
  auto flag = order_flag(value);
  if (!flag) return refuse(field, value, reason::kInvalidFlag);
  return *flag;
}

Checked<std::optional<std::string>> read_order_channel(const json::Object& o) {
  const json::Value* value = wire_member(o, "channel");
  auto text = sync::read_json_nonempty_text(o, "channel", kChannelMaxBytes);
  if (!text) return refuse("channel", value, reason::kInvalidString);
  if (*text) {
    // One character outside ASCII letters, digits, ".", "_" and "-" refuses the whole record; a
    // space inside the name is enough. The channel keeps its letter case.
    for (const char c : **text) {
      if (!is_ascii_letter(c) && !text::is_ascii_digit(c) && c != '.' && c != '_' && c != '-') {
        return refuse("channel", value, reason::kInvalidString);
      }
    }
  }
  return std::move(*text);
}

// Accepts 0, 1 and 2 only, as a number or as a string. Unlike a bad label, anything else that is
// neither absent nor null refuses the record.
Checked<std::optional<std::int64_t>> read_order_stack(const json::Object& o) {
  const json::Value* value = wire_member(o, "stack");
  if (value == nullptr || value->is_null()) return std::optional<std::int64_t>{};
  std::string_view s;
  if (value->is_number()) {
    s = value->number_text();
  } else if (value->is_string()) {
    s = value->as_string();
    if (s.empty() || s.size() > kStackMaxChars) return refuse("stack", value, reason::kInvalidCount);
  } else {
    return refuse("stack", value, reason::kInvalidCount);
  }
  // A number allows "-" only; a string also a leading "+".
  bool negative = false;
  // signed_digits takes either sign here, so a plus on a number has to be turned away beforehand.
  if (value->is_number() && !s.empty() && s.front() == '+') return refuse("stack", value, reason::kInvalidCount);
  const auto digits = signed_digits(s, /*allow_minus=*/true, negative);
  if (!digits) return refuse("stack", value, reason::kInvalidCount);
  const auto magnitude = text::parse_uint64(*digits);
  // A negative sign leaves only zero: "-0" gives 0 and "-1" is refused. Otherwise "+2" gives 2 and
  // "3" is refused. The sign can be dropped from the result because no negative value gets this
  // far.
  if (!magnitude || *magnitude > (negative ? 0u : 2u)) return refuse("stack", value, reason::kInvalidCount);
  return std::optional<std::int64_t>(static_cast<std::int64_t>(*magnitude));
}

// One count member: absent or null none; a number of digits; a string of
// 1..16 characters of an optional "+" and digits; at most 1,000,000.
Checked<std::optional<std::uint64_t>> read_order_count(const json::Object& o, std::string_view key) {
  // Looked up once and kept, so that a refusal can name the type that was found.
  const json::Value* value = wire_member(o, key);
  if (value == nullptr || value->is_null()) return std::optional<std::uint64_t>{};
  std::string_view digits;
  if (value->is_number()) {
    digits = value->number_text();
    // Digits only, so number texts such as -1, 1.5 or 1e3 are refused and not converted.
    if (!text::all_ascii_digits(digits)) return refuse(key, value, reason::kInvalidCount);
  } else if (value->is_string()) {
    const std::string_view s = value->as_string();
    bool negative = false;
    // The length is tested before the text is scanned. `negative` stays false because minus is not
    // allowed here; "+12" gives the digits "12".
    const auto d = s.size() <= kCountMaxChars ? signed_digits(s, /*allow_minus=*/false, negative) : std::nullopt;
    if (!d) return refuse(key, value, reason::kInvalidCount);
    digits = *d;
  } else {
    return refuse(key, value, reason::kInvalidCount);
  }
  const auto n = text::parse_uint64(digits);
  // Text that does not fit 64 bits fails in the parse and a larger count than the limit fails in
  // the comparison; both end in the same refusal. 1000000 still passes, 1000001 does not.
  if (!n || *n > kCountMax) return refuse(key, value, reason::kInvalidCount);
  return std::optional<std::uint64_t>(*n);
}

// Takes items_count, then item_count, then the length of the items array, and 0 if none of them is
// there. Both counts are read before either is used, so a malformed item_count refuses the record
// even beside a good items_count.
Checked<std::uint64_t> order_item_count(const json::Object& o) {
  std::optional<std::uint64_t> items_count;
  std::optional<std::uint64_t> item_count;
  QV_TRY(items_count, read_order_count(o, "items_count"));
  QV_TRY(item_count, read_order_count(o, "item_count"));
  // Tests for presence, not for a non-zero value: an items_count of 0 wins over an item_count of
  // 3.
  if (items_count) return *items_count;
  if (item_count) return *item_count;
  const json::Value* items = wire_member(o, "items");
  if (items == nullptr || !items->is_array()) return std::uint64_t{0};
  if (items->as_array().size() > kCountMax) return refuse("items", items, reason::kInvalidCount);
  return static_cast<std::uint64_t>(items->as_array().size());
}

Checked<std::optional<std::string>> read_guest_email(const json::Object& o) {
  const json::Value* value = wire_member(o, "guest_email");
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return refuse("guest_email", value, reason::kInvalidString);
  const std::string_view s = value->as_string();
  // The checks run on the untrimmed text, the reverse of trimmed_text. White space at the ends
  // counts towards the limit, and a control character there refuses the record.
  if (s.size() > kGuestEmailMaxBytes || text::has_control(s)) {
    return refuse("guest_email", value, reason::kInvalidString);
  }
  const std::string_view trimmed = text::trim(s);
  // A string of nothing but white space counts as no email and not as a failure.
  if (trimmed.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(trimmed));
}

// Only a value that is neither null nor a string refuses the record. A payment type that is too
// long, holds control characters or is unknown gives none. The returned view points into
// kPaymentRails, not into the record.
Checked<std::optional<std::string_view>> read_payment_rail(const json::Object& o) {
  const json::Value* value = wire_member(o, "payment_type");
  if (value == nullptr || value->is_null()) return std::optional<std::string_view>{};
  if (!value->is_string()) return refuse("payment_type", value, reason::kInvalidString);
  const std::string_view s = value->as_string();
  if (s.size() > kPaymentTypeMaxBytes || text::has_control(s)) return std::optional<std::string_view>{};
  return payment_rail_alias(s);
}

// delivery_at: a string that does not parse gives none instead of failing.
Checked<std::optional<std::string>> read_lenient_timestamp(const json::Object& o, std::string_view key) {
  const json::Value* value = wire_member(o, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  // The leniency covers the content of a string only; a number or an object still refuses the
  // record.
  if (!value->is_string()) return refuse(key, value, reason::kInvalidTimestamp);
  const std::string_view s = value->as_string();
  if (s.size() > sync::kTimestampMaxBytes || text::has_control(s)) return std::optional<std::string>{};
  return sync::canonical_timestamp_text(s);
}

// The strict counterpart of read_lenient_timestamp: whatever the shared reader rejects refuses the
// record. The member is looked up again on failure only, to name its type.
Checked<std::optional<std::string>> read_timestamp(const json::Object& o, std::string_view key) {
  auto stamp = sync::read_json_optional_timestamp(o, key);
  if (!stamp) return refuse(key, wire_member(o, key), reason::kInvalidTimestamp);
  return std::move(*stamp);
}

// Ids stay text throughout and are not turned into integers here.
Checked<std::optional<std::string>> read_id(const json::Object& o, std::string_view key) {
  auto id = sync::read_json_optional_numeric_id(o, key);
  if (!id) return refuse(key, wire_member(o, key), reason::kInvalidIdentifier);
  return std::move(*id);
}

Checked<std::optional<std::string>> read_decimal(const json::Object& o, std::string_view key) {
  const json::Value* value = wire_member(o, key);
  // Gets the pointer even when the member is absent, so the decimal reader decides what absence
  // means, and an empty result passes through as none.
  auto decimal = json_unsigned_decimal(value);
  if (!decimal) return refuse(key, value, reason::kInvalidDecimal);
  return std::move(*decimal);
}

// Starts with all four fields empty, and that is also the result for an order without receiver
// information. An empty pickup means unknown, which differs from false.
struct Destination {
  std::optional<std::string> country;
  std::optional<std::string> state;
  std::optional<std::string> city;
  std::optional<bool> pickup;
};

Checked<Destination> read_order_destination(const json::Object& o) {
  const json::Value* value = wire_member(o, "receiver_info");
  Destination out;
  // An array, whether empty or not, is treated like absent receiver information. A string, number
  // or boolean is refused by the next check.
  if (value == nullptr || value->is_null() || value->is_array()) return out;
  if (!value->is_object()) return refuse("receiver_info", value, reason::kInvalidShape);
  const json::Object& info = value->as_object();
  auto country = sync::read_json_nonempty_text(info, "country", kCountryMaxBytes);
  if (!country) return refuse("receiver_info.country", wire_member(info, "country"), reason::kInvalidString);
  // Only a code of two ASCII letters is kept, in upper case: "de" gives "DE". A longer text such
  // as "Germany" leaves the country empty without refusing the record.
  if (*country && (*country)->size() == 2 && is_ascii_letter((**country)[0]) && is_ascii_letter((**country)[1])) {
    out.country = std::string{ascii_upper((**country)[0]), ascii_upper((**country)[1])};
  }
  // State and city cannot refuse the record; unusable text leaves them empty. Country and pickup
  // can.
  out.state = read_trimmed_text(wire_member(info, "state"));
  out.city = read_trimmed_text(wire_member(info, "city"));
  QV_TRY(out.pickup, read_order_flag(info, "pickup", "receiver_info.pickup"));
  return out;
}

// ---- The sealed part ----------------------------------------------------------------

// The first `max_chars` characters of `s` (a byte that starts no valid
// character counts as one).
std::string_view first_chars(std::string_view s, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < s.size(); ++n) {
    // decode_next moves pos past a valid character. When it fails, one byte is skipped, so the
    // loop always gets on. The cut therefore never splits a valid character: two characters of
    // "aéb" end at byte 3 and give "aé".
    if (!text::decode_next(s, pos)) ++pos;
  }
  return s.substr(0, pos);
}

// The texts are views into the JSON record, so collecting messages makes no further copies of the
// chat that would need wiping. The record has to outlive these objects.
struct SealedChatMessage {
  std::string_view body;
  std::optional<std::string_view> date;
  bool officer = false;
  std::optional<std::string_view> user_name;
};

// An element that is not an object or has no string body gives none, and the caller skips it. A
// date, officer or user_name of the wrong type is treated as absent, so chat content of this kind
// does not refuse the order.
std::optional<SealedChatMessage> normalize_order_chat_message(const json::Value& element) {
  if (!element.is_object()) return std::nullopt;
  const json::Object& m = element.as_object();
  const json::Value* body = wire_member(m, "body");
  if (body == nullptr || !body->is_string()) return std::nullopt;
  SealedChatMessage out;
  out.body = first_chars(body->as_string(), kChatBodyMaxChars);
  if (const json::Value* date = wire_member(m, "date"); date != nullptr && date->is_string()) {
    out.date = first_chars(date->as_string(), kChatDateMaxChars);
  }
  if (const json::Value* officer = wire_member(m, "officer"); officer != nullptr && officer->is_bool()) {
    out.officer = officer->as_bool();
  }
  if (const json::Value* name = wire_member(m, "user_name"); name != nullptr && name->is_string()) {
    out.user_name = first_chars(name->as_string(), kChatUserNameMaxChars);
  }
  return out;
}

// Bytes of `s` as a JSON string literal with the canonical escapes.
std::size_t literal_size(std::string_view s) {
  // Starts at 2 for the quotes. The result must agree byte for byte with
  // json::write_string_literal, since build_order_sensitive_payload compares the total with what
  // was written. For example, a letter, a quote and a newline take 2 + 1 + 2 + 2 = 7 bytes.
  std::size_t n = 2;
  for (const char ch : s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, fall under the
    // 0x20 test and be counted as six.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      n += 2;
    } else if (c < 0x20) {
      n += 6;
    } else {
      n += 1;
    }
  }
  return n;
}

// The plaintext of the sealed part, written in two passes: the first
// counts its bytes, so the buffer is allocated once at its final size and
// the text is never copied by a growing buffer.
Checked<std::optional<SensitivePlaintext>> build_order_sensitive_payload(
    const std::optional<std::string>& guest_email, const json::Value* chat) {
  std::vector<SealedChatMessage> messages;
  if (chat != nullptr && chat->is_array() && !chat->as_array().empty()) {
    const json::Array& all = chat->as_array();
    // Keeps the tail of the array: with 250 elements, first is 50 and elements 50 to 249 are
    // looked at. Unusable elements among them are dropped, and older ones do not move up to
    // replace them.
    const std::size_t first = all.size() > kSealedChatMaxMessages ? all.size() - kSealedChatMaxMessages : 0;
    messages.reserve(all.size() - first);
    for (std::size_t i = first; i < all.size(); ++i) {
      if (auto message = normalize_order_chat_message(all[i])) messages.push_back(*message);
    }
  }
  // With neither an email nor a usable message there is no plaintext at all, rather than an empty
  // object.
  if (!guest_email && messages.empty()) return std::optional<SensitivePlaintext>{};

  // {"chat":[{"body":..,"date":..,"officer":true,"user_name":..},..],"guest_email":..}
  const auto message_size = [](const SealedChatMessage& m) {
    // The fixed numbers are the lengths of the quoted names with their colons, and each 1 is a
    // comma. A body of "hi" from an officer gives 2 + 7 + 4 for the body and 1 + 10 + 4 for the
    // flag, 28 bytes in all. Any change to the writer below has to be made here too.
    std::size_t n = 2 + 7 + literal_size(m.body);  // braces, "body":
    if (m.date) n += 1 + 7 + literal_size(*m.date);
    if (m.officer) n += 1 + 10 + 4;
    if (m.user_name) n += 1 + 12 + literal_size(*m.user_name);
    return n;
  };
  std::size_t size = 2;
  if (!messages.empty()) {
    // Inside the test for an empty list, because size() - 1 would wrap around at zero.
    size += 7 + 2 + (messages.size() - 1);  // "chat":[ ] and commas
    for (const SealedChatMessage& m : messages) size += message_size(m);
  }
  if (guest_email) size += (messages.empty() ? 0 : 1) + 14 + literal_size(*guest_email);

  std::string out;
  out.reserve(size);
  // Member names are written in ascending byte order, and a false officer flag is left out instead
  // of written, just as message_size counts them.
  out += '{';
  if (!messages.empty()) {
    out += "\"chat\":[";
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const SealedChatMessage& m = messages[i];
      if (i > 0) out += ',';
      out += "{\"body\":";
      json::write_string_literal(m.body, out);
      if (m.date) {
        out += ",\"date\":";
        json::write_string_literal(*m.date, out);
      }
      if (m.officer) out += ",\"officer\":true";
      if (m.user_name) {
        out += ",\"user_name\":";
        json::write_string_literal(*m.user_name, out);
      }
      out += '}';
    }
    out += ']';
  }
  if (guest_email) {
    if (!messages.empty()) out += ',';
    out += "\"guest_email\":";
    json::write_string_literal(*guest_email, out);
  }
  out += '}';
  // From here the text belongs to a type whose destructor wipes it, which also covers the refusal
  // below.
  SensitivePlaintext plaintext(std::move(out));
  // A count that missed the writer's escapes would have let the buffer
  // grow and leave a copy behind; treat it as a text that cannot be
  // written.
  if (plaintext.text().size() != size) return refuse("chat", chat, reason::kInvalidShape);
  return std::optional<SensitivePlaintext>(std::move(plaintext));
}

// These defaults are the result for a chat that is absent, empty or not an array.
struct ChatSummary {
  std::uint64_t count = 0;
  bool awaiting_reply = false;
  std::optional<std::string> last_at;
};

Checked<ChatSummary> summarize_order_chat(const json::Value* chat) {
  ChatSummary out;
  if (chat == nullptr || !chat->is_array()) return out;
  const json::Array& all = chat->as_array();
  if (all.size() > kCountMax) return refuse("chat", chat, reason::kInvalidCount);
  // Counts every element of the array, including unusable ones and those beyond the sealed limit:
  // a chat of 250 reports 250 although at most 200 are sealed.
  out.count = all.size();
  // If the last element is not an object, the count stands but no reply is awaited and there is no
  // last time. The emptiness test has to come first, since back() needs an element.
  if (all.empty() || !all.back().is_object()) return out;
  const json::Object& last = all.back().as_object();
  const json::Value* officer = wire_member(last, "officer");
  // Only a last message with officer set to the boolean true counts as answered. If the flag is
  // missing or has another type, a reply is awaited.
  out.awaiting_reply = !(officer != nullptr && officer->is_bool() && officer->as_bool());
  // A date that cannot be read is ignored here and leaves last_at empty, unlike the order's own
  // timestamps.
  if (auto date = sync::read_json_optional_timestamp(last, "date")) out.last_at = std::move(*date);
  return out;
}

// ---- The record ------------------------------------------------------------------------

Checked<NormalizedOrder> read_order(const json::Value& record, std::string_view shop_id) {
  // The bounds are checked before any member is read. The error code is passed on as it came; only
  // the tally's reason tells an oversized record from another failure of the check.
  if (auto bounded = sync::check_json_within_1mib(record); !bounded) {
    Refusal refusal{"record", type_name(&record), reason::kRecordBounds, bounded.error()};
    if (bounded.error() != SyncErrorCode::ResponseTooLarge) refusal.reason = reason::kInternal;
    return std::unexpected(refusal);
  }
  // This checks the caller's argument and not the record, so there is no JSON value to take a type
  // from and the type is given as a literal.
  if (!sync::check_short_single_line_text(shop_id)) {
    return std::unexpected(Refusal{"expected_shop", "string", reason::kInvalidIdentifier});
  }
  if (!record.is_object()) return refuse("record", &record, reason::kInvalidShape);
  const json::Object& o = record.as_object();
  NormalizedOrder row;

  if (auto id = sync::read_json_required_numeric_id(o, "id")) {
    row.id = std::move(*id);
  } else {
    return refuse("id", wire_member(o, "id"), reason::kInvalidIdentifier);
  }
  {
    const json::Value* shop = wire_member(o, "shop_id");
    auto text = sync::read_json_required_numeric_id(o, "shop_id");
    if (!text) return refuse("shop_id", shop, reason::kInvalidIdentifier);
    // Both ids are compared as text. A record of another shop is refused even if everything else
    // in it is valid, so it cannot end up in this shop's data.
    if (*text != shop_id) return refuse("shop_id", shop, reason::kScopeMismatch);
  }
  // Read early because it decides further down whether the guest email is looked at.
  QV_TRY(row.deleted_at, read_timestamp(o, "deleted_at"));
  QV_TRY(row.status, map_order_enum(o, "status", kStatusTable));
  // Uses the stored status and so has to follow the line that maps it.
  row.payment_status = order_payment_status_for(row.status);
  QV_TRY(row.order_type, map_order_enum(o, "type", kOrderTypeTable));
  QV_TRY(row.fulfillment_status, map_order_enum(o, "delivery_state", kDeliveryTable));
  row.reference = read_order_reference(o);
  {
    // The first of the three members that is present is used, and its presence alone decides: a
    // malformed price refuses the record even if amount is good. If none is present, key stays
    // "price" and a refusal is reported under that name.
    std::string_view key = "price";
    for (const std::string_view candidate : {"price", "amount", "total"}) {
      if (wire_member(o, candidate) != nullptr) {
        key = candidate;
        break;
      }
    }
    const json::Value* value = wire_member(o, key);
    auto amount = json_required_unsigned_decimal(value);
    if (!amount) return refuse(key, value, reason::kInvalidDecimal);
    row.amount_decimal = std::move(*amount);
  }
  QV_TRY(row.discount_decimal, read_decimal(o, "discount"));
  QV_TRY(row.delivery_price_decimal, read_decimal(o, "delivery_price"));
  QV_TRY(row.tax_decimal, read_decimal(o, "tax"));
  QV_TRY(row.tax_shipping_decimal, read_decimal(o, "tax_shipping"));
  QV_TRY(row.tax_included, read_order_flag(o, "tax_included", "tax_included"));
  if (auto currency = sync::read_json_currency(o)) {
    row.currency = std::move(*currency);
  } else {
    return refuse("currency", wire_member(o, "currency"), reason::kInvalidString);
  }
  QV_TRY(row.channel, read_order_channel(o));
  QV_TRY(row.stack, read_order_stack(o));
  QV_TRY(row.customer_id, read_id(o, "customer_id"));
  std::optional<std::string> guest_email;
  // For a deleted order the email is not read, so it is neither masked nor sealed, and a malformed
  // one does not refuse the record.
  if (!row.deleted_at) {
    QV_TRY(guest_email, read_guest_email(o));
    // The row gets only the masked form as a field of its own; the full address goes into the
    // sensitive plaintext.
    if (guest_email) row.guest_email_masked = sync::mask_contact(std::string_view(*guest_email));
  }
  const json::Value* chat = wire_member(o, "chat");
  {
    auto sensitive = build_order_sensitive_payload(guest_email, chat);
    // Must come after the payload is built, which reads this string, and before the error return
    // below, so that the local copy is wiped on both paths.
    if (guest_email) crypto::wipe_allocation(*guest_email);
    if (!sensitive) return std::unexpected(sensitive.error());
    row.sensitive = std::move(*sensitive);
  }
  QV_TRY(row.user_id, read_id(o, "user_id"));
  QV_TRY(row.subscription_id, read_id(o, "subscription_id"));
  // The wire name differs from the field here, as it does for campaign_link_id, which is read from
  // "link_id".
  QV_TRY(row.discount_code_id, read_id(o, "discount_id"));
  QV_TRY(row.coupon_id, read_id(o, "coupon_id"));
  QV_TRY(row.lottery_id, read_id(o, "lottery_id"));
  QV_TRY(row.affiliate_id, read_id(o, "affiliate_id"));
  QV_TRY(row.campaign_link_id, read_id(o, "link_id"));
  QV_TRY(row.club_level, map_order_enum(o, "club", kClubTable));
  {
    QV_TRY(ChatSummary summary, summarize_order_chat(chat));
    row.chat_message_count = summary.count;
    row.chat_awaiting_reply = summary.awaiting_reply;
    row.chat_last_at = std::move(summary.last_at);
  }
  {
    QV_TRY(const std::optional<std::string_view> rail, read_payment_rail(o));
    // The alias is copied because the row owns its strings.
    if (rail) row.payment_rail = std::string(*rail);
  }
  QV_TRY(row.reject_reason, map_order_enum(o, "reject", kRejectTable));
  QV_TRY(row.rejected_at, read_timestamp(o, "reject_at"));
  {
    QV_TRY(const std::optional<bool> withdrawn, read_order_flag(o, "withdraw", "withdraw"));
    // An absent or null flag counts as not withdrawn, so unlike is_pickup this field has no
    // unknown state.
    row.withdrawn = withdrawn.value_or(false);
  }
  QV_TRY(row.withdrawn_at, read_timestamp(o, "withdraw_at"));
  QV_TRY(row.delivered_at, read_lenient_timestamp(o, "delivery_at"));
  {
    QV_TRY(Destination destination, read_order_destination(o));
    row.destination_country = std::move(destination.country);
    row.destination_state = std::move(destination.state);
    row.destination_city = std::move(destination.city);
    row.is_pickup = destination.pickup;
  }
  QV_TRY(row.item_count, order_item_count(o));
  std::optional<std::string> reserved_at;
  std::optional<std::string> created_at;
  QV_TRY(reserved_at, read_timestamp(o, "reserved_at"));
  QV_TRY(created_at, read_timestamp(o, "created_at"));
  // A reservation time takes precedence over the creation time. Both were read above, so an
  // invalid created_at refuses the record even when reserved_at is used.
  row.placed_at = reserved_at ? std::move(reserved_at) : std::move(created_at);
  if (auto updated = sync::read_json_updated_at(o)) {
    row.remote_updated_at = std::move(*updated);
  } else {
    return refuse("updated_at", wire_member(o, "updated_at"), reason::kInvalidTimestamp);
  }
  return row;
}

// An absent text still yields a value, so the summary has the same members for every order.
json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

json::Value optional_flag(const std::optional<bool>& flag) { return flag ? json::Value(*flag) : json::Value(); }

// Like map_order_enum, but it cannot fail: a word without a row comes back unchanged, in its
// original letter case. "Cancelled" gives "canceled", while "Foo" stays "Foo".
std::string stored_form(std::string_view value, EnumTable table) {
  std::string lowered(value);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [wire, stored] : table) {
    if (wire == lowered) return std::string(stored);
  }
  return std::string(value);
}

}  // namespace

// Applying this or the next two functions twice changes nothing more: a stored word either maps to
// itself, as "paid" does, or has no row and is returned as it is, as "shipped" is.
std::string order_status_form(std::string_view status) { return stored_form(status, kStatusTable); }
std::string order_delivery_form(std::string_view delivery_state) {
  return stored_form(delivery_state, kDeliveryTable);
}
std::string order_reject_form(std::string_view reject_reason) { return stored_form(reject_reason, kRejectTable); }

std::optional<std::string_view> payment_rail_alias(std::string_view payment_type) {
  // Aliases match without regard to ASCII case, gateway classes only exactly, which is why the
  // second loop uses the original text.
  const std::string lowered = ascii_lowered(payment_type);
  for (const auto& [alias, gateway] : kPaymentRails) {
    if (alias == lowered) return alias;
  }
  // Runs only after no alias has matched. The Stripe class stands on two rows and gives "stripe",
  // the first; "stripe_usd" can be reached only through its own alias. Reordering the rows can
  // therefore change the result for a class.
  for (const auto& [alias, gateway] : kPaymentRails) {
    if (gateway == payment_type) return alias;
  }
  return std::nullopt;
}

std::expected<NormalizedOrder, SyncErrorCode> normalize_order_record(const json::Value& record,
                                                                     std::string_view shop_id,
                                                                     ProjectionRejectionTally& tally) {
  auto order = read_order(record, shop_id);
  if (order) return std::move(*order);
  // The reference stays valid because `order` lives until the function returns.
  const Refusal& refusal = order.error();
  // Refusals with the same field, type and reason share one counter. Accepted records leave the
  // tally untouched.
  std::uint64_t& count = tally[OrderRejectionKey{refusal.field, refusal.type, refusal.reason}];
  // A full counter is left at its maximum and reported as an internal error, as adding one would
  // wrap it to zero.
  if (count == std::numeric_limits<std::uint64_t>::max()) return std::unexpected(SyncErrorCode::Internal);
  ++count;
  return std::unexpected(refusal.code);
}

std::string order_summary_document(const NormalizedOrder& order) {
  // Added in byte order of the names.
  std::vector<json::Object::Member> members;
  // Matches the number of add() calls below, so the vector does not grow while it is filled;
  // adjust it along with them.
  members.reserve(35);
  const auto add = [&](std::string_view name, json::Value value) { members.emplace_back(name, std::move(value)); };
  add("amount_decimal", json::Value(order.amount_decimal));
  add("channel", optional_text(order.channel));
  add("chat_awaiting_reply", json::Value(order.chat_awaiting_reply));
  add("chat_last_at", optional_text(order.chat_last_at));
  add("chat_message_count", json::Value(order.chat_message_count));
  add("currency", optional_text(order.currency));
  add("customer_id", optional_text(order.customer_id));
  add("delivered_at", optional_text(order.delivered_at));
  add("delivery_price_decimal", optional_text(order.delivery_price_decimal));
  add("destination_city", optional_text(order.destination_city));
  add("destination_country", optional_text(order.destination_country));
  add("destination_state", optional_text(order.destination_state));
  add("discount_decimal", optional_text(order.discount_decimal));
  add("fulfillment_status", optional_text(order.fulfillment_status));
  // Only the masked email is added; the sensitive plaintext has no member in this document.
  add("guest_email_masked", optional_text(order.guest_email_masked));
  add("id", json::Value(order.id));
  add("is_pickup", optional_flag(order.is_pickup));
  add("item_count", json::Value(order.item_count));
  add("order_type", optional_text(order.order_type));
  add("payment_rail", optional_text(order.payment_rail));
  add("payment_status", optional_text(order.payment_status));
  add("placed_at", optional_text(order.placed_at));
  add("reference", optional_text(order.reference));
  // The underscore sorts before lower-case letters, so "reject_reason" comes before "rejected_at".
  add("reject_reason", optional_text(order.reject_reason));
  add("rejected_at", optional_text(order.rejected_at));
  add("remote_updated_at", json::Value(order.remote_updated_at));
  add("stack", order.stack ? json::Value(*order.stack) : json::Value());
  add("status", optional_text(order.status));
  add("subscription_id", optional_text(order.subscription_id));
  add("tax_decimal", optional_text(order.tax_decimal));
  add("tax_included", optional_flag(order.tax_included));
  add("tax_shipping_decimal", optional_text(order.tax_shipping_decimal));
  add("user_id", optional_text(order.user_id));
  add("withdrawn", json::Value(order.withdrawn));
  add("withdrawn_at", optional_text(order.withdrawn_at));
  // from_sorted_unique is given members that are already in order and distinct, so a new add()
  // belongs at its sorted place and not at the end.
  return json::write_canonical(json::Value(json::Object::from_sorted_unique(std::move(members))));
}

}  // namespace qv::orders
