#pragma once
// Reduces a successful platform answer to what the page may see, driven by
// the operation's catalogue entry: descend along the response key, keep
// only the declared result fields, then apply the few rules particular
// operations need (domain errors, shop profile pages, notification
// channels, delete confirmations, the settlement summary). Families with a
// mapping of their own (inbox, review sources, staff, customer profiles,
// blog, settings assets) are dispatched by the caller and never reach
// shape_operation_result.
//
// Pure functions; callable from any thread.

#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "api/api_errors.h"
#include "api/operation_catalogue.h"
#include "core/json.h"

namespace qv::api {

using ResultFields = std::optional<std::span<const std::string_view>>;

// The generic shaping of an answer. Strict operations refuse an answer
// that lacks a step of the response key; lenient ones shape null instead.
// Every refusal is InvalidResponse; nothing partial is returned.
std::expected<json::Value, ApiErrorCode> shape_operation_result(json::Value answer, const ApiOperation& operation);

// A new object holding the value's members found along each dotted path,
// nested as the path says. Paths not found, and with `keep_nulls` false
// paths whose value is null, are left out; a value that is not an object
// projects to {}.
json::Value project_value_fields(const json::Value& value, std::span<const std::string_view> paths, bool keep_nulls);

// project_value_fields of the value, or of each element of an array,
// dropping nulls. Without a field list the value is returned unchanged.
json::Value project_result(json::Value value, ResultFields fields);
// As project_result but keeping null fields, and a null result stays null.
json::Value project_result_keep_nulls(json::Value value, ResultFields fields);

// Replaces an object's "error" member by true when it held anything that
// reports an error (true, a non-blank string, a number, an array or an
// object) and removes it otherwise. Other values are left alone.
void normalize_error_member(json::Value& value);

// Reduces each channel's "info" to "webhook", "name" and, for Telegram
// only, "id", and adds "connected": whether "info" held a usable "id".
void shape_notification_channels(json::Array& channels);

// "terms", "privacy", "about-us" or "contact-us".
bool is_shop_profile_type(std::string_view type) noexcept;

// One element of an upload answer's file list reduced to {"path", "url"};
// InvalidResponse unless both are strings of 1 to 16384 bytes without
// control characters.
std::expected<json::Value, ApiErrorCode> map_uploaded_file_entry(const json::Value& entry);

}  // namespace qv::api
