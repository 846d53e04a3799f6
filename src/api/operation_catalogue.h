#pragma once
// The fixed list of platform operations the page may run. An operation is
// addressed only by its dotted name; the entry fixes the method, the path
// template with typed placeholders, the scope the account must have granted,
// the body parameters that may be sent, and how the answer is unwrapped.
//
// The rows live in operations.txt beside this header and are compiled into
// the program; they are read once, on first use, into immutable tables that
// live for the whole process. Callers hold references and copy nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/api_errors.h"
#include "api/param_validators.h"
#include "api/path_resolution.h"

namespace qv::api {

// Stored as 0..3 in this order.
enum class HttpMethod : std::uint8_t { Get = 0, Post = 1, Put = 2, Delete = 3 };

// "GET", "POST", "PUT", "DELETE".
std::string_view http_method_name(HttpMethod method) noexcept;

struct ApiOperation {
  std::string_view name;
  std::span<const PathSegment> path;
  std::string_view scope;
  // Every key the body may carry, in catalogue order.
  std::span<const BodyParamSpec> params;
  // Dotted path into the answer whose value becomes the result; none means
  // the whole answer.
  std::optional<std::string_view> response_key;
  // Dotted paths kept from the result (from each element of an array
  // result); none means keep everything. Never present and empty.
  std::optional<std::span<const std::string_view>> result_fields;
  HttpMethod method = HttpMethod::Get;
};

// The five tables, searched in this order.
enum class CatalogueTable : std::uint8_t {
  Main = 0,
  CustomerInbox = 1,
  CustomerProfiles = 2,
  StaffManagement = 3,
  ReviewSources = 4,
};
inline constexpr std::size_t kCatalogueTableCount = 5;

std::span<const ApiOperation> catalogue_table(CatalogueTable table);

// Exact, case-sensitive lookup: no trimming, folding or prefix matching.
// Unknown names give UnknownOperation.
std::expected<std::reference_wrapper<const ApiOperation>, ApiErrorCode> find_api_operation(
    std::string_view name);

// Which table holds the operation (nullopt for a name not in the catalogue).
std::optional<CatalogueTable> catalogue_table_of(std::string_view name);

// One line describing an entry: method, path template ({name: Kind} for
// placeholders, [name: Kind] for optional ones), scope, parameters
// ("*" marks required ones), response key and result fields. Used by the
// catalogue's own checks and by diagnostics.
std::string describe_operation(const ApiOperation& operation);

}  // namespace qv::api
