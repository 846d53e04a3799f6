#pragma once
// SafeUser: the privacy-reduced profile of a signed-in platform user, kept
// inside each stored session and shown to the page.
//
// Written as an object with all seven keys in declaration order (absent
// texts as null). Read back from a stored session either as that object or
// as an array of the seven values in order, the last one optional.
//
// Pure functions; callable from any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_errors.h"

namespace qv::json {
class Value;
class Writer;
}  // namespace qv::json

namespace qv::auth {

struct SafeUser {
  std::string id;  // the platform user id, which is also the account id
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> avatar;  // absolute URL of the small avatar
  bool premium = false;
  bool email_verified = false;
  bool two_factor_enabled = false;

  bool operator==(const SafeUser&) const = default;
};

// {"id", "name", "email", "avatar", "premium", "emailVerified",
//  "twoFactorEnabled"} in that order.
void write_safe_user(json::Writer& writer, const SafeUser& user);

// The stored form. Object: "id" a string, "premium" and "emailVerified"
// booleans (required); "name", "email", "avatar" strings, null or absent;
// "twoFactorEnabled" a boolean or absent (false); other keys skipped.
// Array: the seven values in order, the last one optional. No length or
// character bounds here: the stored-session checks bound the id. None when
// the value does not fit.
std::optional<SafeUser> read_stored_safe_user(const json::Value& value);

// The profile of a platform user object (the "user" member of the
// two-factor answers). Only the id can fail it (InvalidResponse); it must be
// a member "id" of a JSON object holding either a string of 1 to 128 bytes
// without control characters, kept as given, or a whole number from 1 to
// 2^64-1, kept as its literal text. Everything else degrades:
// - name, email: a string of 1 to 2048 bytes without control characters,
//   else absent;
// - avatar: for an all-digit id, `authorize_url` with its path replaced by
//   "/users/<id>/profile/avatar/small" and no query or fragment; else absent;
// - premium: the member "premium" is true;
// - email verified: "email_verified" (or, when that key is missing,
//   "emailVerified") when a boolean, else "verified" when a boolean, else
//   whether "email_verified_at" or else "emailVerifiedAt" is present and not
//   null, else false;
// - two-factor enabled: the first present of "has_2fa",
//   "two_factor_enabled", "twoFactorEnabled" is true; with none present,
//   "/password_security/google2fa_enable" is true.
std::expected<SafeUser, AuthErrorCode> parse_account_profile(const json::Value& user,
                                                             std::string_view authorize_url);

}  // namespace qv::auth
