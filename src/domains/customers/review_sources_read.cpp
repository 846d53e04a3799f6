/*
 * Builds the local view of a shop's review sources from its sealed snapshot and decides whether a
 * given action on one source may go ahead. load_review_sources does the central work: it checks
 * the session and grants, takes a shared shop lock, reads the cache row, opens what is sealed, and
 * then repeats both checks before it hands the view and the lock to its caller.
 * read_review_sources and authorize_review_source_action wrap it, the first giving the lock up and
 * the second passing it on inside the grant. When the load answers Forbidden, both run
 * deny_review_sources_cache, which takes the same shop lock exclusively and so must start after
 * the load has let go of it.
 */
#include "domains/customers/review_sources_read.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/crypto.h"
#include "core/expected.h"
#include "core/json.h"
#include "domains/content/document_opener.h"
#include "domains/customers/review_attribution.h"
#include "domains/customers/review_sources_cache.h"
#include "session/command_prologue.h"
#include "storage/canonical_records.h"
#include "storage/json_fields.h"
#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"
#include "storage/validators.h"

namespace qv::customers {
namespace {

using sync::SyncErrorCode;

// Compares whole scope texts, so holding a write scope does not stand in for the read scope.
bool granted(const auth::AccountSnapshot& account, std::string_view scope) {
  return std::ranges::find(account.granted_scopes, scope) != account.granted_scopes.end();
}

// The identity and grants must be what the read started with.
std::expected<void, SyncErrorCode> require_same_permissions(const CustomerReadServices& services,
                                                            std::string_view account_id, std::string_view shop_id,
                                                            const ReviewSourcePermissions& first,
                                                            std::stop_token stop) {
  // Runs the whole permission check again, so a lost session or read grant comes back as its own
  // error. The comparison catches what still passes that check, such as a write grant gained or
  // lost in between.
  QV_TRY(const ReviewSourcePermissions again, review_source_permissions(services, account_id, shop_id, stop));
  if (again != first) return std::unexpected(SyncErrorCode::AuthenticationChanged);
  return {};
}

// A missing member gives an empty optional, which never equals the filled ones owner_confirmed
// compares it with, so a record without an id or user_id cannot confirm anybody.
std::optional<std::string> id_text(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  return storage::json_positive_id_text(*value);
}

// The viewer is the shop's owner only when the mirror holds exactly one
// live, complete, readable shop record naming this shop and this user.
bool owner_confirmed(const CustomerReadServices& services, const storage::PayloadKey* key,
                     std::string_view account_id, std::string_view shop_id, std::string_view viewer_user_id,
                     const ReviewSourcesCacheRow& row) {
  if (row.shop_count != 1 || row.shop_state != std::optional<std::string>("complete") || row.shop_forbidden) {
    return false;
  }
  if (!row.shop_record_key || !row.shop_envelope || !row.shop_key_version) return false;
  // The range is checked before the cast below, which would otherwise wrap: 4294967297 would turn
  // into key version 1, and -1 into 4294967295.
  if (*row.shop_key_version < 0 || *row.shop_key_version > std::numeric_limits<std::uint32_t>::max()) return false;
  const storage::CanonicalRecordRow record{*row.shop_record_key, *row.shop_envelope,
                                           static_cast<std::uint32_t>(*row.shop_key_version)};
  const content::CanonicalDocument document = content::open_canonical_document(
      *services.keyring, key, account_id, shop_id, "shop", content::kCanonicalKeyVersion, record);
  if (document.outcome != content::CanonicalOutcome::Opened || !document.value.is_object()) return false;
  return id_text(document.value.find("id")) == std::optional<std::string>(shop_id) &&
         id_text(document.value.find("user_id")) == std::optional<std::string>(viewer_user_id);
}

// The pages of a stored snapshot's plaintext: {"pages": [...]} alone, or
// that list inside a one-element array. None for any other shape.
std::optional<json::Array> snapshot_pages(std::string_view plaintext) {
  json::ParseOptions options;
  // An object that names "pages" twice is refused here, so it never matters which of the two would
  // win.
  options.reject_duplicate_names = true;
  auto parsed = json::parse(plaintext, options);
  if (!parsed) return std::nullopt;
  json::Value* pages = nullptr;
  if (parsed->is_object()) {
    json::Object& object = parsed->as_object();
    // A single member under another name passes this test but leaves `pages` null, which the last
    // check refuses.
    if (object.size() != 1) return std::nullopt;
    pages = object.find("pages");
  } else if (parsed->is_array() && parsed->as_array().size() == 1) {
    // The element must itself be the list: [[p1, p2]] gives p1 and p2, while [p1] with an object
    // p1 is refused below.
    pages = &parsed->as_array().front();
  }
  if (pages == nullptr || !pages->is_array()) return std::nullopt;
  return std::move(pages->as_array());
}

// Fills the view's items, "unopened" and "invalid" from the stored snapshot.
void read_snapshot(const CustomerReadServices& services, const storage::PayloadKey* key,
                   std::string_view account_id, std::string_view shop_id, const ReviewSourcesCacheRow& row,
                   ReviewSourcesView& view) {
  // Nothing stored is not a failure to open, so the view is left as it was and neither counter is
  // raised.
  if (row.denied || !row.payload_envelope) return;
  if (key == nullptr) {
    view.unopened = 1;
    return;
  }
  const storage::SealContext context{std::string(account_id), std::string(shop_id),
                                     std::string(kReviewSourcesSealScope), std::string(kReviewSourcesRecordKey), 1};
  // Declared outside the block because the pages are still needed after the plaintext has been
  // wiped.
  std::optional<json::Array> pages;
  {
    // The plaintext wipes itself when it leaves this block, parsed or not.
    auto plaintext = storage::open_sealed_payload(*services.keyring, *key, context, *row.payload_envelope);
    if (!plaintext) {
      view.unopened = 1;
      return;
    }
    pages = snapshot_pages(plaintext->text());
  }
  // Text that opens but has the wrong shape counts as unopened, like a failed open. "invalid" is
  // kept for a well-shaped snapshot whose content breaks the rules.
  if (!pages) {
    view.unopened = 1;
    return;
  }
  const ReviewSourcesSource source{std::move(*pages)};
  // Refuses the snapshot as a whole: one bad page or a missing key version leaves no items and
  // sets "invalid" to 1, however many sources were stored.
  if (row.payload_key_version != std::optional<std::int64_t>(1) || !validate_review_sources_source(source, shop_id)) {
    view.invalid = 1;
    return;
  }
  for (const json::Value& page : source.pages) {
    const json::Value* sources = page.find("sources");
    if (sources == nullptr || !sources->is_array()) continue;  // refused by the validation above
    for (const json::Value& item : sources->as_array()) {
      // Turns each source into a typed record. A refused one is counted and dropped, while one
      // with a single invalid field is counted but still shown: of three sources, one refused and
      // one with a bad field give two items and "invalid" 2.
      auto record = sync::sanitize_review_source(item, shop_id);
      if (!record) {
        ++view.invalid;
        continue;
      }
      const bool any_invalid = std::ranges::any_of(
          record->field_states, [](const auto& entry) { return entry.second == sync::kFieldInvalid; });
      if (any_invalid) ++view.invalid;
      view.items.push_back(std::move(*record));
    }
  }
}

// Writes an explicit null for an empty value, so the member is present in the output either way.
template <typename T>
void write_nullable(json::Writer& w, std::string_view name, const std::optional<T>& value) {
  if (value) {
    w.member(name, *value);
  } else {
    w.member_null(name);
  }
}

// Both the field and the value inside it must be present before the text can be read.
// authorize_review_source_action relies on this when it dereferences the provider twice.
bool allowed_provider(const sync::SourceField<std::string>& provider) {
  return provider && *provider && sync::allowed_review_provider(**provider);
}

// The import's own conditions, after the provider.
std::expected<void, SyncErrorCode> import_allowed(const ReviewSourcesView& view,
                                                  const sync::ReviewSourceRecord& item,
                                                  const ReviewSourcesClock& clock) {
  // Only a definite false refuses. An empty can_import, meaning the write scope is granted but the
  // owner is not confirmed, passes.
  if (view.can_import == std::optional<bool>(false)) return std::unexpected(SyncErrorCode::Forbidden);
  // The field must be present, not null and false. A source whose syncing state is unknown is
  // refused just like one that is syncing.
  if (!item.syncing || !*item.syncing || **item.syncing) return std::unexpected(SyncErrorCode::InvalidRequest);
  // Requires syncedAt to be marked known, so that the null accepted below is a real answer and not
  // a field that was missing or unusable.
  const auto state = item.field_states.find("syncedAt");
  if (state == item.field_states.end() || state->second != sync::kFieldKnown || !item.synced_at) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  // Known to be null: there is no earlier sync to wait out, so the import may go ahead at once.
  if (!*item.synced_at) return {};
  const auto synced = time::parse_rfc3339(**item.synced_at);
  if (!synced) return std::unexpected(SyncErrorCode::InvalidResponse);
  // The latest sync time that still allows an import is now minus the pause. A sync exactly one
  // pause old passes, a younger one is refused, and so is a time in the future. An empty clock
  // falls back to the system time.
  const auto latest = time::add_seconds(clock ? clock() : time::now(), -kReviewSourceImportPauseSeconds);
  if (!latest) return std::unexpected(SyncErrorCode::Internal);
  if (*synced > *latest) return std::unexpected(SyncErrorCode::InvalidRequest);
  return {};
}

}  // namespace

std::expected<ReviewSourcePermissions, SyncErrorCode> review_source_permissions(const CustomerReadServices& services,
                                                                                std::string_view account_id,
                                                                                std::string_view shop_id,
                                                                                std::stop_token stop) {
  if (!storage::is_valid_identifier_text(account_id) || !storage::parse_positive_id(shop_id)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  QV_TRY(const std::string session_account, sync::require_active_session(services.auth, account_id, stop));
  auto snapshot = services.auth.accounts_snapshot(stop);
  if (!snapshot) return std::unexpected(sync::active_account_sync_error(snapshot.error()));
  // The snapshot is taken after the session check, so the active account can have changed between
  // the two calls. Without this comparison the grants read below could belong to an account that
  // is no longer active.
  if (!snapshot->active_account_id || *snapshot->active_account_id != session_account) {
    return std::unexpected(SyncErrorCode::AuthenticationChanged);
  }
  const auto account = std::ranges::find(snapshot->accounts, session_account, &auth::AccountSnapshot::id);
  if (account == snapshot->accounts.end()) return std::unexpected(SyncErrorCode::NotAuthenticated);
  // Only the read scope is required. Missing write scopes are recorded as false in the result and
  // later turn into can_import and can_connect.
  if (!granted(*account, kReviewsReadScopeText)) return std::unexpected(SyncErrorCode::Forbidden);
  // owner_confirmed compares this id as text with the shop record's user_id, so it has to be a
  // proper id first.
  if (!storage::parse_positive_id(account->user.id)) return std::unexpected(SyncErrorCode::InvalidResponse);
  return ReviewSourcePermissions{session_account, account->user.id, granted(*account, kReviewsWriteScopeText),
                                 granted(*account, kShopWriteScopeText)};
}

std::string serialize_review_sources_view(const ReviewSourcesView& view) {
  json::Writer w;
  w.begin_object();
  w.member("accountId", view.account_id);
  w.member("shopId", view.shop_id);
  w.member("viewerUserId", view.viewer_user_id);
  write_nullable(w, "revision", view.revision);
  write_nullable(w, "refreshedAt", view.refreshed_at);
  write_nullable(w, "reviewsRevision", view.reviews_revision);
  w.member("complete", view.complete);
  w.member("unopened", view.unopened);
  w.member("invalid", view.invalid);
  write_nullable(w, "canImport", view.can_import);
  write_nullable(w, "canConnect", view.can_connect);
  w.key("items");
  write_review_source_items(w, view.items);
  w.end_object();
  return w.take();
}

std::expected<LoadedReviewSources, SyncErrorCode> load_review_sources(const CustomerReadServices& services,
                                                                      std::string_view account_id,
                                                                      std::string_view shop_id, bool ignore_denied,
                                                                      std::stop_token stop) {
  QV_TRY(const ReviewSourcePermissions permissions, review_source_permissions(services, account_id, shop_id, stop));
  if (!services.keyring || !services.location) return std::unexpected(SyncErrorCode::Internal);
  // The lock is shared, so several reads of one shop can run together, while a denial, which asks
  // for it exclusively, has to wait for them.
  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location(), permissions.account_id,
                                   sync::ShopLockRequest{shop_id, FairRwLock::Mode::Shared}, stop));
  QV_TRY(const ReviewSourcesCacheRow row,
         load_review_sources_cache_row(scope.database(), permissions.account_id, shop_id, ignore_denied));

