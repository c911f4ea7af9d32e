/*
 * Checks how the master key manager loads, creates, saves and forgets its key, using an in-memory
 * credential store in place of the system keyring. Most tests prepare an entry, a read outcome or
 * a write error, call EnsureFromKeyring, and then look at the status, the store's counters and
 * whether the manager is still locked. Failures come out either as ErrLocked, which callers can
 * recognise, or as a message naming the failed step. The last manager tests set the key directly,
 * without a store, to check copying and wiping.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "crypto/envelope.h"
#include "security/keymanager.h"
#include "support/memory_credential_store.h"
#include "support/random_source.h"

namespace brindlemoor::security {

// Reads the manager's own buffer, to check that Lock really wipes the memory the key used.
class MasterKeyManagerTestPeer {
 public:
  // Returns a reference, not a copy, so that a test can watch the same buffer before and after
  // Lock.
  static const base::SecretBytes& buffer(const MasterKeyManager& m) { return m.key_; }
};

namespace {

using platform::CredentialStore;
using Status = CredentialStore::ReadStatus;
using testing::MemoryCredentialStore;

const MemoryCredentialStore::Key kEntry{"Brindlemoor", "master_key"};
// Starts with a space because it is appended straight to the error text. Access and save failures
// carry it; decoding errors do not.
constexpr std::string_view kHint =
    " (Ensure gnome-keyring-daemon is running and 'login' collection is unlocked)";

// Makes a recognisable key whose bytes count up from the seed: size 3 and seed 7 give 7, 8, 9. The
// cast wraps past 255.
base::Bytes keyOf(size_t n, std::uint8_t seed) {
  base::Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i);
  return out;
}

std::string base64(const base::Bytes& bytes) { return base::base64Encode(base::asText(bytes)); }

// A locked manager yields an empty result, so comparing it with a real key fails the check instead
// of reading a missing value.
base::Bytes unlockedKey(const MasterKeyManager& m) {
  auto key = m.GetUnlockedKey();
  if (!key) return {};
  return base::Bytes(key->begin(), key->end());
}

// Asks for both halves of being locked: no key is handed out, and the error is ErrLocked rather
// than some other failure.
bool isLocked(const MasterKeyManager& m) {
  auto key = m.GetUnlockedKey();
  return !key && base::is(key.error(), ErrLocked());
}

TEST(MasterKeyManager, MissingEntryCreatesAKeyThatTheNextRunLoads) {
  MemoryCredentialStore store;
  MasterKeyManager first(&store);
  ASSERT_TRUE(isLocked(first));
  ASSERT_TRUE(first.EnsureFromKeyring());
  ASSERT_EQ(store.writes, 1);
  const std::string& saved = store.entries.at(kEntry);
  // 32 bytes make ten groups of three, which encode to 40 characters, and the two bytes left over
  // become three characters and one padding sign, 44 in all.
  EXPECT_EQ(saved.size(), 44u);
  base::Bytes key = unlockedKey(first);
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(saved, base64(key));

  // A second manager on the same store stands for the next run. The write count staying at 1 shows
  // that it loaded the key and did not create another.
  MasterKeyManager second(&store);
  ASSERT_TRUE(second.EnsureFromKeyring());
  EXPECT_EQ(unlockedKey(second), key);
  EXPECT_EQ(store.writes, 1);
  // The generated key must also have the length that the envelope code accepts.
  EXPECT_TRUE(crypto::EncryptWithEnvelope(key, keyOf(3, 0)));
}

// Other tools may store the value wrapped or ending in a line break.
TEST(MasterKeyManager, ValueWithLineBreaksLoads) {
  const std::string text = base64(keyOf(32, 7));
  // One value ends in a line break; the other is split after 20 characters and uses two-character
  // breaks. Loading must leave the stored text as it was, so it is compared again afterwards.
  for (const std::string& stored :
       {text + "\n", text.substr(0, 20) + "\r\n" + text.substr(20) + "\r\n"}) {
    MemoryCredentialStore store;
    store.entries[kEntry] = stored;
    MasterKeyManager m(&store);
    ASSERT_TRUE(m.EnsureFromKeyring()) << stored;
    EXPECT_EQ(unlockedKey(m), keyOf(32, 7));
    EXPECT_EQ(store.entries.at(kEntry), stored);
  }
}

// Two processes start on a keyring without a key: both find none, and the other one stores its
// key first. This one must drop its own key and use the stored one, as the other does.
TEST(MasterKeyManager, KeyStoredFirstByAnotherProcessIsTheOneUsed) {
  MemoryCredentialStore store;
  const std::string theirs = base64(keyOf(32, 100));
  // The hook runs between the manager's first read and its own store attempt, which is exactly the
  // window in which the other process gets in.
  store.beforeCreate = [&](MemoryCredentialStore& s) { s.entries.try_emplace(kEntry, theirs); };
  MasterKeyManager m(&store);
  ASSERT_TRUE(m.EnsureFromKeyring());
  EXPECT_EQ(unlockedKey(m), keyOf(32, 100));
  EXPECT_EQ(store.entries.at(kEntry), theirs);
  EXPECT_EQ(store.writes, 1);
  // The first read finds nothing. The second, after the attempt to save, is how the manager learns
  // which key the store really holds.
  EXPECT_EQ(store.reads, 2);
}

// What the read after saving a new key can meet, and what the load then reports.
TEST(MasterKeyManager, ReadAfterSavingDecidesTheOutcome) {
  struct Case {
    CredentialStore::ReadResult after;
    std::string expected;  // empty: ErrLocked
  } cases[] = {
      {{Status::Locked, "", base::Error("collection is locked")}, ""},
      {{Status::NotFound, "", base::Error("")},
       "failed to save new key to keyring: the keyring did not keep the key" + std::string(kHint)},
      {{Status::Failed, "", base::Error("Connection closed")},
       "failed to access keyring: Connection closed" + std::string(kHint)},
      {{Status::Found, "not base64!", base::Error("")},
       "failed to decode key from keyring: illegal base64 data at input byte 3"},
  };
  for (const auto& c : cases) {
    MemoryCredentialStore store;
    // Setting the outcome inside the hook leaves the first read alone: it still finds no entry, so
    // the manager goes on to create a key, and just the read after saving meets the prepared
    // result.
    store.beforeCreate = [&](MemoryCredentialStore& s) { s.readOutcome = c.after; };
    MasterKeyManager m(&store);
    auto st = m.EnsureFromKeyring();
    ASSERT_FALSE(st) << c.expected;
    if (c.expected.empty()) {
      EXPECT_TRUE(base::is(st.error(), ErrLocked())) << st.error().message();
    } else {
      EXPECT_EQ(st.error().message(), c.expected);
    }
    EXPECT_TRUE(isLocked(m));
  }
}

// The reported position is that of the first byte that can't be decoded. In the first value the
// exclamation mark is at index 3. A space, unlike a line break, is not skipped, hence 20. With 43
// characters the tenth group ends at 40 and the last one is incomplete, so the error points to 40,
// where that group starts.
TEST(MasterKeyManager, ValueThatIsNotBase64StaysLockedAndIsKept) {
  struct Case {
    std::string value;
    std::string cause;
  } cases[] = {
      {"abc!" + std::string(40, 'A'), "illegal base64 data at input byte 3"},
      {std::string(20, 'A') + " " + std::string(24, 'A'), "illegal base64 data at input byte 20"},
      {std::string(43, 'A'), "illegal base64 data at input byte 40"},
      {"", "empty key"},
  };
  for (const auto& c : cases) {
    MemoryCredentialStore store;
    store.entries[kEntry] = c.value;
    MasterKeyManager m(&store);
    auto st = m.EnsureFromKeyring();
    ASSERT_FALSE(st) << c.value;
    EXPECT_EQ(st.error().message(), "failed to decode key from keyring: " + c.cause);
    ASSERT_NE(st.error().cause(), nullptr);
    EXPECT_EQ(st.error().cause()->message(), c.cause);
    EXPECT_EQ(store.entries.at(kEntry), c.value);
    // An entry that exists but can't be decoded must not count as missing, or a new key would take
    // the place of the stored value.
    EXPECT_EQ(store.writes, 0);
    EXPECT_TRUE(isLocked(m));
  }
}

// Loading does not check the length, so a 16-byte key is accepted and handed out. The length is
// enforced later, when the envelope code refuses to encrypt with it.
TEST(MasterKeyManager, ShortKeyLoadsButEveryEnvelopeRejectsIt) {
  MemoryCredentialStore store;
  store.entries[kEntry] = base64(keyOf(16, 1));
  MasterKeyManager m(&store);
  ASSERT_TRUE(m.EnsureFromKeyring());
  base::Bytes key = unlockedKey(m);
  EXPECT_EQ(key, keyOf(16, 1));
  auto sealed = crypto::EncryptWithEnvelope(key, keyOf(5, 0));
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().message(), "master key must be 32 bytes");
}

// A read that fails does not prove that the entry is missing, so no key may be created after it.
// The status alone does not settle the error: two of the Failed rows carry texts that mean a
// locked keyring and must give ErrLocked, just like the Locked row.
TEST(MasterKeyManager, StoreThatCannotBeReadIsNeverWritten) {
  struct Case {
    Status status;
    std::string storeMessage;
    std::string expected;  // empty: ErrLocked
  } cases[] = {
      {Status::Locked, "collection is locked", ""},
      {Status::Failed, "secret session is locked (collection login)", ""},
      {Status::Failed, "failed to unlock correct collection '/login'", ""},
      {Status::Failed, "Cannot autolaunch D-Bus without X11 $DISPLAY",
       "failed to access keyring: Cannot autolaunch D-Bus without X11 $DISPLAY" +
           std::string(kHint)},
      {Status::Failed, "The name org.freedesktop.secrets was not provided by any .service files",
       "failed to access keyring: The name org.freedesktop.secrets was not provided by any "
       ".service files" +
           std::string(kHint)},
  };
  for (const auto& c : cases) {
    MemoryCredentialStore store;
    store.readOutcome = CredentialStore::ReadResult{c.status, "", base::Error(c.storeMessage)};
    MasterKeyManager m(&store);
    auto st = m.EnsureFromKeyring();
    ASSERT_FALSE(st) << c.storeMessage;
    if (c.expected.empty()) {
      EXPECT_TRUE(base::is(st.error(), ErrLocked())) << st.error().message();
      // The locked error has its own fixed text, whatever the store said. The other failures keep
      // the store's error as their cause.
      EXPECT_EQ(st.error().message(), "secret session is locked");
    } else {
      EXPECT_EQ(st.error().message(), c.expected);
      ASSERT_NE(st.error().cause(), nullptr);
      EXPECT_EQ(st.error().cause()->message(), c.storeMessage);
      EXPECT_FALSE(base::is(st.error(), ErrLocked()));
    }
    EXPECT_EQ(store.writes, 0);
    EXPECT_TRUE(isLocked(m));
  }
}

TEST(MasterKeyManager, NoStoreIsAnAccessFailure) {
  MasterKeyManager m;
  auto st = m.EnsureFromKeyring();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("failed to access keyring: "));
  EXPECT_TRUE(st.error().message().ends_with(kHint));
  EXPECT_TRUE(isLocked(m));
}

// A key that was never saved must not stay in use, since the next run could not load it and
// anything encrypted with it would be lost. The store's text mentions a locked collection, yet
// this is reported as a save failure and not as ErrLocked.
TEST(MasterKeyManager, SaveFailureDiscardsTheNewKey) {
  MemoryCredentialStore store;
  store.writeError = base::Error("Cannot create an item in a locked collection");
  MasterKeyManager m(&store);
  auto st = m.EnsureFromKeyring();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "failed to save new key to keyring: Cannot create an item in a locked collection" +
                std::string(kHint));
  ASSERT_NE(st.error().cause(), nullptr);
  EXPECT_EQ(st.error().cause()->message(), "Cannot create an item in a locked collection");
  EXPECT_TRUE(isLocked(m));
  EXPECT_TRUE(store.entries.empty());
}

TEST(MasterKeyManager, RandomFailureIsReturnedUnchangedAndNothingIsSaved) {
  MemoryCredentialStore store;
  MasterKeyManager m(&store);
  // Makes random reads fail while it is in scope. The entry is missing, so the manager reaches key
  // generation and stops there, before any write.
  testing::ScopedRandomSource random(/*fail=*/true);
  auto st = m.EnsureFromKeyring();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "reading random bytes failed");
  EXPECT_EQ(store.writes, 0);
  EXPECT_TRUE(isLocked(m));
}

