#include "session/account_release.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace qv::sync {
namespace {

struct Hooks {
  std::mutex mutex;
  std::vector<AccountReleaseHook> hooks;  // guarded by mutex
};

Hooks& hooks() {
  static Hooks instance;
  return instance;
}

}  // namespace

void add_account_release_hook(AccountReleaseHook hook) {
  Hooks& all = hooks();
  const std::lock_guard lock(all.mutex);
  if (std::ranges::find(all.hooks, hook) == all.hooks.end()) all.hooks.push_back(hook);
}

void release_account_memory(std::string_view account_id) {
  std::vector<AccountReleaseHook> copy;
  {
    Hooks& all = hooks();
    const std::lock_guard lock(all.mutex);
    copy = all.hooks;
  }
  for (const AccountReleaseHook hook : copy) hook(account_id);
}

}  // namespace qv::sync
