#include "platform/credential_store.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "core/text.h"

namespace qv::platform {
namespace {

CredentialError invalid(std::string detail) {
  return {CredentialErrorKind::InvalidArgument, std::move(detail)};
}

// The rules every platform's store shares. Names reach the backend as
// attribute or target strings, so they must be clean UTF-8 without control
// characters (a zero byte would silently cut a C string short).
std::optional<CredentialError> check_service(std::string_view service) {
  if (service.empty()) return invalid("empty service name");
  if (!text::is_valid_utf8(service)) return invalid("service name is not valid UTF-8");
  if (text::has_control(service)) return invalid("control character in service name");
  return std::nullopt;
}

std::optional<CredentialError> check_names(std::string_view service, std::string_view user) {
  if (auto error = check_service(service)) return error;
  const auto chars = text::char_count(user);
  if (!chars) return invalid("user name is not valid UTF-8");
  if (*chars == 0) return invalid("empty user name");
  if (*chars > kMaxCredentialUserChars) return invalid("user name too long");
  if (text::has_control(user)) return invalid("control character in user name");
  return std::nullopt;
}

}  // namespace

std::string_view credential_error_name(CredentialErrorKind kind) noexcept {
  switch (kind) {
    case CredentialErrorKind::Unavailable:
      return "unavailable";
    case CredentialErrorKind::InvalidArgument:
      return "invalid_argument";
    case CredentialErrorKind::TooLarge:
      return "too_large";
  }
  return "unknown";
}

// One job per blocked caller: the caller owns it on its stack and waits until
// the worker has run it and set `done`.
struct CredentialStore::Worker {
  struct Job {
    std::function<void(CredentialBackend&)> run;
    bool done = false;  // guarded by Worker::mutex
  };

  explicit Worker(std::unique_ptr<CredentialBackend> b) : backend(std::move(b)) {
    thread = std::thread([this] { loop(); });
  }

  ~Worker() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    thread.join();
  }

  template <typename Result, typename Call>
  Result call(Call&& body) {
    std::optional<Result> result;
    Job job;
    job.run = [&](CredentialBackend& backend) {
      try {
        result.emplace(body(backend));
      } catch (const std::exception& e) {
        // A backend must not throw; if one does (memory exhaustion), the
        // caller gets a failure instead of losing the worker thread.
        result.emplace(std::unexpected(
            CredentialError{CredentialErrorKind::Unavailable, std::string("backend failed: ") + e.what()}));
      }
    };

    std::unique_lock lock(mutex);
    if (stopping) {
      return std::unexpected(CredentialError{CredentialErrorKind::Unavailable, "credential store is closing"});
    }
    queue.push_back(&job);
    wake.notify_all();
    finished.wait(lock, [&] { return job.done; });
    return std::move(*result);
  }

  void loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !queue.empty(); });
      // Calls already queued are still served before the worker stops.
      if (queue.empty()) break;
      Job* job = queue.front();
      queue.pop_front();
      lock.unlock();
      job->run(*backend);
      lock.lock();
      job->done = true;
      finished.notify_all();
    }
    lock.unlock();
    // The backend may hold objects bound to this thread; release them here.
    backend.reset();
  }

  std::unique_ptr<CredentialBackend> backend;  // used on the worker thread only
  std::mutex mutex;
  std::condition_variable wake;      // the worker waits for work or stop
  std::condition_variable finished;  // callers wait for their job
  std::deque<Job*> queue;            // guarded by mutex
  bool stopping = false;             // guarded by mutex
  std::thread thread;
};

CredentialStore::CredentialStore(std::unique_ptr<CredentialBackend> backend)
    : worker_(std::make_unique<Worker>(std::move(backend))) {}

CredentialStore::~CredentialStore() = default;

std::expected<std::optional<crypto::SecretBytes>, CredentialError> CredentialStore::read(
    std::string_view service, std::string_view user) {
  using Result = std::expected<std::optional<crypto::SecretBytes>, CredentialError>;
  if (auto error = check_names(service, user)) return std::unexpected(std::move(*error));
  return worker_->call<Result>([&](CredentialBackend& b) { return b.read(service, user); });
}

std::expected<void, CredentialError> CredentialStore::write(std::string_view service,
                                                            std::string_view user,
                                                            std::span<const std::uint8_t> secret) {
  using Result = std::expected<void, CredentialError>;
  if (auto error = check_names(service, user)) return std::unexpected(std::move(*error));
  if (secret.size() > kMaxCredentialBlobBytes) {
    return std::unexpected(CredentialError{CredentialErrorKind::TooLarge, "secret above 2560 bytes"});
  }
  return worker_->call<Result>([&](CredentialBackend& b) { return b.write(service, user, secret); });
}

std::expected<bool, CredentialError> CredentialStore::remove(std::string_view service,
                                                             std::string_view user) {
  using Result = std::expected<bool, CredentialError>;
  if (auto error = check_names(service, user)) return std::unexpected(std::move(*error));
  return worker_->call<Result>([&](CredentialBackend& b) { return b.remove(service, user); });
}

std::expected<std::vector<std::string>, CredentialError> CredentialStore::list_users(
    std::string_view service) {
  using Result = std::expected<std::vector<std::string>, CredentialError>;
  if (auto error = check_service(service)) return std::unexpected(std::move(*error));
  return worker_->call<Result>([&](CredentialBackend& b) { return b.list_users(service); });
}

}  // namespace qv::platform
