// The service and the janitor over the real SQLite vault on a temporary file.
#include <gtest/gtest.h>

#include "app/bundle_reader.h"
#include "app/bundle_writer.h"
#include "app/service.h"
#include "base/base64.h"
#include "base/fileio.h"
#include "launcher/adapters.h"
#include "retention/janitor.h"
#include "storage_fixture.h"
#include "support/app_doubles.h"
#include "support/bundle_entry.h"
#include "support/scoped_env.h"

namespace brindlemoor::testing {
namespace {

// Puts an app::Service on the store opened by StoreTest, so that each call passes through the
// service's own rules and then through real SQL. The recording writer and the fake shell stand at
// the outer ends: pasted content lands in the writer, while events and dialog answers go through
// the shell. The tests use the inherited store, raw and dir to arrange or check what lies below
// the service.
class ServiceOnSqlite : public StoreTest {
 protected:
  // The base set-up has to come first, since the service is built from the inherited store, which
  // is dereferenced here.
  void SetUp() override {
    StoreTest::SetUp();
    service =
        std::make_unique<app::Service>(*store, &keys, nullptr, nullptr, "1.3.3", writer, imagesDir);
    service->SetContext(&shell);
  }

  // Reads an entry through the whole list, so a test sees its current counts and flags and not the
  // copy it got at creation. A failed listing or a missing id marks the test as failed but does
  // not stop it: the caller gets a default entry, and its own checks may then fail as well.
  storage::Entry listed(const std::string& id) {
    auto all = service->GetAllEntries("");
    EXPECT_TRUE(all);
    for (const auto& e : all.value_or(std::vector<storage::Entry>{})) {
      if (e.ID == id) return e;
    }
    ADD_FAILURE() << "not listed: " << id;
    return {};
  }

