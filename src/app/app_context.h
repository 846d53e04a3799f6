#pragma once
// The application context: the services, the thread pool that runs task
// commands, and the dispatcher with every registered command body. The
// application builds one (on its 8 MiB start-up thread) and the headless
// driver builds one; both then hand every call to dispatcher().
//
// Threads: construct and destroy on one thread; services() and dispatcher()
// from any thread. shutdown() must not be called from a command task.

#include <cstddef>

#include "app/dispatcher.h"
#include "app/services.h"
#include "core/concurrency.h"

namespace qv::app {

// Threads for task commands: the hardware's, at least 4 (bodies block on
// I/O, so a small machine still needs several).
std::size_t default_task_threads() noexcept;

class AppContext {
 public:
  // The dispatcher starts with every body of the command table.
  explicit AppContext(AppServices services, std::size_t task_threads = default_task_threads());
  // shutdown().
  ~AppContext();

  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  AppServices& services() noexcept { return services_; }
  Dispatcher& dispatcher() noexcept { return dispatcher_; }

  // Lets queued and running task commands finish, then joins the pool. Task
  // commands dispatched afterwards are rejected ("the application is shutting
  // down"). Idempotent.
  void shutdown();

 private:
  AppServices services_;
  ThreadPool pool_;  // after services_: tasks use them until joined
  Dispatcher dispatcher_;
};

}  // namespace qv::app
