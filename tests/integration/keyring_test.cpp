// The master key manager over a real Secret Service (gnome-keyring on a private D-Bus session).
// tests/integration/keyring.sh sets up each situation and runs these cases by name; they are
// not meant to run on their own. KEYRING_TEST_STATE names a folder shared by the runs of one
// session; KEYRING_EXPECT_CAUSE holds the expected cause text of an unreachable service;
// KEYRING_RACE_DIR and KEYRING_RACE_NAME place a process in a race with another (see below).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/base64.h"
#include "base/fileio.h"
#include "hashing/sha256.h"
#include "platform/linux/secret_service_store.h"
#include "platform/system_credential_store.h"
#include "security/keymanager.h"

namespace brindlemoor::security {
namespace {

using platform::CredentialStore;
using platform::SecretServiceStore;
using Status = CredentialStore::ReadStatus;

constexpr std::string_view kService = "Brindlemoor";
constexpr std::string_view kUser = "master_key";
constexpr std::string_view kHint =
    " (Ensure gnome-keyring-daemon is running and 'login' collection is unlocked)";

// Passes reads through and counts the writes the manager attempts.
class CountingStore : public CredentialStore {
 public:
  explicit CountingStore(CredentialStore& inner) : inner_(inner) {}
  ReadResult Read(std::string_view service, std::string_view user) override {
    return inner_.Read(service, user);
  }
  base::Status Create(std::string_view service, std::string_view user,
                      std::string_view secret) override {
    ++writes;
    return inner_.Create(service, user, secret);
  }
  int writes = 0;

 private:
  CredentialStore& inner_;
};

std::filesystem::path statePath(std::string_view name) {
  const char* dir = std::getenv("KEYRING_TEST_STATE");
  return std::filesystem::path(dir != nullptr ? dir : ::testing::TempDir()) / name;
}

std::string fingerprint(const base::SecretBytes& key) {
  return hashing::SHA256String(std::string(base::asText(key)));
}

TEST(KeyringService, FirstRunCreatesTheKeyAndAFreshManagerLoadsIt) {
  auto store = platform::NewSystemCredentialStore();
  ASSERT_EQ(store->Read(kService, kUser).status, Status::NotFound);

  MasterKeyManager first(store.get());
  auto created = first.EnsureFromKeyring();
  ASSERT_TRUE(created) << created.error().message();
  auto key = first.GetUnlockedKey();
  ASSERT_TRUE(key);
  ASSERT_EQ(key->size(), 32u);

  auto entry = store->Read(kService, kUser);
  ASSERT_EQ(entry.status, Status::Found) << entry.error.message();
  EXPECT_EQ(entry.secret.size(), 44u);
  EXPECT_EQ(entry.secret, base::base64Encode(base::asText(*key)));

  auto freshStore = platform::NewSystemCredentialStore();
  CountingStore counting(*freshStore);
  MasterKeyManager second(&counting);
  ASSERT_TRUE(second.EnsureFromKeyring());
  EXPECT_EQ(counting.writes, 0);
  auto loaded = second.GetUnlockedKey();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, *key);

  ASSERT_TRUE(base::writeFileAtomic(statePath("key.sha256"), fingerprint(*key), 0600));
}

// Run in a later process (and after the keyring was locked and unlocked again): the same key.
TEST(KeyringService, LaterRunLoadsTheSameKey) {
  auto expected = base::readFile(statePath("key.sha256"));
  ASSERT_TRUE(expected) << expected.error().message();
  auto store = platform::NewSystemCredentialStore();
  CountingStore counting(*store);
  MasterKeyManager manager(&counting);
  auto loaded = manager.EnsureFromKeyring();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(counting.writes, 0);
  auto key = manager.GetUnlockedKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(fingerprint(*key), *expected);
}

// Holds a process after its first read of the keyring until the other process of the race has
// made its first read too (each leaves a file named after itself in the shared folder), so that
// both find no key before either creates one: the start-up race of two programs, made certain.
class RendezvousStore : public CredentialStore {
 public:
  RendezvousStore(CredentialStore& inner, std::filesystem::path dir, std::string self)
      : inner_(inner), dir_(std::move(dir)), self_(std::move(self)) {}
  ReadResult Read(std::string_view service, std::string_view user) override {
    ReadResult result = inner_.Read(service, user);
    if (reads_++ == 0) {
      EXPECT_EQ(result.status, Status::NotFound) << result.error.message();
      met = meetPeer();
    }
    return result;
  }
  base::Status Create(std::string_view service, std::string_view user,
                      std::string_view secret) override {
    return inner_.Create(service, user, secret);
  }
  bool met = false;