  RecordingWriter writer;
  FakeShell shell;
  // As the last member it is destroyed first, while the writer and the shell it was given still
  // exist.
  std::unique_ptr<app::Service> service;
};

// Blanks around content, title, query and type filter are all trimmed: "  hello world \n" is
// pasted as "hello world", and " WORLD " with type " text " finds it whatever the case.
TEST_F(ServiceOnSqlite, ManualEntriesAreListedFoundAndPasted) {
  auto entry = service->CreateManualEntry("  hello world \n", " Greeting ", "text");
  ASSERT_TRUE(entry) << entry.error().message();
  EXPECT_EQ(shell.eventNames(), std::vector<std::string>{"clipboard:refresh"});
  EXPECT_EQ(listed(entry->ID).Title, "Greeting");

  auto found = service->SearchAllEntries(" WORLD ", " text ");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  // Finding nothing is a success with an empty list, not an error, so the result can be
  // dereferenced.
  EXPECT_EQ(service->SearchAllEntries("absent", "")->size(), 0u);

  ASSERT_TRUE(service->SelectForPaste(entry->ID));
  EXPECT_EQ(writer.texts, std::vector<std::string>{"hello world"});
  // Pasting counts as a use, and the count is in the row only: the entry returned at creation is
  // older than the paste.
  storage::Entry used = listed(entry->ID);
  EXPECT_EQ(used.UsageCount, 1);
  EXPECT_FALSE(used.LastUsedAt.empty());

  // An id with blanks around it reaches the store as it is, and matches nothing there.
  ASSERT_TRUE(service->SetPinned(" " + entry->ID, true));
  // The call above reports success though no row matched, so the flag has to be read back to see
  // that nothing was pinned.
  EXPECT_FALSE(listed(entry->ID).IsPinned);
}

TEST_F(ServiceOnSqlite, SecretsAreShownAndPastedOnlyWithTheKey) {
  auto secret = service->CreateManualEntry("pw-123", "bank", "secret");
  ASSERT_TRUE(secret) << secret.error().message();
  // The mask has eight characters for a text of six, so the preview does not follow the length of
  // the secret.
  EXPECT_EQ(secret->ContentPreview, "********");
  EXPECT_EQ(service->GetEntryContent(secret->ID).value(), "pw-123");
  ASSERT_TRUE(service->SelectForPaste(secret->ID));
  EXPECT_EQ(writer.texts.back(), "pw-123");

  // With the key gone the row remains but cannot be opened, and a new secret is refused instead of
  // being stored in the clear. The error is matched by identity and not by its message, so callers
  // can tell a locked vault from other failures.
  lock();
  auto locked = service->GetEntryContent(secret->ID);
  ASSERT_FALSE(locked);
  EXPECT_TRUE(base::is(locked.error(), security::ErrLocked()));
  EXPECT_FALSE(service->CreateManualEntry("another", "", "secret"));
}

// A date's window is the local day before it and the day itself, wherever the program runs.
TEST_F(ServiceOnSqlite, DayWindowsSelectTheLocalDaysInEveryZone) {
  // For 2000-03-10 the window is, in UTC, from the 9th 00:00 to the 11th 00:00. In Tokyo it runs
  // from the 8th 15:00 to the 10th 15:00, and in Los Angeles from the 9th 08:00 to the 11th 08:00.
  // Noon on the 10th lies in all three, and each of the next two times lies in just one.
  std::string inside = save("inside", "text", utcAt(2000, 3, 10, 12, 0, 0));
  // 19:00 on the 10th in Los Angeles, 12:00 on the 11th in Tokyo.
  std::string evening = save("evening", "text", utcAt(2000, 3, 11, 3, 0, 0));
  // 01:00 on the 9th in Tokyo, the 8th elsewhere.
  std::string early = save("early", "text", utcAt(2000, 3, 8, 16, 0, 0));
  // 21:00 on the 8th in Tokyo, three hours before the earliest of the three windows opens, so no
  // zone lists it.
  save("before", "text", utcAt(2000, 3, 8, 12, 0, 0));
  // A pinned entry is listed for the day whatever its age.
  std::string pinned = save("pinned long ago", "code", utcAt(1999, 1, 1, 0, 0, 0));
  ASSERT_TRUE(service->SetPinned(pinned, true));
  // The order counts as well: pinned entries first, then the newest first, which is why "evening"
  // stands before "inside" in Los Angeles.
  const std::vector<std::pair<const char*, std::vector<std::string>>> zones = {
      {"UTC", {pinned, inside}},
      {"Asia/Tokyo", {pinned, inside, early}},
      {"America/Los_Angeles", {pinned, evening, inside}},
  };
  for (const auto& [zone, want] : zones) {
    // TZ changes between passes while the service stays the same object, so the window has to be
    // worked out afresh on each call; a zone remembered from the first pass would fail the second.
    ScopedEnv tz("TZ", zone);
    auto day = service->GetEntriesByDate("2000-03-10", "");
    ASSERT_TRUE(day) << zone;
    std::vector<std::string> ids;
    for (const auto& e : *day) ids.push_back(e.ID);
    EXPECT_EQ(ids, want) << zone;

    // Part of a word is enough to match. The pinned entry drops out here, since a search also has
    // to match the text and the type.
    auto searched = service->SearchEntriesByDate("insi", "2000-03-10", "text");
    ASSERT_TRUE(searched) << zone;
    ASSERT_EQ(searched->size(), 1u) << zone;
    EXPECT_EQ(searched->at(0).ID, inside);
  }
}

TEST_F(ServiceOnSqlite, ImagesArePastedAndPreviewedFromTheImagesFolder) {
  auto [id, file] = saveImage("shot.png");
  ASSERT_TRUE(service->SelectForPaste(id));
  ASSERT_EQ(writer.images.size(), 1u);
  // The image's file holds the three bytes "png", and the paste hands over those bytes, not the
  // path kept in the entry.
  EXPECT_EQ(writer.images[0], "png");
  EXPECT_EQ(service->GetImageDataURL(id).value(),
            "data:image/png;base64," + base::base64Encode("png"));
  EXPECT_EQ(listed(id).UsageCount, 1);

  // A text retyped to "image" names a file elsewhere: it is not read.
  TempDir other;
  // The file exists and can be read, so the refusals below come from where it lies and not from a
  // failed read.
  ASSERT_TRUE(base::writeFileAtomic(other.path() / "private.txt", "secret", 0600));
  std::string text = save((other.path() / "private.txt").string(), "text");
  ASSERT_TRUE(service->UpdateEntryType(text, "image"));
  EXPECT_FALSE(service->GetImageDataURL(text));
  EXPECT_FALSE(service->SelectForPaste(text));
  // Still the one image from before: the refused paste ended before the writer was called.
  EXPECT_EQ(writer.images.size(), 1u);
}

// Takes five kinds of entry out of one vault and into another with a different key. Text and code
// travel in the plain bundle and the secret in a bundle of its own, while the one-time code and
// the image stay behind, hence the counts 2 and 1.
TEST_F(ServiceOnSqlite, BundlesMoveEntriesBetweenVaults) {
  std::string text = save("plain <text> & more", "text");
  std::string code = save("int main() {}", "code", std::nullopt, "entry point");
  ASSERT_TRUE(service->SetPinned(code, true));
  // Two uses, so that the count of 2 found in the second vault can only have come with the bundle.
  ASSERT_TRUE(service->SelectForPaste(code));
  ASSERT_TRUE(service->SelectForPaste(code));
  save("wifi-password", "secret", std::nullopt, "wifi");
  save("123456", "mfa");
  saveImage("a.png");

  // The answer has no file ending. The test goes on with the two paths the export returns, not
  // with this one.
  shell.dialogAnswer = (dir.path() / "backup").string();
  // An empty type list means every type that can be exported; true asks for the secrets too.
  auto exported = service->ExportClips({}, true);
  ASSERT_TRUE(exported) << exported.error().message();
  EXPECT_EQ(exported->Exported, 2);
  EXPECT_EQ(exported->SecretsCount, 1);

  // A second vault with a master key of its own.
  TempDir otherDir;
  auto opened = storage::sqlite::Store::Open((otherDir.path() / "Brindlemoor.db").string());
  ASSERT_TRUE(opened) << opened.error().message();
  auto other = std::move(*opened);
  security::MasterKeyManager otherKeys;
  // Secrets must be encrypted anew under this key on import. Reading "wifi-password" back through
  // the target shows that the bundle carried the text and not the first vault's ciphertext.
  otherKeys.SetUnlockedKey(std::vector<std::uint8_t>(32, 0x77));
  // The store and the service share one key manager. The service is declared after everything it
  // is given, so it is destroyed before them.
  other->WithKeyManager(&otherKeys).WithImagesDir(otherDir.path() / "images");
  RecordingWriter otherWriter;
  app::Service target(*other, &otherKeys, nullptr, nullptr, "", otherWriter,
                      otherDir.path() / "images");
  target.SetContext(&shell);
  // Both files are chosen before either is confirmed, so a later choice must not displace an
  // earlier one.
  chooseImportFile(target, shell, exported->BundlePath);
  chooseImportFile(target, shell, exported->SecretsPath);

  auto plain = target.ConfirmImport(exported->BundlePath);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, (app::ImportResult{2, 0, 0, {}}));
  auto secrets = target.ConfirmImport(exported->SecretsPath);
  ASSERT_TRUE(secrets) << secrets.error().message();
  EXPECT_EQ(*secrets, (app::ImportResult{1, 0, 0, {}}));

