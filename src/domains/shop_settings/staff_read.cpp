/*
 * Builds the staff answer from the sealed cache row, judges whether the viewer may change staff,
 * and clears the row when access is refused. load_staff_snapshot does the central work: it checks
 * access, takes the slot and the shared shop lock, opens and counts the stored lists, then looks
 * at access and row again. read_staff_snapshot releases the resulting hold and returns the data,
 * while authorize_staff_action moves the hold into its grant. Both answer a Forbidden read with a
 * denial, which needs the same lock exclusively and so must run after the read's hold is gone.
 */
#include "domains/shop_settings/staff_read.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "core/expected.h"
#include "core/json.h"
#include "core/wiped_json.h"
#include "domains/content/document_opener.h"
#include "domains/shop_settings/staff_cache.h"
#include "domains/shop_settings/staff_source.h"
#include "storage/canonical_records.h"
#include "storage/json_fields.h"
#include "storage/sealed_payload.h"
#include "storage/validators.h"

namespace qv::shop_settings {
namespace {

using sync::StaffFieldState;
using sync::StaffMember;
using sync::SyncErrorCode;

// The whole scope text must match an entry; a prefix does not count.
bool granted(const auth::AccountSnapshot& account, std::string_view scope) {
  return std::ranges::find(account.granted_scopes, scope) != account.granted_scopes.end();
}

// The account and its viewer must be what the read started with.
std::expected<void, SyncErrorCode> require_same_access(const StaffServices& services, std::string_view account_id,
                                                       std::string_view shop_id, const StaffAccess& first,
                                                       std::stop_token stop) {
  QV_TRY(const StaffAccess again, check_staff_access(services, account_id, shop_id, std::move(stop)));
  // A scope lost meanwhile already came out of the check as Forbidden. This comparison catches
  // access that is still valid but different, such as the same account with another user id.
  if (again != first) return std::unexpected(SyncErrorCode::AuthenticationChanged);
  return {};
}

// An absent value and one that is no positive id both give nullopt, so neither can equal a wanted
// id.
std::optional<std::string> id_text(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  return storage::json_positive_id_text(*value);
}

// The shop's owner, known only when the mirror holds exactly one live,
// complete, readable shop record that names this shop.
std::optional<std::string> shop_owner(const StaffServices& services, const storage::PayloadKey* key,
                                      std::string_view account_id, std::string_view shop_id,
                                      const StaffCacheState& state) {
  // With two live records nothing tells which one names the owner, so any count but 1 means
  // unknown. A resource state that is absent also differs from "complete".
  if (state.shop_record_count != 1 || state.shop_resource_state != std::optional<std::string>("complete") ||
      state.shop_sync_forbidden) {
    return std::nullopt;
  }
  if (!state.shop_record_key || !state.shop_payload_envelope || !state.shop_payload_key_version) return std::nullopt;
  // The range is checked before the cast because the column is 64 bits wide: 4294967297 would
  // otherwise wrap to key version 1.
  if (*state.shop_payload_key_version < 0 ||
      *state.shop_payload_key_version > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  const storage::CanonicalRecordRow record{*state.shop_record_key, *state.shop_payload_envelope,
                                           static_cast<std::uint32_t>(*state.shop_payload_key_version)};
  content::CanonicalDocument document = content::open_canonical_document(
      *services.keyring, key, account_id, shop_id, "shop", content::kCanonicalKeyVersion, record);
  // Declared after the document, so it is destroyed first, while the tree it refers to still
  // exists. The returned id is a string of its own and is made before that.
  json::WipeTree wipe(document.value);
  // A record that does not open leaves the owner unknown; it neither fails the read nor adds to
  // "unopened".
  if (document.outcome != content::CanonicalOutcome::Opened || !document.value.is_object()) return std::nullopt;
  // The id inside the record is compared too, so that the owner of another shop is never reported
  // for this one.
  if (id_text(document.value.find("id")) != std::optional<std::string>(shop_id)) return std::nullopt;
  return id_text(document.value.find("user_id"));
}

// Counts Invalid fields only; a field in any other state adds nothing.
std::size_t invalid_fields(const StaffMember& member) {
  const auto states = sync::staff_field_states(member);
  return static_cast<std::size_t>(std::ranges::count_if(
      states, [](const auto& entry) { return entry.second == StaffFieldState::Invalid; }));
}

bool has_user(const StaffMember& member) { return member.user_id.value.has_value(); }

// Normalizes one list's entries into `out`, counting their problems.
void read_entries(const json::Array& pages, std::string_view shop_id, bool pending, const json::Value* member_count,
                  StaffManagementSnapshot& snapshot, std::vector<StaffMember>& out) {
  // For the members this compares the first page with itself, so it can only fail for the invites.
  // Their first page must carry the same staff_count or lack it likewise: 5 against 4 adds one
  // problem, and so does null against absent.
  if (!pages.empty()) {
    const json::Value* count = pages.front().find("staff_count");
    const bool same = (count == nullptr && member_count == nullptr) ||
                      (count != nullptr && member_count != nullptr && *count == *member_count);
    if (!same) ++snapshot.invalid;
  }
  for (const json::Value& page : pages) {
    const json::Value* staff = page.find("staff");
    if (staff == nullptr || !staff->is_array()) continue;  // refused by the validation before
    for (const json::Value& entry : staff->as_array()) {
      auto member = sync::normalize_staff_member(entry, shop_id, pending);
      // An entry that cannot be normalized is counted once and left out of the list, whereas one
      // with bad fields stays in it.
      if (!member) {
        ++snapshot.invalid;
        continue;
      }
      // One entry can add several problems. In a full list, a member with two invalid fields and
      // no user id value adds 3.
      snapshot.invalid += invalid_fields(*member);
      // An invite may lack a user, so only members are counted for it.
      if (!pending && !has_user(*member)) ++snapshot.invalid;
      // Without a staff count the list should show the viewer alone, so a member with another user
      // id, or with none, is a problem. This relies on visibility having been set before the call.
      if (!pending && snapshot.visibility == "self" &&
          member->user_id.value != std::optional<std::string>(snapshot.viewer_user_id)) {
        ++snapshot.invalid;
      }
      out.push_back(std::move(*member));
    }
  }
}

// Fills visibility, staffCount, the entries, "unopened" and "invalid" from
// the stored snapshot.
void read_snapshot(const StaffServices& services, const storage::PayloadKey* key, std::string_view account_id,
                   std::string_view shop_id, const StaffCacheState& state, StaffManagementSnapshot& snapshot) {
  // Nothing stored is not counted as a problem. Visibility then stays "unknown", which is enough
  // for authorize_staff_action to refuse a change.
  if (!state.payload_envelope) return;
  // A missing key, an envelope that does not open and a plaintext that does not parse all end the
  // same way: "unopened" is 1 and both lists stay empty.
  if (key == nullptr) {
    snapshot.unopened = 1;
    return;
  }
  // Built from the ids asked for and from constants, not from the row. The version the row states
  // is compared separately, once the payload has been opened.
  const storage::SealContext context{std::string(account_id), std::string(shop_id), std::string(kStaffSealScope),
                                     std::string(kStaffRecordKey), static_cast<std::uint32_t>(kStaffKeyVersion)};
  // Must be declared before the guard below, which refers to it: locals are destroyed in reverse
  // order, so the wipe runs while the source still exists.
  std::optional<StaffSource> source;
  // The pages hold the opened plaintext's values; wiped however the read
  // ends (the entries keep their own copies).
  struct WipeOnExit {
    std::optional<StaffSource>& source;
    ~WipeOnExit() {
      if (source) wipe_staff_source(*source);
    }
  } wipe{source};
  {
    // The plaintext wipes itself when it leaves this block, parsed or not.
    auto plaintext = storage::open_sealed_payload(*services.keyring, *key, context, *state.payload_envelope);
    if (!plaintext) {
      snapshot.unopened = 1;
      return;
    }
    source = parse_staff_source(plaintext->text());
  }
  if (!source) {
    snapshot.unopened = 1;
    return;
  }
  // An absent key version counts as a mismatch. The return comes before visibility and lists are
  // filled, so a snapshot that fails here shows "unknown" and no entries, not a partly trusted
  // list.
  if (state.payload_key_version != std::optional<std::int64_t>(kStaffKeyVersion) ||
      !validate_staff_source(*source, shop_id)) {
    snapshot.invalid = 1;
    return;
  }
  // The validation leaves at least one page in each list.
  const json::Value* member_count = source->members.front().find("staff_count");
  // The presence of a count decides the visibility: a staff_count of 3 gives "full", null or no
  // field gives "self". It must be set before the entries are read, since read_entries judges
  // members by it.
  snapshot.visibility = member_count != nullptr && !member_count->is_null() ? "full" : "self";
  snapshot.staff_count = staff_unsigned(member_count);
  read_entries(source->members, shop_id, false, member_count, snapshot, snapshot.members);
  read_entries(source->invites, shop_id, true, member_count, snapshot, snapshot.invites);
  // A full list must account for everyone the platform counted. The set merges entries of the same
  // user: with a staff_count of 3 and members for users 7, 8 and 8 it holds 2, which adds one
  // problem and makes the snapshot incomplete. A count that could not be read differs from every
  // size.
  if (snapshot.visibility == "full") {
    std::set<std::string, std::less<>> users;
    for (const StaffMember& member : snapshot.members) {
      if (has_user(member)) users.insert(*member.user_id.value);
    }
    if (snapshot.staff_count != std::optional<std::uint64_t>(users.size())) ++snapshot.invalid;
  }
}

// An entry grants management through its override's "ACCESS-WRITE", or as
// an "ADMIN" whose override does not say otherwise; an override that could
// not be read grants nothing.
bool grants_management(const StaffMember& member) {
  if (member.override.state != StaffFieldState::Known) return false;
  // An "ADMIN" whose override has "ACCESS-WRITE" false ends here with false, and any other level
  // with true ends here with true. A known override that is null or lacks the entry falls through
  // to the level.
  if (member.override.value) {
    const auto access = member.override.value->find("ACCESS-WRITE");
    if (access != member.override.value->end()) return access->second;
  }
  return member.level.state == StaffFieldState::Known && member.level.value == std::optional<std::string>("ADMIN");
}

// Three answers: true, false, and nullopt when the data does not settle it. An incomplete snapshot
// is never judged, because a problem entry might be the viewer's.
std::optional<bool> can_manage(const StaffManagementSnapshot& snapshot) {
  if (!snapshot.complete) return std::nullopt;
  // The owner needs no entry among the members. An unknown owner is an empty optional and never
  // equals the viewer.
  if (snapshot.owner_user_id == std::optional<std::string>(snapshot.viewer_user_id)) return true;
  bool undecided = false;
  for (const StaffMember& member : snapshot.members) {
    if (member.user_id.value != std::optional<std::string>(snapshot.viewer_user_id)) continue;
    if (grants_management(member)) return true;
    // An unreadable level or override does not end the search, since another entry of the same
    // user may still grant management.
    undecided = undecided || member.level.state != StaffFieldState::Known ||
                member.override.state != StaffFieldState::Known;
  }
  // A firm false needs a known owner other than the viewer and no unsettled entry of the viewer;
  // otherwise the viewer might still be the owner or a manager.
  if (undecided || !snapshot.owner_user_id) return std::nullopt;
  return false;
}

// Keeps two cases apart for the page: a known field without a value is written as null, while a
// field that is not Known is left out, with its reason under "fieldStates".
void write_text_field(json::Writer& w, std::string_view name, const sync::StaffTextField& field) {
  if (field.state != StaffFieldState::Known) return;
  if (field.value) {
    w.member(name, *field.value);
  } else {
    w.member_null(name);
  }
}

void write_member(json::Writer& w, const StaffMember& member) {
  w.begin_object();
  w.member("id", member.id);
  write_text_field(w, "userId", member.user_id);
  write_text_field(w, "name", member.name);
  write_text_field(w, "email", member.email);
  write_text_field(w, "level", member.level);
  // Follows the rule of write_text_field: null for a known empty override, no key at all when its
  // state is not Known.
  if (member.override.state == StaffFieldState::Known) {
    w.key("override");
    if (member.override.value) {
      w.begin_object();
      for (const auto& [permission, allowed] : *member.override.value) w.member(permission, allowed);
      w.end_object();
    } else {
      w.null();
    }
  }
  write_text_field(w, "updatedAt", member.updated_at);
  // Written for the omitted fields too, since this is where the page learns why one is absent.
  w.key("fieldStates").begin_object();
  for (const auto& [name, state] : sync::staff_field_states(member)) w.member(name, sync::staff_field_state_text(state));
  w.end_object();
  w.end_object();
}

void write_members(json::Writer& w, std::string_view name, const std::vector<StaffMember>& members) {
  w.key(name).begin_array();
  for (const StaffMember& member : members) write_member(w, member);
  w.end_array();
}

// Lists the changes only; "read" is missing because authorize_staff_action returns for it before
// asking here.
bool one_of_actions(std::string_view action) {
  return action == "invite" || action == "remove" || action == "revoke-invite" || action == "override";
}

}  // namespace

std::expected<StaffAccess, SyncErrorCode> check_staff_access(const StaffServices& services,
                                                             std::string_view account_id, std::string_view shop_id,
                                                             std::stop_token stop) {
  // Malformed ids are turned away before the session is asked for or any lock is taken.
  if (!storage::is_valid_identifier_text(account_id) || !storage::parse_positive_id(shop_id)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  QV_TRY(const std::string session_account, sync::require_active_session(services.auth, account_id, stop));
  auto snapshot = services.auth.accounts_snapshot(stop);
  if (!snapshot) return std::unexpected(sync::active_account_sync_error(snapshot.error()));
  // The session and the account list come from two separate calls, so the active account may have
  // switched in between; the two must agree before the scopes are read.
  if (!snapshot->active_account_id || *snapshot->active_account_id != session_account) {
    return std::unexpected(SyncErrorCode::AuthenticationChanged);
  }
  const auto account = std::ranges::find(snapshot->accounts, session_account, &auth::AccountSnapshot::id);
  if (account == snapshot->accounts.end()) return std::unexpected(SyncErrorCode::NotAuthenticated);
  // Callers that read the cache treat this Forbidden like a denied row: losing the scope also
  // clears the stored staff list.
  if (!granted(*account, kStaffWriteScopeText)) return std::unexpected(SyncErrorCode::Forbidden);
  // The user id is later compared as text with the members' and the owner's ids, so it has to be a
  // proper id itself.
  if (!storage::parse_positive_id(account->user.id)) return std::unexpected(SyncErrorCode::InvalidResponse);
  return StaffAccess{session_account, account->user.id};
}

std::string serialize_staff_snapshot(const StaffManagementSnapshot& snapshot) {
  json::Writer w;
  w.begin_object();
  w.member("accountId", snapshot.account_id);
  w.member("shopId", snapshot.shop_id);
  w.member("viewerUserId", snapshot.viewer_user_id);
  w.optional_member("ownerUserId", snapshot.owner_user_id);
  w.optional_member("revision", snapshot.revision);
  w.optional_member("refreshedAt", snapshot.refreshed_at);
  w.member("visibility", snapshot.visibility);
  w.optional_member("staffCount", snapshot.staff_count);
  w.member("complete", snapshot.complete);
  w.member("unopened", snapshot.unopened);
  w.member("invalid", snapshot.invalid);
  w.optional_member("canManage", snapshot.can_manage);
  write_members(w, "members", snapshot.members);
  write_members(w, "invites", snapshot.invites);
  w.end_object();
  return w.take();
}

// The order carries the guarantee: access, lock, row, build, access, row, access. Every early
// return drops the scope, and with it the connection, the slot and the lock, so a caller that gets
// an error holds nothing of this read.
std::expected<LoadedStaffSnapshot, SyncErrorCode> load_staff_snapshot(const StaffServices& services,
                                                                      std::string_view account_id,
                                                                      std::string_view shop_id, bool allow_denied,
                                                                      std::stop_token stop) {
  QV_TRY(const StaffAccess access, check_staff_access(services, account_id, shop_id, stop));
  if (!services.keyring || !services.location) return std::unexpected(SyncErrorCode::Internal);
  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location(), access.account_id,
                                   sync::ShopLockRequest{shop_id, FairRwLock::Mode::Shared}, stop));
  if (services.hooks.after_read_lock) services.hooks.after_read_lock();
  QV_TRY(const StaffCacheState state,
         load_staff_management_state(scope.database(), access.account_id, shop_id, allow_denied));

