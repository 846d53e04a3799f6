/*
 * Validates the platform's answers about shop fonts, domain verification files and upload quotas,
 * and rebuilds them from the checked values. Each normalize function first passes the raw JSON
 * through a check function that fills a typed record, then serializes that record, so members
 * nobody checked don't get through. The checks nest: a catalogue checks fonts, a font its faces
 * and a face its sources, with sets carried down to catch duplicates. A refusal at any depth
 * refuses the whole answer with InvalidResponse. A separate reader turns the verification list's
 * query into a paging window.
 */
#include "api/settings_assets.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/text.h"
#include "records/settings_assets.h"

namespace qv::api {
namespace {

constexpr auto kBad = ApiErrorCode::InvalidResponse;
// One shared value that converts to the expected type of each function here, whatever that
// function returns on success.
const auto kRefused = std::unexpected(kBad);

// A double holds every integer up to this bound exactly, so an accepted number survives a reader
// that parses JSON numbers as doubles.
constexpr std::uint64_t kIntegerBound = 9'007'199'254'740'992;  // 2^53
constexpr std::size_t kMaxFonts = 1000;
// Nine weights from 100 to 900 in two styles make 18 different faces, and check_face refuses a
// repeated pair.
constexpr std::size_t kMaxFaces = 18;
// One source for each entry of kFormats, as a format may occur only once in a face. Adding a
// format means raising this bound too.
constexpr std::size_t kMaxSources = 4;
constexpr std::size_t kTimestampBytes = 96;
constexpr std::string_view kFamilyPrefix = "qv-font-";
constexpr std::size_t kMaxFamilySuffix = 64;

constexpr std::array<std::string_view, 5> kFallbacks{"sans-serif", "serif", "monospace", "cursive", "system-ui"};
constexpr std::array<std::string_view, 2> kStyles{"normal", "italic"};
constexpr std::array<std::string_view, 4> kFormats{"woff2", "woff", "ttf", "otf"};

// The comparison is exact and case-sensitive, so "WOFF2" is not accepted for "woff2".
template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& allowed) {
  return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

// A member of a value that is not an object counts as missing.
const json::Value* member(const json::Value& object, std::string_view name) { return object.find(name); }

// Every character from U+0020 up except U+007F..U+009F, plus TAB, LF, CR.
bool printable(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // The loop depends on decode_next moving pos past the character it read. Text that can't be
    // decoded is refused as a whole.
    const auto cp = text::decode_next(s, pos);
    if (!cp) return false;
    // These three are control characters too, so they must be let through before the is_control
    // test.
    if (*cp == '\t' || *cp == '\n' || *cp == '\r') continue;
    if (text::is_control(*cp)) return false;
  }
  return true;
}

// The bound counts bytes, not characters, so text outside ASCII reaches it with fewer characters.
// Missing, null and empty values are all refused.
std::expected<std::string, ApiErrorCode> required_text(const json::Value& object, std::string_view name,
                                                       std::size_t max_bytes) {
  const json::Value* value = member(object, name);
  if (value == nullptr || !value->is_string()) return kRefused;
  const std::string_view text = value->as_string();
  if (text.empty() || text.size() > max_bytes || !printable(text)) return kRefused;
  return std::string(text);
}

// Missing or null: none. The empty string stays an empty text.
std::expected<std::optional<std::string>, ApiErrorCode> optional_text(const json::Value& object,
                                                                      std::string_view name, std::size_t max_bytes) {
  const json::Value* value = member(object, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return kRefused;
  const std::string_view text = value->as_string();
  if (text.size() > max_bytes || !printable(text)) return kRefused;
  return std::string(text);
}

// An unsigned decimal integer literal below 2^53: no sign, fraction or
// exponent.
std::expected<std::uint64_t, ApiErrorCode> required_integer(const json::Value& object, std::string_view name) {
  const json::Value* value = member(object, name);
  if (value == nullptr || !value->is_number()) return kRefused;
  // The literal is judged as it was written, so "12.0" and "1e3" are refused although their values
  // are whole numbers.
  const std::string_view digits = value->number_text();
  if (!text::all_ascii_digits(digits)) return kRefused;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars reports an error for a number too large for 64 bits, and the last test then lowers
  // the limit: 9007199254740991 is the largest number accepted.
  if (error != std::errc{} || end != digits.data() + digits.size() || number >= kIntegerBound) return kRefused;
  return number;
}

// Ids are reduced to one canonical text, which lets the rest of the code compare them, and look
// for duplicates, as plain strings.
std::expected<std::string, ApiErrorCode> record_id(const json::Value& object, std::string_view name) {
  const json::Value* value = member(object, name);
  if (value == nullptr) return kRefused;
  auto id = sync::canonical_id_text(*value);
  if (!id) return kRefused;
  return std::move(*id);
}

// The platform's "shop_id" must name the shop the request was about.
bool same_shop(const json::Value& record, std::string_view shop_id) {
  const auto shop = record_id(record, "shop_id");
  // A missing or malformed "shop_id" counts as a different shop.
  return shop && *shop == shop_id;
}

// "qv-font-a1" passes; "qv-font-" fails for its empty suffix and "qv-font-A1" for its capital
// letter.
bool family_ok(std::string_view family) {
  if (!family.starts_with(kFamilyPrefix)) return false;
  const std::string_view suffix = family.substr(kFamilyPrefix.size());
  const auto digit_or_lower = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); };
  return !suffix.empty() && suffix.size() <= kMaxFamilySuffix && std::all_of(suffix.begin(), suffix.end(), digit_or_lower);
}