  auto entries = target.GetAllEntries("");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  const storage::Entry& first = entries->at(0);  // the pinned code entry
  EXPECT_EQ(first.Type, "code");
  EXPECT_TRUE(first.IsPinned);
  EXPECT_EQ(first.UsageCount, 2);
  EXPECT_EQ(first.Title, "entry point");
  // Contents are read one by one through the service, because a listed secret carries the mask and
  // not its text.
  for (const auto& e : *entries) {
    auto content = target.GetEntryContent(e.ID);
    ASSERT_TRUE(content) << content.error().message();
    if (e.Type == "secret") {
      EXPECT_EQ(*content, "wifi-password");
      EXPECT_EQ(e.ContentPreview, app::kBulletPreview);
    }
    if (e.Type == "text") {
      EXPECT_EQ(*content, "plain <text> & more");
    }
  }

  // Confirming again needs no new choice of file. The secret is recognised as a duplicate too,
  // although its bundle entry carries no hash and the two vaults encrypt it under different keys.
  EXPECT_EQ(target.ConfirmImport(exported->BundlePath)->Skipped, 2);
  EXPECT_EQ(target.ConfirmImport(exported->SecretsPath)->Skipped, 1);
  EXPECT_TRUE(other->Close());
}

// The files of the data folder (the vault, its write-ahead log and shared memory, the images)
// that hold `text` anywhere in their raw bytes.
std::vector<std::string> filesHolding(const fs::path& folder, const std::string& text) {
  // The search is for one unbroken run of bytes, so an empty result means something only where an
  // earlier run with the same text did find it.
  std::vector<std::string> holding;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    // A file that cannot be read fails the test, since skipping it quietly would look the same as
    // the text being absent.
    auto bytes = base::readFile(item.path());
    EXPECT_TRUE(bytes) << item.path();
    if (bytes && bytes->find(text) != std::string::npos) holding.push_back(item.path().string());
  }
  return holding;
}

