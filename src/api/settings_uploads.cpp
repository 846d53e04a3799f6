/*
 * Turns a settings upload request into a plan of path segments, text fields and file parts, and
 * later maps the platform's answer into the record handed back. build_settings_upload checks the
 * envelope and the params, lets one plan_* function per kind of upload fill the shared plan, then
 * compares the planned parts with the request's files. map_settings_upload_response takes the same
 * request again, because the answer is held against what was sent: the shop id, and the font id,
 * domain or template code. The plan is filled while checks still run, so a failing step returns
 * its error and the half-filled plan is dropped. No state outlives a call.
 */
#include "api/settings_uploads.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "api/settings_assets.h"
#include "api/upload_content.h"
#include "core/text.h"
#include "records/settings_assets.h"

namespace qv::api {
namespace {

constexpr auto kRefusedCode = ApiErrorCode::InvalidRequest;
// Without a value type of its own, this converts to every std::expected returned here, so a failed
// check can return it from any of these functions. kBadAnswer works the same way, but belongs to
// the map_* functions, which judge the platform's answer and not the caller's request.
const auto kRefused = std::unexpected(kRefusedCode);
const auto kBadAnswer = std::unexpected(ApiErrorCode::InvalidResponse);

constexpr std::size_t kMiB = 1024 * 1024;
// Limits on decoded bytes, not on the longer base64 text. Four font parts of 2 MiB come to exactly
// kMaxPlanBytes, which still passes because the final comparison is strict; raising the part size
// or the part count means looking at the total as well.
constexpr std::size_t kMaxPartBytes = 2 * kMiB;
constexpr std::size_t kMaxPlanBytes = 8 * kMiB;
constexpr std::size_t kMaxVerificationBytes = 32'768;
// Counted in decoded characters, while the upper limit above counts bytes.
constexpr std::size_t kMinVerificationChars = 100;
constexpr std::size_t kMaxFontParts = 4;
// Nine weights (100 to 900) times two styles gives 18 distinct faces, and a repeated pair is
// refused, so a longer list could not pass anyway.
constexpr std::size_t kMaxFaces = 18;
// Applied to the kept ids and to the new files of a face separately, so one face may hold up to
// four of each.
constexpr std::size_t kMaxFaceEntries = 4;
constexpr std::size_t kMaxFacesJsonBytes = 30'000;

constexpr std::string_view kFontCreate = "shop.font.create";
constexpr std::string_view kFontUpdate = "shop.font.update";
constexpr std::string_view kVerificationUpload = "shop.verification.upload";
constexpr std::string_view kTemplateSave = "shop.email.template.save-with-images";

// Sent in place of the name the caller gave, and required again in the answer.
constexpr std::string_view kVerificationFileName = "apple-developer-merchantid-domain-association";
constexpr std::string_view kVerificationFolder = ".well-known";

// The body may hold these members and no others. The images themselves travel as files under
// header_image_file and footer_image_file, which are part keys and not body members.
constexpr std::array<std::string_view, 11> kTemplateMembers{
    "code", "enable", "subject", "title", "category", "message", "footer", "action", "header_logo", "header_image",
    "footer_image"};
// The answer's template members that are null or text.
constexpr std::array<std::string_view, 11> kTemplateAnswerTexts{
    "code", "subject", "title", "category", "message", "footer", "action", "header_image", "footer_image",
    "created_at", "updated_at"};
constexpr std::array<std::string_view, 5> kFallbacks{"sans-serif", "serif", "monospace", "cursive", "system-ui"};
constexpr std::array<std::string_view, 2> kStyles{"normal", "italic"};
// A face's file entry names one of these keys, and the request file with the same key supplies the
// bytes.
constexpr std::array<std::string_view, 4> kFontPartKeys{"font_file_0", "font_file_1", "font_file_2",
                                                        "font_file_3"};
// Each name serves as file extension, as subtype in "font/<format>" and as selector in
// has_font_signature. A format added here without a signature branch there is refused for every
// file.
constexpr std::array<std::string_view, 4> kFontFormats{"woff2", "woff", "ttf", "otf"};

// Exact, case-sensitive comparison: "Serif" does not match "serif".
template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& allowed) {
  return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

// Every key of the object is one of `allowed`.
template <std::size_t N>
bool check_object_keys(const json::Object& object, const std::array<std::string_view, N>& allowed) {
  return std::all_of(object.begin(), object.end(),
                     [&](const json::Object::Member& member) { return is_one_of(member.first.view(), allowed); });
}

// A string of at most `max_chars` characters without control characters;
// multi-line text may also hold TAB, LF and CR.
std::optional<std::string_view> checked_text_value(const json::Value& value, std::size_t max_chars,
                                                   bool multi_line) {
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = value.as_string();
  std::size_t pos = 0;
  std::size_t chars = 0;
  // Counts decoded characters, not bytes, and stops at the first one over the limit: with
  // max_chars 32, the 33rd character ends the loop. Text that does not decode is refused as well.
  // An empty string passes, so callers that need content test for it themselves.
  while (pos < text.size()) {
    const auto cp = text::decode_next(text, pos);
    if (!cp || ++chars > max_chars) return std::nullopt;
    const bool line_char = *cp == '\t' || *cp == '\n' || *cp == '\r';
    if (text::is_control(*cp) && !(multi_line && line_char)) return std::nullopt;
  }
  // The view points into the given value, so it must not be used after that value is gone.
  return text;
}

// 1 to 18 digits without a leading zero.
bool is_canonical_id(std::string_view text) {
  // The empty test must come before front(). Refusing a leading zero gives each id one spelling,
  // so ids can be compared as text, and it also refuses "0". Eighteen digits stay below the signed
  // 64-bit maximum, which has nineteen.
  return !text.empty() && text.size() <= 18 && text.front() != '0' && text::all_ascii_digits(text);
}

// Tells three outcomes apart for the caller: the decoder's own error, FileUnreadable for content
// that decodes to nothing, and FileTooLarge above the limit. Exactly `limit` bytes pass. The size
// is tested here too, so the bound holds whatever the decoder does with its limit.
std::expected<std::string, ApiErrorCode> decode_part_content(std::string_view base64, std::size_t limit) {
  auto bytes = decode_upload_base64(base64, limit);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->empty()) return std::unexpected(ApiErrorCode::FileUnreadable);
  if (bytes->size() > limit) return std::unexpected(ApiErrorCode::FileTooLarge);
  return bytes;
}

// A dot-separated host name of lower-case labels, no wildcard.
bool invalid_host_label(std::string_view label) {
  // The empty test guards front() and back(), and it is also what refuses "a..b" and a trailing
  // dot, since both yield an empty label.
  if (label.empty() || label.front() == '-' || label.back() == '-') return true;
  return !std::all_of(label.begin(), label.end(),
                      [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Needs at least one dot, so "localhost" fails. Upper-case letters are refused, not folded. The
// total length is not tested here; plan_verification caps it at 253 characters beforehand.
bool valid_verification_domain(std::string_view domain) {
  if (domain.empty() || domain.starts_with("*.") || domain.find('.') == std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    // For "pay.example.com" the labels are "pay", "example" and "com": each dot found moves start
    // just past it, and the label with no dot after it ends the loop. In that last round npos is
    // passed on as the length, which makes substr take the rest.
    const std::size_t dot = domain.find('.', start);
    const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (invalid_host_label(label)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

struct CheckedFont {
  std::string bytes;
  std::string file_name;
  std::string content_type;
};

bool has_font_signature(std::string_view bytes, std::string_view format) {
  if (bytes.size() < 4) return false;
  const std::string_view head = bytes.substr(0, 4);
  // The first signature contains NUL bytes, so its length is given explicitly; built from the
  // literal alone, the view would end at the first NUL and be empty.
  if (format == "ttf") return head == std::string_view("\x00\x01\x00\x00", 4) || head == "true" || head == "typ1";
  if (format == "otf") return head == "OTTO";
  if (format == "woff") return head == "wOFF";
  return format == "woff2" && head == "wOF2";
}

// The declared format must agree with both the file name's extension and the leading bytes; a
// woff2 file named "a.woff" fails under either format. The name and content type sent on are built
// from the format, for example "font.woff2" with "font/woff2".
std::expected<CheckedFont, ApiErrorCode> check_font_file(std::string_view file_name, std::string bytes,
                                                         std::string_view format) {
  if (bytes.empty()) return std::unexpected(ApiErrorCode::FileUnreadable);
  if (bytes.size() > kMaxPartBytes) return std::unexpected(ApiErrorCode::FileTooLarge);
  if (!extension_is(file_name, format) || !has_font_signature(bytes, format)) {
    return std::unexpected(ApiErrorCode::FileTypeNotAllowed);
  }
  // The generic stem rule, with "font" for a name with nothing usable.
  std::string stem = upload_name_stem(file_name).value_or(std::string());
  if (stem.empty()) stem = "font";
  return CheckedFont{std::move(bytes), stem + "." + std::string(format), "font/" + std::string(format)};
}

// Gives the first part with the key, or null. The pointer leads into the request's own vector. A
// second part with the same key is not noticed here; the count at the end of build_settings_upload
// refuses it.
const sync::ApiUploadPart* find_part(const std::vector<sync::ApiUploadPart>& files, std::string_view key) {
  const auto found =
      std::find_if(files.begin(), files.end(), [&](const sync::ApiUploadPart& part) { return part.key == key; });
  return found == files.end() ? nullptr : &*found;
}

// Checks the request's params: exactly the expected keys, a canonical
// shop id (and font id); gives the shop id.
std::expected<std::string, ApiErrorCode> check_params(const sync::ApiUploadRequest& request) {
  const bool update = request.operation == kFontUpdate;
  const sync::TextMap& params = request.params;
  // The exact size together with the lookups below proves that no other param is present: one
  // entry that is shop_id, or for an update two entries that are shop_id and font_id.
  if (params.size() != (update ? 2u : 1u)) return kRefused;
  const auto shop = params.find("shop_id");
  if (shop == params.end() || !is_canonical_id(shop->second)) return kRefused;
  if (update) {
    const auto font = params.find("font_id");
    if (font == params.end() || !is_canonical_id(font->second)) return kRefused;
  }
  return shop->second;
}

// ------------------------------------------------------------ e-mail template

std::size_t template_text_limit(std::string_view member) {
  // Characters, as checked_text_value counts them. The two members with the large limit are also
  // the ones that may span lines.
  if (member == "message" || member == "footer") return 10'000;
  if (member == "code") return 32;
  return 255;
}

// Precondition: body and files are present, which build_settings_upload tests before it calls any
// plan_* function. At least one image is required, so a template without a new image does not pass
// here.
std::expected<void, ApiErrorCode> plan_template(const sync::ApiUploadRequest& request,
                                                const TemplateParamsCheck& template_check, SettingsUploadPlan& plan) {
  const json::Object& body = *request.body;
  const std::vector<sync::ApiUploadPart>& files = *request.files;
  if (!check_object_keys(body, kTemplateMembers)) return kRefused;
  if (files.empty() || files.size() > 2) return kRefused;
  const json::Value* code = body.find("code");
  if (code == nullptr || !code->is_string()) return kRefused;

  // The check judges a copy in which a missing enable counts as false and a missing header_logo as
  // true. The loop further down walks the original body, so these defaults are not sent as fields.
  json::Object defaulted = body;
  if (!defaulted.contains("enable")) defaulted.set("enable", false);
  if (!defaulted.contains("header_logo")) defaulted.set("header_logo", true);
  // An empty std::function-like check would throw or crash when called, so it is turned into an
  // error before the call.
  if (!template_check) return std::unexpected(ApiErrorCode::InternalError);
  if (const CheckAnswer objection = template_check(defaulted)) return std::unexpected(*objection);

  for (const auto& [key, value] : body) {
    const std::string_view name = key.view();
    const bool flag = name == "enable" || name == "header_logo";
    if (value.is_bool()) {
      plan.text_fields.emplace(name, value.as_bool() ? "1" : "0");
    } else if (flag) {
      return kRefused;
    } else if (value.is_null()) {
      // A form field has no null, so null goes out as an empty text.
      plan.text_fields.emplace(name, "");
    } else {
      // Numbers, arrays and objects also arrive here and are refused, because checked_text_value
      // accepts strings only.
      const bool multi_line = name == "message" || name == "footer";
      const auto text = checked_text_value(value, template_text_limit(name), multi_line);
      if (!text) return kRefused;
      plan.text_fields.emplace(name, *text);
    }
  }
  // An empty string passes the text check above, and other members may be empty, so the code needs
  // this test of its own.
  if (code->as_string().empty()) return kRefused;

  std::set<std::string_view> keys;
  for (const sync::ApiUploadPart& file : files) {
    if (file.key != "header_image_file" && file.key != "footer_image_file") return kRefused;
    // With two permitted keys and no repeats, each image slot is filled at most once.
    if (!keys.insert(file.key).second) return kRefused;
    auto bytes = decode_part_content(file.content_base64, kMaxPartBytes);
    if (!bytes) return std::unexpected(bytes.error());
    // The part takes its bytes, name and content type from this result, not from the request as
    // received.
    auto content = check_upload_bytes(file.file_name, *bytes, UploadMediaKind::Image, kMaxPartBytes);
    if (!content) return std::unexpected(content.error());
    plan.files.push_back(FilePart{file.key, std::move(content->bytes), std::move(content->file_name),
                                  std::move(content->content_type)});
  }
  plan.segments.insert(plan.segments.end(), {"email", "templates"});
  return {};
}

// ------------------------------------------------------------ verification file

std::expected<void, ApiErrorCode> plan_verification(const sync::ApiUploadRequest& request, SettingsUploadPlan& plan) {
  const json::Object& body = *request.body;
  const std::vector<sync::ApiUploadPart>& files = *request.files;
  constexpr std::array<std::string_view, 1> kKeys{"domain"};
  if (!check_object_keys(body, kKeys)) return kRefused;
  if (files.size() != 1 || files.front().key != "file") return kRefused;

  const json::Value* domain = body.find("domain");
  // A null domain counts as missing: no domain field is sent, and the answer must then carry a
  // null domainId.
  if (domain != nullptr && !domain->is_null()) {
    const auto text = checked_text_value(*domain, 253, false);
    if (!text || !valid_verification_domain(*text)) return kRefused;
    plan.text_fields.emplace("domain", *text);
  }

  auto bytes = decode_part_content(files.front().content_base64, kMaxVerificationBytes);
  if (!bytes) return std::unexpected(bytes.error());
  // No count means the bytes are not readable text, which is reported as a wrong file type. Text
  // that is merely too short is an invalid request.
  const auto chars = text::char_count(*bytes);
  if (!chars) return std::unexpected(ApiErrorCode::FileTypeNotAllowed);
  if (*chars < kMinVerificationChars) return kRefused;
  plan.files.push_back(
      FilePart{"file", std::move(*bytes), std::string(kVerificationFileName), "application/octet-stream"});
  plan.segments.insert(plan.segments.end(), {"verifications", "stripe-apple"});
  return {};
}

// ------------------------------------------------------------ font family

// A JSON number that is an unsigned integer from 100 to 900 in steps of 100.
std::optional<unsigned> font_weight(const json::Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  // Works on the number as written, so "400" gives 4 * 100 = 400, while 400.0, 4e2 and 450 are
  // refused. After the digit test, the range test on the first digit can only fail for "000".
  const std::string_view digits = value->number_text();
  if (digits.size() != 3 || !text::all_ascii_digits(digits) || digits.substr(1) != "00") return std::nullopt;
  if (digits.front() < '1' || digits.front() > '9') return std::nullopt;
  return static_cast<unsigned>(digits.front() - '0') * 100;
}

// The id text of a kept file: a number or string holding a canonical id.
std::optional<std::string> kept_file_id(const json::Value& value) {
  std::string_view text;
  if (value.is_number()) {
    // Takes the number's text and not a converted value, so a long id loses no digits, and 12.0 or
    // 1e3 fail the id test.
    text = value.number_text();
  } else if (value.is_string()) {
    text = value.as_string();
  } else {
    return std::nullopt;
  }
  if (!is_canonical_id(text)) return std::nullopt;
  return std::string(text);
}

// Carried from face to face through one request, since kept ids, part keys and weight/style pairs
// must each be unique across all faces and not just within one.
struct FontPlanState {
  bool update = false;
  std::set<std::string> kept_ids;      // across the whole request
  std::set<std::string> used_keys;     // across the whole request
  std::set<std::pair<unsigned, std::string>> faces;
  std::size_t sources = 0;             // kept ids and new files together
};

// Checks one face, appends its new files to the plan and returns the face in the form recorded for
// the "faces" field. Both state and plan are changed before the face is fully accepted, so after
// an error neither may be used further.
std::expected<json::Value, ApiErrorCode> plan_face(const json::Value& face, const sync::ApiUploadRequest& request,
                                                   FontPlanState& state, SettingsUploadPlan& plan) {
  constexpr std::array<std::string_view, 4> kFaceKeys{"weight", "style", "keep_file_ids", "files"};
  constexpr std::array<std::string_view, 2> kEntryKeys{"key", "format"};
  if (!face.is_object() || !check_object_keys(face.as_object(), kFaceKeys)) return kRefused;
  const auto weight = font_weight(face.find("weight"));
  const json::Value* style = face.find("style");
  if (!weight || style == nullptr || !style->is_string() || !is_one_of(style->as_string(), kStyles)) return kRefused;
  // The pair is the identity of a face: 400 normal and 400 italic may stand together, a second 400
  // normal is refused.
  if (!state.faces.emplace(*weight, std::string(style->as_string())).second) return kRefused;

  json::Array kept;
  if (const json::Value* ids = face.find("keep_file_ids"); ids != nullptr && !ids->is_null()) {
    if (!ids->is_array() || ids->as_array().size() > kMaxFaceEntries) return kRefused;
    // A family being created has no stored files to keep; an empty list is still accepted.
    if (!state.update && !ids->as_array().empty()) return kRefused;
    for (const json::Value& entry : ids->as_array()) {
      auto id = kept_file_id(entry);
      // The id is inserted as a copy, so it can be moved into the JSON number afterwards. The
      // number 12 and the string "12" give the same text and count as a repeat. A canonical id is
      // valid JSON number text, which is what the unchecked constructor relies on.
      if (!id || !state.kept_ids.insert(*id).second) return kRefused;
      kept.push_back(json::Value::number_unchecked(std::move(*id)));
    }
  }

  json::Array entries;
  if (const json::Value* list = face.find("files"); list != nullptr && !list->is_null()) {
    if (!list->is_array() || list->as_array().size() > kMaxFaceEntries) return kRefused;
    std::set<std::string_view> formats;
    for (const json::Value& entry : list->as_array()) {
      // Two members that are both named in kEntryKeys can only be key and format, as long as an
      // object holds a name once. The two lookups below are therefore dereferenced without a null
      // test.
      if (!entry.is_object() || entry.as_object().size() != 2 || !check_object_keys(entry.as_object(), kEntryKeys)) {
        return kRefused;
      }
      const json::Value* key = entry.find("key");
      const json::Value* format = entry.find("format");
      if (!key->is_string() || !is_one_of(key->as_string(), kFontPartKeys)) return kRefused;
      if (!format->is_string() || !is_one_of(format->as_string(), kFontFormats)) return kRefused;
      // A part key may be used once in the whole request, a format once in each face; two faces
      // may both have a woff2 file, but from different parts.
      if (!state.used_keys.insert(std::string(key->as_string())).second) return kRefused;
      if (!formats.insert(format->as_string()).second) return kRefused;
      const sync::ApiUploadPart* part = find_part(*request.files, key->as_string());
      if (part == nullptr) return kRefused;
      auto bytes = decode_part_content(part->content_base64, kMaxPartBytes);
      if (!bytes) return std::unexpected(bytes.error());
      auto font = check_font_file(part->file_name, std::move(*bytes), format->as_string());
      if (!font) return std::unexpected(font.error());
      plan.files.push_back(FilePart{part->key, std::move(font->bytes), std::move(font->file_name),
                                    std::move(font->content_type)});
      json::Object recorded;
      recorded.set("key", key->as_string());
      recorded.set("format", format->as_string());
      entries.push_back(json::Value(std::move(recorded)));
    }
  }
  // A face may add nothing here; plan_font asks only that the faces together reach at least one
  // source.
  state.sources += kept.size() + entries.size();

  json::Object recorded;
  // Both lists are written even when empty, so every recorded face has the same four members.
  recorded.set("weight", *weight);
  recorded.set("style", style->as_string());
  recorded.set("keep_file_ids", std::move(kept));
  recorded.set("files", std::move(entries));
  return json::Value(std::move(recorded));
}

std::expected<void, ApiErrorCode> plan_font(const sync::ApiUploadRequest& request, SettingsUploadPlan& plan) {
  const json::Object& body = *request.body;
  constexpr std::array<std::string_view, 3> kKeys{"name", "fallback", "faces"};
  if (!check_object_keys(body, kKeys)) return kRefused;

  const json::Value* name = body.find("name");
  // The 80-character limit applies before trimming, so surrounding spaces count towards it. The
  // name is sent trimmed, and one made of spaces alone is refused.
  const auto name_text = name == nullptr ? std::nullopt : checked_text_value(*name, 80, false);
  if (!name_text || text::trim(*name_text).empty()) return kRefused;
  plan.text_fields.emplace("name", text::trim(*name_text));

  const json::Value* fallback = body.find("fallback");
  if (fallback == nullptr || !fallback->is_string() || !is_one_of(fallback->as_string(), kFallbacks)) return kRefused;
  plan.text_fields.emplace("fallback", fallback->as_string());

  FontPlanState state;
  state.update = request.operation == kFontUpdate;
  // The path becomes shops/<shop>/fonts for a new family, with the font id added for an update.
  // The find below needs no test, since check_params has already required font_id for that
  // operation.
  plan.segments.emplace_back("fonts");
  if (state.update) {
    plan.segments.push_back(request.params.find("font_id")->second);
    plan.text_fields.emplace("_method", "PUT");
  }
  // Tested before any face is planned, so no file is decoded for a request with too many.
  if (request.files->size() > kMaxFontParts) return kRefused;

  const json::Value* faces = body.find("faces");
  if (faces == nullptr) {
    // Renaming a family, or changing its fallback, sends no faces.
    if (!state.update || !request.files->empty()) return kRefused;
    return {};
  }
  if (!faces->is_array() || faces->as_array().empty() || faces->as_array().size() > kMaxFaces) return kRefused;
  json::Array recorded;
  for (const json::Value& face : faces->as_array()) {
    auto one = plan_face(face, request, state, plan);
    if (!one) return std::unexpected(one.error());
    recorded.push_back(std::move(*one));
  }
  // Reached only after all faces are read, because a single face without files is acceptable and a
  // request without any is not.
  if (state.sources == 0) return kRefused;
  // The size limit applies to the JSON as it is sent, not to the list received: defaults are
  // filled in and kept ids are numbers by now.
  std::string faces_json = json::write_canonical(json::Value(std::move(recorded)));
  if (faces_json.size() > kMaxFacesJsonBytes) return kRefused;
  plan.text_fields.emplace("faces", std::move(faces_json));
  return {};
}

// ------------------------------------------------------------ answers

// Null, or a string of at most `max_bytes` without control characters
// other than TAB, LF and CR.
bool bounded_answer_text(const json::Value* value, std::size_t max_bytes) {
  // A missing member fails while a null one passes, so after a true result the caller can
  // dereference the pointer.
  if (value == nullptr) return false;
  if (value->is_null()) return true;
  if (!value->is_string() || value->as_string().size() > max_bytes) return false;
  const std::string_view text = value->as_string();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto cp = text::decode_next(text, pos);
    if (!cp) return false;
    if (text::is_control(*cp) && *cp != '\t' && *cp != '\n' && *cp != '\r') return false;
  }
  return true;
}

// Accepts a bare file name only, such as "shops_12_mail-template_a.png". Slashes, backslashes and
// ".." are refused anywhere in it. A null image fails too, because this is called only for images
// that were sent.
bool stored_template_image(const json::Value* value, std::string_view prefix) {
  if (value == nullptr || !value->is_string()) return false;
  const std::string_view path = value->as_string();
  return path.starts_with(prefix) && path.find('/') == std::string_view::npos &&
         path.find('\\') == std::string_view::npos && path.find("..") == std::string_view::npos &&
         !text::has_control(path);
}

std::expected<json::Value, ApiErrorCode> map_font_answer(const json::Value& answer,
                                                         const sync::ApiUploadRequest& request,
                                                         std::string_view shop_id) {
  const json::Value* font = answer.find("font");
  if (font == nullptr) return kBadAnswer;
  auto mapped = normalize_font_record(*font, shop_id);
  if (!mapped) return std::unexpected(mapped.error());
  // An update must answer with the font that was addressed. A creation has no earlier id to
  // compare with.
  if (request.operation == kFontUpdate) {
    const auto font_id = request.params.find("font_id");
    if (font_id == request.params.end() || mapped->find("id")->as_string() != font_id->second) return kBadAnswer;
  }
  json::Object result;
  result.set("success", true);
  result.set("font", std::move(*mapped));
  // A missing or null quota is left out of the result, but one that is present and malformed fails
  // the whole answer.
  if (const json::Value* quota = answer.find("quota"); quota != nullptr && !quota->is_null()) {
    auto mapped_quota = normalize_upload_quota(*quota);
    if (!mapped_quota) return std::unexpected(mapped_quota.error());
    result.set("quota", std::move(*mapped_quota));
  }
  return json::Value(std::move(result));
}

// Checks the normalized record against the request, then writes it back under snake_case names
// (shopId becomes shop_id). The lookups on the record are not tested for null, because they rely
// on the normalizer providing all of its members.
std::expected<json::Value, ApiErrorCode> map_verification_answer(const json::Value& answer,
                                                                 const sync::ApiUploadRequest& request,
                                                                 std::string_view shop_id) {
  const json::Value* verification = answer.find("verification");
  if (verification == nullptr) return kBadAnswer;
  auto mapped = normalize_verification_record(*verification, shop_id);
  if (!mapped) return std::unexpected(mapped.error());
  const json::Value* domain = request.body ? request.body->find("domain") : nullptr;
  const bool domain_given = domain != nullptr && !domain->is_null();
  const json::Value* folder = mapped->find("folder");
  // Refuses when both sides are equal: a domain was sent but domainId is null (true == true), or
  // none was sent but domainId is set (false == false).
  if (mapped->find("domainId")->is_null() == domain_given) return kBadAnswer;
  if (!folder->is_string() || folder->as_string() != kVerificationFolder) return kBadAnswer;
  if (mapped->find("file")->as_string() != kVerificationFileName) return kBadAnswer;
  json::Object record;
  record.set("id", *mapped->find("id"));
  record.set("shop_id", *mapped->find("shopId"));
  record.set("domain_id", *mapped->find("domainId"));
  record.set("folder", *folder);
  record.set("file", *mapped->find("file"));
  record.set("created_at", *mapped->find("createdAt"));
  record.set("updated_at", *mapped->find("updatedAt"));
  json::Object result;
  result.set("success", true);
  result.set("verification", std::move(record));
  return json::Value(std::move(result));
}

std::expected<json::Value, ApiErrorCode> map_template_answer(const json::Value& answer,
                                                             const sync::ApiUploadRequest& request,
                                                             std::string_view shop_id) {
  const json::Value* mail = answer.find("mail_template");
  if (mail == nullptr || !mail->is_object()) return kBadAnswer;
  const json::Value* id_value = mail->find("id");
  const json::Value* shop_value = mail->find("shop_id");
  const auto id = id_value == nullptr ? std::nullopt : sync::canonical_id_text(*id_value);
  const auto shop = shop_value == nullptr ? std::nullopt : sync::canonical_id_text(*shop_value);
  // An unreadable or missing shop id leaves `shop` empty, which compares unequal to any text, so
  // this one test covers absence and mismatch.
  if (!id || shop != shop_id) return kBadAnswer;
  const json::Value* code = mail->find("code");
  const json::Value* sent_code = request.body ? request.body->find("code") : nullptr;
  // The code ties the answer to the template that was saved; the other texts are bounded but not
  // compared with what was sent.
  if (code == nullptr || sent_code == nullptr || !(*code == *sent_code)) return kBadAnswer;

  json::Object record;
  record.set("id", *id);
  record.set("shop_id", std::string(shop_id));
  for (const std::string_view member : kTemplateAnswerTexts) {
    const json::Value* value = mail->find(member);
    // Bytes here, characters in the request: 10,000 characters of up to four UTF-8 bytes each need
    // 40,000, and 255 need 1,020, so any text the plan accepts fits when it comes back unchanged.
    const std::size_t limit = member == "message" || member == "footer" ? 40'000 : 4'096;
    if (!bounded_answer_text(value, limit)) return kBadAnswer;
    record.set(member, *value);
  }
  for (const std::string_view flag : {std::string_view("enable"), std::string_view("header_logo")}) {
    const json::Value* value = mail->find(flag);
    if (value == nullptr || !value->is_bool()) return kBadAnswer;
    record.set(flag, *value);
  }
  // An image that was sent must be stored under this shop's template prefix.
  const std::string prefix = "shops_" + std::string(shop_id) + "_mail-template_";
  for (const sync::ApiUploadPart& file : request.files.value_or(std::vector<sync::ApiUploadPart>{})) {
    const std::string_view member = file.key == "header_image_file" ? "header_image" : "footer_image";
    if (!stored_template_image(mail->find(member), prefix)) return kBadAnswer;
  }
  json::Object result;
  result.set("success", true);
  result.set("mail_template", std::move(record));
  return json::Value(std::move(result));
}

}  // namespace

std::expected<SettingsUploadPlan, ApiErrorCode> build_settings_upload(const sync::ApiUploadRequest& request,
                                                                      const TemplateParamsCheck& template_check) {
  const std::string_view operation = request.operation;
  if (operation != kFontCreate && operation != kFontUpdate && operation != kVerificationUpload &&
      operation != kTemplateSave) {
    return kRefused;
  }
  // Files must come in the files list; a request that also fills one of the single-file members is
  // refused. Passing this line is what allows the plan_* functions to dereference body and files.
  if (request.file_path || request.file_name || request.content_base64 || !request.body || !request.files) {
    return kRefused;
  }
  auto shop_id = check_params(request);
  if (!shop_id) return std::unexpected(shop_id.error());

  SettingsUploadPlan plan;
  // The id consists of digits only by now, so it cannot add a separator to the path.
  plan.segments = {"shops", *shop_id};
  std::expected<void, ApiErrorCode> planned;
  if (operation == kTemplateSave) {
    planned = plan_template(request, template_check, plan);
  } else if (operation == kVerificationUpload) {
    planned = plan_verification(request, plan);
  } else {
    planned = plan_font(request, plan);
  }
  if (!planned) return std::unexpected(planned.error());

  // Every request file is sent exactly once, and the whole form stays small.
  std::set<std::string_view> used;
  std::size_t total = 0;
  for (const FilePart& part : plan.files) {
    used.insert(part.field_name);
    total += part.bytes.size();
  }
  if (used.size() != request.files->size() || total > kMaxPlanBytes) return kRefused;
  return plan;
}

// Only an explicit boolean true counts as success; a missing flag, 1 or "true" is InvalidResponse.
// The request must be the one the plan was built from, as its operation selects the mapping and
// its params and body are compared with the answer.
std::expected<json::Value, ApiErrorCode> map_settings_upload_response(const json::Value& answer,
                                                                      const sync::ApiUploadRequest& request) {
  const json::Value* success = answer.find("success");
  if (!answer.is_object() || success == nullptr || !success->is_bool() || !success->as_bool()) return kBadAnswer;
  const auto shop = request.params.find("shop_id");
  if (shop == request.params.end()) return kBadAnswer;
  const std::string_view operation = request.operation;
  if (operation == kFontCreate || operation == kFontUpdate) return map_font_answer(answer, request, shop->second);
  if (operation == kVerificationUpload) return map_verification_answer(answer, request, shop->second);
  if (operation == kTemplateSave) return map_template_answer(answer, request, shop->second);
  return kBadAnswer;
}

}  // namespace qv::api
