#include "auth/shop_list_client.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <set>
#include <utility>

#include "auth/auth_trace.h"
#include "auth/endpoint_url.h"
#include "auth/token_client.h"
#include "core/concurrency.h"
#include "core/text.h"

namespace qv::auth {
namespace {

using Error = AuthErrorCode;

constexpr std::array<std::string_view, 5> kShopModels{"normal", "wholesaler", "marketplace",
                                                      "franchise", "dropshipping"};

// A JSON number written as a whole number that fits 64 bits; none for a
// sign, a fraction, an exponent or overflow.
std::optional<std::uint64_t> whole_number(const json::Value& value) {
  if (!value.is_number()) return std::nullopt;
  const std::string_view digits = value.number_text();
  if (!text::all_ascii_digits(digits)) return std::nullopt;
  std::uint64_t out = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

bool is_plain_text(std::string_view text, std::size_t max_bytes) {
  return text.size() <= max_bytes && !text::has_control(text);
}

// A sample's text member: a string of 1 to 2048 bytes without control
// characters; anything else counts as absent.
std::optional<std::string> sample_text(const json::Value& sample, std::string_view key) {
  const json::Value* value = sample.find(key);
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view text = value->as_string();
  if (text.empty() || !is_plain_text(text, kMaxShopTextBytes)) return std::nullopt;
  return std::string(text);
}

std::optional<bool> sample_flag(const json::Value& sample, std::string_view key) {
  const json::Value* value = sample.find(key);
  if (!value || !value->is_bool()) return std::nullopt;
  return value->as_bool();
}

std::optional<std::string> sample_id(const json::Value& sample) {
  const json::Value* value = sample.find("id");
  if (!value) return std::nullopt;
  if (value->is_string()) {
    const std::string_view id = value->as_string();
    if (id.empty() || !is_plain_text(id, kMaxShopIdBytes)) return std::nullopt;
    return std::string(id);
  }
  const auto number = whole_number(*value);
  if (!number || *number == 0) return std::nullopt;
  return std::string(value->number_text());
}

// One reference step of a JSON pointer: a member of an object, or an
// element of an array when the token is an index.
const json::Value* pointer_step(const json::Value* value, std::string_view token) {
  if (!value) return nullptr;
  if (value->is_object()) return value->find(token);
  if (!value->is_array()) return nullptr;
  if (token.empty() || !text::all_ascii_digits(token) || (token.size() > 1 && token[0] == '0'))
    return nullptr;
  std::size_t index = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
  if (ec != std::errc() || end != token.data() + token.size()) return nullptr;
  const json::Array& items = value->as_array();
  return index < items.size() ? &items[index] : nullptr;
}

// The currency some shops carry only in their latest finance figures. It
// is a platform text like any other, so it gets the same bound and
// screening; only an empty text is kept as it is.
std::optional<std::string> finance_currency(const json::Value& sample) {
  const json::Value* value = &sample;
  for (const std::string_view token : {"lastdata", "finances", "0", "currency"}) {
    value = pointer_step(value, token);
  }
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view currency = value->as_string();
  if (!is_plain_text(currency, kMaxShopTextBytes)) return std::nullopt;
  return std::string(currency);
}

// ---- Stored form --------------------------------------------------------------

// Absent or null: none; a string: its text; other kinds refuse the record
// (the outer none).
std::optional<std::optional<std::string>> stored_text(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::nullopt;
  return std::optional<std::string>(std::string(value->as_string()));
}

std::optional<std::optional<bool>> stored_flag(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  if (!value || value->is_null()) return std::optional<bool>();
  if (!value->is_bool()) return std::nullopt;
  return std::optional<bool>(value->as_bool());
}

// ---- One page -----------------------------------------------------------------

std::optional<std::string> page_url(const auth::AuthConfig& config, std::uint64_t offset) {
  std::string reference(kShopListRoute);
  reference += "?offset=";
  reference += std::to_string(offset);
  reference += "&limit=";
  reference += std::to_string(kShopListPageSize);
  reference += "&sample=false";
  return join_url(config.api_origin, reference);
}

// Whether the top-level object of `text`, a JSON document that has already
// parsed, names one of its own members twice. Only the page's keys count:
// a repeat inside a shop sample is the platform's record to settle (the
// last value wins, as everywhere else), and one odd shop must not fail the
// whole workspace.
bool page_keys_repeat(std::string_view text) {
  std::set<std::string, std::less<>> names;
  std::size_t depth = 0;
  bool expect_name = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      if (end >= text.size()) return true;  // cannot happen after a successful parse
      if (depth == 1 && expect_name) {
        // The literal as written, decoded by the parser so that escapes
        // compare by what they stand for.
        const auto name = json::parse(text.substr(i, end - i + 1));
        if (!name || !name->is_string()) return true;
        if (!names.emplace(name->as_string()).second) return true;
        expect_name = false;
      }
      i = end;
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        ++depth;
        expect_name = depth == 1 && c == '{';
        break;
      case '}':
      case ']':
        --depth;
        break;
      case ',':
        if (depth == 1) expect_name = true;
        break;
      default:
        break;
    }
  }
  return false;
}

std::expected<ShopsPage, Error> fetch_page_once(const http::Client& client, const std::string& url,
                                                std::string_view access_token, std::stop_token stop) {
  SensitiveRequest request;
  request.request.method = http::Method::Get;
  request.request.url = url;
  request.request.headers.add("Accept", "application/json");
  with_bearer_auth(request.request, access_token);
  request.request.max_response_bytes = kMaxShopListBodyBytes;

  auto reply = send_for_reply(client, request.request, std::move(stop));
  if (!reply) {
    return std::unexpected(reply.error().kind == http::ErrorKind::Cancelled ? Error::Cancelled
                                                                            : Error::Network);
  }
  const auto fail = [&](Error code) {
    record_trace(kTraceShopList, access_token, reply->status, code);
    return std::unexpected(code);
  };

  if (reply->status < 200 || reply->status > 299) {
    switch (reply->status) {
      case 401: return fail(Error::NotAuthenticated);
      case 403: return fail(Error::VerificationRequired);
      case 429: return fail(Error::RateLimited);
      default: return fail(Error::Server);
    }
  }
  if (reply->body_state == BodyState::TooLarge) return fail(Error::InvalidResponse);
  if (reply->body_state == BodyState::Unreadable) return fail(Error::Network);

  json::ParseOptions options;
  options.max_depth = kShopListMaxDepth;
  auto document = json::parse(reply->body.view(), options);
  if (!document) return fail(Error::InvalidResponse);
  if (is_two_factor_challenge(*document)) {
    record_trace(kTraceShopList, access_token, reply->status, "challenge");
    return std::unexpected(Error::TwoFactorRequired);
  }
  // A page that names "shops" or "total" twice leaves no way to tell which
  // one the platform meant.
  if (document->is_object() && page_keys_repeat(reply->body.view())) return fail(Error::InvalidResponse);
  auto page = read_shops_page(std::move(*document));
  // The reader's own message could quote the answer, so the trace gets the
  // code's name instead.
  if (!page) return fail(Error::InvalidResponse);
  record_trace(kTraceShopList, access_token, reply->status, "ok");
  return std::move(*page);
}

std::expected<ShopsPage, Error> fetch_page(const http::Client& client, const auth::AuthConfig& config,
                                           std::string_view access_token, std::uint64_t offset,
                                           const std::stop_token& stop) {
  const auto url = page_url(config, offset);
  if (!url) return std::unexpected(Error::Configuration);
  for (int attempt = 0;; ++attempt) {
    if (stop.stop_requested()) return std::unexpected(Error::Cancelled);
    auto page = fetch_page_once(client, *url, access_token, stop);
    if (page || page.error() != Error::Network || attempt + 1 >= kShopListAttempts) return page;
    if (!sleep_for(kShopListRetryBase * (1 << attempt), stop)) return std::unexpected(Error::Cancelled);
  }
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::uint64_t>::max();
  return sum;
}

}  // namespace

