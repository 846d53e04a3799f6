// Settings uploads: the plan (path, text fields, file parts) built from a
// font, verification file or e-mail template request, and the checks of
// the platform's answers.

#include "api/settings_uploads.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_reading.h"
#include "core/crypto.h"

namespace qv::api {
namespace {

using test::parsed;

// Only the first bytes matter to the type check; the words after them are filler. This sample and
// the next differ in the fourth byte, "2" against "F", which is what the mismatch cases rely on.
const std::string kWoff2 = "wOF2 woff2 font bytes";
const std::string kWoff = "wOFF woff font bytes";
// The explicit length is needed because the first byte is zero: built from the bare literal, the
// string would end there and lose its signature.
const std::string kTtf = std::string("\x00\x01\x00\x00", 4) + " truetype";
const std::string kOtf = "OTTO opentype";
// Eight bytes of PNG signature followed by filler. It is enough for the image check, which does
// not need a complete picture.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png";

// Parts carry their content as base64 text, so the samples are encoded here and the plan must
// decode them back to the same bytes.
std::string base64(std::string_view bytes) {
  return crypto::base64_encode(crypto::as_bytes(bytes), crypto::Base64Variant::Standard);
}

// The bytes are encoded as they are, including empty or mismatched ones, so that cases can send
// content the plan has to refuse.
sync::ApiUploadPart part(std::string key, std::string file_name, std::string_view bytes) {
  sync::ApiUploadPart p;
  p.key = std::move(key);
  p.file_name = std::move(file_name);
  p.content_base64 = base64(bytes);
  return p;
}

// Fills only the members a well-formed request uses. The body must be the text of a JSON object,
// since as_object is applied to it directly. The default params hold the shop alone, so a font
// update has to pass its own with font_id.
sync::ApiUploadRequest request(std::string operation, std::string_view body, std::vector<sync::ApiUploadPart> files,
                               sync::TextMap params = {{"shop_id", "42"}}) {
  sync::ApiUploadRequest r;
  r.operation = std::move(operation);
  r.expected_account_id = "7";
  r.body = parsed(body).as_object();
  r.files = std::move(files);
  r.params = std::move(params);
  return r;
}

// An empty answer means that the check has no objection; an error code in its place would refuse
// the request.
const TemplateParamsCheck kNoObjection = [](const json::Object&) -> CheckAnswer { return std::nullopt; };

// Font and verification tests leave out the check, so only template tests have to supply one of
// their own.
std::expected<SettingsUploadPlan, ApiErrorCode> plan(const sync::ApiUploadRequest& r,
                                                     const TemplateParamsCheck& check = kNoObjection) {
  return build_settings_upload(r, check);
}

// ------------------------------------------------------------ fonts

TEST(SettingsUploadFont, CreatePlanCarriesFacesAndCheckedFiles) {
  // The faces name their files in the opposite order to the parts: font_file_1 comes first in the
  // body and second in the list. One face leaves out keep_file_ids and the other sends null, to
  // show that both mean an empty list.
  const auto r = request("shop.font.create",
                         R"({"name":"  House Sans ","fallback":"serif","faces":[
                              {"weight":400,"style":"normal","files":[{"key":"font_file_1","format":"woff2"}]},
                              {"weight":400,"style":"italic","keep_file_ids":null,
                               "files":[{"format":"ttf","key":"font_file_0"}]}]})",
                         {part("font_file_0", "Bold Face!.ttf", kTtf), part("font_file_1", "house.woff2", kWoff2)});
  const auto built = plan(r);
  ASSERT_TRUE(built.has_value()) << api_error_code_text(built.error());
  EXPECT_EQ(built->segments, (std::vector<std::string>{"shops", "42", "fonts"}));
  // Comparing the whole map also proves that nothing else is sent. The name has lost its outer
  // blanks, and the faces travel as one field of canonical JSON text.
  EXPECT_EQ(built->text_fields, (std::map<std::string, std::string>{
                                    {"name", "House Sans"},
                                    {"fallback", "serif"},
                                    {"faces", R"([{"files":[{"format":"woff2","key":"font_file_1"}],"keep_file_ids":[],)"
                                              R"("style":"normal","weight":400},{"files":[{"format":"ttf","key":)"
                                              R"("font_file_0"}],"keep_file_ids":[],"style":"italic","weight":400}])"},
                                }));
  // The count has to hold before the entries are read by index. The files follow the order of the
  // faces, so the part that arrived second stands first.
  ASSERT_EQ(built->files.size(), 2u);
  EXPECT_EQ(built->files[0].field_name, "font_file_1");
  EXPECT_EQ(built->files[0].file_name, "house.woff2");
  EXPECT_EQ(built->files[0].mime_type, "font/woff2");
  // The plan holds decoded bytes, no longer the base64 text of the part.
  EXPECT_EQ(built->files[0].bytes, kWoff2);
  EXPECT_EQ(built->files[1].field_name, "font_file_0");
  // The blank and the exclamation mark are dropped from "Bold Face!.ttf", and the extension stays.
  EXPECT_EQ(built->files[1].file_name, "BoldFace.ttf");
  EXPECT_EQ(built->files[1].mime_type, "font/ttf");
}