  // Having no key is not an error: the pointer stays null and a stored snapshot is reported as
  // unopened. Only a failed key lookup ends the read.
  std::optional<storage::PayloadKey> key;
  {
    auto loaded = storage::load_payload_key(*services.keyring, permissions.account_id);
    if (!loaded) return std::unexpected(storage::secure_payload_sync_error(loaded.error()));
    if (*loaded) key = std::move(**loaded);
  }
  const storage::PayloadKey* key_ptr = key ? &*key : nullptr;

  ReviewSourcesView view;
  view.account_id = permissions.account_id;
  view.shop_id = std::string(shop_id);
  view.viewer_user_id = permissions.viewer_user_id;
  // Uses the last successful generation, not the current one, which already rises when a refresh
  // merely starts. With generation 7 and last success 5 the revision is "5"; before any success it
  // stays empty.
  if (row.last_success_generation >= 1) view.revision = std::to_string(row.last_success_generation);
  view.refreshed_at = row.refreshed_at;
  // The run id is passed on only when the reviews resource is complete and the id is well formed;
  // otherwise the view carries null.
  if (row.reviews_state == std::optional<std::string>("complete") && row.reviews_run_id &&
      is_sync_run_id(*row.reviews_run_id)) {
    view.reviews_revision = row.reviews_run_id;
  }
  const bool owner = owner_confirmed(services, key_ptr, permissions.account_id, shop_id,
                                     permissions.viewer_user_id, row);
  // Three outcomes: false without the write scope, true with it and a confirmed owner, and empty
  // when the scope is there but ownership could not be confirmed. can_connect follows the same
  // scheme with the shop scope.
  view.can_import = permissions.reviews_write ? (owner ? std::optional<bool>(true) : std::nullopt)
                                              : std::optional<bool>(false);
  view.can_connect = permissions.shop_write ? (owner ? std::optional<bool>(true) : std::nullopt)
                                            : std::optional<bool>(false);
  read_snapshot(services, key_ptr, permissions.account_id, shop_id, row, view);
  // Requires a successful refresh as well as clean counters, because a shop that was never
  // refreshed also has both at zero. A refresh that found an empty list does count as complete.
  view.complete = row.last_success_generation > 0 && view.unopened == 0 && view.invalid == 0;

