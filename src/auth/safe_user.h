#pragma once
// SafeUser: the privacy-reduced profile of a signed-in platform user, kept
// inside each stored session and shown to the page.
//
// Written as an object with all seven keys in declaration order (absent
// texts as null). Read back from a stored session either as that object or
// as an array of the seven values in order, the last one optional.
//
// Pure functions; callable from any thread.

#include <optional>
#include <string>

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

}  // namespace qv::auth
