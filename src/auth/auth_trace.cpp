/*
 * Keeps a capped in-memory log of sign-in requests and renders it as JSON for a support view.
 * Callers go through free functions to one shared trace; recording replaces the token with a
 * fingerprint before anything is stored, and rendering formats a copied snapshot, so the mutex
 * guards little more than the deque itself.
 */
#include "auth/auth_trace.h"

#include <utility>

#include "core/crypto.h"
#include "core/json.h"
#include "core/time.h"

namespace qv::auth {

std::string token_fingerprint(std::string_view token) {
  if (token.empty()) return "-";
  // A failed digest gives the same "-" as an empty token, so recording goes on without an error.
  const auto digest = crypto::sha256(crypto::as_bytes(token));
  if (!digest) return "-";
  return crypto::to_hex(crypto::ByteView(digest->data(), 4));
}

void SignInTrace::record(std::string_view label, std::string_view token,
                         std::optional<std::uint16_t> http_status, TraceNote note) {
  // Everything is prepared before the lock so that it is held only for the
  // append.
  AuthTraceEntry entry;
  entry.at = time::format_utc_millis(time::now()).value_or("");
  entry.request = std::string(label);
  entry.token = token_fingerprint(token);
  entry.note = std::string(note.text());
  entry.http_status = http_status;

  const std::lock_guard lock(mutex_);
  // With a capacity of 0 the loop below would call pop_front on an empty deque, since 0 >= 0
  // holds.
  if (capacity_ == 0) return;
  while (entries_.size() >= capacity_) entries_.pop_front();
  entries_.push_back(std::move(entry));
}

std::vector<AuthTraceEntry> SignInTrace::snapshot() const {
  const std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

std::string SignInTrace::to_json() const {
  const std::vector<AuthTraceEntry> entries = snapshot();
  json::Writer w;
  w.begin_array();
  for (const AuthTraceEntry& entry : entries) {
    w.begin_object()
        .member("at", entry.at)
        .member("request", entry.request)
        .member("token", entry.token);
    if (entry.http_status) {
      w.key("httpStatus").unsigned_integer(*entry.http_status);
    } else {
      w.member_null("httpStatus");
    }
    w.member("note", entry.note).end_object();
  }
  w.end_array();
  return w.take();
}

SignInTrace& sign_in_trace() {
  // A function-local static is initialised exactly once even when several threads arrive together.
  static SignInTrace trace;
  return trace;
}

void record_trace(std::string_view label, std::string_view token,
                  std::optional<std::uint16_t> http_status, TraceNote note) {
  sign_in_trace().record(label, token, http_status, note);
}

std::string auth_trace_json() { return sign_in_trace().to_json(); }

}  // namespace qv::auth
