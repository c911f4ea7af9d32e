// The service tests' FakeStore against the real store: where the fake answers on its own, it
// must fail as the real one does (the same text, the same ErrNoRows and ErrLocked identities),
// or a service test passes against errors the program never meets.

#include <functional>
#include <string>

#include "security/keymanager.h"
#include "storage/errors.h"
#include "storage_fixture.h"
#include "support/fake_store.h"

namespace brindlemoor::testing {
namespace {

// How an operation ended, in the terms callers look at.
struct Outcome {
  bool ok = true;
  std::string message;
  bool noRows = false;
  bool locked = false;
  // All four fields take part, so a fake that gives the right text without the ErrNoRows or
  // ErrLocked identity still differs from the real store.
  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << (o.ok ? "ok" : "error \"" + o.message + "\"") << (o.noRows ? " [ErrNoRows]" : "")
               << (o.locked ? " [ErrLocked]" : "");
  }
};

template <class T>
Outcome outcomeOf(const base::Result<T>& result) {
  // A success gives the default Outcome and drops the value, so the ids and contents the two sides
  // return are not compared.
  if (result) return {};
  const base::Error& err = result.error();
  return {false, err.message(), base::is(err, storage::ErrNoRows()),
          base::is(err, security::ErrLocked())};
}

// One vault as a case sets it up, on either side.
class Vault {
 public:
  virtual ~Vault() = default;
  virtual storage::Store& store() = 0;
  // Adds an entry of the type with the content (the key is unlocked for it); returns its id.
  virtual std::string add(const std::string& type, const std::string& content) = 0;
  // A case that adds entries calls this after the last add, since storing a secret needs the key
  // unlocked.
  virtual void lock() = 0;
};

class FakeVault : public Vault {
 public:
  storage::Store& store() override { return fake_; }
  std::string add(const std::string& type, const std::string& content) override {
    // The id comes from the row count, fake-0 and then fake-1, and is unique as long as no row is
    // removed between adds.
    std::string id = "fake-" + std::to_string(fake_.rows.size());
    // The row goes straight into the fake's list without passing through a store operation, so the
    // content hash is worked out here.
    fake_.rows.push_back(makeRow(id, type, content, hashing::SHA256String(content)));
    return id;
  }
  void lock() override { fake_.locked = true; }

 private:
  FakeStore fake_;
};

// Borrows the fixture's store and key manager, which must outlive it and belong together: lock()
// acts on keys_, and the operations on store_ have to notice it.
class RealVault : public Vault {
 public:
  RealVault(storage::Store& store, security::MasterKeyManager& keys) : store_(store), keys_(keys) {}
  storage::Store& store() override { return store_; }
  std::string add(const std::string& type, const std::string& content) override {
    auto made = store_.CreateManualEntry({}, content, "", type);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. If the
    // entry is not made, the case goes on with an empty id, but the test is already marked as
    // failed.
    EXPECT_TRUE(made) << made.error().message();
    return made ? made->ID : "";
  }
  void lock() override { keys_.Lock(); }

 private:
  storage::Store& store_;
  security::MasterKeyManager& keys_;
};

struct ConformanceCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // Sets the vault up and runs the operation.
  std::function<Outcome(Vault&)> run;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
  // object's bytes.
  friend void PrintTo(const ConformanceCase& c, std::ostream* out) { *out << c.name; }
};

const ConformanceCase kCases[] = {
    {"PasteUnknownId", [](Vault& v) { return outcomeOf(v.store().PasteTextByID({}, "nope")); }},
    {"FullContentOfUnknownId",
     [](Vault& v) { return outcomeOf(v.store().GetFullContent({}, "nope")); }},
    {"PasteLatestOfAnEmptyVault",
     [](Vault& v) { return outcomeOf(v.store().PasteLatestText({}, "")); }},
    {"PasteLatestSecretWhenThereIsNone",
     [](Vault& v) {
       // With a row of another type present, the miss comes from the type filter and not from an
       // empty vault.
       v.add("text", "plain words");
       return outcomeOf(v.store().PasteLatestText({}, "secret"));
     }},
    {"PasteLatestFiltersByType",
     [](Vault& v) {
       v.add("code", "int x;");
       auto pasted = v.store().PasteLatestText({}, "text");
       return outcomeOf(pasted);
     }},
    {"PasteSecretWhileLocked",
     [](Vault& v) {
       std::string id = v.add("secret", "pin 1234");
       v.lock();
       return outcomeOf(v.store().PasteTextByID({}, id));
     }},
    {"PasteLatestSecretWhileLocked",
     [](Vault& v) {
       v.add("secret", "pin 1234");
       v.lock();
       return outcomeOf(v.store().PasteLatestText({}, "secret"));
     }},
    {"ManualImage",
     [](Vault& v) { return outcomeOf(v.store().CreateManualEntry({}, "x", "", "image")); }},
    {"ManualUnknownType",
     [](Vault& v) { return outcomeOf(v.store().CreateManualEntry({}, "x", "", "poem")); }},
    {"ManualSecretWhileLocked",
     [](Vault& v) {
       v.lock();
       return outcomeOf(v.store().CreateManualEntry({}, "pin", "", "secret"));
     }},
    {"EditUnknownId",
     [](Vault& v) { return outcomeOf(v.store().UpdateEntryContent({}, "nope", "new")); }},
    {"EditSecret",
     [](Vault& v) {
       // The vault stays unlocked, so the outcome comes from the entry being a secret and not from
       // the lock.
       std::string id = v.add("secret", "pin 1234");
       return outcomeOf(v.store().UpdateEntryContent({}, id, "new"));
     }},
    {"RetypeToUnknownType",
     [](Vault& v) {
       std::string id = v.add("text", "words");
       return outcomeOf(v.store().UpdateEntryType({}, id, "poem"));
     }},
    {"RetypeUnknownId",
     [](Vault& v) { return outcomeOf(v.store().UpdateEntryType({}, "nope", "code")); }},
    {"RetypeIntoSecretWhileLocked",
     [](Vault& v) {
       std::string id = v.add("text", "words");
       v.lock();
       return outcomeOf(v.store().UpdateEntryType({}, id, "secret"));
     }},
    {"RetypeOutOfSecretWhileLocked",
     [](Vault& v) {
       std::string id = v.add("secret", "pin 1234");
       v.lock();
       return outcomeOf(v.store().UpdateEntryType({}, id, "text"));
     }},
    {"ImportUnknownType",
     [](Vault& v) {
       storage::ExportRawEntry row = makeRow("x", "poem", "verse", "h-verse");
       return outcomeOf(v.store().ImportRawEntry({}, row));
     }},
};

class FakeStoreConformance : public StoreTest,
                             public ::testing::WithParamInterface<ConformanceCase> {};

TEST_P(FakeStoreConformance, FailsAsTheRealStoreDoes) {
  RealVault real(*store, keys);
  FakeVault fake;
  // The real store's outcome is the expectation, so the table holds no error texts of its own:
  // when the real store words a message differently, the fake has to follow.
  const Outcome expected = GetParam().run(real);
  EXPECT_EQ(GetParam().run(fake), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FakeStoreConformance, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindlemoor::testing
