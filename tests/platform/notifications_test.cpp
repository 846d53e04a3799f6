#include "platform/notifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

constexpr const char* kAppId = "com.quorvane.desktop.development";

// Sets DBUS_SESSION_BUS_ADDRESS for the test and restores it afterwards.
class SessionBusAddress {
 public:
  // Has to exist before GIO first opens the shared session connection, since the address is looked
  // up at that point. The old value is copied because the setenv call may invalidate the pointer.
  explicit SessionBusAddress(const std::string& address) {
    if (const char* v = ::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = v;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~SessionBusAddress() {
    // An empty optional means the variable was not set before, so it is removed, not set to an
    // empty string.
    if (old_) ::setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

 private:
  std::optional<std::string> old_;
};

// A private session bus: a dbus-daemon with no activatable services, so
// nothing on the machine can answer for a notification service.
class PrivateBus {
 public:
  explicit PrivateBus(const fs::path& dir) {
    const fs::path config = dir / "bus.conf";
    address_ = "unix:path=" + (dir / "bus").string();
    // The whole file is one statement on a temporary stream, which closes it before the daemon is
    // started to read it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>"
                          << address_
                          << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string config_arg = "--config-file=" + config.string();
    // With --nofork the daemon stays the direct child, so the pid from the spawn is the process to
    // stop later.
    const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", nullptr};
    GError* error = nullptr;
    // The program is looked up in PATH. GLib is told not to reap the child, which leaves that to
    // the waitpid in the destructor.
    started_ = g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                             GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                             nullptr, &pid_, &error);
    if (error != nullptr) g_error_free(error);
    // Ready once the socket exists.
    for (int i = 0; started_ && i < 500 && !fs::exists(dir / "bus"); ++i) g_usleep(10000);
  }
  ~PrivateBus() {
    // The condition matters: without a started child the pid is still 0, and kill with 0 signals
    // the whole process group of the test. Waiting after the signal collects the child, so the
    // daemon is gone before the temporary folder is removed.
    if (started_) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      g_spawn_close_pid(pid_);
    }
  }
  bool ok() const { return started_; }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  GPid pid_ = 0;
  bool started_ = false;
};

// A stand-in notification service on the private bus that records the
// summary and body of each Notify call.
class FakeNotificationService {
 public:
  explicit FakeNotificationService(const std::string& address) {
    context_ = g_main_context_new();
    // GDBus delivers calls for an object to the context that was the thread default when the
    // object was registered. Pushing this one first makes calls wait until wait_for_notify runs
    // it.
    g_main_context_push_thread_default(context_);
    // A connection of its own, apart from the shared session connection, so the service is a
    // separate client on the bus.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // Leaves the context pushed; the destructor pops it on this path too.
    if (connection_ == nullptr) return;
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    // The argument order matters to on_call: counted from 0, the summary is argument 3 and the
    // body argument 4 of Notify.
    static const char kIntrospection[] =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "</interface></node>";
    info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeNotificationService::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", info_->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    // Synchronous, so when the constructor returns the bus has already answered and the test can
    // ask for the permission straight away.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply != nullptr) {
      owned_ = true;
      g_variant_unref(reply);
    }
  }
  ~FakeNotificationService() {
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (info_ != nullptr) g_dbus_node_info_unref(info_);
    // Must run on the thread that pushed the context, so the service has to be created and
    // destroyed on the same thread.
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  bool ok() const { return owned_; }

  // Runs this service's calls until one Notify arrived or time is up.
  bool wait_for_notify() {
    // Monotonic time, so a change of the system clock cannot stretch or cut the 5 seconds.
    const gint64 give_up = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!summary_ && g_get_monotonic_time() < give_up) {
      // Does not block: a blocking iteration could sleep past the deadline if no call came in. The
      // short sleep keeps the loop from spinning.
      g_main_context_iteration(context_, FALSE);
      g_usleep(5000);
    }
    return summary_.has_value();
  }
  const std::optional<std::string>& summary() const { return summary_; }
  const std::string& body() const { return body_; }

 private:
  // Static because GDBus takes a plain C callback; the object comes back through the user data
  // given at registration.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakeNotificationService*>(self_ptr);
    if (g_strcmp0(method, "Notify") == 0) {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      // The "&s" format lends a pointer into the parameters without copying, so nothing is freed
      // here and the text is copied into the members below.
      g_variant_get_child(params, 3, "&s", &summary);
      g_variant_get_child(params, 4, "&s", &body);
      self->summary_ = summary;
      self->body_ = body;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else {
      const char* caps[] = {"body"};
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(^as)", const_cast<char**>(caps)));
    }
  }

  GMainContext* context_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  bool owned_ = false;
  // Doubles as the sign that a Notify arrived, which is why it is optional: an empty summary would
  // still count.
  std::optional<std::string> summary_;
  std::string body_;
};

// The process's shared session connection outlives a private bus; without
// this, GIO would end the process when that bus goes away.
void keep_process_when_bus_closes() {
  // While the shared connection is alive, GIO hands the same one to every caller, so the setting
  // also holds for later users of it. With no bus reachable the result is null and there is
  // nothing to set.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
  }
}

TEST(NotificationsTest, WithoutASessionBusNotificationsAreNotAvailable) {
  TempDir tmp;
  // A path in a new, empty temporary folder, so connecting fails whatever bus the machine itself
  // runs.
  SessionBusAddress address("unix:path=" + (tmp.path() / "no-bus-here").string());
  Notifier notifier(kAppId);
  EXPECT_FALSE(notifier.is_permission_granted());
  EXPECT_EQ(notifier.request_permission(), NotificationPermission::denied);
  auto sent = notifier.notify({"Title", "Body"});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code, NotifyErrorCode::not_available);
}

TEST(NotificationsTest, PermissionFollowsTheServiceAndNotifyReachesIt) {
  TempDir tmp;
  PrivateBus bus(tmp.path());
  ASSERT_TRUE(bus.ok()) << "dbus-daemon could not be started";
  SessionBusAddress address(bus.address());
  keep_process_when_bus_closes();
  Notifier notifier(kAppId);

  // A bus with nobody serving notifications.
  EXPECT_EQ(notifier.request_permission(), NotificationPermission::denied);
  auto refused = notifier.notify({"Title", "Body"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, NotifyErrorCode::not_available);

  FakeNotificationService service(bus.address());
  ASSERT_TRUE(service.ok());
  // The same notifier said denied a moment ago, so the answer must be worked out on each call and
  // not remembered.
  EXPECT_TRUE(notifier.is_permission_granted());
  EXPECT_EQ(notifier.request_permission(), NotificationPermission::granted);
  // Must succeed without waiting for the service to answer, because the service runs on this same
  // thread and only inside the wait that follows.
  ASSERT_TRUE(notifier.notify({"Sync finished", "42 orders updated"}));
  ASSERT_TRUE(service.wait_for_notify());
  EXPECT_EQ(*service.summary(), "Sync finished");
  EXPECT_EQ(service.body(), "42 orders updated");
}

TEST(NotificationsTest, EmptyTitleIsRefused) {
  Notifier notifier(kAppId);
  // No bus is arranged here, so the title has to be judged before availability for the error to be
  // the same on a machine with or without one.
  auto sent = notifier.notify({"", "body only"});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code, NotifyErrorCode::invalid);
}

}  // namespace
}  // namespace qv::platform