TEST(SettingsUploadFont, UpdateWithoutFacesRenamesOnly) {
  // No faces member at all, which is different from an empty list or null; both of those are
  // refused further down.
  const auto r = request("shop.font.update", R"({"name":"New","fallback":"monospace"})", {},
                         {{"shop_id", "42"}, {"font_id", "9"}});
  const auto built = plan(r);
  ASSERT_TRUE(built.has_value()) << api_error_code_text(built.error());
  EXPECT_EQ(built->segments, (std::vector<std::string>{"shops", "42", "fonts", "9"}));
  // The _method field marks the update, while a create plan has none. No "faces" field appears, so
  // the request does not claim that the font has no faces.
  EXPECT_EQ(built->text_fields, (std::map<std::string, std::string>{
                                    {"name", "New"}, {"fallback", "monospace"}, {"_method", "PUT"}}));
  EXPECT_TRUE(built->files.empty());

  // A face may live entirely from files already stored: it keeps two by id and sends nothing new.
  const auto kept = request("shop.font.update",
                            R"({"name":"New","fallback":"serif","faces":[
                                 {"weight":700,"style":"normal","keep_file_ids":["12", 13]}]})",
                            {}, {{"shop_id", "42"}, {"font_id", "9"}});
  const auto with_kept = plan(kept);
  ASSERT_TRUE(with_kept.has_value());
  // Kept ids leave as numbers whichever way they came in, so "12" and 13 become [12,13].
  EXPECT_EQ(with_kept->text_fields.at("faces"),
            R"([{"files":[],"keep_file_ids":[12,13],"style":"normal","weight":700}])");
}

