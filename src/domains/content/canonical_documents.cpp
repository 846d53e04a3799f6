/*
 * Answers a page of mirrored records, or one record, as JSON text with its credentials blanked.
 * Both reads load stored rows, pass each to open_canonical_document, run blank_record_secrets on
 * what opened, and only then put the value in the answer. A load error fails the read, while a row
 * that cannot be opened is reported inside the answer. Blanking rests on is_secret_member_name,
 * which judges a member by the words in its name, and on a recursive walk that changes the record
 * in place.
 */
#include "domains/content/canonical_documents.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/text.h"
#include "domains/content/document_opener.h"
#include "storage/access_guards.h"
#include "storage/canonical_records.h"

namespace qv::content {
namespace {

// Words that make a member a credential on their own.
constexpr std::array<std::string_view, 12> kSecretWords{
    "password", "passwd",  "pwd",        "pass",      "passphrase", "secret",
    "token",    "apikey",  "credential", "credentials", "privatekey", "hmac"};

// Words that make a credential when followed by "key" ("api_key",
// "signingKey", "private-key" ...).
constexpr std::array<std::string_view, 10> kKeyQualifiers{
    "api", "access", "private", "secret", "signing", "auth", "encryption", "license", "consumer",
    "app"};

// Services whose provider settings hold credentials under names of the
// provider's choosing.
constexpr std::array<std::string_view, 4> kCredentialServices{"mail-service", "sms-service", "bots",
                                                              "webhooks"};

// ASCII only and free of the locale. Bytes outside ASCII are not alphanumeric here, so in
// name_words they cut a name just as a dash or underscore does.
char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_upper(char c) noexcept { return c >= 'A' && c <= 'Z'; }
bool is_alnum(char c) noexcept {
  return (c >= 'a' && c <= 'z') || is_upper(c) || (c >= '0' && c <= '9');
}

// The name cut into lowercase words at separators and camel-case humps:
// "smtpPassword" -> smtp, password; "X-API-Key" -> x, api, key.
std::vector<std::string> name_words(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!is_alnum(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it must be cleared before the next word
      // is built in it.
      word.clear();
      continue;
    }
    const bool hump = is_upper(c) && i > 0 && !word.empty() &&
                      (!is_upper(name[i - 1]) ||
                       (i + 1 < name.size() && !is_upper(name[i + 1]) && is_alnum(name[i + 1])));
    if (hump) {
      words.push_back(std::move(word));
      word.clear();
    }
    word.push_back(lower(c));
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Replaces the whole value, so an object or array under a credential name goes with everything
// nested in it. Booleans and nulls stay as they are.
void blank(json::Value& value) {
  if (value.is_bool() || value.is_null()) return;
  value = json::Value();
}

// The credential name a {"key": ..., "value": ...} pair carries, if any.
bool names_secret_pair(const json::Object& object) {
  // Without a "value" member there is nothing for the caller to blank. With one, all four labels
  // are tried, so {"key": "main", "name": "api_key", "value": "x"} still counts although "key"
  // holds a harmless name.
  if (!object.contains("value")) return false;
  for (const std::string_view label : {"key", "name", "field", "code"}) {
    const json::Value* name = object.find(label);
    if (name != nullptr && name->is_string() && is_secret_member_name(name->as_string())) {
      return true;
    }
  }
  return false;
}

// Walks arrays and objects to any depth and leaves scalars alone, since only an enclosing object
// can mark them as secret. A member that matches is blanked and not entered; every other member is
// walked, so a credential inside a harmless parent is still found.
void blank_secrets(json::Value& value) {
  if (value.is_array()) {
    for (json::Value& element : value.as_array()) blank_secrets(element);
    return;
  }
  if (!value.is_object()) return;
  json::Object& object = value.as_object();
  const bool secret_pair = names_secret_pair(object);
  for (auto& member : object) {
    if (is_secret_member_name(member.first) || (secret_pair && member.first == "value")) {
      blank(member.second);
    } else {
      blank_secrets(member.second);
    }
  }
}

void write_page(json::Writer& w, std::string_view account_id, std::string_view shop_id,
                std::string_view resource, std::int64_t total, std::uint32_t limit,
                std::uint32_t offset, std::int64_t unopened, const std::vector<json::Value>& items) {
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member("resource", resource);
  w.member("total", total);
  w.member("limit", std::uint64_t{limit});
  w.member("offset", std::uint64_t{offset});
  w.member("unopened", unopened);
  w.key("items").begin_array();
  for (const json::Value& item : items) w.value(item);
  w.end_array();
  w.end_object();
}

// The shop's own record, kept under the shop's singleton identity, with the
// same link and forbidden checks as every other single read.
std::expected<std::optional<storage::CanonicalRecordRow>, sync::SyncErrorCode> load_shop_record(
    storage::Database& db, std::string_view account_id, std::string_view shop_id) {
  // Declared before the statement and so destroyed after it, which keeps the checks and the select
  // inside one snapshot.
  auto read = storage::begin_snapshot_read(db);
  if (!read) return std::unexpected(read.error());
  if (auto shop = storage::require_account_shop(db, account_id, shop_id); !shop) {
    return std::unexpected(shop.error());
  }
  const std::array<std::string_view, 1> names{"shop"};
  if (auto allowed = storage::require_resources_not_forbidden(db, account_id, shop_id, names);
      !allowed) {
    return std::unexpected(allowed.error());
  }
  // The key is built from the fixed id "singleton", not from the shop's numeric id, so an ordinary
  // lookup by record id would use a different key.
  auto key = storage::canonical_record_key("shop", "singleton", shop_id);
  if (!key) return std::unexpected(key.error());
  auto stmt = db.prepare_cached(
      "SELECT record_key, payload_envelope, payload_key_version FROM canonical_sync_records "
      "WHERE account_id = ? AND shop_id = ? AND resource = 'shop' AND record_key = ? "
      "AND tombstone = 0 LIMIT 1");
  if (!stmt) return std::unexpected(sync::SyncErrorCode::Database);
  auto step = stmt->bind_all(account_id, shop_id, *key).step();
  if (!step) return std::unexpected(sync::SyncErrorCode::Database);
  // No live row is a normal result, not an error: the empty optional becomes the Missing state in
  // read_canonical_document. A tombstoned row ends here too, because the query filters it out.
  if (*step == storage::StepResult::Done) return std::optional<storage::CanonicalRecordRow>();
  auto row = storage::decode_canonical_record_row(stmt->row());
  if (!row) return std::unexpected(row.error());
  return std::optional<storage::CanonicalRecordRow>(std::move(*row));
}

}  // namespace

// Surrounding white space is dropped but case counts: " shop " gives "shop", while "Shop" is
// refused. Callers should go on with the returned text, not with their input.
std::expected<std::string, sync::SyncErrorCode> allowed_canonical_resource(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (!contains(kCanonicalDocumentResources, trimmed)) {
    return std::unexpected(sync::SyncErrorCode::InvalidRequest);
  }
  return std::string(trimmed);
}

std::expected<std::uint32_t, sync::SyncErrorCode> canonical_page_limit(
    std::optional<std::uint32_t> limit) {
  const std::uint32_t value = limit.value_or(kDefaultCanonicalPageLimit);
  // Out-of-range limits are refused, not clamped: 0 and 201 both fail, and only an absent limit
  // gets the default.
  if (value < 1 || value > kMaxCanonicalPageLimit) {
    return std::unexpected(sync::SyncErrorCode::InvalidRequest);
  }
  return value;
}

// Three tests, from strict to loose: a whole word from the secret list, "key" right after a
// qualifier, then a substring of the joined words. "accessKeyId" matches by the second test, since
// "access" comes just before "key". A bare "key" or "sort_key" matches none of them.
bool is_secret_member_name(std::string_view name) noexcept {
  const std::vector<std::string> words = name_words(name);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (contains(kSecretWords, words[i])) return true;
    if (words[i] == "key" && i > 0 && contains(kKeyQualifiers, words[i - 1])) return true;
  }
  // Run-together forms: "smtppassword", "bottoken", "signingsecret".
  std::string folded;
  // Joining the words also undoes cuts made inside one, so "toKen" becomes "token" again. The
  // substring test matches broadly ("tokenizer" counts as a credential), which is why a short word
  // such as "pass" is not in this list: "passport" must stay readable.
  for (const std::string& word : words) folded += word;
  for (const std::string_view word : {"password", "passwd", "secret", "token", "apikey"}) {
    if (folded.find(word) != std::string::npos) return true;
  }
  return false;
}

void blank_record_secrets(std::string_view resource, json::Value& record) {
  if (!record.is_object()) return;
  if (contains(kCredentialServices, resource)) {
    // The name "private_attributes" does not itself read as a credential, so the general walk
    // would only blank the members in it that do. For these services it is therefore blanked whole
    // first; for other resources it is walked like any member.
    if (json::Value* attributes = record.as_object().find("private_attributes")) blank(*attributes);
  }
  blank_secrets(record);
}

// Resource, limit and offset are used as given. The allow-list and the range are checked by
// allowed_canonical_resource and canonical_page_limit, which this function does not call, so run
// them first.
std::expected<std::string, sync::SyncErrorCode> read_canonical_documents(
    storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
    std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::uint32_t limit, std::uint32_t offset) {
  auto page = storage::load_canonical_record_page(db, account_id, shop_id, resource, limit, offset);
  if (!page) return std::unexpected(page.error());
  std::vector<json::Value> items;
  items.reserve(page->rows.size());
  std::int64_t unopened = 0;
  for (const storage::CanonicalRecordRow& row : page->rows) {
    CanonicalDocument document = open_canonical_document(keyring, key, account_id, shop_id,
                                                         resource, kCanonicalKeyVersion, row);
    // Of five rows with three opened, one not opened and one deleted, the answer has three items
    // and `unopened` 1. A short `items` list therefore does not show that the last page was
    // reached.
    switch (document.outcome) {
      case CanonicalOutcome::Opened:
        // Must come before the move into `items`, as write_page writes the values exactly as it
        // gets them.
        blank_record_secrets(resource, document.value);
        items.push_back(std::move(document.value));
        break;
      case CanonicalOutcome::NotOpened: ++unopened; break;
      case CanonicalOutcome::Deleted: break;  // left out without a trace
    }
  }
  json::Writer w;
  write_page(w, account_id, shop_id, resource, page->total, limit, offset, unopened, items);
  return w.take();
}

std::expected<std::string, sync::SyncErrorCode> read_canonical_document(
    storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
    std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::string_view record_id) {
  // Both branches give the same type, an error or an optional row, so the rest need not know which
  // lookup ran. Resource "shop" with any other id takes the ordinary path.
  auto row = (resource == "shop" && record_id == shop_id)
                 ? load_shop_record(db, account_id, shop_id)
                 : storage::load_canonical_record(db, account_id, shop_id, resource, record_id);
  if (!row) return std::unexpected(row.error());
  // These defaults are the answer when no row is found. `document` stays null unless the record
  // opens, so a reader must use `state` to tell a missing record from one that could not be
  // opened.
  DocumentState state = DocumentState::Missing;
  json::Value document;
  if (*row) {
    CanonicalDocument opened = open_canonical_document(keyring, key, account_id, shop_id, resource,
                                                       kCanonicalKeyVersion, **row);
    state = document_state_of(opened.outcome);
    if (opened.outcome == CanonicalOutcome::Opened) {
      blank_record_secrets(resource, opened.value);
      document = std::move(opened.value);
    }
  }
  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member("resource", resource);
  w.member("recordId", record_id);
  w.member("state", document_state_name(state));
  w.member("document", document);
  w.end_object();
  return w.take();
}

}  // namespace qv::content
