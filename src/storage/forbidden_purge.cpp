/*
 * Removes what is stored for one shop under a resource that has become forbidden, and marks the
 * matching checkpoints. purge_forbidden_resource drives it: it deletes the canonical records,
 * closes the on-demand caches tied to the resource, clears the projection tables chosen by the
 * resource's family in the registry, and resets the checkpoints that purge_projections names. No
 * function here opens a transaction, so the steps take effect together only inside one that the
 * caller holds. Each step stops at the first error and passes it on.
 */
#include "storage/forbidden_purge.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/expected.h"
#include "core/text.h"
#include "contract/resource_registry.h"
#include "storage/access_guards.h"
#include "storage/feature_cache.h"
#include "storage/statement_steps.h"
#include "storage/validators.h"

namespace qv::storage {
namespace {

using PurgeResult = std::expected<void, SyncErrorCode>;

using sync::PurgeFamily;
using sync::ResourceSpec;

// The one projection table of a resource of `family`; none for a resource
// of another family.
std::optional<std::string_view> family_table(std::string_view resource, PurgeFamily family) noexcept {
  // An unknown resource, one of another family and one without tables all answer none, so callers
  // need a single test. The returned text is the registry's own.
  const ResourceSpec* spec = sync::find_resource_spec(resource);
  if (spec == nullptr || spec->family != family || spec->tables.empty()) return std::nullopt;
  return spec->tables;
}

template <class Names>
bool contains(const Names& names, std::string_view name) noexcept {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// `table` always comes from the resource registry, so the statement texts
// form a small fixed set that the connection's statement cache may keep.
PurgeResult delete_scope_rows(Database& db, std::string_view table, std::string_view account_id,
                              std::string_view shop_id) {
  // SQL cannot bind a table name as a parameter, so the name is joined into the text while the
  // account and shop are still bound.
  std::string sql = "DELETE FROM ";
  sql += table;
  sql += " WHERE account_id = ? AND shop_id = ?";
  return run_statement(db, sql, account_id, shop_id);
}

PurgeResult delete_raw_records(Database& db, std::string_view account_id, std::string_view shop_id,
                               std::string_view resource) {
  return run_statement(
      db, "DELETE FROM raw_records WHERE account_id = ? AND shop_id = ? AND resource = ?",
      account_id, shop_id, resource);
}

// ---- Caches ------------------------------------------------------------------

PurgeResult close_staff_cache(Database& db, std::string_view account_id, std::string_view shop_id) {
  // Unlike deny_cache, this closes the cache whatever generation it is at, since no observed
  // generation is compared. Raising the number cancels refreshes in flight: one that claimed 4
  // finds 5 when it commits. Without a state row nothing changes.
  return run_statement(db,
                       "UPDATE staff_management_cache SET denied = 1, generation = generation + 1, "
                       "payload_envelope = NULL, payload_key_version = NULL, refreshed_at = NULL "
                       "WHERE account_id = ? AND shop_id = ?",
                       account_id, shop_id);
}

PurgeResult close_settings_assets_cache(Database& db, std::string_view account_id,
                                        std::string_view shop_id) {
  // No kind is named, so every kind of the shop is closed and emptied. The generation goes up
  // here, although the family's own denial in deny_cache leaves it, so a refresh already in flight
  // cannot put the deleted assets back.
  QV_TRY_VOID(
      run_statement(db,
                    "UPDATE settings_assets_access SET denied = 1, generation = generation + 1 "
                    "WHERE account_id = ? AND shop_id = ?",
                    account_id, shop_id));
  return run_statement(db, "DELETE FROM settings_assets_cache WHERE account_id = ? AND shop_id = ?",
                       account_id, shop_id);
}

PurgeResult close_customer_caches(Database& db, std::string_view account_id,
                                  std::string_view shop_id) {
  // The review sources and both inbox lists close together, whichever of the two inbox resources
  // was forbidden. Each text takes the account and then the shop, which is what lets one loop run
  // them all; a statement added here must keep that order.
  constexpr std::array<std::string_view, 4> statements{
      "UPDATE review_sources_cache SET denied = 1, generation = generation + 1, "
      "payload_envelope = NULL, payload_key_version = NULL, refreshed_at = NULL "
      "WHERE account_id = ? AND shop_id = ?",
      "UPDATE customer_inbox_state SET denied = 1, generation = generation + 1 "
      "WHERE account_id = ? AND shop_id = ?",
      "DELETE FROM customer_inbox_records WHERE account_id = ? AND shop_id = ?",
      "DELETE FROM customer_comment_details WHERE account_id = ? AND shop_id = ?",
  };
  for (const auto sql : statements) {
    QV_TRY_VOID(run_statement(db, sql, account_id, shop_id));
  }
  return {};
}

// ---- Families ----------------------------------------------------------------

// Deletes the customer-automation table of `resource`; InvalidRequest for an
// empty scope or a resource outside the four.
PurgeResult purge_customer_automation_projections(Database& db, std::string_view account_id,
                                                  std::string_view shop_id,
                                                  std::string_view resource) {
  if (account_id.empty() || shop_id.empty()) return std::unexpected(SyncErrorCode::InvalidRequest);
  const auto table = family_table(resource, PurgeFamily::CustomerAutomation);
  if (!table) return std::unexpected(SyncErrorCode::InvalidRequest);
  return delete_scope_rows(db, *table, account_id, shop_id);
}

// Deletes the rows of the resource's family and answers whose checkpoints
// the purge then resets: none for a resource without a family (the
// caller's reset of the group covers it), else the resource and the
// resources it shares its tables with.
std::expected<std::vector<std::string_view>, SyncErrorCode> purge_projections(
    Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource) {
  // An empty list tells the caller that there is nothing to reset; it is a success and not an
  // error.
  const ResourceSpec* spec = sync::find_resource_spec(resource);
  if (spec == nullptr) return std::vector<std::string_view>{};
  switch (spec->family) {
    case PurgeFamily::ExtendedCatalog: {
      // The shop is passed as its own expected value, so the equality test always holds and only
      // the form of the two identifiers is checked.
      QV_TRY_VOID(check_store_scope_shop(account_id, shop_id, shop_id));
      const auto table = extended_catalog_projection_table(resource);
      if (!table) return std::unexpected(SyncErrorCode::InvalidRequest);
      QV_TRY_VOID(delete_scope_rows(db, *table, account_id, shop_id));
      break;
    }
    case PurgeFamily::CommerceProfile:
    case PurgeFamily::Incentives:
      QV_TRY_VOID(check_store_scope(account_id, shop_id));
      // The registry's `tables` text goes into the statement as it is, so a resource of these
      // families must name exactly one table. Core, further down, is the case that splits a list.
      QV_TRY_VOID(delete_scope_rows(db, spec->tables, account_id, shop_id));
      break;
    case PurgeFamily::Communications:
      if (account_id.empty() || shop_id.empty()) {
        return std::unexpected(SyncErrorCode::InvalidRequest);
      }
      QV_TRY_VOID(delete_scope_rows(db, spec->tables, account_id, shop_id));
      break;
    case PurgeFamily::CustomerAutomation:
      QV_TRY_VOID(purge_customer_automation_projections(db, account_id, shop_id, resource));
      break;
    case PurgeFamily::Logistics:
      QV_TRY_VOID(delete_logistics_projections(db, resource, account_id, shop_id));
      break;
    case PurgeFamily::Content:
      QV_TRY_VOID(delete_content_projections(db, spec->tables, account_id, shop_id));
      break;
    // Tables are deleted in the order the registry lists them, so that order is what keeps
    // children ahead of parents. The result is the whole sharing group: its rows are gone, so each
    // member's checkpoint must be reset too, or it would claim progress for data no longer there.
    case PurgeFamily::Core: {
      // Resources that share their tables are purged together, children
      // before parents, and so are their raw records and checkpoints.
      for (const std::string_view table : sync::spec_names(spec->tables)) {
        QV_TRY_VOID(delete_scope_rows(db, table, account_id, shop_id));
      }
      auto sharers = sync::resource_group(resource, &ResourceSpec::widening);
      // Raw records are stored per resource, not per table, so each sharer needs its own delete.
      if (spec->raw != sync::RawRecords::None) {
        for (const std::string_view shared : sharers) {
          QV_TRY_VOID(delete_raw_records(db, account_id, shop_id, shared));
        }
      }
      return sharers;
    }
    case PurgeFamily::None: return std::vector<std::string_view>{};
  }
  // Reached by the families that leave the switch with break, where just the named resource is
  // reset. The view borrows the caller's text.
  return std::vector<std::string_view>{resource};
}

bool is_positive_u64_text(std::string_view text) noexcept {
  // The length is tested first, so an overlong text is refused before it is parsed.
  return !text.empty() && text.size() <= 128 && canonical_positive_id_text(text).has_value();
}

// A template so that lists of owned strings and of views share one body. Names are validated one
// by one as the loop goes, so a bad third name is found after two updates have run; the caller's
// transaction is what undoes them.
template <class Name>
PurgeResult reset_checkpoints(Database& db, std::string_view account_id, std::string_view shop_id,
                              std::span<const Name> resources) {
  for (const auto& name : resources) {
    const std::string_view resource(name);
    QV_TRY_VOID(validate_resource_name(resource));
    QV_TRY_VOID(
        run_statement(db,
                      "UPDATE sync_checkpoints SET checkpoint_cursor = NULL, resume_cursor = NULL, "
                      "watermark = NULL, snapshot_at = NULL, last_remote_updated_at = NULL, "
                      "last_remote_id = NULL, schema_version = NULL, last_success_at = NULL, "
                      "generation = generation + 1, error_code = ?, "
                      "updated_at = CURRENT_TIMESTAMP "
                      "WHERE account_id = ? AND shop_id = ? AND resource = ?",
                      forbidden_checkpoint_mark(), account_id, shop_id, resource));
  }
  return {};
}

}  // namespace

std::expected<void, SyncErrorCode> check_store_scope(std::string_view account_id,
                                                     std::string_view shop_id) noexcept {
  const auto ok = [](std::string_view text, std::size_t max_bytes) {
    // Comparing the trimmed size with the full size refuses outer white space without changing the
    // text: " 12" trims from 3 bytes to 2 and fails. An embedded NUL is refused as well.
    return !text.empty() && text.size() <= max_bytes && text::trim(text).size() == text.size() &&
           text.find('\0') == std::string_view::npos;
  };
  if (!ok(account_id, 512) || !ok(shop_id, 128)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return {};
}

std::expected<void, SyncErrorCode> check_store_scope_shop(
    std::string_view account_id, std::string_view shop_id,
    std::string_view expected_shop_id) noexcept {
  // Stricter than check_store_scope: any control character in the account is refused, and the shop
  // must be a positive identifier equal to the expected one, so "42" against "43" is
  // InvalidRequest.
  const bool account_ok = !account_id.empty() && account_id.size() <= 512 &&
                          text::trim(account_id).size() == account_id.size() &&
                          !text::has_control(account_id);
  if (!account_ok || !is_positive_u64_text(shop_id) || shop_id != expected_shop_id) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return {};
}

std::optional<std::string_view> extended_catalog_projection_table(
    std::string_view resource) noexcept {
  return family_table(resource, PurgeFamily::ExtendedCatalog);
}

std::expected<void, SyncErrorCode> delete_content_projections(Database& db, std::string_view table,
                                                              std::string_view account_id,
                                                              std::string_view shop_id) {
  const auto specs = sync::resource_specs();
  // The argument serves only to find a Content entry whose `tables` text is equal; the statement
  // is then built from the registry's text, not the caller's. A name that matches no entry is
  // Internal, while the logistics counterpart answers InvalidRequest for an unknown resource.
  const auto known = std::find_if(specs.begin(), specs.end(), [&](const ResourceSpec& spec) {
    return spec.family == PurgeFamily::Content && spec.tables == table;
  });
  if (known == specs.end()) return std::unexpected(SyncErrorCode::Internal);
  return delete_scope_rows(db, known->tables, account_id, shop_id);
}

std::expected<void, SyncErrorCode> delete_logistics_projections(Database& db,
                                                                std::string_view resource,
                                                                std::string_view account_id,
                                                                std::string_view shop_id) {
  const auto table = family_table(resource, PurgeFamily::Logistics);
  if (!table) return std::unexpected(SyncErrorCode::InvalidRequest);
  return delete_scope_rows(db, *table, account_id, shop_id);
}

std::expected<void, SyncErrorCode> reset_forbidden_checkpoint(
    Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string_view> resources) {
  // Two overloads are needed because a span of strings does not convert to a span of views; both
  // lead to the same template. An empty list succeeds without touching the database.
  return reset_checkpoints(db, account_id, shop_id, resources);
}

std::expected<void, SyncErrorCode> reset_forbidden_checkpoint(
    Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string> resources) {
  return reset_checkpoints(db, account_id, shop_id, resources);
}

std::expected<void, SyncErrorCode> purge_forbidden_resource(Database& db,
                                                            std::string_view account_id,
                                                            std::string_view shop_id,
                                                            std::string_view resource) {
  // Runs before any delete, so a malformed name changes nothing.
  if (auto valid = validate_resource_name(resource); !valid) return valid;

  QV_TRY_VOID(run_statement(db,
                            "DELETE FROM canonical_sync_records "
                            "WHERE account_id = ? AND shop_id = ? AND resource = ?",
                            account_id, shop_id, resource));
  // These three tests are independent of the resource's family and come before its projections are
  // purged, so a resource without a family still closes its caches.
  if (resource == "shop") QV_TRY_VOID(close_staff_cache(db, account_id, shop_id));
  if (contains(kSettingsAssetsResources, resource)) {
    QV_TRY_VOID(close_settings_assets_cache(db, account_id, shop_id));
  }
  if (contains(kCustomerInboxResources, resource)) {
    QV_TRY_VOID(close_customer_caches(db, account_id, shop_id));
  }

  QV_TRY(const std::vector<std::string_view> reset,
         purge_projections(db, account_id, shop_id, resource));
  // No family or no registry entry: the deletes above stand, and no checkpoint is marked here.
  if (reset.empty()) return {};
  return reset_forbidden_checkpoint(db, account_id, shop_id, std::span<const std::string_view>(reset));
}

}  // namespace qv::storage