TEST(SettingsUploadFont, RefusalsKeepTheirCodes) {
  // A valid face on its own, so that a case built on it can fail only for the reason in its label.
  const std::string one_face = R"({"weight":400,"style":"normal","files":[{"key":"font_file_0","format":"woff2"}]})";
  // Puts the face texts between the brackets unchanged. Several faces must bring their own commas,
  // and an empty text gives an empty list.
  const auto font_body = [&](std::string_view faces) {
    return R"({"name":"House","fallback":"serif","faces":[)" + std::string(faces) + "]}";
  };
  // The one part that goes with one_face. Cases with more files take element 0 from here and add
  // their own.
  const std::vector<sync::ApiUploadPart> woff2{part("font_file_0", "a.woff2", kWoff2)};
  const sync::TextMap update_params{{"shop_id", "42"}, {"font_id", "9"}};
  struct Case {
    std::string label;
    sync::ApiUploadRequest request;
    ApiErrorCode code;
  };
  // Errors in the shape of the request give InvalidRequest, and only the content of a font file
  // leads to the other codes: bytes, extension and declared format must agree, an empty file is
  // unreadable, and the 21 sample bytes on top of 2097152 exceed the 2 MiB limit. Files and faces
  // must match both ways: a part that no face names is refused just like a key without a part. The
  // keys end at font_file_3, so the fifth part has to reuse font_file_0.
  std::vector<Case> cases = {
      {"update without font id", request("shop.font.update", font_body(one_face), woff2), ApiErrorCode::InvalidRequest},
      {"create with a font id", request("shop.font.create", font_body(one_face), woff2, update_params),
       ApiErrorCode::InvalidRequest},
      {"font id with leading zero", request("shop.font.update", font_body(one_face), woff2,
                                            {{"shop_id", "42"}, {"font_id", "09"}}),
       ApiErrorCode::InvalidRequest},
      {"shop id of 19 digits", request("shop.font.create", font_body(one_face), woff2, {{"shop_id", std::string(19, '1')}}),
       ApiErrorCode::InvalidRequest},
      {"weight 450", request("shop.font.create", font_body(R"({"weight":450,"style":"normal","files":[{"key":"font_file_0","format":"woff2"}]})"), woff2),
       ApiErrorCode::InvalidRequest},
      {"weight 1000", request("shop.font.create", font_body(R"({"weight":1000,"style":"normal","files":[{"key":"font_file_0","format":"woff2"}]})"), woff2),
       ApiErrorCode::InvalidRequest},
      {"weight 400.5", request("shop.font.create", font_body(R"({"weight":400.5,"style":"normal","files":[{"key":"font_file_0","format":"woff2"}]})"), woff2),
       ApiErrorCode::InvalidRequest},
      {"weight as text", request("shop.font.create", font_body(R"({"weight":"400","style":"normal","files":[{"key":"font_file_0","format":"woff2"}]})"), woff2),
       ApiErrorCode::InvalidRequest},
      {"two faces 400 normal",
       request("shop.font.create",
               font_body(one_face + R"(,{"weight":400,"style":"normal","files":[{"key":"font_file_1","format":"ttf"}]})"),
               {woff2[0], part("font_file_1", "a.ttf", kTtf)}),
       ApiErrorCode::InvalidRequest},
      {"a file no face names",
       request("shop.font.create", font_body(one_face), {woff2[0], part("font_file_1", "a.ttf", kTtf)}),
       ApiErrorCode::InvalidRequest},
      {"two faces naming one key",
       request("shop.font.create",
               font_body(one_face + R"(,{"weight":700,"style":"normal","files":[{"key":"font_file_0","format":"woff2"}]})"),
               woff2),
       ApiErrorCode::InvalidRequest},
      {"one face with two woff2",
       request("shop.font.create",
               font_body(R"({"weight":400,"style":"normal","files":[{"key":"font_file_0","format":"woff2"},)"
                         R"({"key":"font_file_1","format":"woff2"}]})"),
               {woff2[0], part("font_file_1", "b.woff2", kWoff2)}),
       ApiErrorCode::InvalidRequest},
      {"a key with no file", request("shop.font.create", font_body(one_face), {}), ApiErrorCode::InvalidRequest},
      {"key outside the four",
       request("shop.font.create",
               font_body(R"({"weight":400,"style":"normal","files":[{"key":"font_file_4","format":"woff2"}]})"),
               {part("font_file_4", "a.woff2", kWoff2)}),
       ApiErrorCode::InvalidRequest},
      {"woff2 bytes named .woff, declared woff2",
       request("shop.font.create", font_body(one_face), {part("font_file_0", "body.woff", kWoff2)}),
       ApiErrorCode::FileTypeNotAllowed},
      {"woff bytes declared woff2",
       request("shop.font.create", font_body(one_face), {part("font_file_0", "body.woff2", kWoff)}),
       ApiErrorCode::FileTypeNotAllowed},
      {"empty font file", request("shop.font.create", font_body(one_face), {part("font_file_0", "a.woff2", "")}),
       ApiErrorCode::FileUnreadable},
      {"font file over 2 MiB",
       request("shop.font.create", font_body(one_face),
               {part("font_file_0", "a.woff2", kWoff2 + std::string(2 * 1024 * 1024, 'x'))}),
       ApiErrorCode::FileTooLarge},
      {"kept ids when creating",
       request("shop.font.create",
               font_body(R"({"weight":400,"style":"normal","keep_file_ids":[5]})"), {}),
       ApiErrorCode::InvalidRequest},
      {"a kept id twice",
       request("shop.font.update",
               font_body(R"({"weight":400,"style":"normal","keep_file_ids":[5]},)"
                         R"({"weight":700,"style":"normal","keep_file_ids":["5"]})"),
               {}, update_params),
       ApiErrorCode::InvalidRequest},
      {"kept id not canonical",
       request("shop.font.update", font_body(R"({"weight":400,"style":"normal","keep_file_ids":["05"]})"), {},
               update_params),
       ApiErrorCode::InvalidRequest},
      {"nothing kept or sent",
       request("shop.font.update", font_body(R"({"weight":400,"style":"normal"})"), {}, update_params),
       ApiErrorCode::InvalidRequest},
      {"faces empty", request("shop.font.create", font_body(""), woff2), ApiErrorCode::InvalidRequest},
      {"faces null", request("shop.font.update", R"({"name":"a","fallback":"serif","faces":null})", {}, update_params),
       ApiErrorCode::InvalidRequest},
      {"create without faces", request("shop.font.create", R"({"name":"a","fallback":"serif"})", {}),
       ApiErrorCode::InvalidRequest},
      {"update without faces but with a file",
       request("shop.font.update", R"({"name":"a","fallback":"serif"})", woff2, update_params),
       ApiErrorCode::InvalidRequest},
      {"unknown body member", request("shop.font.create", R"({"name":"a","fallback":"serif","faces":[)" + one_face +
                                                              R"(],"weight":400})",
                                      woff2),
       ApiErrorCode::InvalidRequest},
      {"unknown face member",
       request("shop.font.create",
               font_body(R"({"weight":400,"style":"normal","stretch":1,"files":[{"key":"font_file_0","format":"woff2"}]})"),
               woff2),
       ApiErrorCode::InvalidRequest},
      {"file entry without format",
       request("shop.font.create", font_body(R"({"weight":400,"style":"normal","files":[{"key":"font_file_0"}]})"), woff2),
       ApiErrorCode::InvalidRequest},
      {"blank name", request("shop.font.create", R"({"name":"   ","fallback":"serif","faces":[)" + one_face + "]}", woff2),
       ApiErrorCode::InvalidRequest},
      {"name of 81 characters",
       request("shop.font.create", R"({"name":")" + std::string(81, 'n') + R"(","fallback":"serif","faces":[)" +
                                       one_face + "]}",
               woff2),
       ApiErrorCode::InvalidRequest},
      {"name on two lines",
       request("shop.font.create", R"({"name":"a\nb","fallback":"serif","faces":[)" + one_face + "]}", woff2),
       ApiErrorCode::InvalidRequest},
      {"fallback missing", request("shop.font.create", R"({"name":"a","faces":[)" + one_face + "]}", woff2),
       ApiErrorCode::InvalidRequest},
      {"five files",
       request("shop.font.create", font_body(one_face),
               {woff2[0], part("font_file_1", "a.woff2", kWoff2), part("font_file_2", "a.woff2", kWoff2),
                part("font_file_3", "a.woff2", kWoff2), part("font_file_0", "a.woff2", kWoff2)}),
       ApiErrorCode::InvalidRequest},
  };
  // Nine weights in two styles make the most faces a family can have.
  std::string eighteen;
  // Two neighbouring rounds share a weight: 0 and 1 give 100 normal and 100 italic, 16 and 17 give
  // 900 normal and 900 italic. No pair repeats.
  for (int i = 0; i < 18; ++i) {
    // The first face gets no comma in front. Braces are doubled because the text is a format
    // string. The kept ids run from 100 to 117, since the same id in two faces would be refused.
    eighteen += (i ? "," : "") + fmt::format(R"({{"weight":{},"style":"{}","keep_file_ids":[{}]}})", 100 * (i / 2 + 1),
                                             i % 2 ? "italic" : "normal", 100 + i);
  }
  // Passing with 18 shows that the refusal of the next case comes from the added face.
  EXPECT_TRUE(plan(request("shop.font.update", font_body(eighteen), {}, update_params)).has_value());
  // With all 18 pairs taken, a nineteenth face has to repeat one, here 100 normal. It also neither
  // keeps nor sends a file.
  cases.push_back({"nineteen faces",
                   request("shop.font.update", font_body(eighteen + R"(,{"weight":100,"style":"normal"})"), {},
                           update_params),
                   ApiErrorCode::InvalidRequest});
  auto with_path = request("shop.font.create", font_body(one_face), woff2);
  // The file list is valid by itself. The path beside it is what causes the refusal.
  with_path.file_path = "/tmp/a.woff2";
  cases.push_back({"a file path as well", with_path, ApiErrorCode::InvalidRequest});

  // ASSERT ends the test at the first case that is accepted, because reading error() from a result
  // that holds a plan is undefined.
  for (const Case& c : cases) {
    const auto built = plan(c.request);
    ASSERT_FALSE(built.has_value()) << c.label;
    EXPECT_EQ(built.error(), c.code) << c.label << ": " << api_error_code_text(built.error());
  }
  // The accepted neighbours of some refusals above.
  EXPECT_TRUE(plan(request("shop.font.create",
                           font_body(one_face + R"(,{"weight":400,"style":"italic","files":[{"key":"font_file_1","format":"otf"}]})"),
                           {woff2[0], part("font_file_1", "a.OTF", kOtf)})));
  // The word "true" opens both this file and the next one. Declared as woff2 it is refused,
  // declared as ttf it is accepted as a TrueType signature.
  EXPECT_TRUE(plan(request("shop.font.create", font_body(one_face), {part("font_file_0", "a.woff2", "true")})) ==
              std::unexpected(ApiErrorCode::FileTypeNotAllowed));
  EXPECT_TRUE(plan(request("shop.font.create",
                           font_body(R"({"weight":400,"style":"normal","files":[{"key":"font_file_0","format":"ttf"}]})"),
                           {part("font_file_0", "a.ttf", "true type")})));
}