// ---- SafeShop -------------------------------------------------------------------

std::optional<SafeShop> safe_shop_from_sample(const json::Value& sample) {
  if (!sample.is_object()) return std::nullopt;
  auto id = sample_id(sample);
  if (!id) return std::nullopt;
  auto title = sample_text(sample, "title");
  auto name = sample_text(sample, "name");
  if (!name) name = title;
  if (!name) return std::nullopt;

  SafeShop shop;
  shop.id = std::move(*id);
  shop.title = title ? std::move(*title) : *name;
  shop.name = std::move(*name);
  shop.domain = sample_text(sample, "domain");
  shop.icon = sample_text(sample, "icon");
  shop.language = sample_text(sample, "language");
  shop.currency = sample_text(sample, "currency");
  if (!shop.currency) shop.currency = finance_currency(sample);
  shop.active = sample_flag(sample, "active");
  shop.official = sample_flag(sample, "official");
  if (auto model = sample_text(sample, "model");
      model && std::find(kShopModels.begin(), kShopModels.end(), *model) != kShopModels.end()) {
    shop.model = std::move(*model);
  }
  return shop;
}

void write_safe_shop(json::Writer& writer, const SafeShop& shop) {
  writer.begin_object();
  writer.member("id", shop.id).member("name", shop.name).member("title", shop.title);
  writer.optional_member("domain", shop.domain);
  writer.optional_member("icon", shop.icon);
  writer.optional_member("language", shop.language);
  writer.optional_member("currency", shop.currency);
  writer.optional_member("active", shop.active);
  writer.optional_member("official", shop.official);
  writer.optional_member("model", shop.model);
  writer.end_object();
}

