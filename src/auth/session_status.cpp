#include "auth/session_status.h"

#include <set>
#include <span>

#include "auth/auth_config.h"
#include "auth/sign_in_attempt.h"
#include "core/json.h"

namespace qv::auth {
namespace {

bool is_ascii_white_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::set<std::string_view> scope_tokens(std::optional<std::string_view> scope_text) {
  std::set<std::string_view> tokens;
  const std::string_view text = scope_text.value_or(std::string_view());
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_ascii_white_space(text[pos])) ++pos;
    std::size_t end = pos;
    while (end < text.size() && !is_ascii_white_space(text[end])) ++end;
    if (end > pos) tokens.insert(text.substr(pos, end - pos));
    pos = end;
  }
  return tokens;
}

std::vector<std::string> filter_scopes(std::span<const std::string_view> list,
                                       std::optional<std::string_view> scope_text, bool wanted) {
  const std::set<std::string_view> tokens = scope_tokens(scope_text);
  std::vector<std::string> out;
  for (const std::string_view scope : list) {
    if (tokens.contains(scope) == wanted) out.emplace_back(scope);
  }
  return out;
}

std::span<const std::string_view> write_scopes() {
  return std::span<const std::string_view>(kRequestedScopes).subspan(kReadScopeCount);
}

std::optional<std::string_view> scope_of(const StoredSession& session) {
  if (!session.scope) return std::nullopt;
  return std::string_view(*session.scope);
}

void write_text_list(json::Writer& writer, std::string_view name,
                     const std::vector<std::string>& items) {
  writer.key(name).begin_array();
  for (const std::string& item : items) writer.string(item);
  writer.end_array();
}

}  // namespace

std::vector<std::string> granted_scopes_of(std::optional<std::string_view> scope_text, bool wanted) {
  return filter_scopes(kRequestedScopes, scope_text, wanted);
}

std::vector<std::string> granted_write_scopes_of(std::optional<std::string_view> scope_text,
                                                 bool wanted) {
  return filter_scopes(write_scopes(), scope_text, wanted);
}

std::optional<std::string> expiry_text(std::optional<std::int64_t> expires_at) {
  if (!expires_at) return std::nullopt;
  return format_rfc3339_utc_seconds(*expires_at);
}

AuthSessionStatus session_status_of(const StoredSession& session) {
  AuthSessionStatus status;
  status.user = session.user;
  status.expires_at = expiry_text(session.expires_at);
  status.verification_required = !session.user.email_verified;
  status.local_only = false;
  status.granted_write_scopes = granted_write_scopes_of(scope_of(session), true);
  status.missing_scopes = granted_write_scopes_of(scope_of(session), false);
  return status;
}

void write_session_status(json::Writer& writer, const AuthSessionStatus& status) {
  writer.begin_object().key("user");
  write_safe_user(writer, status.user);
  if (status.expires_at) {
    writer.member("expiresAt", *status.expires_at);
  } else {
    writer.member_null("expiresAt");
  }
  writer.member("verificationRequired", status.verification_required);
  writer.member("localOnly", status.local_only);
  write_text_list(writer, "grantedWriteScopes", status.granted_write_scopes);
  write_text_list(writer, "missingScopes", status.missing_scopes);
  writer.end_object();
}

std::string serialize_session_status(const AuthSessionStatus& status) {
  json::Writer writer;
  write_session_status(writer, status);
  return writer.take();
}

AccountSnapshot account_snapshot_of(std::string_view id, const StoredSession& session,
                                    bool is_active) {
  AccountSnapshot snapshot;
  snapshot.id = std::string(id);
  snapshot.user = session.user;
  snapshot.expires_at = expiry_text(session.expires_at);
  snapshot.verification_required = !session.user.email_verified;
  snapshot.is_active = is_active;
  snapshot.granted_scopes = granted_scopes_of(scope_of(session), true);
  snapshot.missing_scopes = granted_scopes_of(scope_of(session), false);
  return snapshot;
}

std::string serialize_auth_outcome(const AuthOutcome& outcome) {
  json::Writer writer;
  writer.begin_object();
  if (outcome.status == AuthOutcomeStatus::Authenticated) {
    writer.member("status", "authenticated");
    if (outcome.session) {
      writer.key("session");
      write_session_status(writer, *outcome.session);
    }
  } else {
    writer.member("status", "requires_two_factor");
  }
  writer.end_object();
  return writer.take();
}

}  // namespace qv::auth
