#pragma once
// The page the browser shows at the end of a sign-in: one self-contained
// HTML document (no scripts, no fetched resources, its own restrictive
// content security policy) sent as a complete HTTP/1.1 response on the
// callback connection. A failure page explains the error with a small
// diagnostics table; codes, verifiers and tokens never appear in it.
//
// Pure functions; callable from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_errors.h"

namespace qv::auth {

// The complete response: status line, headers and body. No value is the
// success page.
std::string callback_page(const std::optional<AuthCommandError>& failure);

// "&", "<", ">", '"' and "'" as character references; everything else as is.
std::string escape_html(std::string_view text);

// Labels of the diagnostics table; an unknown value has a generic label.
std::string_view stage_label(std::string_view stage) noexcept;
std::string_view response_kind_label(std::string_view response_kind) noexcept;

// The "Response" row: status, content type and kind, or why there is none.
std::string response_summary(const AuthCommandError& error);

}  // namespace qv::auth