  // Nothing the view rests on may have changed while it was built.
  QV_TRY_VOID(require_same_permissions(services, account_id, shop_id, permissions, stop));
  QV_TRY(const ReviewSourcesCacheRow again,
         load_review_sources_cache_row(scope.database(), permissions.account_id, shop_id, ignore_denied));
  // With `ignore_denied` set, the second load does not report a new denial itself, so it is
  // detected here. It must come before the general comparison, which would answer Cancelled and
  // keep the callers from treating it as a denial.
  if (again.denied && !row.denied) return std::unexpected(SyncErrorCode::Forbidden);
  // Compares every column, the sealed bytes included. A refresh that has only claimed its
  // generation, say from 7 to 8, is enough to cancel the read.
  if (again != row) return std::unexpected(SyncErrorCode::Cancelled);
  QV_TRY_VOID(require_same_permissions(services, account_id, shop_id, permissions, stop));

  // The connection goes back now; the slot and the shop lock stay with the
  // caller.
  scope.ticket.give_back(scope.store);
  LoadedReviewSources out;
  out.view = std::move(view);
  // The generation this read was based on. deny_review_sources_cache accepts such a number as
  // `known_generation`.
  out.generation = row.generation;
  // Moved out so that the lock and the slot outlive `scope`, which ends with this function.
  out.hold.read = std::move(scope.shop_lock);
  out.hold.slot = std::move(scope.slot);
  return out;
}

