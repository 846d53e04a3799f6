#include "app/app_context.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "app/account_commands.h"
#include "app/api_commands.h"
#include "app/auth_commands.h"
#include "app/storage_commands.h"
#include "app/sync_commands.h"
#include "app/workspace_commands.h"

namespace qv::app {

namespace {

// Every subsystem that owns command bodies adds its registration here.
void register_app_commands(Dispatcher& dispatcher) {
  register_shell_commands(dispatcher);
  register_storage_commands(dispatcher);
  register_auth_commands(dispatcher);
  register_account_commands(dispatcher);
  register_workspace_commands(dispatcher);
  register_api_commands(dispatcher);
  register_sync_commands(dispatcher);
}

}  // namespace

std::size_t default_task_threads() noexcept {
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

AppContext::AppContext(AppServices services, std::size_t task_threads)
    : services_(std::move(services)), pool_(task_threads), dispatcher_(services_, pool_) {
  register_app_commands(dispatcher_);
}

AppContext::~AppContext() { shutdown(); }

void AppContext::shutdown() { pool_.shutdown(ThreadPool::Shutdown::FinishQueued); }

}  // namespace qv::app
