/*
 * Builds the HTTP response that ends a browser sign-in, from an optional error whose presence
 * picks the failure variant. The document is assembled first and the headers afterwards, because
 * Content-Length needs the finished size. Values taken from the error stay raw until they are
 * written into markup, where they are HTML-escaped once; the stylesheet, the logo and the other
 * fixed markup go in as they are. Stages and response kinds pass through label tables first, so an
 * unknown key is not shown itself.
 */
#include "auth/callback_page.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace qv::auth {
namespace {

struct Label {
  std::string_view key;
  std::string_view label;
};

constexpr std::array kStageLabels{
    Label{"configuration", "Native OAuth configuration"},
    Label{"token_exchange", "Authorization-code exchange"},
    Label{"token_response", "Token response validation"},
    Label{"scope_validation", "Granted-scope validation"},
    Label{"two_factor_check", "Account and two-factor status check"},
    Label{"callback_listener", "Local callback listener"},
    Label{"callback_validation", "Callback validation"},
    Label{"session_persistence", "Secure session storage"},
};

// Used both after an HTTP status and, for kinds that response_summary gives no wording of its own,
// after "No HTTP response".
constexpr std::array kResponseKindLabels{
    Label{"timeout", "timeout"},
    Label{"local_error", "local validation error"},
    Label{"rate_limited", "rate limited"},
    Label{"transport_error", "transport error"},
    Label{"connection_failed", "connection failed"},
    Label{"response_body_error", "incomplete response body"},
    Label{"invalid_response_body", "invalid JSON or schema"},
    Label{"verification_required", "account verification required"},
    Label{"authorization_rejected", "authorization rejected"},
    Label{"unexpected_http_status", "unexpected HTTP status"},
    Label{"authentication_response_error", "authentication response error"},
};

// A linear scan that returns the first match. Both the labels and the fallbacks used here are
// string literals, so the returned view stays valid for the whole run; a caller passing a
// temporary as fallback would get a dangling view.
template <std::size_t N>
std::string_view find_label(const std::array<Label, N>& table, std::string_view key,
                            std::string_view fallback) noexcept {
  for (const Label& row : table) {
    if (row.key == key) return row.label;
  }
  return fallback;
}

// " · ": a space, U+00B7 MIDDLE DOT, a space.
constexpr std::string_view kDot = " \xC2\xB7 ";

constexpr std::string_view kSuccessTitle = "Sign-in complete";
constexpr std::string_view kFailureTitle = "Sign-in was not completed";
constexpr std::string_view kSuccessLede =
    "You can close this window and return to the Quorvane app.";
constexpr std::string_view kSecurityNote =
    "OAuth codes, verifiers and tokens are intentionally excluded from this report.";

// Written into the page's style element unescaped: the quotes around the font name have to reach
// the browser as they are. The policy in page_body allows inline styles only, so moving this to a
// linked file would leave the page unstyled.
constexpr std::string_view kStyleSheet =
    ":root{color-scheme:dark;--surface:#0f0f0e;--raised:#191918;--border:#2b2b29;"
    "--text:#f5f4f1;--muted:#a3a19b;--faint:#78766f;--accent:#8566e3;"
    "--font:system-ui,-apple-system,\"Segoe UI\",Inter,Roboto,Helvetica,Arial,sans-serif}"
    "*{box-sizing:border-box}"
    "html,body{margin:0}"
    "body{min-height:100vh;display:flex;align-items:center;justify-content:center;"
    "padding:2rem 1.25rem;background:var(--surface);color:var(--text);"
    "font-family:var(--font);font-size:16px;line-height:1.6}"
    ".panel{width:100%;max-width:34rem;margin:0 auto;text-align:center}"
    ".brand{display:inline-flex;align-items:center;gap:.75rem;margin-bottom:1.75rem}"
    ".mark{display:inline-flex;align-items:center;justify-content:center;width:3rem;height:3rem;"
    "border-radius:.875rem;background:linear-gradient(135deg,#262624,#0b0b0a);"
    "border:1px solid var(--border)}"
    ".glyph{width:1.75rem;height:1.75rem}"
    ".wordmark{font-size:1.9rem;font-weight:750;letter-spacing:-.04em}"
    "h1{margin:0 0 .75rem;font-weight:700;font-size:clamp(1.55rem,4vw,2rem);line-height:1.2}"
    ".is-error h1{color:var(--accent)}"
    ".lede{margin:0 auto;max-width:26rem;color:var(--muted)}"
    "dl{display:grid;grid-template-columns:minmax(7rem,auto) 1fr;gap:.5rem 1rem;"
    "margin:1.75rem 0 0;padding:1rem 1.25rem;text-align:left;background:var(--raised);"
    "border:1px solid var(--border);border-radius:.75rem}"
    "dt{margin:0;padding-top:.15rem;font-size:.72rem;text-transform:uppercase;"
    "letter-spacing:.08em;color:var(--faint)}"
    "dd{margin:0;font-size:.9rem;overflow-wrap:anywhere}"
    ".security{margin:.75rem 0 0;font-size:.8rem;color:var(--faint)}";

// Inline SVG, because default-src 'none' would block an image loaded from elsewhere.
constexpr std::string_view kMark =
    "<svg class=\"glyph\" viewBox=\"0 0 32 32\" aria-hidden=\"true\" focusable=\"false\">"
    "<circle cx=\"15\" cy=\"15\" r=\"9\" fill=\"none\" stroke=\"#8566e3\" stroke-width=\"3.5\"/>"
    "<path d=\"M19.5 19.5 26 26\" stroke=\"#f5f4f1\" stroke-width=\"3.5\" "
    "stroke-linecap=\"round\"/></svg>";

// Takes raw text: a value escaped beforehand would be escaped twice, and an ampersand would show
// up as its character reference.
void add_row(std::string& out, std::string_view label, std::string_view value) {
  out += "<dt>";
  out += escape_html(label);
  out += "</dt><dd>";
  out += escape_html(value);
  out += "</dd>";
}

// The code and response rows are always there; each of the others depends on an optional field,
// and a missing value leaves out its row rather than showing an empty one.
std::string diagnostics(const AuthCommandError& error) {
  std::string out = "<dl>";
  add_row(out, "Error code", error.code);
  if (error.stage) add_row(out, "Stage", stage_label(*error.stage));
  add_row(out, "Response", response_summary(error));
  if (error.detail) add_row(out, "Detail", *error.detail);
  if (error.attempts) add_row(out, "Attempts", fmt::format("{}", *error.attempts));
  if (error.request_id) add_row(out, "Request ID", *error.request_id);
  out += "</dl><p class=\"security\">";
  out += kSecurityNote;
  out += "</p>";
  return out;
}

std::string page_body(const std::optional<AuthCommandError>& failure) {
  // Escaped once here and used twice, in the title element and in the heading.
  const std::string title = escape_html(failure ? kFailureTitle : kSuccessTitle);
  std::string body;
  body.reserve(4096);
  body +=
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; style-src 'unsafe-inline'\"><title>";
  body += title;
  body += kDot;
  body += "Quorvane</title><style>";
  body += kStyleSheet;
  body += "</style></head><body><main class=\"panel";
  if (failure) body += " is-error";
  body += "\"><div class=\"brand\"><span class=\"mark\">";
  body += kMark;
  body += "</span><span class=\"wordmark\">Quorvane</span></div><h1>";
  body += title;
  body += "</h1><p class=\"lede\">";
  // Both branches must have one type, so the fixed lede becomes a std::string beside the escaped
  // message.
  body += failure ? escape_html(failure->message) : std::string(kSuccessLede);
  body += "</p>";
  if (failure) body += diagnostics(*failure);
  body += "</main></body></html>";
  return body;
}

}  // namespace

