/*
 * Pins the rules that feedback data must meet: who may call, what a request may hold, which
 * pictures pass, and how metadata and errors are written as JSON. Most tests are tables whose rows
 * carry an optional code, where none means accepted. The request rows each start from
 * valid_request() and change as little as possible, so the code that comes back can be traced to
 * that change. Limits are tested on both sides, and a few rows break two rules at once to fix
 * which check comes first.
 */
#include "feedback/feedback_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto.h"
#include "core/json.h"
#include "feedback/feedback_errors.h"

namespace qv::feedback {
namespace {

using Code = FeedbackErrorCode;

// A PNG signature and IHDR header of that size; nothing after it is read.
std::string png_header(std::uint32_t width, std::uint32_t height, std::size_t total = 64) {
  // The explicit 8 fixes the signature's length, and everything after it is appended field by
  // field.
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  const auto be32 = [&bytes](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  // The IHDR data is 13 bytes: two 4-byte sides and the five bytes appended below.
  be32(13);
  bytes += "IHDR";
  be32(width);
  be32(height);
  bytes.append("\x08\x06\x00\x00\x00", 5);
  // The fields above take 29 bytes. Padding only adds, so a total below 29 changes nothing, and
  // the default of 64 adds 35 zero bytes.
  if (bytes.size() < total) bytes.append(total - bytes.size(), '\0');
  return bytes;
}

// Takes raw bytes and not necessarily a PNG, so the tables can also wrap content that must be
// refused.
std::string data_url(std::string_view bytes) {
  return std::string(kPngDataUrlPrefix) + crypto::base64_encode(crypto::as_bytes(bytes), crypto::Base64Variant::Standard);
}

FeedbackClientInfo client_info() { return {"0.4.2", "3", "linux", "x86_64"}; }

// The baseline that must pass as it stands. Its message has blanks at both ends so that trimming
// can be seen, and its status is Removed because it carries no screenshot.
sync::FeedbackRequest valid_request() {
  sync::FeedbackRequest request;
  request.account_id = "42";
  request.client_request_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  request.message = "  The order list is empty.\n";
  request.context.view = "orders";
  request.context.locale = "en-US";
  request.context.viewport_width = 1280;
  request.context.viewport_height = 800;
  request.context.scale_factor = 1.25;
  request.context.captured_at = "2024-05-01T09:30:12.345Z";
  request.context.online = true;
  request.context.capture_status = sync::CaptureStatus::Removed;
  return request;
}

// ---- The caller ----------------------------------------------------------------

TEST(FeedbackCallerTest, AcceptsOnlyTheMainWindowOnTheAppOrigin) {
  // The origin names no port, yet a URL with port 8123 is accepted below: scheme and host decide,
  // not the port.
  const FeedbackAppOrigin origin{"quorvane", "localhost"};
  struct Case {
    std::string_view label;
    std::optional<std::string_view> url;
    bool accepted;
  };
  // Label and scheme must match exactly: "Main" fails on case, and "quorvane-render" fails
  // although it begins with the right scheme name. User information before the host is refused
  // even when the host is right. A missing URL is refused like a wrong one.
  const Case cases[] = {
      {"main", "quorvane://localhost/index.html", true},
      {"main", "quorvane://localhost:8123/index.html#/orders", true},
      {"main", "quorvane://localhost", true},
      {"other", "quorvane://localhost/index.html", false},
      {"Main", "quorvane://localhost/index.html", false},
      {"main", std::nullopt, false},
      {"main", "quorvane://user@localhost/index.html", false},
      {"main", "quorvane://:secret@localhost/index.html", false},
      {"main", "quorvane://elsewhere/index.html", false},
      {"main", "https://localhost/index.html", false},
      {"main", "http://localhost/index.html", false},
      {"main", "quorvane-render://localhost/page-render.html", false},
      {"main", "not a url", false},
  };
  for (const Case& c : cases) {
    const auto checked = check_feedback_caller(FeedbackCaller{c.label, c.url}, origin);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.label << " " << c.url.value_or("<none>");
    // Each refusal has the same code, so the caller does not learn which part failed.
    if (!checked) {
      EXPECT_EQ(checked.error(), Code::InvalidRequest);
    }
  }
}

// ---- The request checks --------------------------------------------------------

TEST(FeedbackRequestIdTest, ClientRequestIdForm) {
  // Hex digits pass in either case. The refused forms have braces, no hyphens, a digit too few, or
  // a letter outside a to f.
  EXPECT_TRUE(is_client_request_id("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_TRUE(is_client_request_id("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  EXPECT_FALSE(is_client_request_id("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
  EXPECT_FALSE(is_client_request_id("0f8fad5bd9cb469fa16570867728950e"));
  EXPECT_FALSE(is_client_request_id("0f8fad5b-d9cb-469f-a165-70867728950"));
  EXPECT_FALSE(is_client_request_id("0f8fad5b-d9cb-469f-a165-70867728950g"));
  // Still 36 characters with four hyphens, but the third stands one place too far right. The
  // positions are checked, not only the length and the count.
  EXPECT_FALSE(is_client_request_id("0f8fad5b-d9cb-469fa-165-70867728950e"));
}

// One row of the table: change edits a fresh valid request in place, and an empty expected means
// the edited request must still pass.
struct RequestCase {
  std::string name;
  std::function<void(sync::FeedbackRequest&)> change;
  std::optional<Code> expected;  // none: accepted
};

// The account id and the locale have byte limits, the message a character limit. Some literals are
// split, as in "a\x07" "b", because a hex escape takes in every hex digit that follows and would
// swallow the b.
TEST(FeedbackValidateTest, EachRuleInOrder) {
  // 4096 by 2929 is 11,997,184 pixels at the greatest width allowed, so the attached picture sits
  // close to both limits.
  const std::string attached = data_url(png_header(4096, 2929));
  // The 8000-character message is 7999 x's and one two-byte letter: 8001 bytes, so characters are
  // counted, and only after the blanks around them are trimmed. U+3000 counts as a blank there.
  // U+0085 is refused in its two-byte UTF-8 form, so control characters are looked for beyond
  // ASCII. A timestamp with 19 fraction digits is 40 bytes and passes; one digit more is refused.
  const std::vector<RequestCase> cases = {
      {"the valid request", [](auto&) {}, std::nullopt},
      {"account id of 256 bytes", [](auto& r) { r.account_id = std::string(256, 'a'); }, std::nullopt},
      {"account id of 257 bytes", [](auto& r) { r.account_id = std::string(257, 'a'); }, Code::InvalidRequest},
      {"empty account id", [](auto& r) { r.account_id.clear(); }, Code::InvalidRequest},
      {"account id with a tab", [](auto& r) { r.account_id = "4\t2"; }, Code::InvalidRequest},
      {"account id with U+0085", [](auto& r) { r.account_id = "4\xC2\x85"; }, Code::InvalidRequest},
      {"account id with a trailing space", [](auto& r) { r.account_id = "42 "; }, std::nullopt},
      {"upper-case request id", [](auto& r) { r.client_request_id = "0F8FAD5B-D9CB-469F-A165-70867728950E"; },
       std::nullopt},
      {"request id without hyphens", [](auto& r) { r.client_request_id = "0f8fad5bd9cb469fa16570867728950e"; },
       Code::InvalidRequest},
      {"message of blanks and breaks", [](auto& r) { r.message = " \n\r\t \xE3\x80\x80 "; }, Code::InvalidRequest},
      {"message of 8000 characters", [](auto& r) { r.message = "  " + std::string(7999, 'x') + "\xC3\xA9 \n"; },
       std::nullopt},
      {"message of 8001 characters", [](auto& r) { r.message = std::string(8001, 'x'); }, Code::InvalidRequest},
      {"message with a tab and a carriage return", [](auto& r) { r.message = "a\tb\r\nc"; }, std::nullopt},
      {"message with U+0007", [](auto& r) { r.message = "a\x07" "b"; }, Code::InvalidRequest},
      {"message with U+0085 inside", [](auto& r) { r.message = "a\xC2\x85" "b"; }, Code::InvalidRequest},
      {"message with DEL", [](auto& r) { r.message = "a\x7F" "b"; }, Code::InvalidRequest},
      {"unknown view", [](auto& r) { r.context.view = "Orders"; }, Code::InvalidRequest},
      {"every other view", [](auto& r) { r.context.view = "incentives"; }, std::nullopt},
      {"empty locale", [](auto& r) { r.context.locale.clear(); }, Code::InvalidRequest},
      {"locale of 35 bytes", [](auto& r) { r.context.locale = std::string(35, 'a'); }, std::nullopt},
      {"locale of 36 bytes", [](auto& r) { r.context.locale = std::string(36, 'a'); }, Code::InvalidRequest},
      {"locale with an underscore", [](auto& r) { r.context.locale = "en_US"; }, Code::InvalidRequest},
      {"width 0", [](auto& r) { r.context.viewport_width = 0; }, Code::InvalidRequest},
      {"width 16384", [](auto& r) { r.context.viewport_width = 16384; }, std::nullopt},
      {"height 16385", [](auto& r) { r.context.viewport_height = 16385; }, Code::InvalidRequest},
      {"scale 0.5", [](auto& r) { r.context.scale_factor = 0.5; }, std::nullopt},
      {"scale 4.0", [](auto& r) { r.context.scale_factor = 4.0; }, std::nullopt},
      {"scale 0.49", [](auto& r) { r.context.scale_factor = 0.49; }, Code::InvalidRequest},
      {"scale 4.01", [](auto& r) { r.context.scale_factor = 4.01; }, Code::InvalidRequest},
      {"scale NaN", [](auto& r) { r.context.scale_factor = std::nan(""); }, Code::InvalidRequest},
      {"captured at +00:00", [](auto& r) { r.context.captured_at = "2024-05-01T09:30:12.345+00:00"; },
       Code::InvalidRequest},
      {"captured at of 41 bytes", [](auto& r) { r.context.captured_at = "2024-05-01T09:30:12.12345678901234567890Z"; },
       Code::InvalidRequest},
      {"captured at of 40 bytes", [](auto& r) { r.context.captured_at = "2024-05-01T09:30:12.1234567890123456789Z"; },
       std::nullopt},
      {"captured at not a date", [](auto& r) { r.context.captured_at = "2024-02-30T09:30:12Z"; },
       Code::InvalidRequest},
      {"screenshot attached", [&](auto& r) {
         // Picture and status must agree, so both are set. The two rows after this one break the
         // pair from either side.
         r.screenshot_data_url = attached;
         r.context.capture_status = sync::CaptureStatus::Attached;
       },
       std::nullopt},
      {"screenshot with status failed", [&](auto& r) {
         r.screenshot_data_url = attached;
         r.context.capture_status = sync::CaptureStatus::Failed;
       },
       Code::InvalidRequest},
      {"attached without a screenshot", [](auto& r) { r.context.capture_status = sync::CaptureStatus::Attached; },
       Code::InvalidRequest},
      // The order: the first failing member decides.
      {"bad account and bad message", [](auto& r) {
         r.account_id.clear();
         r.message.clear();
       },
       Code::InvalidRequest},
      {"bad scale and an oversized screenshot", [](auto& r) {
         // A width of 4097 alone would give ImageTooLarge. InvalidRequest here shows that the
         // context is checked before the picture.
         r.context.scale_factor = 9;
         r.screenshot_data_url = data_url(png_header(4097, 10));
       },
       Code::InvalidRequest},
      {"oversized screenshot and status failed", [](auto& r) {
         // The reverse case: the mismatched status alone would give InvalidRequest, so the picture
         // is decoded before the pair is compared.
         r.screenshot_data_url = data_url(png_header(4097, 10));
         r.context.capture_status = sync::CaptureStatus::Failed;
       },
       Code::ImageTooLarge},
  };
  for (const RequestCase& c : cases) {
    // Built anew for each row, so no change carries over into the next.
    sync::FeedbackRequest request = valid_request();
    c.change(request);
    const auto report = validate_feedback_request(request, client_info());
    if (c.expected) {
      // Must be an ASSERT, because the next line reads error(), which is valid only when there is
      // no value. A failure here ends the whole test, later rows included.
      ASSERT_FALSE(report) << c.name;
      // Comparing the texts instead of the enum values makes a failure print readable codes.
      EXPECT_EQ(feedback_error_code_text(report.error()), feedback_error_code_text(*c.expected)) << c.name;
    } else {
      // The streamed part is evaluated only when the check fails, so error() is not read on a
      // report that holds a value.
      EXPECT_TRUE(report) << c.name << ": " << feedback_error_code_text(report.error());
    }
  }
}

TEST(FeedbackValidateTest, ReportCarriesTheTrimmedMessageAndUnchangedIds) {
  sync::FeedbackRequest request = valid_request();
  // Blanks around an account id are kept and blanks around the message are dropped. The id must
  // come back byte for byte.
  request.account_id = " 42 ";
  const std::string png = png_header(10, 10);
  request.screenshot_data_url = data_url(png);
  request.context.capture_status = sync::CaptureStatus::Attached;
  const auto report = validate_feedback_request(request, client_info());
  ASSERT_TRUE(report);
  EXPECT_EQ(report->account_id, " 42 ");
  EXPECT_EQ(report->client_request_id, request.client_request_id);
  EXPECT_EQ(report->message, "The order list is empty.");
  // The report carries the decoded PNG bytes, not the data URL they came in.
  EXPECT_EQ(report->screenshot, png);
  // Metadata in the report is exactly what feedback_metadata_json gives for the same context and
  // client, so its format is tested only once, further down.
  EXPECT_EQ(report->metadata, feedback_metadata_json(request.context, client_info()));
}

// ---- The screenshot ------------------------------------------------------------

TEST(FeedbackScreenshotTest, DataUrlRules) {
  struct Case {
    std::string name;
    std::string url;
    std::optional<Code> expected;
  };
  // The same picture without its prefix, so that the rows with a wrong prefix differ from the
  // valid one in nothing else.
  const std::string base64 = crypto::base64_encode(crypto::as_bytes(png_header(100, 50)), crypto::Base64Variant::Standard);
  // 64 bytes end in "x==": 'A' there leaves the unused bits zero, 'B' does not.
  std::string non_canonical = data_url(png_header(100, 50));
  // 64 is 21 x 3 + 1, so the last byte is spread over two letters before "==", and size() - 3 is
  // the second of them. 'B' stands for 1 and sets the lowest of its four unused bits. A lenient
  // decoder would return the same bytes, so one picture would have two spellings.
  non_canonical[non_canonical.size() - 3] = 'B';
  // 4000 by 3001 has both sides in range but 12,004,000 pixels, so the pixel count is a limit of
  // its own. 5 MiB and 5 MiB + 1 byte both encode to 6,990,508 characters, which is why the text
  // length cannot tell them apart and the decoded size has to be checked as well.
  const Case cases[] = {
      {"valid", data_url(png_header(100, 50)), std::nullopt},
      {"4096 by 2929", data_url(png_header(4096, 2929)), std::nullopt},
      {"4000 by 3001", data_url(png_header(4000, 3001)), Code::ImageTooLarge},
      {"4097 wide", data_url(png_header(4097, 1)), Code::ImageTooLarge},
      {"PNG in capitals", "data:image/PNG;base64," + base64, Code::InvalidRequest},
      {"another media type", "data:image/jpeg;base64," + base64, Code::InvalidRequest},
      {"without padding", data_url(png_header(100, 50, 65)).substr(0, data_url(png_header(100, 50, 65)).size() - 2),
       Code::InvalidRequest},
      {"trailing bits", non_canonical, Code::InvalidRequest},
      {"URL-safe alphabet", std::string(kPngDataUrlPrefix) + "-_-_", Code::InvalidRequest},
      {"not a PNG", data_url(std::string(64, 'x')), Code::InvalidRequest},
      {"base64 over the limit", std::string(kPngDataUrlPrefix) + std::string(kMaxScreenshotBase64Bytes + 4, 'A'),
       Code::ImageTooLarge},
      // 5 MiB + 1 byte still fits the text limit; the decoded size refuses it.
      {"decoded over 5 MiB", data_url(png_header(10, 10, kMaxScreenshotBytes + 1)), Code::ImageTooLarge},
      {"decoded 5 MiB", data_url(png_header(10, 10, kMaxScreenshotBytes)), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_screenshot_data_url(c.url);
    if (c.expected) {
      ASSERT_FALSE(decoded) << c.name;
      EXPECT_EQ(feedback_error_code_text(decoded.error()), feedback_error_code_text(*c.expected)) << c.name;
    } else {
      ASSERT_TRUE(decoded) << c.name << ": " << feedback_error_code_text(decoded.error());
      // The result has two layers: the outer one says whether a rule was broken, the inner one
      // whether there is a picture at all.
      EXPECT_TRUE(decoded->has_value()) << c.name;
    }
  }
  // No URL is a success with an empty inner value, since a report may come without a screenshot.
  const auto none = decode_screenshot_data_url(std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST(FeedbackScreenshotTest, PngHeaderRules) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<Code> expected;
  };
  std::string bad_length = png_header(10, 10);
  // Bytes 8 to 11 hold the chunk length, highest byte first, so index 11 is the lowest byte and 13
  // becomes 14.
  bad_length[11] = 14;
  std::string bad_type = png_header(10, 10);
  // Index 12 is the first letter of the chunk type. Changing only its case must be enough to
  // refuse the file.
  bad_type[12] = 'i';
  // 33 bytes are the signature (8), length (4), type (4), data (13) and checksum (4). The checksum
  // here is just zero padding and the row still passes, so its value is not verified. The limits
  // are wider than those for an attached screenshot: 8192 by 3906 passes here, while
  // decode_screenshot_data_url refuses a width of 4097.
  const Case cases[] = {
      {"33 bytes", png_header(10, 10, 33), std::nullopt},
      {"32 bytes", png_header(10, 10).substr(0, 32), Code::InvalidRequest},
      {"chunk length not 13", bad_length, Code::InvalidRequest},
      {"chunk not IHDR", bad_type, Code::InvalidRequest},
      {"width 0", png_header(0, 10), Code::ImageTooLarge},
      {"8192 by 3906", png_header(8192, 3906), std::nullopt},
      {"8192 by 3907", png_header(8192, 3907), Code::ImageTooLarge},
      {"height 8193", png_header(1, 8193), Code::ImageTooLarge},
      {"over 16 MiB", png_header(10, 10, kMaxPngBytes + 1), Code::ImageTooLarge},
  };
  for (const Case& c : cases) {
    const auto size = validate_png_image(c.bytes);
    if (c.expected) {
      ASSERT_FALSE(size) << c.name;
      EXPECT_EQ(feedback_error_code_text(size.error()), feedback_error_code_text(*c.expected)) << c.name;
    } else {
      EXPECT_TRUE(size) << c.name;
    }
  }
  // The sides differ, so swapping them would show. 300 is 01 2C and needs two bytes in the right
  // order, and 200 is C8, which would turn negative if read as a signed char.
  const auto size = validate_png_image(png_header(300, 200));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 300u);
  EXPECT_EQ(size->height, 200u);
}

// ---- The metadata ---------------------------------------------------------------

TEST(FeedbackMetadataTest, MembersInByteOrderCompact) {
  sync::FeedbackRequest request = valid_request();
  // Some names change on the way: view becomes screen, viewport_width and viewport_height become
  // window_width and window_height, and architecture becomes arch. The order is that of the
  // written names, so a new member has to go in its alphabetical place.
  EXPECT_EQ(feedback_metadata_json(request.context, client_info()),
            R"({"app_build":"3","app_version":"0.4.2","arch":"x86_64","capture_status":"removed",)"
            R"("captured_at":"2024-05-01T09:30:12.345Z","locale":"en-US","online":true,"os":"linux",)"
            R"("scale_factor":1.25,"screen":"orders","window_height":800,"window_width":1280})");
  FeedbackClientInfo unnumbered = client_info();
  // A missing build number becomes an empty string in the metadata, whereas the capture answer
  // writes null for it.
  unnumbered.app_build.reset();
  // A whole number must still be written with a fraction, as 2.0 and not 2.
  request.context.scale_factor = 2;
  const std::string text = feedback_metadata_json(request.context, unnumbered);
  EXPECT_NE(text.find(R"("app_build":"")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("scale_factor":2.0,)"), std::string::npos) << text;
}

TEST(FeedbackMetadataTest, OverlongMetadataIsRefused) {
  sync::FeedbackRequest request = valid_request();
  FeedbackClientInfo client = client_info();
  // The request itself stays valid. The long version text alone makes the metadata too long, so
  // the limit applies to the serialized result, and the client's own data can cause a refusal.
  client.app_version = std::string(4000, 'v');
  const auto report = validate_feedback_request(request, client);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), Code::InvalidRequest);
}

// ---- The error answer ----------------------------------------------------------

TEST(FeedbackErrorTest, CodeTableAndBothDetailForms) {
  EXPECT_EQ(feedback_error_code_text(Code::ScopeNotGranted), "feedback_scope_not_granted");
  EXPECT_EQ(feedback_error_code_text(Code::InvalidResponse), "feedback_invalid_response");
  // Pins the numeric value, so inserting or moving a code ahead of this one fails the test.
  EXPECT_EQ(static_cast<int>(Code::InvalidResponse), 17);
  // An error without a detail leaves the member out altogether instead of writing null.
  EXPECT_EQ(serialize_feedback_error(feedback_error(Code::AccountChanged)),
            R"({"code":"feedback_account_changed","message":"The account changed. Open a new feedback report for this account."})");
  // The transport form names the stage and the kind of failure, then the elapsed milliseconds
  // (1234) and the HTTP status (200). A status can be present although the request failed, here
  // because the time ran out while the body was being read.
  EXPECT_EQ(serialize_feedback_error(FeedbackError{
                Code::Timeout, TransportDetail{FailureStage::ResponseBody, FailureKind::Timeout, 1234, 200}}),
            R"({"code":"feedback_timeout","message":"The feedback request timed out. Your message is still here; try again.",)"
            R"("detail":{"stage":"response_body","failureKind":"timeout","elapsedMs":1234,"httpStatus":200}})");
  // The nested diagnostics are written flat into detail beside the status, with their elapsed time
  // of 7 ms last.
  const std::string response = serialize_feedback_error(FeedbackError{
      Code::ServiceUnavailable,
      ResponseDetail{502, "unknown", ResponseFormat::NonJson, ResponseDiagnostics{"html", "missing", "html", "nginx", 7}}});
  // Searches for the detail only, so this check does not depend on the wording of the message. The
  // closing braces in the pattern show that nothing follows elapsedMs.
  EXPECT_NE(response.find(R"("detail":{"httpStatus":502,"serverCode":"unknown","responseFormat":"non_json",)"
                          R"("responseMediaType":"html","responseEncoding":"missing","responseBodyKind":"html",)"
                          R"("responseServer":"nginx","elapsedMs":7}})"),
            std::string::npos)
      << response;
}

}  // namespace
}  // namespace qv::feedback
