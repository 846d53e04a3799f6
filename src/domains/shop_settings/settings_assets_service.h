#pragma once
// The four settings-assets commands, one routine: a page of the shop's
// domain verification files or its font catalogue, answered from the
// sealed cache (settings_assets_store.h) or first fetched from the
// platform, stored and then answered through the same read.
//
//   local_verification_files_page    verifications, cache only
//   refresh_verification_files_page  verifications, fetch then read back
//   local_font_catalogue             fonts, cache only
//   refresh_font_catalogue           fonts, fetch then read back
//
// The answer is {"accountId", "shopId", "value", "fetchedAt"} in that
// order: `value` the cached page in its normalized form and `fetchedAt` its
// fetch time, both null when the request has no cached page.
//
// A command holds the account's operation slot and the shop's lock in
// shared mode from the grant check to its answer, the platform request
// included. The signed-in account, the shop link and the settings
// resources are confirmed again around the request and the read, and the
// kind's refusal before and after the read. A refresh claims a generation
// before the request and commits only while it is still the latest, so of
// two overlapping refreshes only the later stores. A refusal by the
// platform (no grant, 403) refuses the kind and removes its pages.
//
// Threads: blocking; called from a command task.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "records/api_error_code.h"
#include "records/platform_call.h"
#include "records/settings_assets.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/payload_keyring.h"

namespace qv::shop_settings {

// Maps the API client's failure to the code the page receives.
using SettingsAssetsApiErrorMap = sync::SyncErrorCode (*)(sync::ApiErrorCode);

struct SettingsAssetsServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  std::function<sync::AccountStoreLocation()> location;
  std::shared_ptr<const storage::PayloadKeyring> keyring;
  // The refreshes only.
  sync::PlatformCall platform_call;
  SettingsAssetsApiErrorMap api_error = nullptr;
};

struct SettingsAssetsPayload {
  std::string account_id;
  std::string shop_id;
  std::optional<json::Value> value;
  std::optional<std::string> fetched_at;
};

// True when the account's grants hold the kind's scope as a whole text:
// "backoffice:shop:write" for verifications, "backoffice:shop:read" for
// fonts. No account gives false.
bool has_shop_scope(const auth::AccountSnapshot* account, sync::SettingsAssetsKind kind);

std::string serialize_settings_assets_payload(const SettingsAssetsPayload& payload);

std::expected<SettingsAssetsPayload, sync::SyncErrorCode> run_settings_assets_request(
    const SettingsAssetsServices& services, const sync::SettingsAssetsRequest& request,
    sync::SettingsAssetsKind kind, bool refresh, std::stop_token stop = {});

// run_settings_assets_request, written as the answer's JSON text.
std::expected<std::string, sync::SyncErrorCode> answer_settings_assets_request(
    const SettingsAssetsServices& services, const sync::SettingsAssetsRequest& request,
    sync::SettingsAssetsKind kind, bool refresh, std::stop_token stop = {});

}  // namespace qv::shop_settings