// Works in a single pass over the input, so the ampersands it writes are not escaped again.
// Multi-byte UTF-8 passes through untouched, because all its bytes are 0x80 or above and match no
// case.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string_view stage_label(std::string_view stage) noexcept {
  return find_label(kStageLabels, stage, "Authentication");
}

std::string_view response_kind_label(std::string_view response_kind) noexcept {
  return find_label(kResponseKindLabels, response_kind, "unexpected response");
}

// Returns plain text that add_row escapes later, which matters because content_type is copied in
// unchanged. An HTTP 429 with kind "rate_limited" and no content type gives "HTTP 429 · rate
// limited".
std::string response_summary(const AuthCommandError& error) {
  if (error.http_status) {
    std::string out = fmt::format("HTTP {}", *error.http_status);
    if (error.content_type) {
      out += kDot;
      out += *error.content_type;
    }
    if (error.response_kind) {
      out += kDot;
      out += response_kind_label(*error.response_kind);
    }
    return out;
  }
  if (!error.response_kind) return "No HTTP response details were available";
  const std::string_view kind = *error.response_kind;
  if (kind == "timeout") return "No HTTP response \xC2\xB7 request timed out";
  if (kind == "local_error") return "No HTTP response \xC2\xB7 local validation failed";
  if (kind == "connection_failed") {
    return "No HTTP response \xC2\xB7 connection could not be established";
  }
  if (kind == "transport_error" || kind == "response_body_error") {
    return "No complete HTTP response \xC2\xB7 transport failed";
  }
  // Kinds without a sentence of their own end here: "authorization_rejected" gives "No HTTP
  // response · authorization rejected", and an unknown kind ends in "unexpected response".
  return fmt::format("No HTTP response{}{}", kDot, response_kind_label(kind));
}

std::string callback_page(const std::optional<AuthCommandError>& failure) {
  const std::string body = page_body(failure);
  // body.size() counts bytes, as Content-Length must: the U+00B7 in the title is one character but
  // two bytes. Any failure is sent as 400, whatever status the error itself carries.
  std::string response = fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Cache-Control: no-store\r\nConnection: close\r\nReferrer-Policy: no-referrer\r\n"
      "X-Content-Type-Options: nosniff\r\n\r\n",
      failure ? "400 Bad Request" : "200 OK", body.size());
  response += body;
  return response;
}

}  // namespace qv::auth
