#include "app/app_context.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "app/command_table.h"

namespace qv::app {

std::size_t default_task_threads() noexcept {
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

AppContext::AppContext(AppServices services, std::size_t task_threads)
    : services_(std::move(services)), pool_(task_threads), dispatcher_(services_, pool_, command_table()) {}

AppContext::~AppContext() { shutdown(); }

void AppContext::shutdown() {
  // Running tasks see the stop and end; queued ones still run, and end at
  // their first check.
  services_.shutdown.request_stop();
  pool_.shutdown(ThreadPool::Shutdown::FinishQueued);
  // Every task has finished: close the kept database connections now rather
  // than whenever the last owner of the shared registries lets go.
  if (services_.sync) services_.sync->read_connections.close_all();
}

}  // namespace qv::app
