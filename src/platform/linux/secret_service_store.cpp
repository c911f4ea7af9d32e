#include "platform/linux/secret_service_store.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/linux/session_bus.h"
#include "platform/system_credential_store.h"

namespace brindlemoor::platform {
namespace {

// ---- owned GLib objects ----

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* err) const { g_error_free(err); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

struct HashUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using OwnedHash = std::unique_ptr<GHashTable, HashUnref>;

struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using OwnedItemList = std::unique_ptr<GList, ItemListFree>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using OwnedValue = std::unique_ptr<SecretValue, ValueUnref>;

// ---- time bound ----

// Cancels its GCancellable when the time limit passes, so no keyring call (a hung service, an
// unlock prompt no one answers) can block start-up for long.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : limit_(limit), cancellable_(g_cancellable_new()), watchdog_([this](std::stop_token stop) {
          std::mutex mu;
          std::condition_variable_any wake;
          std::unique_lock lock(mu);
          wake.wait_for(lock, stop, limit_, [] { return false; });
          if (!stop.stop_requested()) {
            expired_ = true;
            g_cancellable_cancel(cancellable_.get());
          }
        }) {}

  GCancellable* cancellable() const { return cancellable_.get(); }
  bool expired() const { return expired_; }
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  std::chrono::milliseconds limit_;
  Owned<GCancellable> cancellable_;
  std::atomic<bool> expired_{false};
  std::jthread watchdog_;  // declared last: stopped and joined before the rest goes
};

// The store's own error text: the service's message without the D-Bus error-name prefix, or a
// plain statement of the timeout.
base::Error toError(GError* raw, const Deadline& deadline) {
  OwnedError err(raw);
  if (raw == nullptr) return base::Error("unknown secret service error");
  if (deadline.expired() || g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return base::Error(fmt::format("the secret service did not answer within {:.3g} s",
                                   deadline.limit().count() / 1000.0));
  }
  if (g_dbus_error_is_remote_error(raw)) g_dbus_error_strip_remote_error(raw);
  return base::Error(raw->message != nullptr ? raw->message : "unknown secret service error");
}

base::Error lockedError(std::string_view detail) {
  return base::Error("secret session is locked: " + std::string(detail));
}

// ---- the item ----

// A generic password item identified by two attributes. Matching ignores the schema name, so an
// item with the same two attributes is found whichever program stored it.
const SecretSchema* itemSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.freedesktop.Secret.Generic";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

OwnedHash attributesFor(std::string_view service, std::string_view user) {
  OwnedHash table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  auto put = [&](const char* name, std::string_view value) {
    g_hash_table_insert(table.get(), g_strdup(name), g_strndup(value.data(), value.size()));
  };
  put("service", service);
  put("username", user);
  return table;
}

// ---- service calls ----

// A private connection to the service with an open session; never the process-wide shared
// instance, which would pin the first bus it ever saw.
base::Result<Owned<SecretService>> openService(const Deadline& deadline) {
  // Never a bus started for the purpose (see requireSessionBus).
  if (auto bus = requireSessionBus(); !bus) return base::fail(bus.error());
  GError* raw = nullptr;
  SecretService* service = secret_service_open_sync(
      SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &raw);
  if (service == nullptr) return base::fail(toError(raw, deadline));
  return Owned<SecretService>(service);
}

// The default collection, or null when the service has none.
base::Result<Owned<SecretCollection>> defaultCollection(SecretService* service,
                                                        const Deadline& deadline) {
  GError* raw = nullptr;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &raw);
  if (raw != nullptr) {
    if (collection != nullptr) g_object_unref(collection);
    return base::fail(toError(raw, deadline));
  }
  return Owned<SecretCollection>(collection);
}

CredentialStore::ReadResult failed(base::Error err) {
  return {CredentialStore::ReadStatus::Failed, "", std::move(err)};
}

CredentialStore::ReadResult readSecret(SecretItem* item, const Deadline& deadline) {
  GError* raw = nullptr;
  if (!secret_item_load_secret_sync(item, deadline.cancellable(), &raw)) {
    return failed(toError(raw, deadline));
  }
  OwnedValue value(secret_item_get_secret(item));
  if (!value) return failed(base::Error("the keyring item holds no secret"));
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return {CredentialStore::ReadStatus::Found, std::string(bytes, length), base::Error("")};
}

// ---- taking turns across processes ----

// The session-bus name that the processes of this program own, one at a time, while they create
// an entry.
constexpr const char* kCreateTurnName = "org.brindlemoor.CredentialStore.Create";

