/*
 * Checks the complete HTTP response that the sign-in callback sends to the browser, along with the
 * helpers that word and escape its contents. Each page test splits a response at the blank line,
 * compares the head with one rebuilt from the actual body size, and then looks at the body. The
 * style rules are cut out for the markup comparisons and examined separately, so a change of
 * styling does not disturb the expected HTML. The label and summary tests at the end call their
 * helpers directly, using tables of inputs and expected texts.
 */
#include "auth/callback_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace qv::auth {
namespace {

// Joining head and body gives back the original response, as nothing is dropped at the split.
struct SplitResponse {
  std::string head;  // up to and including the blank line
  std::string body;
};

// Cuts at the first blank line; the 4 is the length of the separator, which stays with the head. A
// response without a separator comes back entirely as head with an empty body, so the head
// comparison then fails.
SplitResponse split(const std::string& response) {
  const std::size_t end = response.find("\r\n\r\n");
  if (end == std::string::npos) return {response, ""};
  return {response.substr(0, end + 4), response.substr(end + 4)};
}

// Builds the whole head, so header order, spelling and the closing blank line all count. Callers
// pass the size of the body they received, which makes the equality check also prove that
// Content-Length is right.
std::string expected_head(std::string_view status, std::size_t length) {
  return "HTTP/1.1 " + std::string(status) +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(length) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\nReferrer-Policy: no-referrer\r\n"
         "X-Content-Type-Options: nosniff\r\n\r\n";
}

// The body with the style sheet's rules cut out, which the layout tests
// below look at on their own.
std::string without_style_rules(const std::string& body) {
  const std::size_t open = body.find("<style>");
  const std::size_t close = body.find("</style>");
  if (open == std::string::npos || close == std::string::npos) return body;
  // The 7 is the length of the opening tag. Both tags are kept, so the result still contains an
  // empty style element at the place where the rules stood.
  return body.substr(0, open + 7) + body.substr(close);
}

// Counterpart of the function above: returns just the text between the tags, or an empty string
// when either tag is missing.
std::string style_rules(const std::string& body) {
  const std::size_t open = body.find("<style>");
  const std::size_t close = body.find("</style>");
  if (open == std::string::npos || close == std::string::npos) return "";
  return body.substr(open + 7, close - open - 7);
}

// The part of the document shared by success and failure pages; it stops before the title, which
// differs. The policy blocks every load by default and permits inline styles, so the style sheet
// has to be embedded in the page.
constexpr std::string_view kHeadMarkup =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
    "'unsafe-inline'\">";

TEST(CallbackPage, SuccessIsA200PageWithTheFixedTextsAndNoDiagnostics) {
  // An empty optional selects the success page; passing an error selects the failure page.
  const SplitResponse page = split(callback_page(std::nullopt));
  EXPECT_EQ(page.head, expected_head("200 OK", page.body.size()));

  const std::string markup = without_style_rules(page.body);
  EXPECT_TRUE(
      markup.starts_with(std::string(kHeadMarkup) +
                         "<title>Sign-in complete \xC2\xB7 Quorvane</title><style></style></head>"
                         "<body><main class=\"panel\"><div class=\"brand\"><span class=\"mark\">"
                         "<svg class=\"glyph\""))
      << markup;
  // The drawing inside the svg element is not compared: the first check ends at its opening tag
  // and the next resumes at its closing tag. The assertion guards substr, which throws when given
  // npos as its start.
  const std::size_t svg_end = markup.find("</svg>");
  ASSERT_NE(svg_end, std::string::npos);
  EXPECT_NE(markup.find("aria-hidden=\"true\" focusable=\"false\""), std::string::npos);
  EXPECT_EQ(markup.substr(svg_end),
            "</svg></span><span class=\"wordmark\">Quorvane</span></div><h1>Sign-in complete</h1>"
            "<p class=\"lede\">You can close this window and return to the Quorvane app.</p>"
            "</main></body></html>");
  EXPECT_EQ(markup.find("<dl>"), std::string::npos);
  // This has to search the markup without the style rules, because the style sheet itself contains
  // an .is-error selector on both kinds of page.
  EXPECT_EQ(markup.find("is-error"), std::string::npos);
}

TEST(CallbackPage, FailureIsA400PageWithTheMessageAndTheDiagnosticsTable) {
  // Every field that has a row in the table is filled in, so the test sees all the rows and their
  // order.
  AuthCommandError error;
  error.code = "invalid_server_response";
  error.message = "Quorvane returned an unexpected authentication response.";
  error.stage = "token_exchange";
  error.response_kind = "authorization_rejected";
  error.detail = "Quorvane rejected the one-time authorization grant. Start sign-in again.";
  error.http_status = 400;
  error.content_type = "application/json";
  error.request_id = "req-42";
  error.attempts = 1;

  const SplitResponse page = split(callback_page(error));
  EXPECT_EQ(page.head, expected_head("400 Bad Request", page.body.size()));
  const std::string markup = without_style_rules(page.body);
  EXPECT_TRUE(markup.starts_with(std::string(kHeadMarkup) +
                                 "<title>Sign-in was not completed \xC2\xB7 Quorvane</title>"));
  EXPECT_NE(markup.find("<body><main class=\"panel is-error\"><div class=\"brand\">"),
            std::string::npos);
  const std::size_t svg_end = markup.find("</svg>");
  ASSERT_NE(svg_end, std::string::npos);
  // Stage and response kind appear as labels, not as raw keys: token_exchange becomes
  // "Authorization-code exchange". Status, content type and kind share the single Response row,
  // while the code, detail, attempts and request ID are shown as given.
  EXPECT_EQ(
      markup.substr(svg_end),
      "</svg></span><span class=\"wordmark\">Quorvane</span></div>"
      "<h1>Sign-in was not completed</h1>"
      "<p class=\"lede\">Quorvane returned an unexpected authentication response.</p>"
      "<dl><dt>Error code</dt><dd>invalid_server_response</dd>"
      "<dt>Stage</dt><dd>Authorization-code exchange</dd>"
      "<dt>Response</dt><dd>HTTP 400 \xC2\xB7 application/json \xC2\xB7 authorization rejected</dd>"
      "<dt>Detail</dt><dd>Quorvane rejected the one-time authorization grant. Start sign-in "
      "again.</dd>"
      "<dt>Attempts</dt><dd>1</dd>"
      "<dt>Request ID</dt><dd>req-42</dd></dl>"
      "<p class=\"security\">OAuth codes, verifiers and tokens are intentionally excluded from "
      "this "
      "report.</p></main></body></html>");
}

TEST(CallbackPage, RowsWithoutAValueAreLeftOut) {
  // Stage, detail, attempts and request ID stay at their defaults, and their rows must vanish
  // entirely. The Response row remains, because its summary has a fallback sentence for an error
  // with no HTTP details.
  AuthCommandError error;
  error.code = "authentication_cancelled";
  error.message = "Authentication was cancelled. Please try again.";
  const std::string body = split(callback_page(error)).body;
  EXPECT_NE(body.find("<dl><dt>Error code</dt><dd>authentication_cancelled</dd>"
                      "<dt>Response</dt><dd>No HTTP response details were available</dd></dl>"),
            std::string::npos)
      << body;
}

TEST(CallbackPage, TextFromTheErrorIsEscapedAndTheLengthCountsBytes) {
  AuthCommandError error;
  error.code = "a<b";
  // The dash is three bytes in UTF-8, so a length counted in characters would come out too small
  // and fail the head comparison. The space after it also ends the hex escape; a "d" directly
  // behind \x94 would be read as another hex digit.
  error.message = "Tom & \"Jerry\" <script>'x'</script> \xE2\x80\x94 done";
  error.stage = "callback_validation";
  error.response_kind = "local_error";
  error.detail = "<img src=x>";

  const std::string response = callback_page(error);
  const SplitResponse page = split(response);
  EXPECT_EQ(page.head, expected_head("400 Bad Request", page.body.size()));
  // Searching the whole body catches an unescaped copy in any place, not just in the elements
  // checked below.
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
  EXPECT_EQ(page.body.find("<img"), std::string::npos);
  EXPECT_NE(page.body.find("<p class=\"lede\">Tom &amp; &quot;Jerry&quot; &lt;script&gt;&#39;x&#39;"
                           "&lt;/script&gt; \xE2\x80\x94 done</p>"),
            std::string::npos);
  EXPECT_NE(page.body.find("<dt>Error code</dt><dd>a&lt;b</dd>"), std::string::npos);
  EXPECT_NE(
      page.body.find("<dt>Response</dt><dd>No HTTP response \xC2\xB7 local validation failed</dd>"),
      std::string::npos);
  EXPECT_NE(page.body.find("<dt>Detail</dt><dd>&lt;img src=x&gt;</dd>"), std::string::npos);
}

TEST(CallbackPage, TheStyleSheetCarriesThePaletteAndLayout) {
  const std::string rules = style_rules(split(callback_page(std::nullopt)).body);
  // Each value is a plain substring search, so the test shows that a value occurs somewhere in the
  // rules, not which selector uses it. Apart from the .is-error rule, moving a declaration to
  // another selector goes unnoticed.
  for (const std::string_view value : {"#0f0f0e",
                                       "#191918",
                                       "#2b2b29",
                                       "#f5f4f1",
                                       "#a3a19b",
                                       "#78766f",
                                       "#8566e3",
                                       "max-width:34rem",
                                       "max-width:26rem",
                                       "font-size:16px",
                                       "line-height:1.6",
                                       "width:3rem",
                                       "height:3rem",
                                       "border-radius:.875rem",
                                       "font-size:1.9rem",
                                       "font-weight:750",
                                       "clamp(1.55rem,4vw,2rem)",
                                       ".is-error h1{color:var(--accent)}",
                                       "minmax(7rem,auto)",
                                       "overflow-wrap:anywhere",
                                       "Inter,Roboto,Helvetica,Arial,sans-serif"}) {
    EXPECT_NE(rules.find(value), std::string::npos) << value;
  }
  // Nothing is fetched from anywhere.
  EXPECT_EQ(rules.find("url("), std::string::npos);
  EXPECT_EQ(rules.find("@import"), std::string::npos);
}

TEST(CallbackPage, EscapeHtmlWritesTheFiveCharactersAsReferences) {
  // The ampersands introduced by the escaping must not be escaped again: "<" becomes "&lt;", never
  // "&amp;lt;".
  EXPECT_EQ(escape_html(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  // Bytes outside the five characters pass through unchanged, including the two that form the
  // middle dot.
  EXPECT_EQ(escape_html("plain \xC2\xB7 text"), "plain \xC2\xB7 text");
  EXPECT_EQ(escape_html(""), "");
}

TEST(CallbackPage, StageAndResponseKindLabels) {
  struct Row {
    std::string_view key;
    std::string_view label;
  };
  // Keys match exactly, including case, so "Token_exchange" and the empty string both get the
  // generic "Authentication" label.
  const Row stages[] = {
      {"configuration", "Native OAuth configuration"},
      {"token_exchange", "Authorization-code exchange"},
      {"token_response", "Token response validation"},
      {"scope_validation", "Granted-scope validation"},
      {"two_factor_check", "Account and two-factor status check"},
      {"callback_listener", "Local callback listener"},
      {"callback_validation", "Callback validation"},
      {"session_persistence", "Secure session storage"},
      {"Token_exchange", "Authentication"},
      {"", "Authentication"},
  };
  for (const Row& row : stages) EXPECT_EQ(stage_label(row.key), row.label) << row.key;

  // The same exact matching applies here, with "unexpected response" as the fallback for "TIMEOUT"
  // and for an empty kind.
  const Row kinds[] = {
      {"timeout", "timeout"},
      {"local_error", "local validation error"},
      {"rate_limited", "rate limited"},
      {"transport_error", "transport error"},
      {"connection_failed", "connection failed"},
      {"response_body_error", "incomplete response body"},
      {"invalid_response_body", "invalid JSON or schema"},
      {"verification_required", "account verification required"},
      {"authorization_rejected", "authorization rejected"},
      {"unexpected_http_status", "unexpected HTTP status"},
      {"authentication_response_error", "authentication response error"},
      {"TIMEOUT", "unexpected response"},
      {"", "unexpected response"},
  };
  for (const Row& row : kinds) EXPECT_EQ(response_kind_label(row.key), row.label) << row.key;
}

// With a status, the summary joins "HTTP n", the content type and the kind label with middle dots,
// skipping whatever is absent: 200 with text/html and no kind gives two parts. Without a status,
// the kind alone decides the sentence.
TEST(CallbackPage, ResponseSummary) {
  struct Case {
    std::optional<std::uint16_t> status;
    std::optional<std::string> content_type;
    std::optional<std::string> kind;
    std::string_view summary;
  };
  // Without a status, some kinds have wording of their own: timeout reads "request timed out" here
  // but "timeout" as a label. Others, such as rate_limited, reuse the label, and an unknown kind
  // ends in "unexpected response". The two kinds where a transfer broke off say "No complete HTTP
  // response" instead of "No HTTP response".
  const Case cases[] = {
      {400, "application/json", "authorization_rejected",
       "HTTP 400 \xC2\xB7 application/json \xC2\xB7 authorization rejected"},
      {503, std::nullopt, "unexpected_http_status", "HTTP 503 \xC2\xB7 unexpected HTTP status"},
      {200, "text/html", std::nullopt, "HTTP 200 \xC2\xB7 text/html"},
      {429, std::nullopt, std::nullopt, "HTTP 429"},
      {std::nullopt, std::nullopt, "timeout", "No HTTP response \xC2\xB7 request timed out"},
      {std::nullopt, std::nullopt, "local_error",
       "No HTTP response \xC2\xB7 local validation failed"},
      {std::nullopt, std::nullopt, "connection_failed",
       "No HTTP response \xC2\xB7 connection could not be established"},
      {std::nullopt, std::nullopt, "transport_error",
       "No complete HTTP response \xC2\xB7 transport failed"},
      {std::nullopt, std::nullopt, "response_body_error",
       "No complete HTTP response \xC2\xB7 transport failed"},
      {std::nullopt, std::nullopt, "rate_limited", "No HTTP response \xC2\xB7 rate limited"},
      {std::nullopt, std::nullopt, "something_new",
       "No HTTP response \xC2\xB7 unexpected response"},
      // A content type alone says nothing without a status.
      {std::nullopt, "text/plain", std::nullopt, "No HTTP response details were available"},
  };
  for (const Case& c : cases) {
    // A fresh error for each case keeps fields set by one row from leaking into the next.
    AuthCommandError error;
    error.http_status = c.status;
    error.content_type = c.content_type;
    error.response_kind = c.kind;
    EXPECT_EQ(response_summary(error), c.summary);
  }
}

}  // namespace
}  // namespace qv::auth