  // A key that is absent and a key that fails to load are different outcomes: the first lets the
  // read go on and shows up as "unopened" if a snapshot is stored, the second fails the read.
  std::optional<storage::PayloadKey> key;
  {
    auto loaded = storage::load_payload_key(*services.keyring, access.account_id);
    if (!loaded) return std::unexpected(storage::secure_payload_sync_error(loaded.error()));
    if (*loaded) key = std::move(**loaded);
  }
  const storage::PayloadKey* key_ptr = key ? &*key : nullptr;

  StaffManagementSnapshot snapshot;
  snapshot.account_id = access.account_id;
  snapshot.shop_id = std::string(shop_id);
  snapshot.viewer_user_id = access.viewer_user_id;
  snapshot.owner_user_id = shop_owner(services, key_ptr, access.account_id, shop_id, state);
  // The revision is the last successful refresh, not the latest claim. With generation 5 and last
  // success 4 the page gets "4", while the hold's generation is 5. A shop never refreshed has no
  // revision.
  if (state.last_success_generation >= 1) snapshot.revision = std::to_string(state.last_success_generation);
  snapshot.refreshed_at = state.refreshed_at;
  read_snapshot(services, key_ptr, access.account_id, shop_id, state, snapshot);
  // Needs the counters read_snapshot has just filled, and can_manage in turn needs this flag and
  // the owner, so these steps cannot change places.
  snapshot.complete = snapshot.unopened == 0 && snapshot.invalid == 0 && state.last_success_generation > 0;
  snapshot.can_manage = can_manage(snapshot);