// Ownership of a well-known name on a private connection to the session bus: the bus grants it to
// one connection at a time, and takes it back when that connection closes, also when its process
// dies. The Secret Service lives on the same bus, so the turn covers exactly the processes that
// share the keyring.
class BusNameTurn {
 public:
  // Waits for the name (asking again every few milliseconds) until the deadline passes.
  static base::Result<BusNameTurn> take(const char* name, const Deadline& deadline) {
    GError* raw = nullptr;
    gchar* found =
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &raw);
    if (found == nullptr) return base::fail(toError(raw, deadline));
    std::unique_ptr<gchar, decltype(&g_free)> busAddress(found, &g_free);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        busAddress.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, deadline.cancellable(), &raw);
    if (connection == nullptr) return base::fail(toError(raw, deadline));
    BusNameTurn turn{Owned<GDBusConnection>(connection)};
    constexpr guint32 kDoNotQueue = 4;
    constexpr guint32 kPrimaryOwner = 1;
    for (;;) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", name, kDoNotQueue), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, deadline.cancellable(), &raw);
      if (reply == nullptr) return base::fail(toError(raw, deadline));
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
      if (result == kPrimaryOwner) return turn;
      if (deadline.expired()) {
        return base::fail(fmt::format("another process kept the keyring busy for over {:.3g} s",
                                      deadline.limit().count() / 1000.0));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  BusNameTurn(BusNameTurn&&) noexcept = default;
  BusNameTurn& operator=(BusNameTurn&&) noexcept = default;
  // Closing the connection gives the name back.
  ~BusNameTurn() {
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }

 private:
  explicit BusNameTurn(Owned<GDBusConnection> connection) : connection_(std::move(connection)) {}
  Owned<GDBusConnection> connection_;
};

}  // namespace

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

void SecretServiceStore::keepBusAlive(void* service) {
  std::call_once(busKept_, [&] {
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    if (bus != nullptr) bus_ = std::shared_ptr<void>(g_object_ref(bus), g_object_unref);
  });
}

CredentialStore::ReadResult SecretServiceStore::Read(std::string_view service,
                                                     std::string_view user) {
  Deadline deadline(timeout_);
  auto secretService = openService(deadline);
  if (!secretService) return failed(secretService.error());
  keepBusAlive(secretService->get());

  // Search locked collections too, without unlocking them (that could raise a prompt).
  OwnedHash attributes = attributesFor(service, user);
  GError* raw = nullptr;
  OwnedItemList items(secret_service_search_sync(secretService->get(), itemSchema(),
                                                 attributes.get(), SECRET_SEARCH_ALL,
                                                 deadline.cancellable(), &raw));
  if (raw != nullptr) return failed(toError(raw, deadline));

  bool anyLocked = false;
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (!secret_item_get_locked(item)) return readSecret(item, deadline);
    anyLocked = true;
  }
  if (anyLocked) {
    return {ReadStatus::Locked, "", lockedError("the keyring item is in a locked collection")};
  }

  // A locked collection can hide its items from a search, and a new key written beside a hidden
  // one would orphan every secret; so "not found" is only believed of an unlocked collection.
  auto collection = defaultCollection(secretService->get(), deadline);
  if (!collection) return failed(collection.error());
  if (*collection && secret_collection_get_locked(collection->get())) {
    return {ReadStatus::Locked, "", lockedError("the default keyring collection is locked")};
  }
  return {ReadStatus::NotFound, "", base::Error("")};
}

base::Status SecretServiceStore::Create(std::string_view service, std::string_view user,
                                        std::string_view secret) {
  Deadline deadline(timeout_);
  auto secretService = openService(deadline);
  if (!secretService) return base::fail(secretService.error());
  keepBusAlive(secretService->get());
  auto collection = defaultCollection(secretService->get(), deadline);
  if (!collection) return base::fail(collection.error());
  if (!*collection) return base::fail("the secret service has no default collection");
  // Checked here rather than left to the service, which might answer with an unlock prompt.
  if (secret_collection_get_locked(collection->get())) {
    return base::fail("Cannot create an item in a locked collection");
  }

  // The service cannot create an item only if none exists, so the processes of this program
  // take turns: the look for an existing item and the creation happen while this process owns
  // the bus name, and a process that started at the same time finds the item made here.
  auto turn = BusNameTurn::take(kCreateTurnName, deadline);
  if (!turn) return base::fail(turn.error());

  OwnedHash attributes = attributesFor(service, user);
  GError* raw = nullptr;
  OwnedItemList existing(secret_service_search_sync(secretService->get(), itemSchema(),
                                                    attributes.get(), SECRET_SEARCH_ALL,
                                                    deadline.cancellable(), &raw));
  if (raw != nullptr) return base::fail(toError(raw, deadline));
  if (existing) return {};

  OwnedValue value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  std::string label = fmt::format("{}:{}", service, user);
  Owned<SecretItem> item(
      secret_item_create_sync(collection->get(), itemSchema(), attributes.get(), label.c_str(),
                              value.get(), SECRET_ITEM_CREATE_NONE, deadline.cancellable(), &raw));
  if (raw != nullptr) return base::fail(toError(raw, deadline));
  if (!item) return base::fail("the secret service did not create the item");
  return {};
}

std::unique_ptr<CredentialStore> NewSystemCredentialStore() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace brindlemoor::platform