// A given `known_generation` ties the denial to the state the refusal was observed in; without one
// the denial claims a new generation for itself.
std::expected<void, SyncErrorCode> deny_review_sources_cache(const CustomerReadServices& services,
                                                             std::string_view account_id, std::string_view shop_id,
                                                             std::optional<std::int64_t> known_generation,
                                                             std::stop_token stop) {
  if (!storage::is_valid_identifier_text(account_id) || !storage::parse_positive_id(shop_id)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  if (!services.location) return std::unexpected(SyncErrorCode::Internal);
  QV_TRY(const std::string active, sync::require_active_session(services.auth, account_id, stop));
  {
    QV_TRY(sync::LocalCommandScope scope,
           sync::enter_local_command(services.shared, services.location(), active,
                                     sync::ShopLockRequest{shop_id, FairRwLock::Mode::Exclusive}, stop));
    // Waiting for the exclusive lock can take a while, so the session is checked again before
    // anything is written.
    QV_TRY_VOID(sync::require_active_session(services.auth, account_id, stop));
    // Loads with `ignore_denied` set, so an existing denial does not surface as Forbidden. That
    // error can then only mean a forbidden resource in the sync state.
    auto row = load_review_sources_cache_row(scope.database(), active, shop_id, true);
    // An unlinked shop has nothing to clear, and a forbidden mark in the
    // sync state means the engine's purge cleared the cache already.
    const bool nothing_to_deny = !row && (row.error() == SyncErrorCode::Forbidden ||
                                          row.error() == SyncErrorCode::ShopNotAvailable);
    if (!row && !nothing_to_deny) return std::unexpected(row.error());
    if (!nothing_to_deny) {
      std::int64_t generation = 0;
      // A known generation loses to a later success: with 5 known and 6 succeeded, the row stays
      // as it is. Without one, raising 6 to 7 makes this denial the newest event, so it takes
      // effect.
      if (known_generation) {
        generation = *known_generation;
      } else {
        auto bumped = bump_review_sources_generation(scope.database(), active, shop_id);
        if (!bumped) return std::unexpected(SyncErrorCode::Database);
        generation = *bumped;
      }
      // A denial overtaken by a newer refresh changes nothing and still counts as success. Only a
      // failing call ends up here, and its own code is replaced by Database.
      if (!apply_review_sources_denial(scope.database(), active, shop_id, generation)) {
        return std::unexpected(SyncErrorCode::Database);
      }
    }
  }
  QV_TRY_VOID(sync::require_active_session(services.auth, account_id, stop));
  return {};
}

std::expected<ReviewSourcesView, SyncErrorCode> read_review_sources(const CustomerReadServices& services,
                                                                    std::string_view account_id,
                                                                    std::string_view shop_id, std::stop_token stop) {
  // Passes false for `ignore_denied`, so a row already marked denied answers Forbidden even if the
  // grants are in order.
  auto loaded = load_review_sources(services, account_id, shop_id, false, stop);
  if (!loaded) {
    // The failed read holds nothing any more, so the denial cannot wait on
    // it.
    if (loaded.error() != SyncErrorCode::Forbidden) return std::unexpected(loaded.error());
    // If the denial itself fails, its error is returned in place of Forbidden, so a caller that
    // sees Forbidden knows the denial step went through.
    QV_TRY_VOID(deny_review_sources_cache(services, account_id, shop_id, std::nullopt, stop));
    return std::unexpected(SyncErrorCode::Forbidden);
  }
  // A plain read needs only the finished view, so the slot and the shop lock are let go before
  // returning.
  loaded->hold.release();
  return std::move(loaded->view);
}

std::expected<ReviewSourceGrant, SyncErrorCode> authorize_review_source_action(
    const CustomerReadServices& services, std::string_view account_id, std::string_view shop_id, bool ignore_denied,
    std::string_view action, std::optional<std::string_view> source_id, std::optional<std::string_view> revision,
    const ReviewSourcesClock& clock, std::stop_token stop) {
  auto loaded = load_review_sources(services, account_id, shop_id, ignore_denied, stop);
  if (!loaded) {
    if (loaded.error() != SyncErrorCode::Forbidden) return std::unexpected(loaded.error());
    QV_TRY_VOID(deny_review_sources_cache(services, account_id, shop_id, std::nullopt, stop));
    return std::unexpected(SyncErrorCode::Forbidden);
  }
  const ReviewSourcesView& view = loaded->view;
  // Only the hold is moved out of `loaded`, so `view` stays usable below. Each refusal after this
  // point drops the grant and the hold with it.
  ReviewSourceGrant grant{std::move(loaded->hold), std::nullopt, loaded->generation};
  // "read" needs neither a source nor a revision, and its grant carries no provider.
  if (action == "read") return grant;
  if ((action != "check" && action != "import") || !revision) return std::unexpected(SyncErrorCode::InvalidRequest);
  if (!storage::parse_positive_id_i64(*revision) || !source_id || !storage::parse_positive_id(*source_id)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  // The action must refer to the list as it stands now. If the caller saw revision "5" and a
  // refresh has since succeeded as 6, the answer is Cancelled, as it is for an incomplete view.
  if (!view.complete || view.revision != std::optional<std::string>(*revision)) {
    return std::unexpected(SyncErrorCode::Cancelled);
  }
  const auto item = std::ranges::find(view.items, *source_id, &sync::ReviewSourceRecord::id);
  if (item == view.items.end()) return std::unexpected(SyncErrorCode::Cancelled);
  if (!allowed_provider(item->provider)) return std::unexpected(SyncErrorCode::InvalidRequest);
  // Only an import has to meet the write grant, syncing and pause conditions; a "check" passes on
  // the provider alone.
  if (action == "import") {
    QV_TRY_VOID(import_allowed(view, *item, clock));
  }
  grant.provider = **item->provider;
  return grant;
}

std::expected<std::string, SyncErrorCode> local_review_sources(const CustomerReadServices& services,
                                                               const sync::ReviewSourcesRequest& request,
                                                               std::stop_token stop) {
  QV_TRY(const ReviewSourcesView view,
         read_review_sources(services, request.expected_account_id, request.shop_id, std::move(stop)));
  return serialize_review_sources_view(view);
}

}  // namespace qv::customers