TEST(MasterKeyManager, CopiesAreIndependentAndEmptyKeyLocks) {
  MasterKeyManager m;
  auto locked = m.GetUnlockedKey();
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "secret session is locked");
  // Wrapping the error in more context must not hide that it is ErrLocked.
  EXPECT_TRUE(base::is(base::wrap("reading secret", locked.error()), ErrLocked()));

  base::Bytes key = keyOf(32, 9);
  m.SetUnlockedKey(key);
  key[0] ^= 0xFF;  // the manager kept its own copy
  auto copy = m.GetUnlockedKey();
  ASSERT_TRUE(copy);
  EXPECT_EQ(base::Bytes(copy->begin(), copy->end()), keyOf(32, 9));
  (*copy)[1] ^= 0xFF;
  EXPECT_EQ(unlockedKey(m), keyOf(32, 9));
  // Two calls must return separate buffers. The first copy is still alive here, so equal addresses
  // would mean shared memory.
  EXPECT_NE(m.GetUnlockedKey()->data(), copy->data());

  m.SetUnlockedKey({});
  EXPECT_TRUE(isLocked(m));
}

TEST(MasterKeyManager, LockWipesTheKeyMemory) {
  MasterKeyManager m;
  // Seed 200 gives the bytes 200 to 231, none of them zero, so a byte that was not wiped can't
  // pass for a wiped one.
  m.SetUnlockedKey(keyOf(32, 200));
  const base::SecretBytes& buffer = MasterKeyManagerTestPeer::buffer(m);
  const std::uint8_t* memory = buffer.data();
  ASSERT_EQ(buffer.size(), 32u);
  ASSERT_GE(buffer.capacity(), 32u);
  m.Lock();
  EXPECT_TRUE(isLocked(m));
  // Lock keeps the allocation, so the very bytes the key used can be inspected.
  ASSERT_EQ(buffer.data(), memory);
  EXPECT_EQ(base::Bytes(memory, memory + 32), base::Bytes(32, 0));
}

// The match looks for known phrases inside the text, so a prefix does no harm. The word locked
// alone is not enough, as the third line shows.
TEST(IsLockedError, RecognisesTheStoreLockedTexts) {
  EXPECT_TRUE(isLockedError(base::Error("x: secret session is locked")));
  EXPECT_TRUE(isLockedError(base::Error("failed to unlock correct collection '/login'")));
  EXPECT_FALSE(isLockedError(base::Error("Cannot create an item in a locked collection")));
  EXPECT_FALSE(isLockedError(base::Error("")));
}

}  // namespace
}  // namespace brindlemoor::security