// A secret's text is nowhere in the data folder once it is locked, after it is deleted, or when
// it came in through a secrets bundle, though the vault held it, indexed and searchable, before.
TEST_F(ServiceOnSqlite, NoSecretTextStaysInTheDataFolder) {
  // Filler before and after the clip, so that its text shares the tables and the index with other
  // rows and does not sit alone.
  for (int i = 0; i < 40; ++i) save("plain note number " + std::to_string(i) + " about lunch");
  // The checks look for the second word only. No other row contains it, and a full-text index
  // keeps separate words, so a search for the whole phrase could miss it there.
  const std::string pin = "doorcode zqv7w3x9kpl";
  auto clip = service->CreateManualEntry(pin, "front door", "text");
  ASSERT_TRUE(clip) << clip.error().message();
  for (int i = 0; i < 10; ++i) save("later note " + std::to_string(i));
  ASSERT_EQ(service->SearchAllEntries("zqv7w3x9kpl", "")->size(), 1u);
  // An index build still running could write the text after the files were looked at, so it has to
  // finish first.
  store->WaitForIndexBuild();
  ASSERT_FALSE(filesHolding(dir.path(), "zqv7w3x9kpl").empty()) << "the check cannot see the text";

  // The returned id is the one to go on with: the later calls use it and not the id from before
  // the change.
  auto locked = service->UpdateEntryType(clip->ID, "secret");
  ASSERT_TRUE(locked) << locked.error().message();
  EXPECT_EQ(filesHolding(dir.path(), "zqv7w3x9kpl"), std::vector<std::string>{});
  EXPECT_EQ(service->SearchAllEntries("zqv7w3x9kpl", "")->size(), 0u);
  EXPECT_EQ(service->GetEntryContent(*locked).value(), pin);
  // Taking the text out must leave tables and indexes consistent; SQLite answers with the single
  // row "ok" when it finds no damage.
  EXPECT_EQ(raw->text("PRAGMA integrity_check"), "ok");

  ASSERT_TRUE(service->DeleteEntry(*locked));
  EXPECT_EQ(filesHolding(dir.path(), "zqv7w3x9kpl"), std::vector<std::string>{});
  // Frames in the write-ahead log outlive a checkpoint until they are overwritten, so the log has
  // to be cut to nothing for the deleted row's old pages to go.
  EXPECT_EQ(fs::file_size(dir.path() / "Brindlemoor.db-wal"), 0u);

  // The bundle holds the secret as readable text, so it must lie outside the folder that is
  // searched below.
  TempDir elsewhere;
  app::ExportBundle bundle;
  bundle.Format = app::kSecretsBundleFormat;
  bundle.Entries.push_back(bundleEntry("", "secret", "wifi m4rbl3qx7vtz"));
  const std::string path = (elsewhere.path() / "s.secrets.clipbundle").string();
  ASSERT_TRUE(app::writeBundle(path, bundle));
  chooseImportFile(*service, shell, path);
  ASSERT_EQ(service->ConfirmImport(path)->Imported, 1);
  EXPECT_EQ(filesHolding(dir.path(), "m4rbl3qx7vtz"), std::vector<std::string>{});
  // The first secret was deleted above, so this query has one row to find. Its hash is the one
  // storedHash gives for the text and the type "secret".
  EXPECT_EQ(raw->text("SELECT hash FROM clipboard_entries WHERE type='secret'"),
            storedHash("wifi m4rbl3qx7vtz", "secret"));
}

