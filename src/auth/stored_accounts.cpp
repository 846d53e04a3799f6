/*
 * Keeps signed-in sessions in the credential store as one index record, with the account ids and
 * the active one, and one record per account under a name hashed from its id.
 * load_credential_store() reads the index, then the sessions it names, drops those that are
 * missing or unusable, settles the active account and rewrites the index if it changed. Without an
 * index, the legacy single-session entry is moved into this layout. Saving an index runs build,
 * validate, serialize and write. Index and sessions must both match the current schema and
 * credential binding.
 */
#include "auth/stored_accounts.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

#include "auth/chunked_credential_store.h"
#include "auth/scope_text.h"
#include "core/wiped_json.h"
#include "core/expected.h"
#include "core/json.h"
#include "core/text.h"

namespace qv::auth {
namespace {

using Error = AuthErrorCode;

std::unexpected<Error> store_failure() { return std::unexpected(Error::CredentialStore); }

std::optional<json::Value> parse_record(crypto::ByteView bytes) {
  // The same limit as in credential_write, checked before any parsing is done.
  if (bytes.size() > kMaxStoredRecordBytes) return std::nullopt;
  json::ParseOptions options;
  options.max_depth = 16;
  // With a repeated name, which value counts would depend on the parser, so such a record is
  // refused as a whole.
  options.reject_duplicate_names = true;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto parsed = json::parse(text, options);
  if (!parsed) return std::nullopt;
  if (!parsed->is_object()) {
    // The parsed tree may hold tokens even when it is not an object, for example an array of
    // strings, so its strings are wiped before it is dropped.
    json::wipe_strings(*parsed);
    return std::nullopt;
  }
  return std::move(*parsed);
}

std::optional<std::uint32_t> read_u32(const json::Value* value) {
  if (!value || !value->is_number()) return std::nullopt;
  const std::string_view digits = value->number_text();
  // Checks the number as written: "1" passes, while "1.0", "1e0" and "-1" are refused although
  // JSON allows them.
  if (!text::all_ascii_digits(digits)) return std::nullopt;
  std::uint32_t out = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  // A value above 4294967295 does not fit and is refused, not cut down.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

std::optional<std::int64_t> read_i64(const json::Value& value) {
  if (!value.is_number()) return std::nullopt;
  const std::string_view digits = value.number_text();
  // The sign is removed only for the digit check; from_chars reads the full text and handles the
  // minus itself. "-5" gives -5, "5.0" is refused.
  const std::string_view magnitude = digits.starts_with('-') ? digits.substr(1) : digits;
  if (!text::all_ascii_digits(magnitude)) return std::nullopt;
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

// nullopt: unusable; an empty optional inside: missing or null.
std::optional<std::optional<std::string>> read_optional_text(const json::Value* value) {
  // The two levels keep "absent" apart from "wrong type": a missing key or null gives a filled
  // outer optional with an empty inner one, a number gives an empty outer one.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::nullopt;
  return std::optional<std::string>(value->as_string());
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // The form of std::equal with both end iterators also compares lengths, so "bear" does not match
  // "bearer". Only A to Z are folded, independent of the locale.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// An empty token is refused as well as one that is too long.
bool token_size_ok(std::size_t size) { return size >= 1 && size <= kMaxStoredTokenBytes; }

// Keeps an absent text (null) apart from an empty one (""), as read_optional_text does on the way
// back.
void append_optional_literal(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json::write_string_literal(*text, out);
  } else {
    out += "null";
  }
}

}  // namespace

std::string session_entry_name(std::string_view account_id) {
  std::string name(kSessionEntryPrefix);
  // Hashing gives a name of fixed length and plain characters whatever the id contains: 32 digest
  // bytes become 43 base64url characters after the prefix. The same id must give the same name
  // each time, or stored sessions would no longer be found.
  const auto digest = crypto::sha256(crypto::as_bytes(account_id));
  // The digest library does not fail on a healthy system; without it the
  // name stays the bare prefix, which no session is ever stored under.
  if (digest) name += crypto::base64_encode(*digest, crypto::Base64Variant::UrlNoPadding);
  return name;
}

std::expected<std::string, Error> normalize_account_id(std::string_view id) {
  const std::string_view trimmed = text::trim(id);
  // has_control also refuses invalid UTF-8.
  if (trimmed.empty() || trimmed.size() > kMaxAccountIdBytes || text::has_control(trimmed)) {
    return std::unexpected(Error::NotAuthenticated);
  }
  // Callers get the trimmed copy; the size limit above applies to the trimmed text, so outer white
  // space does not count.
  return std::string(trimmed);
}

// ---------------------------------------------------------------- record text

std::string serialize_account_index(const StoredAccountIndex& index) {
  json::Writer writer;
  writer.begin_object()
      .key("schema_version")
      .unsigned_integer(index.schema_version)
      .member("credential_binding", index.credential_binding)
      .key("active_account_id");
  // The key is written even without an active account, with null as its value.
  if (index.active_account_id) {
    writer.string(*index.active_account_id);
  } else {
    writer.null();
  }
  writer.key("account_ids").begin_array();
  for (const std::string& id : index.account_ids) writer.string(id);
  writer.end_array().end_object();
  return writer.take();
}

SecretText serialize_stored_session(const StoredSession& session) {
  // The user part holds no tokens, so it is built in an ordinary writer and its length is known
  // before the buffer is reserved.
  json::Writer user_writer;
  write_safe_user(user_writer, session.user);
  const std::string user = user_writer.take();

  // Sized up front (an escape takes at most six characters per byte) so the
  // buffer that receives the tokens never reallocates and leaves no copy.
  std::size_t texts = session.credential_binding.size() + session.access_token.size() +
                      session.token_type.size();
  if (session.refresh_token) texts += session.refresh_token->size();
  if (session.scope) texts += session.scope->size();
  std::string out;
  // With 1000 bytes of text this reserves 6000, plus the finished user text, plus 256 for keys,
  // quotes and the two numbers. A new member must be counted here too, or the buffer could grow
  // and leave token bytes in freed memory.
  out.reserve(texts * 6 + user.size() + 256);

  out += "{\"schema_version\":";
  out += std::to_string(session.schema_version);
  out += ",\"credential_binding\":";
  json::write_string_literal(session.credential_binding, out);
  out += ",\"access_token\":";
  // Token views are escaped straight into the reserved buffer, without a plain string in between.
  json::write_string_literal(session.access_token.view(), out);
  out += ",\"refresh_token\":";
  if (session.refresh_token) {
    json::write_string_literal(session.refresh_token->view(), out);
  } else {
    out += "null";
  }
  out += ",\"token_type\":";
  json::write_string_literal(session.token_type, out);
  out += ",\"expires_at\":";
  out += session.expires_at ? std::to_string(*session.expires_at) : std::string("null");
  out += ",\"scope\":";
  append_optional_literal(out, session.scope);
  out += ",\"user\":";
  // Already serialized JSON, so it is appended as it is; writing it as a string literal would
  // quote and escape it a second time.
  out += user;
  out += '}';
  return SecretText(std::move(out));
}

// Checks the form only; schema, binding, duplicates and the active id are left to
// validate_account_index. A failure here is CredentialStore and ends the load, since without an
// index the sessions cannot be listed.
std::expected<StoredAccountIndex, Error> parse_account_index(crypto::ByteView bytes) {
  auto parsed = parse_record(bytes);
  if (!parsed) return store_failure();
  const json::Object& members = parsed->as_object();
  const auto schema = read_u32(members.find("schema_version"));
  const json::Value* binding = members.find("credential_binding");
  const json::Value* ids = members.find("account_ids");
  const auto active = read_optional_text(members.find("active_account_id"));
  if (!schema || !binding || !binding->is_string() || !ids || !ids->is_array() || !active) {
    return store_failure();
  }
  StoredAccountIndex index;
  index.schema_version = *schema;
  index.credential_binding = binding->as_string();
  index.active_account_id = *active;
  // One id that is not a string refuses the whole index, so no account is skipped unnoticed.
  for (const json::Value& id : ids->as_array()) {
    if (!id.is_string()) return store_failure();
    index.account_ids.emplace_back(id.as_string());
  }
  return index;
}

// Failures are CredentialCorrupt and concern one record: load_credential_store() deletes that
// entry and goes on with the others. Whether the values are acceptable is decided afterwards in
// validate_stored_session.
std::expected<StoredSession, Error> parse_stored_session(crypto::ByteView bytes) {
  auto parsed = parse_record(bytes);
  if (!parsed) return std::unexpected(Error::CredentialCorrupt);
  json::WipeTree wipe(*parsed);
  const json::Object& members = parsed->as_object();

  const auto schema = read_u32(members.find("schema_version"));
  const json::Value* binding = members.find("credential_binding");
  const json::Value* access = members.find("access_token");
  const json::Value* type = members.find("token_type");
  const json::Value* user = members.find("user");
  auto refresh = read_optional_text(members.find("refresh_token"));
  const auto scope = read_optional_text(members.find("scope"));
  // For refresh and scope, only the outer optional is tested, so a missing or null value passes
  // here. A missing scope is refused later, in validate_stored_session.
  if (!schema || !binding || !binding->is_string() || !access || !access->is_string() || !type ||
      !type->is_string() || !user || !refresh || !scope) {
    return std::unexpected(Error::CredentialCorrupt);
  }
  // No expiry and an unreadable one differ: missing or null leaves this empty, while a value such
  // as "soon" or 1.5 makes the record corrupt.
  std::optional<std::int64_t> expires_at;
  if (const json::Value* expiry = members.find("expires_at"); expiry && !expiry->is_null()) {
    expires_at = read_i64(*expiry);
    if (!expires_at) return std::unexpected(Error::CredentialCorrupt);
  }
  auto safe_user = read_stored_safe_user(*user);
  if (!safe_user) return std::unexpected(Error::CredentialCorrupt);

  StoredSession session;
  session.schema_version = *schema;
  session.credential_binding = binding->as_string();
  // The tokens are copied into SecretText here, because the parsed tree they come from does not
  // outlive this function.
  session.access_token = SecretText(access->as_string());
  if (*refresh) session.refresh_token = SecretText(**refresh);
  session.token_type = type->as_string();
  session.expires_at = expires_at;
  session.scope = *scope;
  session.user = std::move(*safe_user);
  // The copy of the refresh token taken by read_optional_text.
  if (*refresh) crypto::wipe(**refresh);
  return session;
}

// ---------------------------------------------------------------- StoredAccounts

StoredAccounts::StoredAccounts(std::shared_ptr<ChunkedCredentialStore> store,
                               std::string credential_binding, std::string required_scope_text)
    : store_(std::move(store)),
      binding_(std::move(credential_binding)),
      required_scope_text_(std::move(required_scope_text)) {}

std::expected<std::optional<crypto::SecretBytes>, Error> StoredAccounts::credential_read(
    std::string_view entry) {
  // Three outcomes: an error, success with an empty optional when there is no such entry, or the
  // secret. The load treats each differently.
  return store_->read_secret(entry);
}

std::expected<void, Error> StoredAccounts::credential_write(std::string_view entry,
                                                            crypto::ByteView secret) {
  // Refuses what parse_record would not read back, so an oversized record fails when it is written
  // and not at the next start.
  if (secret.size() > kMaxStoredRecordBytes) return store_failure();
  return store_->write_secret(entry, secret);
}

std::expected<void, Error> StoredAccounts::credential_delete(std::string_view entry) {
  return store_->delete_secret(entry);
}

StoredAccountIndex StoredAccounts::build_account_index(
    const SessionMap& sessions, std::optional<std::string> active_account_id) const {
  StoredAccountIndex index;
  index.credential_binding = binding_;
  index.active_account_id = std::move(active_account_id);
  // The ids come from the map's keys, so they are unique and follow the map's order.
  // schema_version keeps the struct's default.
  for (const auto& [id, session] : sessions) index.account_ids.push_back(id);
  return index;
}

std::expected<void, Error> StoredAccounts::validate_account_index(const StoredAccountIndex& index) const {
  // An index written for another binding is refused as a whole, before any session it names is
  // read or deleted.
  if (index.schema_version != kStoredRecordSchema || index.credential_binding != binding_) {
    return store_failure();
  }
  if (index.account_ids.size() > kMaxStoredAccounts) return store_failure();
  // Holds views into index.account_ids, which stays unchanged for as long as the set exists.
  std::set<std::string_view> seen;
  for (const std::string& id : index.account_ids) {
    // insert() reports false for an id already seen, so ["a", "b", "a"] is refused at the third
    // element.
    if (!seen.insert(id).second || !normalize_account_id(id)) return store_failure();
  }
  // An active id must be one of the listed ones; no active id at all is allowed.
  if (index.active_account_id && !seen.contains(*index.active_account_id)) return store_failure();
  return {};
}

std::expected<void, Error> StoredAccounts::save_account_index(const StoredAccountIndex& index) {
  // Validated before writing with the same check that the load applies, so an index the next load
  // would refuse is not stored.
  QV_TRY_VOID(validate_account_index(index));
  const std::string text = serialize_account_index(index);
  return credential_write(kAccountIndexEntry, crypto::as_bytes(text));
}

std::expected<void, Error> StoredAccounts::write_session(std::string_view account_id,
                                                         const StoredSession& session) {
  // The serialized text contains the tokens and stays in a SecretText; the write gets only a view
  // of it.
  const SecretText text = serialize_stored_session(session);
  return credential_write(session_entry_name(account_id), crypto::as_bytes(text.view()));
}

std::expected<void, Error> StoredAccounts::validate_stored_session(const StoredSession& session) const {
  if (session.schema_version != kStoredRecordSchema || session.credential_binding != binding_) {
    return store_failure();
  }
  if (!token_size_ok(session.access_token.size())) return store_failure();
  if (session.refresh_token && !token_size_ok(session.refresh_token->size())) return store_failure();
  // The token type is compared without regard to case, so "Bearer" and "bearer" both pass.
  if (!ascii_iequals(session.token_type, "bearer")) return store_failure();
  const std::string& id = session.user.id;
  if (id.empty() || id.size() > kMaxAccountIdBytes || text::has_control(id)) return store_failure();
  // A session must state its scope. Without it there is nothing to compare with the required
  // scopes.
  if (!session.scope) return store_failure();
  const auto granted = parse_scope_set(*session.scope);
  if (!granted) return store_failure();
  const auto required = parse_scope_set(required_scope_text_);
  // Configuration and not CredentialStore, because this text comes from the constructor's argument
  // and not from the stored session.
  if (!required) return std::unexpected(Error::Configuration);
  // Extra granted scopes do no harm, but one missing required scope refuses the session: granted
  // "a b c" covers required "a b", granted "a" does not.
  if (!scopes_cover(*granted, *required)) return store_failure();
  return {};
}

std::expected<void, Error> StoredAccounts::validate_legacy_session(const StoredSession& session) const {
  QV_TRY_VOID(validate_stored_session(session));
  // The id is about to become an index entry, so it must also pass the index's own rule. An id of
  // spaces alone is not empty and passes the check above, but is empty once trimmed.
  if (!normalize_account_id(session.user.id)) return store_failure();
  return {};
}

std::expected<LoadedAccounts, Error> StoredAccounts::load_credential_store() {
  LoadedAccounts loaded;
  // Set whenever the stored index no longer matches what was loaded; it decides whether the index
  // is written at the end.
  bool dirty = false;

  QV_TRY(const std::optional<crypto::SecretBytes> index_bytes, credential_read(kAccountIndexEntry));
  std::optional<std::string> stored_active;
  if (!index_bytes) {
    QV_TRY(const std::optional<crypto::SecretBytes> legacy, credential_read(kLegacySessionEntry));
    // Neither an index nor a legacy entry: nothing has been stored yet, and nothing is written.
    if (!legacy) return loaded;
    auto session = parse_stored_session(legacy->view());
    if (!session || !validate_legacy_session(*session)) {
      // An unusable legacy entry is removed, so the next start does not try it again. Failing to
      // remove it is reported as an error.
      QV_TRY_VOID(credential_delete(kLegacySessionEntry));
      return loaded;
    }
    const std::string id = session->user.id;
    // The session is written before the index that names it. If the process ends in between, there
    // is still no index and the legacy entry is intact, so the next load repeats the move.
    QV_TRY_VOID(write_session(id, *session));
    loaded.sessions.emplace(id, std::move(*session));
    stored_active = id;
    dirty = true;
  } else {
    QV_TRY(const StoredAccountIndex index, parse_account_index(index_bytes->view()));
    // Must come before the loop, which deletes entries: an index of another schema or binding ends
    // the load with the sessions untouched.
    QV_TRY_VOID(validate_account_index(index));
    stored_active = index.active_account_id;
    for (const std::string& id : index.account_ids) {
      const std::string entry = session_entry_name(id);
      auto bytes = credential_read(entry);
      if (!bytes) {
        // Only a corrupt entry is given up. Any other read error ends the load, because going on
        // would drop the account from the index although its session may still be there.
        if (bytes.error() != Error::CredentialCorrupt) return std::unexpected(bytes.error());
        QV_TRY_VOID(credential_delete(entry));
        dirty = true;
        continue;
      }
      // The index names a session that has no entry. There is nothing to delete, only the id to
      // leave out of the rewritten index.
      if (!*bytes) {
        dirty = true;
        continue;
      }
      auto session = parse_stored_session((*bytes)->view());
      // The id inside the record must equal the one in the index, since the map key and the entry
      // name are both taken from the index. Any failed check deletes the entry.
      if (!session || !validate_stored_session(*session) || session->user.id != id) {
        QV_TRY_VOID(credential_delete(entry));
        dirty = true;
        continue;
      }
      loaded.sessions.emplace(id, std::move(*session));
    }
  }

  // The stored choice is kept only if its session was loaded.
  if (stored_active && loaded.sessions.contains(*stored_active)) {
    loaded.active_account_id = stored_active;
  } else {
    // Otherwise the first session in the map's order takes over. If "b" was active among "a", "b"
    // and "c" and its entry is gone, "a" becomes active and the index is rewritten.
    if (!loaded.sessions.empty()) loaded.active_account_id = loaded.sessions.begin()->first;
    // An empty index without an active account is already right; rewriting
    // it on every start would only wear the store.
    if (loaded.active_account_id != stored_active) dirty = true;
  }

  if (dirty) {
    // The index must be saved before the legacy entry is deleted, or a failed save could lose the
    // only record of a moved session. The deletion may fail without harm, because the legacy entry
    // is not read once an index exists.
    QV_TRY_VOID(save_account_index(build_account_index(loaded.sessions, loaded.active_account_id)));
    (void)credential_delete(kLegacySessionEntry);
  }
  return loaded;
}

}  // namespace qv::auth
