#pragma once
// The shops a signed-in account may manage, as the platform lists them on
// "/shops/me", page by page, reduced to SafeShop: the compact shop summary
// that the local workspace stores (the `payload_json` of a shop row) and
// shows (the workspace shop list).
//
// Nothing from a platform answer is kept as received: every text of a shop
// is bounded and screened for control characters, and the answer's other
// members are dropped.
//
// Thread-safety: pure functions and blocking requests; callable from any
// thread. The loader blocks for its requests and the waits between
// attempts; its callers hold the account service's lock while it runs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_config.h"
#include "auth/auth_errors.h"
#include "core/http.h"
#include "core/json.h"

namespace qv::auth {

inline constexpr std::string_view kShopListRoute = "/shops/me";
// The page size the loader asks for.
inline constexpr std::uint64_t kShopListPageSize = 20;
// Largest answer body read for one page: 4 MiB.
inline constexpr std::size_t kMaxShopListBodyBytes = 4'194'304;
// Requests per page when the platform cannot be reached.
inline constexpr int kShopListAttempts = 3;
// The wait after the first failed attempt; it doubles after each one.
inline constexpr std::chrono::milliseconds kShopListRetryBase{250};
// Deepest nesting accepted in an answer.
inline constexpr std::size_t kShopListMaxDepth = 128;

// Bounds of the texts taken from a shop sample.
inline constexpr std::size_t kMaxShopIdBytes = 128;
inline constexpr std::size_t kMaxShopTextBytes = 2048;

// The platform's answer when the account's tokens still owe a second
// factor, inside an otherwise successful reply.
inline constexpr std::string_view kTwoFactorChallengeMessage = "google2fa.error_messages.unknown";

struct SafeShop {
  std::string id;
  std::string name;
  std::string title;
  std::optional<std::string> domain;
  std::optional<std::string> icon;
  std::optional<std::string> language;
  std::optional<std::string> currency;
  std::optional<bool> active;
  std::optional<bool> official;
  // One of "normal", "wholesaler", "marketplace", "franchise",
  // "dropshipping"; any other value is dropped.
  std::optional<std::string> model;

  bool operator==(const SafeShop&) const = default;
};

// One shop sample of an answer as a SafeShop; none when the sample has no
// usable id, or neither a usable name nor title.
//   id:    a string of 1 to 128 bytes without control characters, kept as
//          given; or a whole number from 1 to 2^64-1, kept as its text
//   name:  "name", else "title"; title: "title", else the name
//   domain, icon, language, currency, model: strings of 1 to 2048 bytes
//          without control characters (model also from its fixed list);
//          anything else counts as absent
//   currency, when absent: the string at "/lastdata/finances/0/currency"
//          (it may be empty; it is held to the same bound and characters)
//   active, official: when booleans
std::optional<SafeShop> safe_shop_from_sample(const json::Value& sample);

// {"id", "name", "title", "domain", "icon", "language", "currency",
//  "active", "official", "model"} in that order; absent values as null.
void write_safe_shop(json::Writer& writer, const SafeShop& shop);
std::string serialize_safe_shop(const SafeShop& shop);

// Reads the stored form back: one JSON object (white space around it
// allowed) with the strings "id", "name" and "title"; the other seven
// members missing, null, or of their type (booleans for "active" and
// "official", strings otherwise); other keys ignored; a key given twice
// refuses the text. None when the text does not fit.
std::optional<SafeShop> read_safe_shop(std::string_view text);

// The member "shops" of an answer being written: the key, then an array of
// SafeShop objects in list order.
void write_shops_field(json::Writer& writer, std::span<const SafeShop> shops);

// One page of "/shops/me" as read: the samples, and the total the page
// reported, if any. Read from an object {"shops": array, "total": whole
// number or null} (other keys ignored) or from the array [shops, total].
// The loader refuses a page object that repeats one of its own keys before
// reading it; a key repeated inside a sample keeps its last value.
struct ShopsPage {
  json::Array shops;
  std::optional<std::uint64_t> total;
};

std::optional<ShopsPage> read_shops_page(json::Value document);

// The answer {"message": ["google2fa.error_messages.unknown"]}, with no
// other member and no other element.
bool is_two_factor_challenge(const json::Value& document);

struct ShopList {
  // In the order they arrived; the first shop of each id.
  std::vector<SafeShop> shops;
  // The first total a page reported, else the number of samples received
  // (duplicates included).
  std::uint64_t total = 0;
  // Whether any page reported a total.
  bool total_reported = false;
  // The load stopped by itself, on an empty page or on reaching the
  // reported total; false when the page maximum cut it short.
  bool reached_end = false;

  // True when the list holds every shop of the account: the load reached
  // its end and, when a total was reported, holds at least that many shops.
  // A list cut short by the page maximum never counts as complete, even
  // without a reported total.
  bool complete() const noexcept {
    return reached_end && (!total_reported || shops.size() >= total);
  }
};

// Loads up to `max_pages` pages of "/shops/me" from the API origin with
// the access token, GET ?offset=N&limit=20&sample=false, one after another.
// A page that cannot be reached (no reply, or a body that broke off) is
// asked again up to three times in all, after 250 ms and then 500 ms.
// Failures, which end the whole load:
//   the route cannot be built                  Configuration
//   no reply / body broke off, three times     Network
//   401 / 403 / 429 / any other non-2xx        NotAuthenticated /
//                                              VerificationRequired /
//                                              RateLimited / Server
//   body over 4 MiB, not JSON, not a page,
//   or a sample that is not a usable shop      InvalidResponse
//   the two-factor challenge                   TwoFactorRequired
//   `stop` requested                           Cancelled
// Every reply is recorded in the sign-in trace with the token's fingerprint
// and a fixed note.
std::expected<ShopList, AuthErrorCode> load_shop_list(const http::Client& client,
                                                      const auth::AuthConfig& config,
                                                      std::string_view access_token,
                                                      std::uint16_t max_pages,
                                                      std::stop_token stop = {});

}  // namespace qv::auth
