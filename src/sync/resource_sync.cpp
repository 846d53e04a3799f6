#include "sync/resource_sync.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/expected.h"
#include "core/time.h"
#include "storage/run_bookkeeping.h"
#include "storage/run_completion.h"
#include "storage/sqlite.h"
#include "storage/validators.h"
#include "sync/lossless_mirror.h"

namespace qv::sync {
namespace {

std::unexpected<SyncErrorCode> fail(SyncErrorCode code) { return std::unexpected(code); }

bool add_checked(std::uint64_t& sum, std::uint64_t n) noexcept {
  if (n > std::numeric_limits<std::uint64_t>::max() - sum) return false;
  sum += n;
  return true;
}

// The stored time form of an update time, or none when the text does not
// read as a time. Only such texts may move the watermark, and only the one
// fixed-width form orders correctly as text.
std::optional<std::string> watermark_time(std::string_view text) {
  const auto instant = storage::parse_remote_timestamp(text);
  if (!instant) return std::nullopt;
  return time::format_utc_millis(*instant);
}

void fold_marker(std::optional<RemoteMarker>& newest, std::string_view id, std::string_view updated_at) {
  if (auto stamp = watermark_time(updated_at)) newest = max_remote_marker(std::move(newest), id, *stamp);
}

SyncPageResource page_resource_of(const WireResource& resource) {
  return SyncPageResource{resource.name, resource.response_key, resource.supports_deleted,
                          uses_keyset_cursor(resource.mode), is_full_snapshot(resource.mode)};
}

// Everything one call keeps between pages.
struct LoopState {
  ResourceListing listing;
  ResourceAccess access;
  RejectionCounts rejections;
  std::uint64_t warning_total = 0;
  std::optional<RemoteMarker> newest;
};

std::expected<std::vector<CanonicalRecord>, SyncErrorCode> build_page_records(
    const ResourceSyncInput& in, std::span<const json::Value> records) {
  return build_canonical_record(*in.keyring, *in.key, in.account_id, in.shop_id, in.resource->name,
                                records);
}

storage::PageProgress progress_of(const ResourceSyncInput& in, const LoopState& state,
                                  std::string_view resume_cursor, const SyncPage& page,
                                  std::uint64_t changed) {
  storage::PageProgress progress;
  progress.total = state.listing.total;
  progress.run_id = std::string(in.run_id);
  progress.account_id = std::string(in.account_id);
  progress.shop_id = std::string(in.shop_id);
  progress.resource = in.resource->name;
  progress.resume_cursor = std::string(resume_cursor);
  progress.completed = state.listing.records_seen;
  progress.downloaded_bytes = page.downloaded_bytes;
  progress.records_changed = changed;
  return progress;
}

std::expected<void, SyncErrorCode> commit(storage::Transaction& tx) {
  if (!tx.commit()) return fail(SyncErrorCode::Database);
  return {};
}

// A page of a resource without typed rows: canonical records and the page's
// progress commit together.
std::expected<void, SyncErrorCode> apply_canonical_page(const ResourceSyncInput& in, LoopState& state,
                                                        const SyncPage& page,
                                                        std::string_view resume_cursor) {
  QV_TRY(const std::vector<CanonicalRecord> records, build_page_records(in, page.records));
  QV_TRY_VOID(in.store->with([&](storage::AccountStore& store) -> std::expected<void, SyncErrorCode> {
    storage::Database& db = store.database();
    auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
    if (!tx) return fail(SyncErrorCode::Database);
    QV_TRY(const std::uint64_t changed, write_canonical_records(db, in.account_id, in.shop_id,
                                                                in.resource->name, in.run_id, records));
    QV_TRY_VOID(storage::record_page_progress(db, progress_of(in, state, resume_cursor, page, changed)));
    return commit(*tx);
  }));
  for (const CanonicalRecord& record : records) {
    if (record.remote_updated_at) fold_marker(state.newest, record.record_key, *record.remote_updated_at);
  }
  return {};
}

// A page whose parser gave typed rows: the canonical copy commits first,
// then the sealing step runs outside any transaction, then the projection
// rows and the page's progress commit together. The page's changed count is
// what the projection writer changed; without a writer the canonical copy is
// all the page stores, so its count stands.
std::expected<void, SyncErrorCode> apply_typed_page(const ResourceSyncInput& in, LoopState& state,
                                                    const SyncPage& page, std::string_view resume_cursor,
                                                    const ResourceHandlers& handlers, TypedPage& typed) {
  QV_TRY(const std::vector<CanonicalRecord> records, build_page_records(in, page.records));
  QV_TRY(const std::uint64_t canonical_changed,
         in.store->with([&](storage::AccountStore& store) -> std::expected<std::uint64_t, SyncErrorCode> {
           storage::Database& db = store.database();
           auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
           if (!tx) return fail(SyncErrorCode::Database);
           QV_TRY(const std::uint64_t changed, write_canonical_records(db, in.account_id, in.shop_id,
                                                                       in.resource->name, in.run_id, records));
           QV_TRY_VOID(commit(*tx));
           return changed;
         }));

  for (const auto& [id, updated_at] : typed.markers) fold_marker(state.newest, id, updated_at);

  PageContext context;
  context.total = state.listing.total;
  context.run_id = in.run_id;
  context.account_id = in.account_id;
  context.shop_id = in.shop_id;
  context.resource = in.resource;
  context.keyring = in.keyring;
  context.key = in.key;
  context.sealing = in.sealing;
  context.records = page.records;
  context.resume_cursor = resume_cursor;
  context.completed = state.listing.records_seen;
  context.downloaded_bytes = page.downloaded_bytes;

  // Sealing needs no database, so it never holds the run's connection.
  if (handlers.seal) QV_TRY_VOID(handlers.seal(context, typed, state.rejections));

  return in.store->with([&](storage::AccountStore& store) -> std::expected<void, SyncErrorCode> {
    storage::Database& db = store.database();
    auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
    if (!tx) return fail(SyncErrorCode::Database);
    QV_TRY_VOID(storage::require_run_active(db, in.run_id, in.account_id, in.shop_id, in.resource->name));
    std::uint64_t changed = canonical_changed;
    if (handlers.project) {
      QV_TRY(const std::uint64_t written, handlers.project(db, context, typed, state.rejections));
      changed = written;
    }
    QV_TRY_VOID(storage::record_page_progress(db, progress_of(in, state, resume_cursor, page, changed)));
    return commit(*tx);
  });
}

// Parses a page of a resource with handlers, counts its left-out records
// and prints its rejected details, then applies it.
std::expected<void, SyncErrorCode> parse_and_apply_page(const ResourceSyncInput& in, LoopState& state,
                                                        const SyncPage& page, std::string_view resume_cursor,
                                                        const ResourceHandlers& handlers) {
  const WireResource& resource = *in.resource;
  ProjectionRejections details;
  QV_TRY(TypedPage typed, handlers.parse(page.records, PageParseContext{resource.name, in.shop_id,
                                                                        resource.retention_days, &details}));
  for (const auto& [code, count] : typed.rejections) {
    QV_TRY_VOID(add_rejection_count(state.rejections, code, count));
  }
  for (const auto& [key, count] : details) {
    write_sync_diagnostic_line(log_projection_rejection(resource.name, key, count, state.listing.page_offset));
  }
  return apply_typed_page(in, state, page, resume_cursor, handlers, typed);
}

// The end of a resource whose last page was applied.
std::expected<void, SyncErrorCode> finish_resource(const ResourceSyncInput& in, const LoopState& state,
                                                   const std::optional<std::string>& watermark,
                                                   bool full_pass) {
  if (in.cancel.is_set()) return fail(SyncErrorCode::Cancelled);
  std::optional<std::string> new_watermark = watermark;
  std::optional<std::string> record_id;
  // A resource that left records out this run keeps its window, so the next
  // incremental run asks for the same records again.
  if (state.warning_total == 0) {
    std::optional<std::string_view> newest;
    if (state.newest) newest = state.newest->remote_updated_at;
    QV_TRY(new_watermark, storage::advance_cursor_watermark(
                              watermark ? std::optional<std::string_view>(*watermark) : std::nullopt, newest));
    if (state.newest) record_id = state.newest->record_id;
  }
  storage::ResourceCompletion completion;
  completion.retention_days = in.resource->retention_days;
  completion.run_id = std::string(in.run_id);
  completion.account_id = std::string(in.account_id);
  completion.shop_id = std::string(in.shop_id);
  completion.resource = in.resource->name;
  completion.watermark = std::move(new_watermark);
  completion.last_remote_id = std::move(record_id);
  completion.warning_count = state.warning_total;
  completion.full_pass = may_delete_unseen_records(full_pass, state.listing.records_seen, state.listing.total);
  return in.store->with(
      [&](storage::AccountStore& store) { return storage::finish_resource_sync(store, completion); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Listing

std::expected<AcceptedPage, SyncErrorCode> accept_sync_page(ResourceListing& listing,
                                                            const SyncPage& page) {
  const std::uint64_t n = page.records.size();
  const std::uint64_t t = page.total;
  const auto refused = fail(SyncErrorCode::InvalidResponse);
  if (n > t) return refused;

  if (listing.keyset) {
    if (listing.pages_fetched == 0 || !listing.total) {
      listing.total = t;
    } else if (*listing.total != t) {
      return refused;
    }
  } else {
    listing.total = std::max(listing.total.value_or(0), t);
  }
  const std::uint64_t total = *listing.total;

  listing.page_offset = listing.offset;
  if (!add_checked(listing.records_seen, n) || !add_checked(listing.offset, n) ||
      !add_checked(listing.pages_fetched, 1)) {
    return refused;
  }

  AcceptedPage accepted;
  if (!listing.keyset) {
    if (n == 0 && listing.page_offset < total) return refused;
    accepted.last = n == 0 || n < kSyncPageLimit || listing.records_seen >= total;
    return accepted;
  }

  if (!page.keyset) return refused;
  if (!page.keyset->has_more) {
    if (listing.records_seen != total) return refused;
    accepted.last = true;
    listing.cursor.reset();
    return accepted;
  }
  if (!page.keyset->next_cursor || n == 0 || listing.records_seen >= total) return refused;
  const std::string& next = *page.keyset->next_cursor;
  if (listing.cursor && *listing.cursor == next) return refused;
  if (!listing.seen_cursors.insert(next).second) return refused;
  listing.cursor = next;
  return accepted;
}

PagePosition next_page_position(const ResourceListing& listing,
                                const std::optional<std::string>& watermark) {
  if (!listing.keyset) return PagePosition{PagePosition::Offset{listing.offset, watermark}};
  if (listing.cursor) return PagePosition{PagePosition::KeysetCursor{*listing.cursor}};
  return PagePosition{PagePosition::KeysetStart{watermark}};
}

std::string resume_cursor_document(std::string_view resource, bool keyset, bool last,
                                   std::uint64_t offset, const std::optional<std::string>& watermark) {
  json::Writer writer;
  writer.begin_object();
  if (keyset) {
    writer.member("hasMore", !last);
  } else {
    writer.key("nextOffset").unsigned_integer(offset);
  }
  if (keyset) {
    writer.key("pageOffset").unsigned_integer(offset);
    writer.member("pagination", "keyset-v1");
  }
  writer.member("protocol", "database_sync_v1");
  writer.member("resource", resource);
  writer.member("reusable", false);
  if (watermark) {
    writer.member("updatedAt", *watermark);
  } else {
    writer.member_null("updatedAt");
  }
  writer.end_object();
  return writer.take();
}

// ---------------------------------------------------------------------------
// The resource routine

std::expected<void, SyncErrorCode> sync_resource(const ResourceSyncInput& in) {
  if (in.resource == nullptr || in.store == nullptr || in.client == nullptr || in.keyring == nullptr ||
      in.key == nullptr) {
    return fail(SyncErrorCode::Internal);
  }
  const WireResource& resource = *in.resource;
  const SyncPageResource wire = page_resource_of(resource);
  const bool snapshot = is_full_snapshot(resource.mode);
  const std::optional<std::string> watermark = snapshot ? std::nullopt : in.starting_watermark;
  const bool full_pass = snapshot || !in.starting_watermark;
  const ResourceHandlers* handlers = in.domains != nullptr ? in.domains->find(resource.name) : nullptr;

  LoopState state;
  state.listing.keyset = uses_keyset_cursor(resource.mode);
  state.access.access = in.access;
  const SyncWarningTarget warning_target{in.run_id, in.account_id, in.shop_id, resource.name};

  for (;;) {
    if (in.cancel.is_set()) return fail(SyncErrorCode::Cancelled);
    if (state.listing.pages_fetched >= kMaxPagesPerResource) return fail(SyncErrorCode::InvalidResponse);

    const PagePosition position = next_page_position(state.listing, watermark);
    QV_TRY(SyncPage page, fetch_sync_page_renewing(in.cancel.token(), *in.client, state.access, in.account_id,
                                                   in.shop_id, wire, position, in.renew));
    QV_TRY(const AcceptedPage accepted, accept_sync_page(state.listing, page));
    if (in.cancel.is_set()) return fail(SyncErrorCode::Cancelled);
    const std::string resume_cursor =
        resume_cursor_document(resource.name, state.listing.keyset, accepted.last, state.listing.offset, watermark);

    QV_TRY_VOID(check_page_records_scope(page.records, in.shop_id));
    if (handlers == nullptr) {
      QV_TRY_VOID(apply_canonical_page(in, state, page, resume_cursor));
    } else {
      QV_TRY_VOID(parse_and_apply_page(in, state, page, resume_cursor, *handlers));
    }

    QV_TRY_VOID(in.store->with([&](storage::AccountStore& store) {
      return flush_sync_warnings(store.database(), warning_target, state.listing.page_offset,
                                 state.rejections, state.warning_total);
    }));
    in.store->with([&](storage::AccountStore& store) {
      emit_sync_status_event(in.events, store, in.account_id, in.shop_id, SyncStatusEvent::Progress);
    });
    if (accepted.last) break;
  }
  return finish_resource(in, state, watermark, full_pass);
}

}  // namespace qv::sync
