#pragma once
// The seam between the sync engine and the shop domains. A domain registers,
// per resource name, what the page loop does with that resource's pages
// beyond the canonical copy:
//
//   parse    records -> typed rows and the page's warnings (records left
//            out), plus rejected details in the context's
//            ProjectionRejections;
//   seal     work on the rows that needs no database, run after the
//            canonical copy committed and before the projection
//            transaction: sealing sensitive parts. A failed seal counts a
//            warning and leaves the part out; it does not fail the page;
//   write    the projection rows, inside the page's one transaction that
//            also records the page's progress (after the run guard).
//
// Warnings come in two kinds, and only one of them holds the resource's
// watermark back. A record left out (by the parser, or by the writer, which
// counts it in its `warnings`) is asked for again from the same watermark on
// the next run. A record stored with a warning (in the parser's
// `kept_warnings`, or a part the sealing step could not seal) is in the
// mirror: fetching it again would change nothing and count it again.
//
// Only `parse` is required; a resource with nothing registered is mirrored
// canonically only. The engine looks handlers up by exact resource name and
// knows nothing of the rows: a TypedPage carries them type-erased.
//
// Threads: domains register while the application is composed, before the
// first run starts; from then on the registry is only read, from any
// thread.

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/sync_error.h"
#include "core/json.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"
#include "sync/record_pages.h"
#include "sync/resource_catalog.h"
#include "sync/sync_warnings.h"

namespace qv::sync {

// The keys sensitive parts of records are sealed with; none: that part is
// not stored. Passed untouched to the sealing steps and projection writers.
struct SealingSettings {
  const storage::PayloadKey* buyer_identity_key = nullptr;
  const storage::PayloadKey* other_sensitive_key = nullptr;
};

// What a sealing step and a projection writer receive for one accepted
// page.
struct PageContext {
  std::optional<std::uint64_t> total;
  std::string_view run_id;
  std::string_view account_id;
  std::string_view shop_id;
  const WireResource* resource = nullptr;
  const storage::PayloadKeyring* keyring = nullptr;
  const storage::PayloadKey* key = nullptr;
  SealingSettings sealing;
  std::span<const json::Value> records;  // wire order, every one an object
  std::string_view resume_cursor;
  std::uint64_t completed = 0;
  std::uint64_t downloaded_bytes = 0;
};

// The rows one page parser made of a page, whatever their type.
struct TypedPage {
  // Warning code -> records left out of `rows`.
  RejectionCounts rejections;
  // Warning code -> records in `rows` that the parser stored without
  // something it could not take.
  RejectionCounts kept_warnings;
  // (record id, remote update time) of each row in page order: the page
  // loop keeps the newest for the resource's watermark.
  std::vector<std::pair<std::string, std::string>> markers;
  // The rows, a std::vector<Row> of the parser's row type.
  std::any rows;

  // The rows as `Row`s; nullptr when they are of another type.
  template <class Row>
  std::vector<Row>* rows_as() {
    return std::any_cast<std::vector<Row>>(&rows);
  }
  template <class Row>
  const std::vector<Row>* rows_as() const {
    return std::any_cast<std::vector<Row>>(&rows);
  }
};

// A parsed page as a TypedPage; every Row has `id` and `updated_at` texts.
template <class Row>
TypedPage make_typed_page(ParsedPage<Row> page) {
  TypedPage typed;
  typed.rejections = std::move(page.rejections);
  typed.markers.reserve(page.rows.size());
  for (const Row& row : page.rows) typed.markers.emplace_back(row.id, row.updated_at);
  typed.rows = std::move(page.rows);
  return typed;
}

// The result of a row parser, as the page loop takes it.
template <class Row>
FieldResult<TypedPage> as_typed_page(FieldResult<ParsedPage<Row>> page) {
  if (!page) return std::unexpected(page.error());
  return make_typed_page(std::move(*page));
}

// Parses one page whose records passed the page's scope check. A failure
// ends the resource with its code.
using PageParser =
    std::function<FieldResult<TypedPage>(std::span<const json::Value> records, const PageParseContext& context)>;

// Runs before the page's projection transaction; may change the rows.
// Failed seals count warnings in `warnings` (the records are still stored);
// a returned failure ends the resource.
using SealingStep = std::function<std::expected<void, SyncErrorCode>(const PageContext& context, TypedPage& page,
                                                                     RejectionCounts& warnings)>;

// Writes the typed rows of one page inside the page's projection
// transaction (after the run guard, before the page's progress) and answers
// how many rows it changed. A record it leaves out unwritten (one that
// loses a unique key to a newer row, say) counts one warning in
// `warnings`.
using ProjectionWriter = std::function<std::expected<std::uint64_t, SyncErrorCode>(
    storage::Database& db, const PageContext& context, const TypedPage& page, RejectionCounts& warnings)>;

// The PageParser of a parser that needs only the records and the run's
// shop id.
template <class Row>
PageParser shop_rows_parser(FieldResult<ParsedPage<Row>> (*parse)(std::span<const json::Value>,
                                                                 std::string_view)) {
  return [parse](std::span<const json::Value> records, const PageParseContext& context) {
    return as_typed_page(parse(records, context.shop_id));
  };
}

// What a domain registers for one resource.
struct ResourceHandlers {
  PageParser parse;          // required
  SealingStep seal;          // may be empty: nothing to seal
  ProjectionWriter project;  // may be empty: the page's canonical changes count
};

// Resource name -> its handlers.
class DomainRegistry {
 public:
  // Internal when `handlers.parse` is empty or the resource already has
  // handlers (two domains claiming one resource is a composition error).
  std::expected<void, SyncErrorCode> register_resource(std::string_view resource, ResourceHandlers handlers);

  // The handlers of `resource` by exact name; nullptr when none were
  // registered.
  const ResourceHandlers* find(std::string_view resource) const;

 private:
  std::map<std::string, ResourceHandlers, std::less<>> handlers_;
};

}  // namespace qv::sync
