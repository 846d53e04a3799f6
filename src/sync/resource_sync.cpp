#include "sync/resource_sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <thread>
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

// What the writing side keeps between pages. The listing itself belongs to
// the side that fetches; each page brings the listing's counters as they
// were right after it.
struct LoopState {
  std::optional<std::uint64_t> total;
  std::uint64_t records_seen = 0;
  std::uint64_t page_offset = 0;
  RejectionCounts rejections;
  std::uint64_t warning_total = 0;
  // Records of this run that were left out of the mirror; any holds the
  // watermark back.
  std::uint64_t records_left_out = 0;
  std::optional<RemoteMarker> newest;
};

// Adds a page's warnings to the resource's; `left_out` says they count
// records that were not stored.
std::expected<void, SyncErrorCode> add_page_warnings(LoopState& state, const RejectionCounts& counts,
                                                     bool left_out) {
  for (const auto& [code, count] : counts) {
    QV_TRY_VOID(add_rejection_count(state.rejections, code, count));
    if (left_out && !add_checked(state.records_left_out, count)) return fail(SyncErrorCode::Internal);
  }
  return {};
}

// One accepted page with everything that needs no database done: the
// checks, the parse, the canonical texts, record keys and sealed envelopes.
struct PreparedPage {
  SyncPage page;
  bool last = false;
  std::string resume_cursor;
  std::optional<std::uint64_t> total;  // the listing right after this page
  std::uint64_t records_seen = 0;
  std::uint64_t page_offset = 0;
  std::optional<TypedPage> typed;  // resources with handlers only
  ProjectionRejections details;
  // Kept as a result: a page whose rejection counts overflow fails with
  // that code before a failure to build its records is reported.
  std::expected<std::vector<CanonicalRecord>, SyncErrorCode> records;
};

using PreparedResult = std::expected<PreparedPage, SyncErrorCode>;

// Accumulated stage times of every page loop in the process.
struct StageClock {
  std::atomic<std::uint64_t> fetch{0}, prepare{0}, write{0}, progress{0}, pages{0};
};
StageClock& stage_clock() {
  static StageClock clock;
  return clock;
}

std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count());
}

// Hands prepared pages from the fetching thread to the writing one, one at
// a time: the fetching side starts on the next page only once the writing
// side took the previous one, so at most two pages are held.
class PageHandoff {
 public:
  // False when `stop` was requested first (the item is dropped).
  bool put(std::stop_token stop, PreparedResult item) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return !slot_; })) return false;
    slot_.emplace(std::move(item));
    changed_.notify_all();
    return true;
  }

  // Waits until the writing side took the page put last; false on stop.
  bool wait_taken(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [&] { return !slot_; });
  }

  PreparedResult take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slot_.has_value(); });
    PreparedResult item = std::move(*slot_);
    slot_.reset();
    changed_.notify_all();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<PreparedResult> slot_;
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
  progress.total = state.total;
  progress.run_id = std::string(in.run_id);
  progress.account_id = std::string(in.account_id);
  progress.shop_id = std::string(in.shop_id);
  progress.resource = in.resource->name;
  progress.resume_cursor = std::string(resume_cursor);
  progress.completed = state.records_seen;
  progress.downloaded_bytes = page.downloaded_bytes;
  progress.records_changed = changed;
  return progress;
}

std::expected<void, SyncErrorCode> commit(storage::Transaction& tx) {
  if (!tx.commit()) return fail(SyncErrorCode::Database);
  return {};
}

