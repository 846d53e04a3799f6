/*
 * Turns a page of stored, encrypted campaign rows into list items. Each row is opened, parsed as a
 * JSON object, skipped if it is marked deleted, and read member by member; a row that fails on the
 * way is counted in `unopened` and the page goes on. Text, id and structured members can refuse
 * the whole record, while flags and counts fall back to false or 0. The parsed tree is wiped
 * before the next row, so the items hold copies.
 */
#include "domains/communications/email_campaign_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "core/wiped_json.h"
#include "domains/communications/assistant_workspace.h"

namespace qv::communications {
namespace {

constexpr std::size_t kStructuredMaxBytes = 4'194'304;
constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();

// A member reader's answer: `refused` drops the whole record.
template <class T>
struct Read {
  // A default value with `refused` false means that the member is absent or empty, which keeps the
  // record.
  T value{};
  bool refused = false;
};

template <class T>
Read<T> refuse() {
  return Read<T>{T{}, true};
}

// Treats a missing member and a JSON null alike. The pointer leads into `record` and is good only
// as long as the record is.
const json::Value* member(const json::Object& record, std::string_view name) {
  const json::Value* value = record.find(name);
  if (value == nullptr || value->is_null()) return nullptr;
  return value;
}

// Trimmed (or not), empty gives none, longer than `cap` bytes refused; a
// number gives its JSON text; other kinds refused.
Read<std::optional<std::string>> read_text(const json::Object& record, std::string_view name, std::size_t cap,
                                           bool trim) {
  const json::Value* value = member(record, name);
  if (value == nullptr) return {};
  // An id sent as the number 42 becomes the text "42". Trimming and the cap concern strings only.
  if (value->kind() == json::Kind::Number) return {std::string(value->number_text())};
  if (!value->is_string()) return refuse<std::optional<std::string>>();
  // The cap is measured after trimming, so blanks around a 128-byte id do not refuse it. Without
  // trimming, a text of blanks is not empty and is kept.
  const std::string_view text = trim ? unicode_trim(value->as_string()) : value->as_string();
  if (text.empty()) return {};
  if (text.size() > cap) return refuse<std::optional<std::string>>();
  return {std::string(text)};
}

Read<std::optional<std::string>> short_id(const json::Object& record, std::string_view name) {
  return read_text(record, name, 128, true);
}

// Takes an array or object either directly or as JSON text inside a string. A string that holds
// anything else gives none and keeps the record, but a bare number or boolean refuses it: "5" in
// quotes is dropped, a plain 5 is refused.
Read<std::optional<json::Value>> structured(const json::Object& record, std::string_view name) {
  const json::Value* value = member(record, name);
  if (value == nullptr) return {};
  switch (value->kind()) {
    case json::Kind::String: {
      const std::string_view text = value->as_string();
      if (text.size() > kStructuredMaxBytes) return refuse<std::optional<json::Value>>();
      auto parsed = json::parse(text);
      if (!parsed || (parsed->kind() != json::Kind::Array && parsed->kind() != json::Kind::Object)) return {};
      return {std::move(*parsed)};
    }
    case json::Kind::Array:
    case json::Kind::Object: {
      // Written out only to measure it. The copy holds decrypted content, so it is wiped before
      // the size is acted on.
      std::string compact = json::write_canonical(*value);
      const bool fits = compact.size() <= kStructuredMaxBytes;
      crypto::wipe(compact.data(), compact.size());
      if (!fits) return refuse<std::optional<json::Value>>();
      return {*value};
    }
    default: return refuse<std::optional<json::Value>>();
  }
}

// The number's text as a whole signed 64-bit value, when it is written as one.
std::optional<std::int64_t> integer_text(std::string_view text) noexcept {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12.0" stops at the point and "1e3" at the e, so both give
  // none and are left to `number_value`.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> number_value(std::string_view text) noexcept {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return text.starts_with('-') ? -std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Strings count only as exactly "true" or "1", with no trimming or case folding. Among numbers, -1
// and 1.0 are true, while 0 and 0.5 are false.
bool flag(const json::Object& record, std::string_view name) {
  const json::Value* value = member(record, name);
  if (value == nullptr) return false;
  switch (value->kind()) {
    case json::Kind::Bool: return value->as_bool();
    case json::Kind::String: return value->as_string() == "true" || value->as_string() == "1";
    case json::Kind::Number: {
      if (const auto whole = integer_text(value->number_text())) return *whole != 0;
      // Written with a fraction or an exponent: true only for a whole value
      // within the signed 64-bit range.
      const std::optional<double> number = number_value(value->number_text());
      if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return false;
      // The lower bound is included and the upper one is not, because -2^63 fits a signed 64-bit
      // value and 2^63 does not.
      return *number != 0 && *number >= -9.223372036854775808e18 && *number < 9.223372036854775808e18;
    }
    default: return false;
  }
}

std::int64_t count(const json::Object& record, std::string_view name) {
  const json::Value* value = member(record, name);
  if (value == nullptr) return 0;
  switch (value->kind()) {
    case json::Kind::String: {
      std::string_view text = unicode_trim(value->as_string());
      // `from_chars` takes no leading plus, so one is removed. The sign check that follows keeps
      // "+-5" from being read as -5. Thus " +7 " gives 7, while "-3" and "1.5" give 0.
      if (text.starts_with('+')) text.remove_prefix(1);
      if (text.empty() || text.front() == '-' || text.front() == '+') return 0;
      const std::optional<std::int64_t> parsed = integer_text(text);
      return parsed.value_or(0);
    }
    case json::Kind::Number: {
      if (const auto whole = integer_text(value->number_text())) return *whole < 0 ? 0 : *whole;
      const std::optional<double> number = number_value(value->number_text());
      if (!number || std::isnan(*number)) return 0;
      // Drops the fraction, so 1.5 sent as a number counts as 1 and 0.9 as 0.
      const double truncated = std::trunc(*number);
      if (truncated <= 0) return 0;
      // As a double this literal is exactly 2^63, which no longer fits, and casting it would be
      // undefined. An infinity, such as from 1e999, is caught here too.
      if (truncated >= 9.223372036854775807e18) return kMaxCount;
      return static_cast<std::int64_t>(truncated);
    }
    default: return 0;
  }
}

}  // namespace

std::optional<EmailCampaignListItem> read_email_campaign(const json::Object& record) {
  EmailCampaignListItem item;
  bool refused = false;
  // Remembers the first refusal and stores nothing after it. The readers still run, since each is
  // evaluated as an argument before the call.
  const auto take = [&refused](auto read, auto& out) {
    if (refused) return;
    if (read.refused) {
      refused = true;
      return;
    }
    out = std::move(read.value);
  };
  // Kept apart from the item because an absent id is no refusal to `short_id`, yet a record
  // without one is dropped at the end.
  std::optional<std::string> id;
  take(short_id(record, "id"), id);
  take(read_text(record, "name", 8192, false), item.name);
  take(read_text(record, "subject", 8192, false), item.subject);
  take(read_text(record, "from", 8192, false), item.from);
  take(read_text(record, "schedule_at", 64, false), item.schedule_at);
  take(short_id(record, "cluster_id"), item.cluster_id);
  take(structured(record, "structure"), item.structure);
  take(structured(record, "filter"), item.filter);
  take(read_text(record, "currency", 16, false), item.currency);
  // Flags and counts bypass `take` because their readers cannot refuse.
  item.sent = flag(record, "sent");
  item.in_que = flag(record, "in_que");
  take(read_text(record, "approve", 64, false), item.approve);
  item.sends = count(record, "sends");
  item.delivers = count(record, "delivers");
  item.views = count(record, "views");
  item.clicks = count(record, "clicks");
  item.buys = count(record, "buys");
  take(read_text(record, "amount_buy", 192, true), item.amount_buy);
  take(short_id(record, "user_id"), item.user_id);
  take(read_text(record, "error", 8192, false), item.error);
  take(read_text(record, "created_at", 64, false), item.created_at);
  take(read_text(record, "updated_at", 64, false), item.updated_at);
  if (refused || !id) return std::nullopt;
  item.id = std::move(*id);
  return item;
}

EmailCampaignPage decode_email_campaign_records(const storage::PayloadKeyring& keyring,
                                                const storage::PayloadKey* key, std::string_view account_id,
                                                std::string_view shop_id,
                                                std::span<const storage::CanonicalRecordRow> rows) {
  EmailCampaignPage page;
  page.items.reserve(rows.size());
  for (const storage::CanonicalRecordRow& row : rows) {
    // Without a key, every row of the page counts as unopened. The null check must stay ahead of
    // `*key` below.
    if (key == nullptr || row.payload_key_version != 1) {
      ++page.unopened;
      continue;
    }
    // The buffer wipes itself when it leaves this iteration.
    auto plaintext =
        storage::open_canonical_payload(keyring, *key, account_id, shop_id, kEmailCampaignResource, row);
    if (!plaintext) {
      ++page.unopened;
      continue;
    }
    auto parsed = json::parse(plaintext->text());
    if (!parsed || !parsed->is_object()) {
      // A parsed value that is no object leaves before the wiping guard exists, so its strings are
      // wiped by hand.
      if (parsed) json::wipe_strings(*parsed);
      ++page.unopened;
      continue;
    }
    // Declared after `parsed` and therefore destroyed before it, so the tree is wiped while it
    // still exists, also when the row is skipped below.
    json::WipeTree wipe(*parsed);
    const json::Object& record = parsed->as_object();
    // A deleted campaign is neither listed nor counted as unopened, so items and `unopened` can
    // add up to fewer than the rows given. A null `deleted_at` means not deleted.
    if (member(record, "deleted_at") != nullptr) continue;
    std::optional<EmailCampaignListItem> item = read_email_campaign(record);
    if (!item) {
      ++page.unopened;
      continue;
    }
    page.items.push_back(std::move(*item));
  }
  return page;
}

}  // namespace qv::communications