  // Nothing the answer rests on may have changed while it was built.
  QV_TRY_VOID(require_same_access(services, account_id, shop_id, access, stop));
  if (services.hooks.before_second_state) services.hooks.before_second_state();
  QV_TRY(const StaffCacheState again,
         load_staff_management_state(scope.database(), access.account_id, shop_id, allow_denied));
  // Matters when `allow_denied` is set, because otherwise the second load has already failed with
  // Forbidden. A row that was denied from the start passes.
  if (again.denied && !state.denied) return std::unexpected(SyncErrorCode::Forbidden);
  // Compares the whole state, envelopes and mirror columns included. A refresh that merely claimed
  // the row, raising the generation from 5 to 6, is enough to cancel the read.
  if (again != state) return std::unexpected(SyncErrorCode::Cancelled);
  // Asked once more because the session may have changed while the row was being read the second
  // time.
  QV_TRY_VOID(require_same_access(services, account_id, shop_id, access, stop));

  // The connection goes back now; the slot and the shop lock stay with the
  // caller.
  scope.ticket.give_back(scope.store);
  LoadedStaffSnapshot out;
  out.snapshot = std::move(snapshot);
  // Equal to the generation of the second load, as the states were compared above. A denial based
  // on this read can use it as its evidence.
  out.generation = state.generation;
  // Moved out so that the end of `scope` does not release them; from here on the caller decides
  // how long they last.
  out.hold.read = std::move(scope.shop_lock);
  out.hold.slot = std::move(scope.slot);
  return out;
}

// Nothing is written until the exclusive lock is held and the session has been confirmed under it.
// The row is then denied at a generation that tells whether a later refresh outranks the evidence.
std::expected<void, SyncErrorCode> deny_staff_management_cache(const StaffServices& services,
                                                               std::string_view account_id, std::string_view shop_id,
                                                               std::optional<std::int64_t> observed_generation,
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
    // Waiting for the exclusive lock can take as long as the reads before it, so the session is
    // checked again before anything is written.
    QV_TRY_VOID(sync::require_active_session(services.auth, account_id, stop));
    // Loaded for its error only: it tells whether the account still owns the shop. Denied rows are
    // let through, or a second denial would fail with Forbidden.
    auto state = load_staff_management_state(scope.database(), active, shop_id, true);
    // An unlinked shop has nothing to deny.
    if (!state && state.error() != SyncErrorCode::ShopNotAvailable) return std::unexpected(state.error());
    if (state) {
      // With observed generation 4 and a refresh that succeeded at 5, the denial changes nothing.
      // Without an observed generation, a row at 5 is raised to 6 and denied at 6, which no
      // earlier success can outrank.
      std::int64_t generation = 0;
      if (observed_generation) {
        generation = *observed_generation;
      } else {
        QV_TRY(generation, bump_staff_management_generation(scope.database(), active, shop_id));
      }
      QV_TRY_VOID(apply_staff_denial(scope.database(), active, shop_id, generation));
    }
  }
  // Runs after the block has released the lock. A session that changed by now is reported as an
  // error, but the denial already written stays.
  QV_TRY_VOID(sync::require_active_session(services.auth, account_id, stop));
  return {};
}

