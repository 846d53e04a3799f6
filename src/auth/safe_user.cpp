#include "auth/safe_user.h"

#include "core/json.h"

namespace qv::auth {
namespace {

// nullopt: unusable; an empty optional inside: absent or null.
std::optional<std::optional<std::string>> read_optional_text(const json::Value* value) {
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::nullopt;
  return std::optional<std::string>(value->as_string());
}

std::optional<SafeUser> build(const json::Value* id, const json::Value* name, const json::Value* email,
                              const json::Value* avatar, const json::Value* premium,
                              const json::Value* email_verified, const json::Value* two_factor) {
  if (!id || !id->is_string()) return std::nullopt;
  if (!premium || !premium->is_bool() || !email_verified || !email_verified->is_bool()) {
    return std::nullopt;
  }
  if (two_factor && !two_factor->is_bool()) return std::nullopt;
  auto name_text = read_optional_text(name);
  auto email_text = read_optional_text(email);
  auto avatar_text = read_optional_text(avatar);
  if (!name_text || !email_text || !avatar_text) return std::nullopt;
  SafeUser user;
  user.id = id->as_string();
  user.name = std::move(*name_text);
  user.email = std::move(*email_text);
  user.avatar = std::move(*avatar_text);
  user.premium = premium->as_bool();
  user.email_verified = email_verified->as_bool();
  user.two_factor_enabled = two_factor && two_factor->as_bool();
  return user;
}

void optional_text(json::Writer& writer, std::string_view key, const std::optional<std::string>& text) {
  writer.key(key);
  if (text) {
    writer.string(*text);
  } else {
    writer.null();
  }
}

}  // namespace

void write_safe_user(json::Writer& writer, const SafeUser& user) {
  writer.begin_object().member("id", user.id);
  optional_text(writer, "name", user.name);
  optional_text(writer, "email", user.email);
  optional_text(writer, "avatar", user.avatar);
  writer.member("premium", user.premium)
      .member("emailVerified", user.email_verified)
      .member("twoFactorEnabled", user.two_factor_enabled)
      .end_object();
}

std::optional<SafeUser> read_stored_safe_user(const json::Value& value) {
  if (value.is_object()) {
    return build(value.find("id"), value.find("name"), value.find("email"), value.find("avatar"),
                 value.find("premium"), value.find("emailVerified"), value.find("twoFactorEnabled"));
  }
  if (value.is_array()) {
    const json::Array& items = value.as_array();
    if (items.size() < 6 || items.size() > 7) return std::nullopt;
    // A null in the array's name, e-mail or avatar slot is an absent value;
    // only the two-factor flag may be left off the end.
    return build(&items[0], &items[1], &items[2], &items[3], &items[4], &items[5],
                 items.size() == 7 ? &items[6] : nullptr);
  }
  return std::nullopt;
}

}  // namespace qv::auth