// More entries than one batch holds, with a failing entry, duplicates inside one batch and across
// batches, and an excluded type: each entry is judged on its own, as it would be alone.
TEST_F(ServiceOnSqlite, LargeImportsKeepEveryEntrysOwnResultAcrossBatches) {
  constexpr int kEntries = 600;
  app::ExportBundle bundle;
  bundle.Version = "1";
  bundle.Format = app::kPlainBundleFormat;
  bundle.AppVersion = "1.3.3";
  bundle.ExportedAt = "2025-03-08T00:00:00Z";
  for (int i = 0; i < kEntries; ++i) {
    bundle.Entries.push_back(
        bundleEntry("e" + std::to_string(i), "text", "entry " + std::to_string(i)));
  }
  bundle.Entries[5].Content = "entry 3";     // a duplicate of a row of the same open batch
  bundle.Entries[450].Content = "entry 10";  // a duplicate of a row of an earlier batch
  bundle.Entries[300].Type = "note";         // refused by the store, in the middle of a batch
  bundle.Entries[301].Type = "image";        // never imported
  bundle.EntryCount = kEntries;
  const std::string path = (dir.path() / "large.clipbundle").string();
  ASSERT_TRUE(app::writeBundle(path, bundle));
  chooseImportFile(*service, shell, path);

  auto first = service->ConfirmImport(path);
  ASSERT_TRUE(first) << first.error().message();
  // 600 entries less two duplicates, the refused "note" and the image leave 596. The two
  // duplicates and the image make the 3 skipped, and the refused one is the single error.
  EXPECT_EQ(first->Imported, kEntries - 4);
  EXPECT_EQ(first->Skipped, 3);
  ASSERT_EQ(first->Errors.size(), 1u);
  EXPECT_TRUE(first->Errors[0].starts_with("insert e300: CHECK constraint failed"))
      << first->Errors[0];
  // The same 596 in the rows, the text index, the tags and the distinct hashes: the refused entry
  // left nothing half written, and its neighbours in the batch were kept.
  EXPECT_EQ(entryCount(), kEntries - 4);
  EXPECT_EQ(ftsCount(), kEntries - 4);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags"), kEntries - 4);
  EXPECT_EQ(raw->count("SELECT COUNT(DISTINCT hash) FROM clipboard_entries"), kEntries - 4);
  EXPECT_EQ(raw->text("PRAGMA integrity_check"), "ok");

  // Progress goes out for a large import: counts that only grow, ending with the whole file.
  std::vector<nlohmann::ordered_json> progress;
  // Other events may lie between the progress events, so these are picked out by name.
  for (const auto& event : shell.events()) {
    if (event.name == "bundle:progress") progress.push_back(event.payload.value());
  }
  ASSERT_FALSE(progress.empty());
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i]["operation"], "import");
    EXPECT_EQ(progress[i]["total"], kEntries);
    if (i > 0) {
      EXPECT_GE(progress[i]["done"], progress[i - 1]["done"]);
    }
  }
  // The count runs over all entries handled, skipped and failed ones included, so it ends at 600
  // and not at 596. The ordered JSON type keeps the keys in the order they were added, which makes
  // the exact text comparable.
  EXPECT_EQ(progress.back().dump(), R"({"operation":"import","done":600,"total":600})");

  // The same file again: everything stored is now a duplicate.
  auto second = service->ConfirmImport(path);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->Imported, 0);
  // 599 are skipped: the 596 now stored, the two duplicates and the image. The "note" was never
  // stored, so it is no duplicate and fails once more.
  EXPECT_EQ(second->Skipped, kEntries - 1);
  EXPECT_EQ(second->Failed, 1);
  EXPECT_EQ(entryCount(), kEntries - 4);
}

// 200 entries is the largest count that still sends no progress; the next test starts at 201.
TEST_F(ServiceOnSqlite, SmallImportsAndExportsSendNoProgress) {
  app::ExportBundle bundle;
  bundle.Format = app::kPlainBundleFormat;
  for (int i = 0; i < 200; ++i)
    bundle.Entries.push_back(bundleEntry("", "text", std::to_string(i)));
  const std::string path = (dir.path() / "small.clipbundle").string();
  ASSERT_TRUE(app::writeBundle(path, bundle));
  chooseImportFile(*service, shell, path);
  ASSERT_EQ(service->ConfirmImport(path)->Imported, 200);
  shell.dialogAnswer = (dir.path() / "out").string();
  ASSERT_EQ(service->ExportClips({}, false)->Exported, 200);
  // One refresh for both calls together, and not one for each entry.
  EXPECT_EQ(shell.eventNames(), std::vector<std::string>{"clipboard:refresh"});
}

