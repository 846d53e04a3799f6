#pragma once
// Desktop notifications through GIO's GNotification.
//
// On this platform nobody is asked for permission: notifications are
// "granted" exactly when a notification service can be reached on the
// session bus, and "denied" otherwise (no session bus, or no service on it).
// request_permission therefore prompts nobody and gives the same answer as
// is_permission_granted.
//
// Notifications are sent through the process's default GApplication when one
// exists (a toolkit application); otherwise a non-unique GApplication named
// after the identifier is created and registered on first use.
//
// Threads: the main thread only (the one running the GLib main context).

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace qv::platform {

enum class NotificationPermission { granted, denied };

// "granted" / "denied", the names the page uses.
std::string_view notification_permission_name(NotificationPermission p) noexcept;

enum class NotifyErrorCode {
  not_available,  // no session bus or no notification service
  invalid,        // empty title
};

struct NotifyError {
  NotifyErrorCode code;
  std::string detail;
};

std::string_view notify_error_name(NotifyErrorCode code) noexcept;

struct Notification {
  std::string title;
  std::string body;  // may be empty
};

class Notifier {
 public:
  // `application_id`: a valid GApplication identifier, used for the
  // application this creates when the process has none.
  explicit Notifier(std::string application_id);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  bool is_permission_granted();
  NotificationPermission request_permission();

  // Hands the notification to the service; delivery itself is not awaited.
  std::expected<void, NotifyError> notify(const Notification& notification);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::platform
