/*
 * Turns a sealed envelope into the buyer's four display values. open_sealed_customer_identity gets
 * the plaintext from open_sealed_column, parses it as JSON, copies the four members into an array
 * of slots, then normalizes each slot into the result. A refusal at any stage returns a
 * default-built result, whose `unopened` is still true, so callers see one outcome for a missing
 * key, a failed opening and bad JSON. The working copies have scope-bound cleanup, which makes the
 * order of declarations matter.
 */
#include "records/buyer_identity.h"

#include <array>
#include <charconv>
#include <utility>

#include "core/json.h"
#include "core/wiped_json.h"
#include "core/text.h"

namespace qv::sync {
namespace {

// Applies to the text as received, leading zeros included, so a long run of zeros before a short
// id still counts against it.
constexpr std::size_t kUserIdMaxDigits = 128;

// The four values of an identity in their array order.
constexpr std::array<std::string_view, 4> kIdentityMembers{"user_id", "name", "email", "phone"};

// A string or null member; anything else makes the identity unreadable.
bool read_text_or_null(const json::Value& value, std::optional<std::string>& out) {
  // Null leaves `out` untouched; the slots start empty, so null and a missing member read the
  // same.
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  out = std::string(value.as_string());
  return true;
}

// 1..128 ASCII digits of a value in 1..2^64-1, written without leading
// zeros; none otherwise.
std::optional<std::string> canonical_user_id(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > kUserIdMaxDigits) return std::nullopt;
  if (!text::all_ascii_digits(*text)) return std::nullopt;
  const std::size_t first = text->find_first_not_of('0');
  if (first == std::string::npos) return std::nullopt;  // zero
  const std::string_view digits = std::string_view(*text).substr(first);
  // The number serves only as a range check and the digits are what is returned: "00042" gives
  // "42", while 18446744073709551616 overflows and gives none.
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::string(digits);
}

}  // namespace

std::optional<std::string> trim_optional_text(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<crypto::SecretBytes> open_sealed_column(const SealedColumnKey* key,
                                                      std::string_view account_id,
                                                      std::string_view shop_id,
                                                      std::string_view scope,
                                                      std::optional<std::string_view> record_key,
                                                      std::optional<crypto::ByteView> envelope,
                                                      std::optional<std::uint32_t> key_version) {
  if (key == nullptr || !record_key || !envelope) return std::nullopt;
  // An empty optional never equals a plain value, so this one comparison also refuses a missing
  // version.
  if (key_version != storage::kPayloadKeyVersion) return std::nullopt;
  const storage::SealContext context{std::string(account_id), std::string(shop_id), std::string(scope),
                                     std::string(*record_key), storage::kPayloadKeyVersion};
  auto plaintext = storage::open_sealed_payload(key->keyring, key->key, context, *envelope);
  if (!plaintext) return std::nullopt;
  return std::move(*plaintext);
}

OpenedCustomerIdentity open_sealed_customer_identity(const SealedColumnKey* key,
                                                     std::string_view account_id,
                                                     std::string_view shop_id,
                                                     std::optional<std::string_view> customer_id,
                                                     std::optional<crypto::ByteView> envelope,
                                                     std::optional<std::uint32_t> key_version) {
  // Declared outside the block because the tree is still read after the plaintext is gone.
  std::optional<json::Value> parsed;
  {
    // The plaintext wipes itself when it leaves this block, on every path.
    std::optional<crypto::SecretBytes> plaintext = open_sealed_column(
        key, account_id, shop_id, kBuyerIdentitySealScope, customer_id, envelope, key_version);
    if (!plaintext) return {};
    json::ParseOptions options;
    // With repeated names refused, the lookup by name below has only one possible answer.
    options.reject_duplicate_names = true;
    auto value = json::parse(plaintext->text(), options);
    if (!value) return {};
    parsed = std::move(*value);
  }
  // The parsed identity and the values read from it are wiped on every path
  // out, the refusals included.
  const json::WipeTree wipe_parsed(*parsed);
  // Must come before the guard that refers to it: locals are destroyed in reverse order, so the
  // guard runs while the array still exists.
  std::array<std::optional<std::string>, 4> values;
  struct WipeValues {
    std::array<std::optional<std::string>, 4>& values;
    ~WipeValues() {
      for (std::optional<std::string>& value : values) {
        if (value) crypto::wipe_allocation(*value);
      }
    }
  } wipe_values{values};
  // Here a missing member is fine: {"name":"Ann"} opens with the other three none.
  if (parsed->is_object()) {
    for (std::size_t i = 0; i < kIdentityMembers.size(); ++i) {
      const json::Value* member = parsed->find(kIdentityMembers[i]);
      if (member != nullptr && !read_text_or_null(*member, values[i])) return {};
    }
  } else if (parsed->is_array()) {
    const json::Array& items = parsed->as_array();
    // Position alone identifies a value in an array, so a shorter or longer one can't be matched
    // up.
    if (items.size() != kIdentityMembers.size()) return {};
    for (std::size_t i = 0; i < kIdentityMembers.size(); ++i) {
      if (!read_text_or_null(items[i], values[i])) return {};
    }
  } else {
    return {};
  }

  OpenedCustomerIdentity out;
  out.unopened = false;
  // A bad user id costs only itself: "abc" becomes none while the name, email and phone are kept.
  out.user_id = canonical_user_id(values[0]);
  out.name = trim_optional_text(values[1]);
  out.email = trim_optional_text(values[2]);
  out.phone = trim_optional_text(values[3]);
  return out;
}

}  // namespace qv::sync