TEST_F(ServiceOnSqlite, LargeExportsSendProgressEndingWithTheWholeCount) {
  for (int i = 0; i < 201; ++i) save("row " + std::to_string(i));
  shell.dialogAnswer = (dir.path() / "out").string();
  ASSERT_EQ(service->ExportClips({}, false)->Exported, 201);
  auto events = shell.events();
  ASSERT_FALSE(events.empty());
  // Just the last event is fixed here; how many progress events come before it is left open.
  EXPECT_EQ(events.back().name, "bundle:progress");
  EXPECT_EQ(events.back().payload->dump(), R"({"operation":"export","done":201,"total":201})");
}

// An export streamed from a real vault is, byte for byte, what the whole bundle record made from
// the vault's rows encodes to: for a table of vaults with secrets, images and one-time codes
// (never exported), text of many kinds of characters, entries larger than the writer's buffer,
// and no entries at all.
TEST_F(ServiceOnSqlite, ExportedFilesAreTheEncodingOfTheWholeRecord) {
  struct Clip {
    std::string content, type, title;
    bool pinned = false;
    int uses = 0;
  };
  struct Vault {
    const char* name;
    std::vector<Clip> clips;
  };
  // Each content grows to at least 200000 bytes, so twelve of them make more than 2.4 MB. The
  // repeated piece mixes markup characters, a line separator, a four-byte character, a quote, a
  // newline and the byte 0xff, which is not valid UTF-8, so escapes fall at many different places
  // in the output.
  std::vector<Clip> large;
  for (int i = 0; i < 12; ++i) {
    std::string content;
    while (content.size() < 200000)
      content += "<&>\u00e9\u2028\U0001F600\"\n\xff " + std::to_string(i);
    // Types alternate, the fourth entry is pinned, and entry i is used i times, so these fields
    // differ from row to row.
    large.push_back({content, i % 2 == 0 ? "text" : "code", "t" + std::to_string(i), i == 3, i});
  }
  large.push_back({"a secret among large ones", "secret", "s", false, 1});
  const Vault vaults[] = {
      {"Empty", {}},
      {"EveryKind",
       {{"hello <b>&amp;</b>", "text", ""},
        {"na\u00efve \u2192 \u2713 \U0001F600 \u2028 \"q\" \\ \t\x01", "code", "\u00fcn\u00ef",
         true, 3},
        {"SELECT 1", "sql", "q"},
        {"{\"a\": 1}", "json", ""},
        {"https://x.y/?a=1&b=2", "url", ""},
        {"ls -la | grep x", "cmd", ""},
        {(imagesDir / "p.png").string(), "image", ""},
        {"123456", "mfa", ""},
        {"pw-1", "secret", "bank", true, 2},
        {"pw-2 \u2713 <&>", "secret", "mail"}}},
      {"Large", large},
  };
  // The types that may leave the vault. "image" and "mfa" are missing, so those rows of
  // "EveryKind" must appear in neither file.
  const std::vector<std::string> exported = {"text", "code", "sql", "json", "url", "cmd", "secret"};
  for (const Vault& vault : vaults) {
    SCOPED_TRACE(vault.name);
    // All the vaults share one database, so each pass has to start by emptying it.
    raw->exec("DELETE FROM clipboard_entries");
    // The expected text of a secret comes from here and not from its row. The title is the key, so
    // secrets within one vault need different titles.
    std::map<std::string, std::string> secretByTitle;
    for (size_t i = 0; i < vault.clips.size(); ++i) {
      const Clip& clip = vault.clips[i];
      // Creation times one second apart give the rows a definite order.
      std::string id = save(clip.content, clip.type, utcAt(2025, 1, 1, 0, 0, int(i)), clip.title);
      if (clip.pinned) {
        ASSERT_TRUE(store->SetPinned(ctx, id, true));
      }
      for (int use = 0; use < clip.uses; ++use) ASSERT_TRUE(store->RecordUsage(ctx, id));
      if (clip.type == "secret") secretByTitle[clip.title] = clip.content;
    }
    // This answer already has its ending, and the file is read back under the same name, so no
    // second ending may be added.
    const fs::path path = dir.path() / (std::string(vault.name) + ".clipbundle");
    shell.dialogAnswer = path.string();
    auto result = service->ExportClips({}, true);
    ASSERT_TRUE(result) << result.error().message();
    auto written = app::readBundle(path);
    ASSERT_TRUE(written) << written.error().message();

    // The whole records, made from the rows as the vault gives them.
    app::ExportBundle plain, secrets;
    plain.Version = secrets.Version = "1";
    plain.Format = app::kPlainBundleFormat;
    secrets.Format = app::kSecretsBundleFormat;
    plain.AppVersion = secrets.AppVersion = "1.3.3";
    // The time of export cannot be known beforehand, so it is taken from the plain file. The
    // secrets file must carry the same one.
    plain.ExportedAt = secrets.ExportedAt = written->ExportedAt;
    secrets.Warning = app::kSecretsWarning;
    auto rows = store->ExportRawEntries(ctx, exported);
    ASSERT_TRUE(rows) << rows.error().message();
    for (storage::ExportRawEntry& row : *rows) {
      app::BundleEntry entry;
      entry.Type = row.Type;
      entry.Title = row.Title;
      entry.IsPinned = row.IsPinned;
      entry.CreatedAt = base::formatRfc3339(base::utcTime(row.CreatedAt.instant));
      entry.UsageCount = row.UsageCount;
      // A secret's record has the mask as its preview and leaves ID and Hash empty; the other
      // types keep the values of their rows.
      if (row.Type == "secret") {
        entry.Content = secretByTitle.at(row.Title);
        entry.ContentPreview = app::kBulletPreview;
        secrets.Entries.push_back(entry);
      } else {
        entry.ID = row.ID;
        entry.Content = row.ContentFull;
        entry.ContentPreview = row.ContentPreview;
        entry.Hash = row.Hash;
        plain.Entries.push_back(entry);
      }
    }
    plain.EntryCount = std::int64_t(plain.Entries.size());
    secrets.EntryCount = std::int64_t(secrets.Entries.size());
    EXPECT_EQ(result->Exported, plain.EntryCount);
    EXPECT_EQ(result->SecretsCount, secrets.EntryCount);
    // The plain file is written even for the empty vault, while a secrets file is made only when
    // there is a secret to put in it, although secrets were asked for each time.
    EXPECT_EQ(base::readFile(path).value(), app::encodeBundle(plain));
    if (secrets.Entries.empty()) {
      EXPECT_EQ(result->SecretsPath, "");
    } else {
      EXPECT_EQ(base::readFile(result->SecretsPath).value(), app::encodeBundle(secrets));
    }
  }
}