// Frees the curl handle on each early return of the address check.
struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

// Anything but CURLUE_OK counts as absent. Without flags curl reports a port only if the address
// spells it out, so an explicit ":443" is found although it is the default for https.
bool url_has(CURLU* url, CURLUPart part) {
  char* out = nullptr;
  const CURLUcode code = curl_url_get(url, part, &out, 0);
  if (out != nullptr) curl_free(out);
  return code == CURLUE_OK;
}

// curl allocates the text it returns, so it is copied into a string and then released with
// curl_free.
std::optional<std::string> url_text(CURLU* url, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(url, part, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

// An https address without user information, explicit port, query or
// fragment, whose path holds the font's own folder. The host is the
// platform's choice and is not judged.
bool font_file_address_ok(std::string_view address, std::string_view shop_id, std::string_view font_id) {
  // c_str() below ends at the first NUL, so curl would otherwise judge only the beginning of the
  // address that is kept.
  if (address.find('\0') != std::string_view::npos) return false;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return false;
  const std::string copy(address);
  // Without flags curl neither guesses nor fills in a scheme, so an address that starts directly
  // with the host is refused.
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return false;
  if (url_text(url.get(), CURLUPART_SCHEME) != "https") return false;
  if (url_has(url.get(), CURLUPART_USER) || url_has(url.get(), CURLUPART_PASSWORD) ||
      url_has(url.get(), CURLUPART_PORT) || url_has(url.get(), CURLUPART_QUERY) ||
      url_has(url.get(), CURLUPART_FRAGMENT)) {
    return false;
  }
  const auto path = url_text(url.get(), CURLUPART_PATH);
  if (!path) return false;
  // The slashes on both sides make the ids match as whole path segments: for shop 7 and font 12
  // the folder is "/shops/7/fonts/12/", which a path with font 123 doesn't contain. Other folders
  // may come before it.
  const std::string folder = "/shops/" + std::string(shop_id) + "/fonts/" + std::string(font_id) + "/";
  return path->find(folder) != std::string::npos;
}

// What all sources of one font share while it is being checked. The two views own nothing, so the
// strings behind them must outlive the scope.
struct FontScope {
  std::string_view shop_id;
  std::string_view font_id;
  std::set<std::string> source_ids;  // across the whole font
};

std::expected<sync::FontSource, ApiErrorCode> check_source(const json::Value& source, FontScope& scope,
                                                          std::set<std::string>& face_formats) {
  if (!source.is_object()) return kRefused;
  auto id = record_id(source, "id");
  // Five bytes is the length of "woff2", the longest format; the list of formats makes the actual
  // choice further down.
  auto format = required_text(source, "format", 5);
  auto url = required_text(source, "url", 4096);
  auto original_name = optional_text(source, "original_name", 1024);
  auto mime_type = optional_text(source, "mime_type", 128);
  auto size = required_integer(source, "size");
  if (!id || !format || !url || !original_name || !mime_type || !size) return kRefused;
  if (!is_one_of(*format, kFormats)) return kRefused;
  if (!font_file_address_ok(*url, scope.shop_id, scope.font_id)) return kRefused;
  // Inserting doubles as the duplicate test. An id may occur once in the whole font, a format once
  // in its face. A refusal may leave the sets changed, which does no harm because the font is then
  // refused as well.
  if (!scope.source_ids.insert(*id).second || !face_formats.insert(*format).second) return kRefused;
  // The moves come last because the sets above take their copies of the id and the format first.
  return sync::FontSource{std::move(*id),        std::move(*format),    std::move(*url),
                          std::move(*original_name), std::move(*mime_type), *size};
}

std::expected<sync::FontFace, ApiErrorCode> check_face(const json::Value& face, FontScope& scope,
                                                      std::set<std::pair<std::uint64_t, std::string>>& seen_faces) {
  if (!face.is_object()) return kRefused;
  auto weight = required_integer(face, "weight");
  auto style = required_text(face, "style", 6);
  // Only full hundreds pass, so 400 is accepted while 450 and 1000 are refused.
  if (!weight || *weight < 100 || *weight > 900 || *weight % 100 != 0) return kRefused;
  if (!style || !is_one_of(*style, kStyles)) return kRefused;
  // The pair has to be unique, not the weight alone: 400 normal and 400 italic can stand together,
  // but a second 400 normal is refused.
  if (!seen_faces.emplace(*weight, *style).second) return kRefused;
  const json::Value* sources = member(face, "sources");
  if (sources == nullptr || !sources->is_array()) return kRefused;
  const json::Array& list = sources->as_array();
  // A face needs at least one file, whereas a font may have no faces at all.
  if (list.empty() || list.size() > kMaxSources) return kRefused;
  // Starts empty for each face, so "woff2" may come back in the next face.
  std::set<std::string> formats;
  sync::FontFace out{*weight, std::move(*style), {}};
  for (const json::Value& source : list) {
    auto one = check_source(source, scope, formats);
    if (!one) return kRefused;
    out.sources.push_back(std::move(*one));
  }
  return out;
}

// Builds the typed font from the top down: identity and shop, then the plain texts, then the
// faces, which need the font's id to check their file addresses.
std::expected<sync::Font, ApiErrorCode> check_font(const json::Value& font, std::string_view shop_id) {
  if (!font.is_object()) return kRefused;
  auto id = record_id(font, "id");
  if (!id || !same_shop(font, shop_id)) return kRefused;
  auto name = required_text(font, "name", 1024);
  // 72 bytes are the 8 of kFamilyPrefix plus the 64 of kMaxFamilySuffix, so these three limits
  // must change together.
  auto family = required_text(font, "family", 72);
  auto fallback = required_text(font, "fallback", 16);
  auto created_at = optional_text(font, "created_at", kTimestampBytes);
  auto updated_at = optional_text(font, "updated_at", kTimestampBytes);
  if (!name || !family || !fallback || !created_at || !updated_at) return kRefused;
  if (!family_ok(*family) || !is_one_of(*fallback, kFallbacks)) return kRefused;
  const json::Value* faces = member(font, "faces");
  // An empty array is accepted, but a missing one is not.
  if (faces == nullptr || !faces->is_array() || faces->as_array().size() > kMaxFaces) return kRefused;

  sync::Font out{std::move(*id),       std::string(shop_id), std::move(*name),       std::move(*family),
                 std::move(*fallback), {},                   std::move(*created_at), std::move(*updated_at)};
  // font_id is a view into out.id, so out must be built before the scope and its id must not be
  // moved or changed while faces are being checked.
  FontScope scope{shop_id, out.id, {}};
  std::set<std::pair<std::uint64_t, std::string>> seen_faces;
  for (const json::Value& face : faces->as_array()) {
    auto one = check_face(face, scope, seen_faces);
    if (!one) return kRefused;
    out.faces.push_back(std::move(*one));
  }
  return out;
}

// The domain can come as a bare id, as an id with a matching object, or not at all.
std::expected<sync::Verification, ApiErrorCode> check_verification(const json::Value& verification,
                                                                   std::string_view shop_id) {
  if (!verification.is_object()) return kRefused;
  auto id = record_id(verification, "id");
  if (!id || !same_shop(verification, shop_id)) return kRefused;

  std::optional<std::string> domain_id;
  const json::Value* domain_id_value = member(verification, "domain_id");
  if (domain_id_value != nullptr && !domain_id_value->is_null()) {
    domain_id = sync::canonical_id_text(*domain_id_value);
    // A null or missing id means no domain, but an id that is present and unreadable refuses the
    // record instead of being dropped.
    if (!domain_id) return kRefused;
  }
  std::optional<std::string> domain;
  const json::Value* domain_value = member(verification, "domain");
  if (domain_value != nullptr && !domain_value->is_null()) {
    if (!domain_value->is_object()) return kRefused;
    const auto domain_object_id = record_id(*domain_value, "id");
    // The nested object must repeat the outer id. With "domain_id" 5, an object with id 6 is
    // refused, and so is an object that comes without any "domain_id"; "domain_id" 5 alone is
    // accepted and leaves the name empty.
    if (!domain_object_id || !domain_id || *domain_object_id != *domain_id) return kRefused;
    auto name = required_text(*domain_value, "domain", 253);
    if (!name) return kRefused;
    domain = std::move(*name);
  }
  auto folder = optional_text(verification, "folder", 1024);
  auto file = required_text(verification, "file", 1024);
  auto created_at = optional_text(verification, "created_at", kTimestampBytes);
  auto updated_at = optional_text(verification, "updated_at", kTimestampBytes);
  if (!folder || !file || !created_at || !updated_at) return kRefused;
  return sync::Verification{std::move(*id),     std::string(shop_id),   std::move(domain_id),
                            std::move(domain),  std::move(*folder),     std::move(*file),
                            std::move(*created_at), std::move(*updated_at)};
}

// The four numbers are passed on as the platform states them; no relation between them, such as
// used plus remaining equal to limit, is required.
std::expected<sync::UploadQuota, ApiErrorCode> check_quota(const json::Value& quota) {
  if (!quota.is_object()) return kRefused;
  const auto limit = required_integer(quota, "limit");
  const auto used = required_integer(quota, "used");
  const auto remaining = required_integer(quota, "remaining");
  const auto max_file_size = required_integer(quota, "max_file_size");
  const json::Value* can_add = member(quota, "can_add");
  if (!limit || !used || !remaining || !max_file_size || can_add == nullptr || !can_add->is_bool()) return kRefused;
  return sync::UploadQuota{*limit, *used, *remaining, can_add->as_bool(), *max_file_size};
}

// A missing key, text that isn't a plain number and a number above 4294967295 all give none, so
// callers can't tell them apart. "+20" gives 20, and a lone "+" gives none because from_chars
// finds no digits.
std::optional<std::uint32_t> read_u32(const sync::TextMap& query, std::string_view key) {
  const auto found = query.find(key);
  if (found == query.end()) return std::nullopt;
  std::string_view text = found->second;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (!text::all_ascii_digits(text)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Only the JSON boolean true counts; 1 and "true" do not.
bool success_is_true(const json::Value& answer) {
  const json::Value* success = member(answer, "success");
  return success != nullptr && success->is_bool() && success->as_bool();
}

}  // namespace

AssetAnswer normalize_font_record(const json::Value& font, std::string_view shop_id) {
  auto checked = check_font(font, shop_id);
  if (!checked) return kRefused;
  return sync::serialize_font(*checked);
}

AssetAnswer normalize_verification_record(const json::Value& verification, std::string_view shop_id) {
  auto checked = check_verification(verification, shop_id);
  if (!checked) return kRefused;
  return sync::serialize_verification(*checked);
}

AssetAnswer normalize_upload_quota(const json::Value& quota) {
  auto checked = check_quota(quota);
  if (!checked) return kRefused;
  return sync::serialize_upload_quota(*checked);
}

AssetAnswer normalize_font_catalogue(const json::Value& answer, std::string_view shop_id) {
  if (!answer.is_object() || !success_is_true(answer)) return kRefused;
  const json::Value* fonts = member(answer, "fonts");
  if (fonts == nullptr || !fonts->is_array() || fonts->as_array().size() > kMaxFonts) return kRefused;
  std::set<std::string> ids;
  sync::FontCatalogue catalogue;
  for (const json::Value& font : fonts->as_array()) {
    auto one = check_font(font, shop_id);
    // The set copies the id before the font is moved into the catalogue. Two fonts with the same
    // id refuse the whole answer.
    if (!one || !ids.insert(one->id).second) return kRefused;
    catalogue.fonts.push_back(std::move(*one));
  }
  const json::Value* quota = member(answer, "quota");
  // The quota is part of the catalogue, so an answer without it is refused even when all its fonts
  // are good.
  if (quota == nullptr) return kRefused;
  auto checked_quota = check_quota(*quota);
  if (!checked_quota) return kRefused;
  catalogue.quota = *checked_quota;
  return sync::serialize_font_catalogue(catalogue);
}

// The limit, offset and search come from the request and are stored with the page, so the result
// tells which window it answers.
AssetAnswer normalize_verification_page(const json::Value& answer, std::string_view shop_id, std::uint32_t limit,
                                        std::uint32_t offset, std::string_view search) {
  if (!answer.is_object()) return kRefused;
  const json::Value* items = member(answer, "verifications");
  // A page longer than the limit is refused, while a shorter one is accepted as long as the total
  // allows it.
  if (items == nullptr || !items->is_array() || items->as_array().size() > limit) return kRefused;
  const auto total = required_integer(answer, "total");
  if (!total) return kRefused;
  const std::size_t count = items->as_array().size();
  // With total 12 and offset 10, three items are refused because they would reach 13. An empty
  // page is exempt, so an offset of 20 past that total is still a valid answer. The cast widens
  // the offset so that the sum can't wrap at 32 bits.
  if (count > 0 && *total < static_cast<std::uint64_t>(offset) + count) return kRefused;
  std::set<std::string> ids;
  sync::VerificationPage page{{}, *total, limit, offset, std::string(search)};
  for (const json::Value& item : items->as_array()) {
    auto one = check_verification(item, shop_id);
    if (!one || !ids.insert(one->id).second) return kRefused;
    page.items.push_back(std::move(*one));
  }
  return sync::serialize_verification_page(page);
}

// Confirms that the platform deleted the very asset asked for and builds a fresh answer of the
// checked members.
AssetAnswer normalize_asset_delete_answer(const json::Value& answer, std::string_view expected_id,
                                          DeletedAsset asset) {
  if (!answer.is_object() || !success_is_true(answer)) return kRefused;
  const std::string_view id_member = asset == DeletedAsset::Font ? "font_id" : "id";
  auto id = record_id(answer, id_member);
  // The comparison is textual, so expected_id must already be in the canonical form that record_id
  // yields.
  if (!id || *id != expected_id) return kRefused;
  json::Object out;
  out.set("success", true);
  out.set(id_member, std::move(*id));
  // Only a font's confirmation carries a quota, and there it is required; the verification's ends
  // with the two members above.
  if (asset == DeletedAsset::Font) {
    const json::Value* quota = member(answer, "quota");
    if (quota == nullptr) return kRefused;
    auto checked_quota = check_quota(*quota);
    if (!checked_quota) return kRefused;
    out.set("quota", sync::serialize_upload_quota(*checked_quota));
  }
  return json::Value(std::move(out));
}

VerificationPageQuery read_verification_page_query(const sync::TextMap& query) {
  VerificationPageQuery window;
  // This reader never fails. A limit or offset that read_u32 can't read leaves the default of
  // VerificationPageQuery in place, and no range is enforced here.
  if (const auto limit = read_u32(query, "limit")) window.limit = *limit;
  if (const auto offset = read_u32(query, "offset")) window.offset = *offset;
  if (const auto search = query.find("search"); search != query.end()) window.search = search->second;
  return window;
}

}  // namespace qv::api