std::expected<StaffManagementSnapshot, SyncErrorCode> read_staff_snapshot(const StaffServices& services,
                                                                          std::string_view account_id,
                                                                          std::string_view shop_id,
                                                                          std::stop_token stop) {
  // Forbidden can mean a missing scope as well as a denied row; both lead to the denial below,
  // while other errors leave the cache as it is.
  auto loaded = load_staff_snapshot(services, account_id, shop_id, false, stop);
  if (!loaded) {
    // The failed read holds nothing any more, so the denial cannot wait on
    // it.
    if (loaded.error() != SyncErrorCode::Forbidden) return std::unexpected(loaded.error());
    QV_TRY_VOID(deny_staff_management_cache(services, account_id, shop_id, std::nullopt, stop));
    return std::unexpected(SyncErrorCode::Forbidden);
  }
  // The snapshot owns its data, so neither lock is needed to return it.
  loaded->hold.release();
  return std::move(loaded->snapshot);
}

// The error tells the caller what is wrong: InvalidRequest for malformed arguments, Cancelled for
// a list that no longer fits, Forbidden for missing rights. Only a Forbidden from the read itself
// clears the cache; one from the management check below leaves it alone.
std::expected<StaffGrant, SyncErrorCode> authorize_staff_action(const StaffServices& services,
                                                                std::string_view account_id, std::string_view shop_id,
                                                                std::optional<std::string_view> expected_revision,
                                                                std::optional<std::string_view> target_id,
                                                                std::string_view action, bool allow_denied,
                                                                std::stop_token stop) {
  auto loaded = load_staff_snapshot(services, account_id, shop_id, allow_denied, stop);
  if (!loaded) {
    if (loaded.error() != SyncErrorCode::Forbidden) return std::unexpected(loaded.error());
    QV_TRY_VOID(deny_staff_management_cache(services, account_id, shop_id, std::nullopt, stop));
    return std::unexpected(SyncErrorCode::Forbidden);
  }
  // A refusal below drops the grant, and with it the hold, at once.
  const StaffManagementSnapshot& snapshot = loaded->snapshot;
  // Only the hold is moved out of `loaded`, so the reference to its snapshot stays valid for the
  // checks that follow.
  StaffGrant grant{std::move(loaded->hold), loaded->generation};
  // Must come before the revision and completeness checks: a refresh has to be allowed to replace
  // a snapshot that is partial or not there yet.
  if (action == "read") return grant;
  if (!one_of_actions(action) || !expected_revision || !storage::parse_positive_id_i64(*expected_revision)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  // A page that acted on an out-of-date, partial or self-only list must
  // refresh first.
  if (!snapshot.complete || snapshot.visibility != "full" ||
      snapshot.revision != std::optional<std::string>(*expected_revision)) {
    return std::unexpected(SyncErrorCode::Cancelled);
  }
  // An undecided answer is refused just like a firm false.
  if (snapshot.can_manage != std::optional<bool>(true)) return std::unexpected(SyncErrorCode::Forbidden);
  // An invite creates its entry, so there is no target to name, and a request that names one is
  // malformed.
  if (action == "invite") {
    if (target_id) return std::unexpected(SyncErrorCode::InvalidRequest);
    return grant;
  }
  if (!target_id || !storage::parse_positive_id(*target_id)) return std::unexpected(SyncErrorCode::InvalidRequest);
  // The target is the entry's own id, not the user's, and it is looked up in one list only: an
  // invite's id given to "remove" is not searched among the invites.
  const std::vector<StaffMember>& list = action == "revoke-invite" ? snapshot.invites : snapshot.members;
  const auto found = std::ranges::find(list, *target_id, &StaffMember::id);
  if (found == list.end()) return std::unexpected(SyncErrorCode::Cancelled);
  // Changing an override requires knowing the present one. A known override without a value
  // passes.
  if (action == "override" && found->override.state != StaffFieldState::Known) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  return grant;
}

// Goes through read_staff_snapshot, so a Forbidden read clears the cache here as well.
std::expected<std::string, SyncErrorCode> local_staff_management(const StaffServices& services,
                                                                 const sync::StaffManagementRequest& request,
                                                                 std::stop_token stop) {
  QV_TRY(const StaffManagementSnapshot snapshot,
         read_staff_snapshot(services, request.expected_account_id, request.shop_id, std::move(stop)));
  return serialize_staff_snapshot(snapshot);
}

}  // namespace qv::shop_settings