// A page of a resource without typed rows: canonical records and the page's
// progress commit together. Neither changes a mirrored-record count.
std::expected<void, SyncErrorCode> apply_canonical_page(const ResourceSyncInput& in, LoopState& state,
                                                        const SyncPage& page, std::string_view resume_cursor,
                                                        const std::vector<CanonicalRecord>& records) {
  QV_TRY_VOID(in.store->with_counts_kept(
      [&](storage::AccountStore& store, storage::LocalRecordsCache&) -> std::expected<void, SyncErrorCode> {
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
                                                    const ResourceHandlers& handlers, TypedPage& typed,
                                                    const std::vector<CanonicalRecord>& records) {
  QV_TRY(const std::uint64_t canonical_changed,
         in.store->with_counts_kept([&](storage::AccountStore& store, storage::LocalRecordsCache&)
                                        -> std::expected<std::uint64_t, SyncErrorCode> {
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
  context.total = state.total;
  context.run_id = in.run_id;
  context.account_id = in.account_id;
  context.shop_id = in.shop_id;
  context.resource = in.resource;
  context.keyring = in.keyring;
  context.key = in.key;
  context.sealing = in.sealing;
  context.records = page.records;
  context.resume_cursor = resume_cursor;
  context.completed = state.records_seen;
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
      RejectionCounts left_out;
      QV_TRY(const std::uint64_t written, handlers.project(db, context, typed, left_out));
      QV_TRY_VOID(add_page_warnings(state, left_out, true));
      changed = written;
    }
    QV_TRY_VOID(storage::record_page_progress(db, progress_of(in, state, resume_cursor, page, changed)));
    return commit(*tx);
  });
}

// Writes one prepared page: its rejection counts and printed details, then
// the canonical or typed path.
std::expected<void, SyncErrorCode> apply_prepared_page(const ResourceSyncInput& in, LoopState& state,
                                                       PreparedPage& prepared, const ResourceHandlers* handlers) {
  if (prepared.page.too_deep_records > 0) {
    QV_TRY_VOID(add_page_warnings(
        state, RejectionCounts{{std::string(kWarningInvalidServerResponse), prepared.page.too_deep_records}}, true));
  }
  if (prepared.typed) {
    QV_TRY_VOID(add_page_warnings(state, prepared.typed->rejections, true));
    QV_TRY_VOID(add_page_warnings(state, prepared.typed->kept_warnings, false));
    for (const auto& [key, count] : prepared.details) {
      write_sync_diagnostic_line(log_projection_rejection(in.resource->name, key, count, state.page_offset));
    }
  }
  if (!prepared.records) return fail(prepared.records.error());
  if (handlers == nullptr || !prepared.typed) {
    return apply_canonical_page(in, state, prepared.page, prepared.resume_cursor, *prepared.records);
  }
  return apply_typed_page(in, state, prepared.page, prepared.resume_cursor, *handlers, *prepared.typed,
                          *prepared.records);
}

// The fetching side of one resource: fetches, accepts, checks, parses and
// builds each page's records, and hands the page over; ends after the last
// page or after handing over the first failure. `stop` ends it early
// without a result (the writing side gave up).
void prepare_pages(const ResourceSyncInput& in, const ResourceHandlers* handlers,
                   const std::optional<std::string>& watermark, PageHandoff& handoff, std::stop_token stop) {
  const WireResource& resource = *in.resource;
  const SyncPageResource wire = page_resource_of(resource);
  ResourceListing listing;
  listing.keyset = uses_keyset_cursor(resource.mode);
  ResourceAccess access;
  access.access = in.access;

  // A fetch ends early on the run's cancel flag and on this side's stop.
  std::stop_source fetch_stop;
  std::stop_callback on_cancel(in.cancel.token(), [&] { fetch_stop.request_stop(); });
  std::stop_callback on_stop(stop, [&] { fetch_stop.request_stop(); });

  StageClock& clock = stage_clock();
  const auto hand_over = [&](PreparedResult item) { return handoff.put(stop, std::move(item)); };
  try {
    for (;;) {
      if (in.cancel.is_set()) {
        hand_over(fail(SyncErrorCode::Cancelled));
        return;
      }
      if (listing.pages_fetched >= kMaxPagesPerResource) {
        hand_over(fail(SyncErrorCode::InvalidResponse));
        return;
      }

      const PagePosition position = next_page_position(listing, watermark);
      auto fetch_started = std::chrono::steady_clock::now();
      auto page = fetch_sync_page_renewing(fetch_stop.get_token(), *in.client, access, in.account_id,
                                           in.shop_id, wire, position, in.renew);
      clock.fetch += elapsed_ns(fetch_started);
      if (stop.stop_requested()) return;
      if (!page) {
        hand_over(fail(page.error()));
        return;
      }

      const auto prepare_started = std::chrono::steady_clock::now();
      const auto accepted = accept_sync_page(listing, *page);
      if (!accepted) {
        hand_over(fail(accepted.error()));
        return;
      }
      if (in.cancel.is_set()) {
        hand_over(fail(SyncErrorCode::Cancelled));
        return;
      }
      PreparedPage prepared{.page = std::move(*page), .last = accepted->last,
                            .resume_cursor = resume_cursor_document(resource.name, listing.keyset, accepted->last,
                                                                    listing.offset, watermark),
                            .total = listing.total, .records_seen = listing.records_seen,
                            .page_offset = listing.page_offset, .typed = std::nullopt, .details = {},
                            .records = std::vector<CanonicalRecord>{}};
      if (auto scoped = check_page_records_scope(prepared.page.records, in.shop_id); !scoped) {
        hand_over(fail(scoped.error()));
        return;
      }
      if (handlers != nullptr) {
        auto typed = handlers->parse(prepared.page.records, PageParseContext{resource.name, in.shop_id,
                                                                              resource.retention_days,
                                                                              &prepared.details});
        if (!typed) {
          hand_over(fail(typed.error()));
          return;
        }
        prepared.typed = std::move(*typed);
      }
      prepared.records = build_page_records(in, prepared.page.records);
      clock.prepare += elapsed_ns(prepare_started);

      const bool last = prepared.last;
      if (!hand_over(std::move(prepared)) || last) return;
      if (!handoff.wait_taken(stop)) return;
    }
  } catch (...) {
    hand_over(fail(SyncErrorCode::Internal));
  }
}

// The end of a resource whose last page was applied.
std::expected<void, SyncErrorCode> finish_resource(const ResourceSyncInput& in, const LoopState& state,
                                                   const std::optional<std::string>& watermark,
                                                   bool full_pass) {
  if (in.cancel.is_set()) return fail(SyncErrorCode::Cancelled);
  std::optional<std::string> new_watermark = watermark;
  std::optional<std::string> record_id;
  // A resource that left records out this run keeps its window, so the next
  // incremental run asks for the same records again. Warnings of records
  // that were stored do not: the window would be fetched again on every run.
  if (state.records_left_out == 0) {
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
  completion.full_pass = may_delete_unseen_records(full_pass, state.records_seen, state.total);
  return in.store->with(
      [&](storage::AccountStore& store) { return storage::finish_resource_sync(store, completion); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Listing

std::expected<AcceptedPage, SyncErrorCode> accept_sync_page(ResourceListing& listing,
                                                            const SyncPage& page) {
  // Records left out for nesting too deep still took their place in the
  // page: the offset and the short-page rule count them.
  const std::uint64_t n = page.records.size() + page.too_deep_records;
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
  const bool snapshot = is_full_snapshot(resource.mode);
  const std::optional<std::string> watermark = snapshot ? std::nullopt : in.starting_watermark;
  const bool full_pass = snapshot || !in.starting_watermark;
  const ResourceHandlers* handlers = in.domains != nullptr ? in.domains->find(resource.name) : nullptr;

  LoopState state;
  const SyncWarningTarget warning_target{in.run_id, in.account_id, in.shop_id, resource.name};
  StageClock& clock = stage_clock();

  // Page N+1 is fetched and prepared while page N is written. Pages are
  // written strictly in order by this thread; when a page fails, leaving
  // this scope stops the fetching side and drops whatever it prepared.
  PageHandoff handoff;
  std::jthread fetching(
      [&](std::stop_token stop) { prepare_pages(in, handlers, watermark, handoff, std::move(stop)); });

  for (;;) {
    QV_TRY(PreparedPage prepared, handoff.take());
    // Nothing of a page is written once the run was cancelled.
    if (in.cancel.is_set()) return fail(SyncErrorCode::Cancelled);
    state.total = prepared.total;
    state.records_seen = prepared.records_seen;
    state.page_offset = prepared.page_offset;

    const auto write_started = std::chrono::steady_clock::now();
    QV_TRY_VOID(apply_prepared_page(in, state, prepared, handlers));
    QV_TRY_VOID(in.store->with_counts_kept([&](storage::AccountStore& store, storage::LocalRecordsCache&) {
      return flush_sync_warnings(store.database(), warning_target, state.page_offset, state.rejections,
                                 state.warning_total);
    }));
    clock.write += elapsed_ns(write_started);

    const auto progress_started = std::chrono::steady_clock::now();
    in.store->with_counts_kept([&](storage::AccountStore& store, storage::LocalRecordsCache& counts) {
      emit_sync_status_event(in.events, store, in.account_id, in.shop_id, SyncStatusEvent::Progress, counts);
    });
    clock.progress += elapsed_ns(progress_started);
    clock.pages += 1;
    if (prepared.last) break;
  }
  fetching.join();
  return finish_resource(in, state, watermark, full_pass);
}

PageLoopStageTimes page_loop_stage_times() noexcept {
  const StageClock& clock = stage_clock();
  return PageLoopStageTimes{clock.fetch.load(), clock.prepare.load(), clock.write.load(), clock.progress.load(),
                            clock.pages.load()};
}

void reset_page_loop_stage_times() noexcept {
  StageClock& clock = stage_clock();
  clock.fetch = 0;
  clock.prepare = 0;
  clock.write = 0;
  clock.progress = 0;
  clock.pages = 0;
}

}  // namespace qv::sync
