/*
 * Sends desktop notifications through GIO, after asking the session bus whether a service is there
 * to take them. notify() checks the title, then the service, then obtains a registered
 * GApplication and sends under a fresh id. Permission is that same service check: the user is
 * never prompted. Impl keeps the application id and a GApplication of its own, made only when the
 * process has no usable one.
 */
#include "platform/notifications.h"

#include <gio/gio.h>

#include <atomic>
#include <string>

namespace qv::platform {
namespace {

// Services that GNotification can deliver to, in the order GIO prefers them.
constexpr const char* kServiceNames[] = {
    "org.freedesktop.portal.Desktop",
    "org.gtk.Notifications",
    "org.freedesktop.Notifications",
};

template <typename T>
struct GObjectUnref {
  void operator()(T* p) const noexcept { g_object_unref(p); }
};

struct VariantUnref {
  void operator()(GVariant* v) const noexcept { g_variant_unref(v); }
};

using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Blocks for up to 2000 ms. The error is dropped, so a timeout, a refusal or a reply of the wrong
// type all come back as null, which the callers read as "no".
VariantPtr bus_call(GDBusConnection* bus, const char* method, GVariant* args,
                    const GVariantType* reply_type) {
  return VariantPtr(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, args, reply_type,
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
}

bool name_has_owner(GDBusConnection* bus, const char* name) {
  auto reply = bus_call(bus, "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"));
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

bool name_is_activatable(GDBusConnection* bus, const char* name) {
  auto reply = bus_call(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
  if (!reply) return false;
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(as)", &iter);
  bool found = false;
  // "&s" borrows the string from the reply, so `reply` must outlive the loop; the iterator is
  // allocated by g_variant_get and has to be freed.
  const char* entry = nullptr;
  while (!found && g_variant_iter_next(iter, "&s", &entry)) found = g_strcmp0(entry, name) == 0;
  g_variant_iter_free(iter);
  return found;
}

}  // namespace

struct Notifier::Impl {
  std::string application_id;
  GApplication* owned_app = nullptr;  // ours, when the process had none

  ~Impl() {
    if (owned_app != nullptr) g_object_unref(owned_app);
  }

  // A fresh look each time: the service may come and go with the session.
  bool service_reachable() {
    // The session connection is shared within the process; this gives back one reference and does
    // not close it for others.
    std::unique_ptr<GDBusConnection, GObjectUnref<GDBusConnection>> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return false;
    for (const char* name : kServiceNames) {
      // The calls run one after another: three lookups and the list below can take 4 x 2000 ms = 8
      // s if the bus never answers.
      if (name_has_owner(bus.get(), name)) return true;
    }
    // A service that is not running still counts when the bus can start it on demand.
    return name_is_activatable(bus.get(), "org.freedesktop.Notifications");
  }

  // The pointer is borrowed in both cases, so callers must not unref it. Null means that the id is
  // invalid or registration failed.
  GApplication* application() {
    // The toolkit's application, once it is registered, is the one the
    // desktop knows; one not registered yet is left to its owner.
    if (GApplication* app = g_application_get_default();
        app != nullptr && g_application_get_is_registered(app) && !g_application_get_is_remote(app)) {
      return app;
    }
    if (owned_app == nullptr) {
      if (!g_application_id_is_valid(application_id.c_str())) return nullptr;
      // NON_UNIQUE skips claiming the id on the bus, so a second process with the same id
      // registers too instead of becoming a remote of the first.
      owned_app = g_application_new(application_id.c_str(), G_APPLICATION_NON_UNIQUE);
      if (!g_application_register(owned_app, nullptr, nullptr)) {
        g_object_unref(owned_app);
        // Cleared so the destructor does not unref it again and the next call makes a new attempt.
        owned_app = nullptr;
        return nullptr;
      }
    }
    return owned_app;
  }
};

std::string_view notification_permission_name(NotificationPermission p) noexcept {
  return p == NotificationPermission::granted ? "granted" : "denied";
}

std::string_view notify_error_name(NotifyErrorCode code) noexcept {
  switch (code) {
    case NotifyErrorCode::not_available: return "not_available";
    case NotifyErrorCode::invalid: return "invalid";
  }
  return "unknown";
}

Notifier::Notifier(std::string application_id) : impl_(std::make_unique<Impl>()) {
  impl_->application_id = std::move(application_id);
}

Notifier::~Notifier() = default;

bool Notifier::is_permission_granted() { return impl_->service_reachable(); }

NotificationPermission Notifier::request_permission() {
  return is_permission_granted() ? NotificationPermission::granted : NotificationPermission::denied;
}

std::expected<void, NotifyError> Notifier::notify(const Notification& notification) {
  if (notification.title.empty()) {
    return std::unexpected(NotifyError{NotifyErrorCode::invalid, "empty title"});
  }
  if (!impl_->service_reachable()) {
    return std::unexpected(NotifyError{NotifyErrorCode::not_available, "no notification service"});
  }
  GApplication* app = impl_->application();
  if (app == nullptr) {
    return std::unexpected(
        NotifyError{NotifyErrorCode::not_available, "the application could not be registered"});
  }
  std::unique_ptr<GNotification, GObjectUnref<GNotification>> n(
      g_notification_new(notification.title.c_str()));
  if (!notification.body.empty()) g_notification_set_body(n.get(), notification.body.c_str());
  // Each notification gets its own id, so a later one does not replace it.
  static std::atomic<unsigned> counter{0};
  // Gives "qv-1", "qv-2" and so on, counted across all Notifier objects in the process; the atomic
  // increment keeps ids distinct between threads.
  const std::string id = "qv-" + std::to_string(++counter);
  // Returns nothing, so success from notify() means the notification was handed to GIO, not that
  // it was shown.
  g_application_send_notification(app, id.c_str(), n.get());
  return {};
}

}  // namespace qv::platform