TEST_F(ServiceOnSqlite, JanitorRemovesOldUnusedEntriesAndCallsBackOnce) {
  // With a limit of 7 days the entries of 30 and 40 days go and the one of 1 day stays. The secret
  // is the oldest at 90 days and stays too, because of its type.
  save("old", "text", daysAgo(30));
  save("older", "code", daysAgo(40));
  std::string fresh = save("fresh", "text", daysAgo(1));
  std::string secret = save("old secret", "secret", daysAgo(90));
  launcher::StoreDeleter deleter(*store);
  int cleanups = 0;
  // The interval plays no part, since run() is called directly for a single pass.
  retention::Janitor janitor(deleter, {.Interval = std::chrono::hours(1),
                                       .Enabled = true,
                                       .MaxAgeDays = 7,
                                       .MinUsageCount = 0,
                                       .OnCleanup = [&] { ++cleanups; }});
  LogCapture logs;
  janitor.run();
  // One call for the whole pass, not one for each of the two removed entries.
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(linesStartingWith(logs, "[janitor] auto-clean finished"),
            std::vector<std::string>{"[janitor] auto-clean finished. removed 2 expired entries"});
  auto remaining = service->GetAllEntries("");
  ASSERT_TRUE(remaining);
  std::vector<std::string> left;
  for (const auto& e : *remaining) left.push_back(e.ID);
  // Which entries are left is tested, not their order, so both lists are sorted.
  std::ranges::sort(left);
  std::vector<std::string> expected = {fresh, secret};
  std::ranges::sort(expected);
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace brindlemoor::testing
