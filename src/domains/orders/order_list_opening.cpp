/*
 * Replaces the masked customer fields of order records with opened values and fills in their chat,
 * working in place on records already read. For each record the customer's identity is tried
 * first, then the order's own part, which supplies the chat and a fallback e-mail. Whatever does
 * not open or parse leaves the fields as they were, so no error is reported. With or without a
 * key, each record leaves with its masked flag set and its sealed inputs cleared.
 */
#include "domains/orders/order_list_opening.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/crypto.h"
#include "core/json.h"
#include "core/wiped_json.h"
#include "core/text.h"
#include "records/buyer_identity.h"

namespace qv::orders {
namespace {

// A column counts as a mask when it holds more than blanks, so a null or "  " does not make the
// order masked.
bool is_mark(const std::optional<std::string>& value) {
  return value && !text::trim(*value).empty();
}

// The view borrows the record's bytes, so the envelope must stay in place until the opening is
// done.
std::optional<crypto::ByteView> envelope_view(const SealedColumnInput& input) {
  if (!input.envelope) return std::nullopt;
  return crypto::ByteView(*input.envelope);
}

// The guest view of the order's sealed part: "guest_email", a string or
// null when present; none when the part does not read that way.
std::optional<std::optional<std::string>> guest_email_view(const json::Value& part) {
  // The outer optional says whether the part reads, the inner one whether it has an address: {}
  // gives an inner none, while {"guest_email": 5} gives an outer none.
  if (!part.is_object()) return std::nullopt;
  const json::Value* email = part.find("guest_email");
  if (email == nullptr || email->is_null()) return std::optional<std::string>{};
  if (!email->is_string()) return std::nullopt;
  return std::optional<std::string>(std::string(email->as_string()));
}

// An optional text member: absent or null is none; another type fails.
bool optional_text_member(const json::Value& object, std::string_view name,
                          std::optional<std::string>& out) {
  // On absent or null, out is left untouched, so callers pass a field that is still empty.
  const json::Value* value = object.find(name);
  if (value == nullptr || value->is_null()) return true;
  if (!value->is_string()) return false;
  out = std::string(value->as_string());
  return true;
}

// The chat view: "chat", a list of messages {"body" text, required;
// "user_name", "date" optional texts; "officer" boolean, false when
// absent}; an empty list when the member is absent. None when any message
// does not read.
std::optional<std::vector<LocalOrderChatMessage>> chat_view(const json::Value& part) {
  if (!part.is_object()) return std::nullopt;
  const json::Value* chat = part.find("chat");
  std::vector<LocalOrderChatMessage> messages;
  // An empty list differs from none: the caller stores the empty list but ignores none.
  if (chat == nullptr) return messages;
  if (!chat->is_array()) return std::nullopt;
  messages.reserve(chat->as_array().size());
  for (const json::Value& element : chat->as_array()) {
    // One bad message rejects the whole list, including those already gathered, so a partial
    // conversation is never returned.
    if (!element.is_object()) return std::nullopt;
    const json::Value* body = element.find("body");
    if (body == nullptr || !body->is_string()) return std::nullopt;
    LocalOrderChatMessage message;
    message.body = std::string(body->as_string());
    if (!optional_text_member(element, "user_name", message.author)) return std::nullopt;
    if (!optional_text_member(element, "date", message.at)) return std::nullopt;
    if (const json::Value* officer = element.find("officer"); officer != nullptr && !officer->is_null()) {
      if (!officer->is_bool()) return std::nullopt;
      message.from_merchant = officer->as_bool();
    }
    messages.push_back(std::move(message));
  }
  return messages;
}

// The order's sealed part parsed; the plaintext is wiped as it leaves.
std::optional<json::Value> open_order_part(const sync::SealedColumnKey* key, std::string_view account_id,
                                           std::string_view shop_id, const LocalOrderRecord& record) {
  // The order part is opened under the order's id, whereas the buyer identity is opened under the
  // customer's id.
  std::optional<crypto::SecretBytes> plaintext =
      sync::open_sealed_column(key, account_id, shop_id, kOrderPartSealScope, record.id,
                               envelope_view(record.order_part), record.order_part.key_version);
  if (!plaintext) return std::nullopt;
  auto parsed = json::parse(plaintext->text());
  if (!parsed) return std::nullopt;
  // The parsed tree outlives the wiped plaintext, so the caller has to wipe the tree too.
  return std::move(*parsed);
}

void open_record(const sync::SealedColumnKey& key, std::string_view account_id, std::string_view shop_id,
                 LocalOrderRecord& record) {
  // Taken before anything is replaced, since an opened name is not blank either and would itself
  // count as a mask.
  bool name_mark = is_mark(record.customer_name);
  bool email_mark = is_mark(record.customer_email);
  bool phone_mark = is_mark(record.customer_phone);

  std::optional<std::string_view> customer_id;
  if (record.customer_id) customer_id = *record.customer_id;
  sync::OpenedCustomerIdentity identity =
      sync::open_sealed_customer_identity(&key, account_id, shop_id, customer_id,
                                          envelope_view(record.buyer_identity),
                                          record.buyer_identity.key_version);
  if (!identity.unopened) {
    // The user id only fills a gap; one already on the record wins over the sealed one.
    if (!record.user_id) record.user_id = std::move(identity.user_id);
    if (identity.name) {
      record.customer_name = std::move(identity.name);
      name_mark = false;
    }
    if (identity.phone) {
      record.customer_phone = std::move(identity.phone);
      phone_mark = false;
    }
    if (identity.email) {
      // Copied, unlike the name and phone, so that identity.email keeps its text for the check and
      // the wipe below.
      record.customer_email = identity.email;
      email_mark = false;
    }
  }

  // The order's part is opened once and read twice (guest e-mail, chat);
  // each view that does not read changes nothing of its own.
  std::optional<json::Value> part = open_order_part(&key, account_id, shop_id, record);
  if (part) {
    // Declared inside this block so that the tree is wiped while part still exists, after both
    // views have been read.
    const json::WipeTree wipe_part(*part);
    // The guest address is a fallback: it is used only when the identity gave no e-mail.
    if (identity.unopened || !identity.email) {
      if (auto guest = guest_email_view(*part)) {
        std::optional<std::string_view> raw;
        if (*guest) raw = **guest;
        if (auto email = sync::trim_optional_text(raw)) {
          record.customer_email = std::move(email);
          email_mark = false;
        }
        // This string is a copy outside the tree, which wipe_part does not cover. raw points into
        // it, so the wipe comes after the trim.
        if (*guest) crypto::wipe_allocation(**guest);
      }
    }
    if (auto chat = chat_view(*part)) record.chat_messages = std::move(*chat);
  }
  if (identity.email) crypto::wipe_allocation(*identity.email);
  // One remaining mask is enough: if name and phone were masked and only the name opened,
  // phone_mark keeps the flag true.
  record.customer_identity_masked = name_mark || email_mark || phone_mark;
}

}  // namespace

void open_order_sensitive_payload_with_key(const storage::PayloadKeyring& keyring,
                                           const storage::PayloadKey* key, std::string_view account_id,
                                           std::string_view shop_id, std::span<LocalOrderRecord> records) {
  std::optional<sync::SealedColumnKey> column_key;
  if (key != nullptr) column_key.emplace(sync::SealedColumnKey{keyring, *key});
  for (LocalOrderRecord& record : records) {
    if (column_key) {
      open_record(*column_key, account_id, shop_id, record);
    } else {
      // Without a key nothing is replaced, so the columns as read decide the flag.
      record.customer_identity_masked =
          is_mark(record.customer_name) || is_mark(record.customer_email) || is_mark(record.customer_phone);
    }
    // Cleared on both paths, and only after open_record, whose views point into these envelopes.
    record.buyer_identity = {};
    record.order_part = {};
  }
}

void open_order_sensitive_payload(const storage::PayloadKeyring& keyring, std::string_view account_id,
                                  std::string_view shop_id, bool sensitive_mirror_enabled,
                                  std::span<LocalOrderRecord> records) {
  // Stays empty when mirroring is off, and the keyring is then not asked. The records still go
  // through the call below for their flag and the clearing.
  std::optional<storage::PayloadKey> key;
  if (sensitive_mirror_enabled) {
    // A missing key and a failing load both leave every mask in place.
    auto loaded = storage::load_payload_key(keyring, account_id);
    if (loaded && *loaded) key = std::move(**loaded);
  }
  open_order_sensitive_payload_with_key(keyring, key ? &*key : nullptr, account_id, shop_id, records);
}

}  // namespace qv::orders