// ------------------------------------------------------------ verification file

TEST(SettingsUploadVerification, ContentAndDomainRules) {
  // One hundred characters is the shortest content that passes, so cases about the domain use it
  // to keep the file itself acceptable.
  const std::string hundred(100, 'v');
  // The part arrives as "whatever.txt" so that the checks below can show that the sender's name is
  // not used.
  const auto verification = [](std::string_view body, std::string_view bytes, std::string key = "file") {
    return request("shop.verification.upload", body, {part(std::move(key), "whatever.txt", bytes)});
  };
  const auto built = plan(verification(R"({"domain":"pay.shop-1.example"})", hundred));
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->segments, (std::vector<std::string>{"shops", "42", "verifications", "stripe-apple"}));
  EXPECT_EQ(built->text_fields, (std::map<std::string, std::string>{{"domain", "pay.shop-1.example"}}));
  ASSERT_EQ(built->files.size(), 1u);
  EXPECT_EQ(built->files[0].field_name, "file");
  // The name and the type are fixed for this upload and do not depend on the part. The answer
  // check later expects the same file name.
  EXPECT_EQ(built->files[0].file_name, "apple-developer-merchantid-domain-association");
  EXPECT_EQ(built->files[0].mime_type, "application/octet-stream");
  EXPECT_EQ(built->files[0].bytes, hundred);

  // Characters are counted, not bytes: 100 two-byte characters pass.
  std::string accents;
  // Each round adds one character of two bytes, which gives 100 characters in 200 bytes.
  for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";
  // A null domain counts as no domain: the request passes and the form has no domain field, not
  // even an empty one.
  const auto no_domain = plan(verification(R"({"domain":null})", accents));
  ASSERT_TRUE(no_domain.has_value());
  EXPECT_TRUE(no_domain->text_fields.empty());

  struct Case {
    std::string label;
    sync::ApiUploadRequest request;
    ApiErrorCode code;
  };
  // Cutting two bytes from the accents removes exactly one character, so 198 bytes hold 99
  // characters and are refused, although a byte count would pass them. Content that is too short
  // is an InvalidRequest, too much is FileTooLarge, and a stray 0xFF byte makes the text invalid
  // UTF-8 and gives FileTypeNotAllowed. A domain needs lower case, at least one dot, and labels
  // that are not empty and neither start nor end with a dash.
  const Case cases[] = {
      {"99 characters", verification("{}", std::string(99, 'v')), ApiErrorCode::InvalidRequest},
      {"99 characters in 198 bytes", verification("{}", accents.substr(2)), ApiErrorCode::InvalidRequest},
      {"32769 bytes", verification("{}", std::string(32'769, 'v')), ApiErrorCode::FileTooLarge},
      {"not UTF-8", verification("{}", hundred + "\xFF"), ApiErrorCode::FileTypeNotAllowed},
      {"upper-case domain", verification(R"({"domain":"Pay.example"})", hundred), ApiErrorCode::InvalidRequest},
      {"label starting with a dash", verification(R"({"domain":"-pay.example"})", hundred), ApiErrorCode::InvalidRequest},
      {"label ending with a dash", verification(R"({"domain":"pay-.example"})", hundred), ApiErrorCode::InvalidRequest},
      {"wildcard", verification(R"({"domain":"*.example.com"})", hundred), ApiErrorCode::InvalidRequest},
      {"no dot", verification(R"({"domain":"localhost"})", hundred), ApiErrorCode::InvalidRequest},
      {"empty label", verification(R"({"domain":"pay..example"})", hundred), ApiErrorCode::InvalidRequest},
      {"empty domain", verification(R"({"domain":""})", hundred), ApiErrorCode::InvalidRequest},
      {"domain a number", verification(R"({"domain":5})", hundred), ApiErrorCode::InvalidRequest},
      {"other body member", verification(R"({"folder":"x"})", hundred), ApiErrorCode::InvalidRequest},
      {"part not named file", verification("{}", hundred, "upload"), ApiErrorCode::InvalidRequest},
      {"two parts",
       request("shop.verification.upload", "{}", {part("file", "a", hundred), part("file", "b", hundred)}),
       ApiErrorCode::InvalidRequest},
      {"extra param",
       request("shop.verification.upload", "{}", {part("file", "a", hundred)}, {{"shop_id", "42"}, {"x", "1"}}),
       ApiErrorCode::InvalidRequest},
  };
  for (const Case& c : cases) {
    const auto refused = plan(c.request);
    // Has to hold before error() is read below.
    ASSERT_FALSE(refused.has_value()) << c.label;
    EXPECT_EQ(refused.error(), c.code) << c.label;
  }
}

// ------------------------------------------------------------ e-mail template

TEST(SettingsUploadTemplate, FieldsFollowTheBodyAndTheCatalogueCheck) {
  // Stays empty until the check has run, so the test can tell a check that was never called from
  // one that got an unexpected body.
  std::optional<json::Value> checked;
  const TemplateParamsCheck record = [&](const json::Object& body) -> CheckAnswer {
    // The body is only lent to the check by reference, so a copy is kept to look at after the plan
    // is built.
    checked = json::Value(body);
    return std::nullopt;
  };
  // Covers the three kinds of value that need care: a message with a line break, which a subject
  // may not have, a null text and a boolean.
  const auto r = request("shop.email.template.save-with-images",
                         R"({"code":"order-payment","subject":"Paid","message":"Line 1\nLine 2","footer":null,)"
                         R"("enable":true})",
                         {part("header_image_file", "Header Logo.PNG", kPng)});
  const auto built = plan(r, record);
  ASSERT_TRUE(built.has_value()) << api_error_code_text(built.error());
  EXPECT_EQ(built->segments, (std::vector<std::string>{"shops", "42", "email", "templates"}));
  // Form fields are text, so true becomes "1" and the null footer becomes an empty field. Members
  // the body left out, such as title, get no field.
  EXPECT_EQ(built->text_fields, (std::map<std::string, std::string>{{"code", "order-payment"},
                                                                    {"enable", "1"},
                                                                    {"footer", ""},
                                                                    {"message", "Line 1\nLine 2"},
                                                                    {"subject", "Paid"}}));
  ASSERT_EQ(built->files.size(), 1u);
  EXPECT_EQ(built->files[0].field_name, "header_image_file");
  // The blank is dropped and the extension is put into lower case.
  EXPECT_EQ(built->files[0].file_name, "HeaderLogo.png");
  EXPECT_EQ(built->files[0].mime_type, "image/png");
  // The check sees the defaults; the form does not carry them.
  ASSERT_TRUE(checked.has_value());
  // The body never mentioned header_logo, so this "true" is a default filled in before the check
  // ran. It is missing from the fields compared above.
  EXPECT_EQ(test::text_at(*checked, {"header_logo"}), "true");
  EXPECT_EQ(test::text_at(*checked, {"enable"}), "true");

  // Objects to any body, to show that the code it returns reaches the caller unchanged.
  const TemplateParamsCheck objects = [](const json::Object&) -> CheckAnswer { return ApiErrorCode::InvalidRequest; };
  EXPECT_EQ(plan(r, objects), std::unexpected(ApiErrorCode::InvalidRequest));
  // A missing check does not count as agreement. The plan is refused with InternalError, and the
  // empty function is not called, which would throw.
  EXPECT_EQ(plan(r, TemplateParamsCheck{}), std::unexpected(ApiErrorCode::InternalError));

  // A valid image for the cases about the body, since a request without files is refused by
  // itself.
  const std::vector<sync::ApiUploadPart> header{part("header_image_file", "h.png", kPng)};
  struct Case {
    std::string label;
    sync::ApiUploadRequest request;
    ApiErrorCode code;
  };
  // Null is treated by type: it was accepted for the footer above but is refused for enable, which
  // must be a boolean when it is present. Code is the one required text and may not reach 33
  // characters. Only the two image keys are allowed, each at most once, and content that is not an
  // image gives FileTypeNotAllowed instead of InvalidRequest.
  const Case cases[] = {
      {"unknown member", request("shop.email.template.save-with-images", R"({"code":"x","color":"red"})", header),
       ApiErrorCode::InvalidRequest},
      {"enable as text", request("shop.email.template.save-with-images", R"({"code":"x","enable":"true"})", header),
       ApiErrorCode::InvalidRequest},
      {"enable null", request("shop.email.template.save-with-images", R"({"code":"x","enable":null})", header),
       ApiErrorCode::InvalidRequest},
      {"code empty", request("shop.email.template.save-with-images", R"({"code":""})", header),
       ApiErrorCode::InvalidRequest},
      {"code missing", request("shop.email.template.save-with-images", R"({"subject":"x"})", header),
       ApiErrorCode::InvalidRequest},
      {"code of 33 characters",
       request("shop.email.template.save-with-images", R"({"code":")" + std::string(33, 'c') + "\"}", header),
       ApiErrorCode::InvalidRequest},
      {"subject on two lines",
       request("shop.email.template.save-with-images", R"({"code":"x","subject":"a\nb"})", header),
       ApiErrorCode::InvalidRequest},
      {"title a number", request("shop.email.template.save-with-images", R"({"code":"x","title":5})", header),
       ApiErrorCode::InvalidRequest},
      {"no files", request("shop.email.template.save-with-images", R"({"code":"x"})", {}), ApiErrorCode::InvalidRequest},
      {"header twice",
       request("shop.email.template.save-with-images", R"({"code":"x"})", {header[0], header[0]}),
       ApiErrorCode::InvalidRequest},
      {"other key",
       request("shop.email.template.save-with-images", R"({"code":"x"})", {part("logo_file", "h.png", kPng)}),
       ApiErrorCode::InvalidRequest},
      {"image not an image",
       request("shop.email.template.save-with-images", R"({"code":"x"})",
               {part("footer_image_file", "f.png", "plain text")}),
       ApiErrorCode::FileTypeNotAllowed},
  };
  for (const Case& c : cases) {
    const auto refused = plan(c.request);
    ASSERT_FALSE(refused.has_value()) << c.label;
    EXPECT_EQ(refused.error(), c.code) << c.label;
  }
}

TEST(SettingsUploadCommon, RequestShape) {
  // Valid as it stands, which the next line confirms, so each refusal in the loop comes from its
  // single change.
  auto r = request("shop.verification.upload", "{}", {part("file", "a", std::string(100, 'v'))});
  EXPECT_TRUE(plan(r).has_value());
  // Each change breaks the shape in one place: an operation that is not handled here, no body, no
  // files, a member for a single file next to the list, or params without a usable shop. Shop "0"
  // is refused although it is a number.
  for (const auto& change : std::vector<std::function<void(sync::ApiUploadRequest&)>>{
           [](auto& q) { q.operation = "shop.image.logo"; },
           [](auto& q) { q.body.reset(); },
           [](auto& q) { q.files.reset(); },
           [](auto& q) { q.file_name = "a"; },
           [](auto& q) { q.content_base64 = "AAAA"; },
           [](auto& q) { q.params = {}; },
           [](auto& q) { q.params = {{"shop_id", "0"}}; },
       }) {
    // The change works on a copy, so the changes do not add up.
    auto changed = r;
    change(changed);
    EXPECT_EQ(plan(changed), std::unexpected(ApiErrorCode::InvalidRequest));
  }
}

// ------------------------------------------------------------ answers

std::string font_record(std::string_view id) {
  // The id goes in without quotes and becomes a JSON number. The empty list of faces keeps the
  // record valid for any id, since there are no file addresses that would have to match it.
  return R"({"id":)" + std::string(id) +
         R"(,"shop_id":42,"name":"House","family":"qv-font-house","fallback":"serif","faces":[]})";
}

TEST(SettingsUploadAnswer, FontsAreCheckedAgainstTheRequest) {
  // The body and the files can stay empty, because for fonts the answer is checked with the
  // operation and the params. A create has no font_id, so the new id is accepted as it comes.
  const auto create = request("shop.font.create", "{}", {});
  auto mapped = map_settings_upload_response(parsed(R"({"success":true,"font":)" + font_record("9") + "}"), create);
  ASSERT_TRUE(mapped.has_value());
  EXPECT_EQ(test::text_at(*mapped, {"font", "id"}), "9");
  // An answer without a quota is accepted, and the member is then left out instead of being
  // written as null.
  EXPECT_EQ(mapped->find("quota"), nullptr);

  mapped = map_settings_upload_response(
      parsed(R"({"success":true,"font":)" + font_record("9") +
             R"(,"quota":{"limit":5,"used":1,"remaining":4,"can_add":true,"max_file_size":2097152}})"),
      create);
  ASSERT_TRUE(mapped.has_value());
  EXPECT_EQ(test::text_at(*mapped, {"quota", "remaining"}), "4");

  // For an update the record must carry the id that was asked for: font 9 passes and font 8, the
  // first entry below, does not.
  const auto update = request("shop.font.update", "{}", {}, {{"shop_id", "42"}, {"font_id", "9"}});
  EXPECT_TRUE(map_settings_upload_response(parsed(R"({"success":true,"font":)" + font_record("9") + "}"), update));
  // The quota may be absent, but one that is present must be complete, so {"limit":5} spoils an
  // otherwise good answer. The plain literal is wrapped in std::string because the entries of the
  // list must all have one type.
  for (const std::string& bad : {
           R"({"success":true,"font":)" + font_record("8") + "}",
           std::string(R"({"success":true})"),
           R"({"success":"true","font":)" + font_record("9") + "}",
           R"({"font":)" + font_record("9") + "}",
           R"({"success":true,"font":)" + font_record("9") + R"(,"quota":{"limit":5}})",
       }) {
    EXPECT_EQ(map_settings_upload_response(parsed(bad), update), std::unexpected(ApiErrorCode::InvalidResponse)) << bad;
  }
}

TEST(SettingsUploadAnswer, VerificationMatchesTheDomainAndTheFixedFile) {
  // The answer is judged against the domain in the request body, so both kinds of request are
  // needed to try each pairing.
  const auto with_domain = request("shop.verification.upload", R"({"domain":"pay.example"})", {});
  const auto without_domain = request("shop.verification.upload", R"({"domain":null})", {});
  // The extra text follows the file member directly and must begin with a comma, or be empty.
  const auto answer = [](std::string_view extra, std::string_view folder = ".well-known",
                         std::string_view file = "apple-developer-merchantid-domain-association") {
    return parsed(R"({"success":true,"verification":{"id":5,"shop_id":42,"folder":")" + std::string(folder) +
                  R"(","file":")" + std::string(file) + "\"" + std::string(extra) + "}}");
  };
  const std::string domain = R"(,"domain_id":3,"domain":{"id":3,"domain":"pay.example"})";
  const auto mapped = map_settings_upload_response(answer(domain), with_domain);
  ASSERT_TRUE(mapped.has_value());
  // The domain object is checked against the request and then dropped; only domain_id remains. The
  // names keep their underscores, unlike those of normalize_verification_record.
  EXPECT_EQ(json::write_canonical(*mapped),
            R"({"success":true,"verification":{"created_at":null,"domain_id":"3","file":)"
            R"("apple-developer-merchantid-domain-association","folder":".well-known","id":"5","shop_id":"42",)"
            R"("updated_at":null}})");
  EXPECT_TRUE(map_settings_upload_response(answer(""), without_domain));
  // A mismatch is refused both ways: a domain was asked for and none came back, or, on the next
  // line, one came back that was not asked for.
  EXPECT_FALSE(map_settings_upload_response(answer(""), with_domain));
  EXPECT_FALSE(map_settings_upload_response(answer(domain), without_domain));
  // The folder must match exactly, including the leading dot, and so must the file name on the
  // next line.
  EXPECT_FALSE(map_settings_upload_response(answer("", "well-known"), without_domain));
  EXPECT_FALSE(map_settings_upload_response(answer("", ".well-known", "other"), without_domain));
}