 private:
  bool meetPeer() const {
    std::ofstream(dir_ / self_) << "here";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      auto arrived = std::distance(std::filesystem::directory_iterator(dir_),
                                   std::filesystem::directory_iterator());
      if (arrived >= 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  CredentialStore& inner_;
  std::filesystem::path dir_;
  std::string self_;
  int reads_ = 0;
};

// One of two processes that start at once on a keyring without a key (keyring.sh runs two and
// compares what they record): both must end up using the one key that the keyring holds.
TEST(KeyringService, RacingFirstRunUsesTheKeyTheKeyringKept) {
  const char* raceDir = std::getenv("KEYRING_RACE_DIR");
  const char* self = std::getenv("KEYRING_RACE_NAME");
  ASSERT_TRUE(raceDir != nullptr && self != nullptr) << "KEYRING_RACE_DIR/NAME are not set";
  auto store = platform::NewSystemCredentialStore();
  RendezvousStore racing(*store, raceDir, self);
  MasterKeyManager manager(&racing);
  auto loaded = manager.EnsureFromKeyring();
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_TRUE(racing.met) << "the other process never made its first read";
  auto key = manager.GetUnlockedKey();
  ASSERT_TRUE(key);

  auto held = store->Read(kService, kUser);
  ASSERT_EQ(held.status, Status::Found) << held.error.message();
  EXPECT_EQ(held.secret, base::base64Encode(base::asText(*key)));
  ASSERT_TRUE(base::writeFileAtomic(statePath("key.sha256"), fingerprint(*key), 0600));
}

TEST(KeyringService, LockedKeyringGivesErrLockedAndIsNeverWritten) {
  auto store = platform::NewSystemCredentialStore();
  auto read = store->Read(kService, kUser);
  ASSERT_EQ(read.status, Status::Locked) << read.error.message();
  EXPECT_TRUE(isLockedError(read.error)) << read.error.message();

  CountingStore counting(*store);
  MasterKeyManager manager(&counting);
  auto st = manager.EnsureFromKeyring();
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::is(st.error(), ErrLocked())) << st.error().message();
  EXPECT_EQ(counting.writes, 0);
  EXPECT_FALSE(manager.GetUnlockedKey());

  // Even a direct write is refused without asking to unlock.
  auto written = store->Create(kService, kUser, std::string(44, 'A'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "Cannot create an item in a locked collection");
}

TEST(KeyringService, NoEntryExists) {
  auto store = platform::NewSystemCredentialStore();
  auto read = store->Read(kService, kUser);
  EXPECT_EQ(read.status, Status::NotFound) << read.error.message();
}

// A keyring daemon without a login keyring: the key cannot be saved, and no collection is
// created behind the user's back (that would need a password prompt).
TEST(KeyringService, NoDefaultCollectionFailsToSave) {
  auto store = platform::NewSystemCredentialStore();
  MasterKeyManager manager(store.get());
  auto st = manager.EnsureFromKeyring();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "failed to save new key to keyring: the secret service has no default collection" +
                std::string(kHint));
  EXPECT_FALSE(manager.GetUnlockedKey());
  EXPECT_EQ(store->Read(kService, kUser).status, Status::NotFound);
}

TEST(KeyringService, UnreachableServiceIsAnAccessFailure) {
  const char* cause = std::getenv("KEYRING_EXPECT_CAUSE");
  ASSERT_NE(cause, nullptr) << "KEYRING_EXPECT_CAUSE is not set";
  auto store = platform::NewSystemCredentialStore();
  auto read = store->Read(kService, kUser);
  ASSERT_EQ(read.status, Status::Failed);
  EXPECT_NE(read.error.message().find(cause), std::string::npos) << read.error.message();

  CountingStore counting(*store);
  MasterKeyManager manager(&counting);
  auto st = manager.EnsureFromKeyring();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "failed to access keyring: " + read.error.message() + std::string(kHint));
  EXPECT_FALSE(base::is(st.error(), ErrLocked()));
  EXPECT_EQ(counting.writes, 0);
  EXPECT_FALSE(store->Create(kService, kUser, std::string(44, 'A')));
}

// Owns the Secret Service's bus name on its own connection and answers nothing, the way a
// service stuck on an unlock prompt behaves.
class SilentSecretService {
 public:
  SilentSecretService() {
    GError* err = nullptr;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    connection_ = g_dbus_connection_new_for_address_sync(
        address != nullptr ? address : "",
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (connection_ == nullptr) {
      error_ = err->message;
      g_error_free(err);
      return;
    }
    g_dbus_connection_add_filter(connection_, &dropCalls, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (reply == nullptr) {
      error_ = err->message;
      g_error_free(err);
      return;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1) error_ = "could not become the primary owner of org.freedesktop.secrets";
  }
  ~SilentSecretService() {
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }
  const std::string& error() const { return error_; }

 private:
  // Runs on GDBus's worker thread: every incoming call is swallowed, replies pass.
  static GDBusMessage* dropCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                 gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      g_object_unref(message);
      return nullptr;
    }
    return message;
  }

  GDBusConnection* connection_ = nullptr;
  std::string error_;
};

TEST(KeyringService, ServiceThatNeverAnswersIsCutOff) {
  SilentSecretService silent;
  ASSERT_EQ(silent.error(), "");
  SecretServiceStore store(std::chrono::milliseconds(1000));

  auto started = std::chrono::steady_clock::now();
  auto read = store.Read(kService, kUser);
  auto readTook = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(read.status, Status::Failed);
  EXPECT_EQ(read.error.message(), "the secret service did not answer within 1 s");
  EXPECT_LT(readTook, std::chrono::seconds(5));

  started = std::chrono::steady_clock::now();
  auto written = store.Create(kService, kUser, std::string(44, 'A'));
  auto writeTook = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "the secret service did not answer within 1 s");
  EXPECT_LT(writeTook, std::chrono::seconds(5));

  MasterKeyManager manager(&store);
  auto st = manager.EnsureFromKeyring();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "failed to access keyring: the secret service did not answer "
            "within 1 s" +
                std::string(kHint));
}

}  // namespace
}  // namespace brindlemoor::security
