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

void AppContext::shutdown() { pool_.shutdown(ThreadPool::Shutdown::FinishQueued); }

}  // namespace qv::app