TEST(SettingsUploadAnswer, TemplateImagesStayUnderTheShopPrefix) {
  // The request uploads a header image and no footer image. This decides which image name in the
  // answer is held to the shop's prefix.
  const auto header_only = request("shop.email.template.save-with-images", R"({"code":"order-payment"})",
                                   {part("header_image_file", "h.png", kPng)});
  // The arguments are pasted in as JSON, so a text must bring its own quotes while null and
  // numbers are written bare.
  const auto template_answer = [](std::string_view header, std::string_view footer = "null",
                                  std::string_view code = R"("order-payment")", std::string_view shop = "42") {
    return parsed(R"({"success":true,"mail_template":{"id":"11","shop_id":)" + std::string(shop) +
                  R"(,"code":)" + std::string(code) +
                  R"(,"subject":"s","title":null,"category":"c","message":"a\nb","footer":null,"action":null,)"
                  R"("header_image":)" + std::string(header) + R"(,"footer_image":)" + std::string(footer) +
                  R"(,"created_at":"2024","updated_at":null,"enable":true,"header_logo":false,"extra":1}})");
  };
  const auto mapped = map_settings_upload_response(template_answer(R"("shops_42_mail-template_h.png")"), header_only);
  ASSERT_TRUE(mapped.has_value());
  // The ids come back as text and "extra" is gone. The remaining names stay as the platform wrote
  // them.
  EXPECT_EQ(json::write_canonical(*mapped),
            R"({"mail_template":{"action":null,"category":"c","code":"order-payment","created_at":"2024",)"
            R"("enable":true,"footer":null,"footer_image":null,"header_image":"shops_42_mail-template_h.png",)"
            R"("header_logo":false,"id":"11","message":"a\nb","shop_id":"42","subject":"s","title":null,)"
            R"("updated_at":null},"success":true})");

  struct Case {
    json::Value answer;
    bool accepted;
  };
  // A header was uploaded, so its name must be present and begin with "shops_42_mail-template_",
  // and neither "../" nor a backslash may follow. The doubled backslash is JSON escaping and
  // stands for one. The code and the shop must be those of the request. The footer escapes the
  // prefix rule but not the type rule, so the number 5 is refused.
  const Case cases[] = {
      {template_answer(R"("shops_7_mail-template_h.png")"), false},
      {template_answer(R"("shops_42_mail-template_../h.png")"), false},
      {template_answer(R"("shops_42_mail-template_a\\h.png")"), false},
      {template_answer("null"), false},
      // The footer was not uploaded, so its value is not judged by prefix.
      {template_answer(R"("shops_42_mail-template_h.png")", R"("shops_7_mail-template_f.png")"), true},
      {template_answer(R"("shops_42_mail-template_h.png")", "null", R"("order-update")"), false},
      {template_answer(R"("shops_42_mail-template_h.png")", "null", R"("order-payment")", "43"), false},
      {template_answer(R"("shops_42_mail-template_h.png")", "5"), false},
  };
  for (const Case& c : cases) {
    // The label is cut to 160 characters to keep the report of a failed case short.
    EXPECT_EQ(map_settings_upload_response(c.answer, header_only).has_value(), c.accepted)
        << json::write_canonical(c.answer).substr(0, 160);
  }
  json::Value missing = template_answer(R"("shops_42_mail-template_h.png")");
  // A title of null was accepted above, but a missing one is refused, so the platform has to send
  // the member even when it has no value.
  missing.as_object().find("mail_template")->as_object().erase("title");
  EXPECT_FALSE(map_settings_upload_response(missing, header_only));
}

}  // namespace
}  // namespace qv::api
