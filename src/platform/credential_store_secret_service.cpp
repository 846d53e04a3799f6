// The credential store over the desktop's Secret Service, through libsecret's
// synchronous calls. Only the store's worker thread calls in here, so the
// connection needs no lock.

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/credential_store.h"

namespace qv::platform {
namespace {

// Our own schema: libsecret adds its name as the "xdg:schema" attribute, so
// our searches never see another program's items.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.quorvane.desktop.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

constexpr const char* kContentType = "application/octet-stream";

struct ErrorFree {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const noexcept { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const noexcept { secret_value_unref(v); }
};
struct ItemListFree {
  void operator()(GList* l) const noexcept { g_list_free_full(l, g_object_unref); }
};
struct ObjectUnref {
  void operator()(gpointer o) const noexcept { g_object_unref(o); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

CredentialError unavailable(std::string detail) {
  return {CredentialErrorKind::Unavailable, std::move(detail)};
}

// libsecret's messages name the operation and the D-Bus error; they never
// carry a secret.
CredentialError unavailable(const char* what, const GError* error) {
  std::string detail = what;
  if (error != nullptr && error->message != nullptr) {
    detail += ": ";
    detail += error->message;
  }
  return unavailable(std::move(detail));
}

// The attribute table points into the strings beside it.
struct Attributes {
  std::string service;
  std::string user;
  HashTablePtr table{g_hash_table_new(g_str_hash, g_str_equal)};

  Attributes(std::string_view s, std::optional<std::string_view> u) : service(s) {
    g_hash_table_insert(table.get(), const_cast<char*>("service"), service.data());
    if (u) {
      user = *u;
      g_hash_table_insert(table.get(), const_cast<char*>("user"), user.data());
    }
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

class SecretServiceBackend final : public CredentialBackend {
 public:
  std::expected<std::optional<crypto::SecretBytes>, CredentialError> read(
      std::string_view service_name, std::string_view user) override {
    auto* service = connect();
    if (!service) return std::unexpected(last_connect_error_);
    Attributes attributes(service_name, user);
    GError* raw_error = nullptr;
    ItemListPtr items(secret_service_search_sync(
        service, credential_schema(), attributes.table.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &raw_error));
    ErrorPtr error(raw_error);
    if (error) return std::unexpected(fail("reading a credential", error.get()));
    if (!items) return std::optional<crypto::SecretBytes>();

    auto* item = static_cast<SecretItem*>(items->data);
    ValuePtr value(secret_item_get_secret(item));
    // An item that exists but stayed locked (the unlock prompt was refused or
    // could not be shown) is a failure, never "no entry".
    if (!value) return std::unexpected(unavailable("the credential is locked"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<crypto::SecretBytes>(
        crypto::SecretBytes(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(bytes), length)));
  }

  std::expected<void, CredentialError> write(std::string_view service_name, std::string_view user,
                                             std::span<const std::uint8_t> secret) override {
    auto* service = connect();
    if (!service) return std::unexpected(last_connect_error_);
    Attributes attributes(service_name, user);
    // libsecret copies the bytes into its own memory, which it wipes on release.
    static const gchar kEmpty[] = "";
    ValuePtr value(secret_value_new(
        secret.empty() ? kEmpty : reinterpret_cast<const gchar*>(secret.data()),
        static_cast<gssize>(secret.size()), kContentType));
    const std::string label = attributes.user + "." + attributes.service;
    GError* raw_error = nullptr;
    // The default collection is created or unlocked by libsecret when needed;
    // an item with the same attributes there is replaced.
    secret_service_store_sync(service, credential_schema(), attributes.table.get(),
                              SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                              &raw_error);
    ErrorPtr error(raw_error);
    if (error) return std::unexpected(fail("writing a credential", error.get()));
    return {};
  }

  std::expected<bool, CredentialError> remove(std::string_view service_name,
                                              std::string_view user) override {
    auto* service = connect();
    if (!service) return std::unexpected(last_connect_error_);
    Attributes attributes(service_name, user);
    GError* raw_error = nullptr;
    const gboolean removed = secret_service_clear_sync(service, credential_schema(),
                                                       attributes.table.get(), nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (error) return std::unexpected(fail("removing a credential", error.get()));
    return removed != FALSE;
  }

  std::expected<std::vector<std::string>, CredentialError> list_users(
      std::string_view service_name) override {
    auto* service = connect();
    if (!service) return std::unexpected(last_connect_error_);
    Attributes attributes(service_name, std::nullopt);
    GError* raw_error = nullptr;
    // Attributes are readable without unlocking, so no prompt is needed here.
    ItemListPtr items(secret_service_search_sync(service, credential_schema(),
                                                 attributes.table.get(), SECRET_SEARCH_ALL,
                                                 nullptr, &raw_error));
    ErrorPtr error(raw_error);
    if (error) return std::unexpected(fail("listing credentials", error.get()));

    std::vector<std::string> users;
    for (GList* node = items.get(); node != nullptr; node = node->next) {
      HashTablePtr item_attributes(secret_item_get_attributes(static_cast<SecretItem*>(node->data)));
      if (!item_attributes) continue;
      const auto* user = static_cast<const char*>(g_hash_table_lookup(item_attributes.get(), "user"));
      if (user != nullptr) users.emplace_back(user);
    }
    // The same entry may sit in more than one collection.
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    return users;
  }

 private:
  // A connection of our own rather than libsecret's process-wide one: other
  // libraries in the process (the web view) may use that from other threads.
  SecretService* connect() {
    if (service_) return service_.get();
    GError* raw_error = nullptr;
    service_.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                            nullptr, &raw_error));
    ErrorPtr error(raw_error);
    if (!service_) {
      last_connect_error_ = unavailable("connecting to the Secret Service", error.get());
      return nullptr;
    }
    return service_.get();
  }

  // After a failure the connection may be stale (the service restarted or
  // the bus went away); the next call connects again.
  CredentialError fail(const char* what, const GError* error) {
    service_.reset();
    return unavailable(what, error);
  }

  ServicePtr service_;
  CredentialError last_connect_error_{CredentialErrorKind::Unavailable, {}};
};

}  // namespace

std::unique_ptr<CredentialBackend> make_secret_service_backend() {
  return std::make_unique<SecretServiceBackend>();
}

}  // namespace qv::platform