std::string serialize_safe_shop(const SafeShop& shop) {
  json::Writer writer;
  write_safe_shop(writer, shop);
  return writer.take();
}

std::optional<SafeShop> read_safe_shop(std::string_view text) {
  json::ParseOptions options;
  options.reject_duplicate_names = true;
  const auto parsed = json::parse(text, options);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value& object = *parsed;

  SafeShop shop;
  for (auto [key, out] : {std::pair{"id", &shop.id}, std::pair{"name", &shop.name},
                          std::pair{"title", &shop.title}}) {
    const json::Value* value = object.find(key);
    if (!value || !value->is_string()) return std::nullopt;
    *out = std::string(value->as_string());
  }
  for (auto [key, out] : {std::pair{"domain", &shop.domain}, std::pair{"icon", &shop.icon},
                          std::pair{"language", &shop.language}, std::pair{"currency", &shop.currency},
                          std::pair{"model", &shop.model}}) {
    auto value = stored_text(object, key);
    if (!value) return std::nullopt;
    *out = std::move(*value);
  }
  for (auto [key, out] : {std::pair{"active", &shop.active}, std::pair{"official", &shop.official}}) {
    const auto value = stored_flag(object, key);
    if (!value) return std::nullopt;
    *out = *value;
  }
  return shop;
}

void write_shops_field(json::Writer& writer, std::span<const SafeShop> shops) {
  writer.key("shops").begin_array();
  for (const SafeShop& shop : shops) write_safe_shop(writer, shop);
  writer.end_array();
}

// ---- Pages --------------------------------------------------------------------------

std::optional<ShopsPage> read_shops_page(json::Value document) {
  json::Value* shops = nullptr;
  const json::Value* total = nullptr;
  if (document.is_object()) {
    json::Object& object = document.as_object();
    shops = object.find("shops");
    total = object.find("total");
  } else if (document.is_array()) {
    json::Array& items = document.as_array();
    if (items.size() != 2) return std::nullopt;
    shops = &items[0];
    total = &items[1];
  } else {
    return std::nullopt;
  }
  if (!shops || !shops->is_array()) return std::nullopt;

  ShopsPage page;
  if (total && !total->is_null()) {
    page.total = whole_number(*total);
    if (!page.total) return std::nullopt;
  }
  page.shops = std::move(shops->as_array());
  return page;
}

bool is_two_factor_challenge(const json::Value& document) {
  if (!document.is_object() || document.as_object().size() != 1) return false;
  const json::Value* message = document.find("message");
  if (!message || !message->is_array() || message->as_array().size() != 1) return false;
  const json::Value& only = message->as_array().front();
  return only.is_string() && only.as_string() == kTwoFactorChallengeMessage;
}

std::expected<ShopList, AuthErrorCode> load_shop_list(const http::Client& client,
                                                      const auth::AuthConfig& config,
                                                      std::string_view access_token,
                                                      std::uint16_t max_pages, std::stop_token stop) {
  ShopList list;
  std::set<std::string, std::less<>> seen;
  std::optional<std::uint64_t> total;
  std::uint64_t offset = 0;
  for (std::uint16_t pages = 0; pages < max_pages; ++pages) {
    auto page = fetch_page(client, config, access_token, offset, stop);
    if (!page) return std::unexpected(page.error());
    if (!total) total = page->total;
    for (const json::Value& sample : page->shops) {
      auto shop = safe_shop_from_sample(sample);
      if (!shop) return std::unexpected(Error::InvalidResponse);
      if (seen.insert(shop->id).second) list.shops.push_back(std::move(*shop));
    }
    offset = saturating_add(offset, page->shops.size());
    if (page->shops.empty() || (total && offset >= *total)) {
      list.reached_end = true;
      break;
    }
  }
  list.total_reported = total.has_value();
  list.total = total.value_or(offset);
  return list;
}

}  // namespace qv::auth
