#include "auth/safe_user.h"

#include <charconv>
#include <cstdint>
#include <initializer_list>

#include "auth/endpoint_url.h"
#include "core/json.h"
#include "core/text.h"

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

constexpr std::size_t kMaxProfileIdBytes = 128;
constexpr std::size_t kMaxProfileTextBytes = 2048;

std::optional<std::string> profile_id(const json::Value& user) {
  const json::Value* id = user.find("id");
  if (!id) return std::nullopt;
  if (id->is_string()) {
    const std::string_view text = id->as_string();
    if (text.empty() || text.size() > kMaxProfileIdBytes || text::has_control(text)) return std::nullopt;
    return std::string(text);
  }
  if (id->is_number()) {
    const std::string_view digits = id->number_text();
    if (!text::all_ascii_digits(digits)) return std::nullopt;  // sign, fraction, exponent
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value == 0) return std::nullopt;
    return std::string(digits);
  }
  return std::nullopt;
}

std::optional<std::string> profile_text(const json::Value& user, std::string_view key) {
  const json::Value* value = user.find(key);
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view text = value->as_string();
  if (text.empty() || text.size() > kMaxProfileTextBytes || text::has_control(text)) return std::nullopt;
  return std::string(text);
}

bool is_true(const json::Value* value) { return value && value->is_bool() && value->as_bool(); }

const json::Value* bool_member(const json::Value& user, std::string_view key) {
  const json::Value* value = user.find(key);
  return value && value->is_bool() ? value : nullptr;
}

bool profile_email_verified(const json::Value& user) {
  // A present "email_verified" of another type hides "emailVerified".
  const json::Value* flag = user.find("email_verified");
  if (!flag) flag = user.find("emailVerified");
  if (flag && flag->is_bool()) return flag->as_bool();
  if (const json::Value* verified = bool_member(user, "verified")) return verified->as_bool();
  if (const json::Value* at = user.find("email_verified_at")) return !at->is_null();
  if (const json::Value* at = user.find("emailVerifiedAt")) return !at->is_null();
  return false;
}

bool profile_two_factor(const json::Value& user) {
  for (const std::string_view key : {"has_2fa", "two_factor_enabled", "twoFactorEnabled"}) {
    if (const json::Value* flag = user.find(key)) return is_true(flag);
  }
  const json::Value* security = user.find("password_security");
  return security && security->is_object() && is_true(security->find("google2fa_enable"));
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

std::expected<SafeUser, AuthErrorCode> parse_account_profile(const json::Value& user,
                                                             std::string_view authorize_url) {
  if (!user.is_object()) return std::unexpected(AuthErrorCode::InvalidResponse);
  auto id = profile_id(user);
  if (!id) return std::unexpected(AuthErrorCode::InvalidResponse);
  SafeUser profile;
  profile.name = profile_text(user, "name");
  profile.email = profile_text(user, "email");
  if (text::all_ascii_digits(*id)) {
    profile.avatar = replace_url_path(authorize_url, "/users/" + *id + "/profile/avatar/small");
  }
  profile.premium = is_true(user.find("premium"));
  profile.email_verified = profile_email_verified(user);
  profile.two_factor_enabled = profile_two_factor(user);
  profile.id = std::move(*id);
  return profile;
}

}  // namespace qv::auth
