/*
 * Exercises how clip bundles get from a file or a browser upload into the store, with fake stores,
 * fake shells and captured logs in place of the real surroundings. A bundle is first written to a
 * temporary folder or handed over as bytes, which makes its path a chosen one, then previewed or
 * confirmed by that path; the tests compare the returned counts with the stored rows, events and
 * log lines. A choice belongs to the one Service that received it, so a test that builds its own
 * Service has to choose the file again there. Results read as imported, skipped, failed, then the
 * error texts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "app/bundle_writer.h"
#include "app/chosen_files.h"
#include "app/service.h"
#include "base/fileio.h"
#include "base/paths.h"
#include "crypto/envelope.h"
#include "hashing/secret_hash.h"
#include "hashing/sha256.h"
#include "security/keymanager.h"
#include "support/app_doubles.h"
#include "support/bundle_entry.h"
#include "support/fake_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/unlocked_service.h"

namespace brindlemoor::app {
namespace {

using testing::bundleEntry;

// Adds bundle files to the unlocked service setup. The helpers write below dir and register the
// path with the shared service, so a test can pass the returned string straight to PreviewImport
// or ConfirmImport.
class ServiceImportTest : public testing::UnlockedServiceTest {
 protected:
  ServiceImportTest() : UnlockedServiceTest(0x42, "1.3.3") {}

  // Returns what chooseImportFile gives back, not merely the path written. The choice is made in
  // service alone; a test with another Service passes the result through chooseImportFile once
  // more.
  std::string writeFile(const std::string& name, std::vector<BundleEntry> entries,
                        const char* format = kPlainBundleFormat) {
    ExportBundle b;
    b.Version = "1";
    b.Format = format;
    b.AppVersion = "1.3.3";
    b.ExportedAt = "2025-03-08T00:00:00Z";
    // Has to be read before the move on the next line, since the size of a moved-from vector can
    // no longer be relied on.
    b.EntryCount = std::int64_t(entries.size());
    b.Entries = std::move(entries);
    std::string path = (dir / name).string();
    EXPECT_TRUE(writeBundle(path, b));
    return testing::chooseImportFile(service, shell, path);
  }

  std::string writeRaw(const std::string& name, std::string_view text) {
    std::string path = (dir / name).string();
    EXPECT_TRUE(base::writeFileAtomic(path, text, 0600));
    return testing::chooseImportFile(service, shell, path);
  }
};

TEST_F(ServiceImportTest, BlankPathsAreRejectedAndChosenPathsAreOpenedAsReceived) {
  // The last value is a tab followed by a no-break space, so blank covers more than ASCII
  // whitespace.
  for (std::string_view blank : {"", "  ", "\t\u00a0"}) {
    EXPECT_EQ(service.PreviewImport(blank).error().message(), "no file selected");
    EXPECT_EQ(service.ConfirmImport(blank).error().message(), "no file selected");
  }
  // The dialog answered a path with a blank in front: it is opened exactly so, and not found.
  std::string path = writeFile("ok.clipbundle", {bundleEntry("a", "text", "x")});
  // The added blank makes this a different path, and it is the one the dialog returned, so it
  // passes the check for chosen files and fails only at the read. The "reading file: " prefix
  // tells the two stages apart.
  auto padded = service.ConfirmImport(testing::chooseImportFile(service, shell, " " + path));
  ASSERT_FALSE(padded);
  EXPECT_TRUE(padded.error().message().starts_with("reading file: ")) << padded.error().message();
  EXPECT_TRUE(store.calls().empty());
}

// Only a file the user chose in the open dialog is read. Any other path, however close to a
// chosen one, is refused before anything is opened: an existing bundle, a missing file, the
// chosen path spelt another way, a file chosen in another process's dialog.
TEST_F(ServiceImportTest, PathsTheUserDidNotChooseAreRefusedUnopened) {
  testing::TempDir elsewhere;
  ExportBundle bundle;
  bundle.Format = kPlainBundleFormat;
  bundle.Entries = {bundleEntry("a", "text", "x")};
  const std::string notChosen = (elsewhere / "other.clipbundle").string();
  ASSERT_TRUE(writeBundle(notChosen, bundle));
  const std::string chosen = writeFile("chosen.clipbundle", {bundleEntry("b", "text", "y")});

  // Choices are matched by exact text. The variants of the chosen path differ by a "." component,
  // a trailing blank or letter case, and each is refused although the first names the very same
  // file.
  const std::string refused[] = {
      notChosen,
      (elsewhere / "missing.clipbundle").string(),
      (dir / "." / "chosen.clipbundle").string(),
      chosen + " ",
      (dir / "CHOSEN.clipbundle").string(),
      "/etc/passwd",
  };
  for (const std::string& path : refused) {
    auto preview = service.PreviewImport(path);
    auto confirm = service.ConfirmImport(path);
    ASSERT_FALSE(preview) << path;
    ASSERT_FALSE(confirm) << path;
    EXPECT_EQ(preview.error().message(), "import file was not chosen by the user") << path;
    EXPECT_EQ(confirm.error().message(), "import file was not chosen by the user") << path;
  }
  EXPECT_TRUE(store.calls().empty());
  // A refusal ends before the summary line that a finished import writes, so the log stays without
  // an "[import]" entry.
  EXPECT_TRUE(testing::linesStartingWith(logs, "[import]").empty());

  // Another service (another process) never saw this user's choice.
  testing::FakeShell otherShell;
  // Shares the store and the keys with service, which shows that the set of chosen files is kept
  // per Service and not in either of those.
  Service other{store, &keys, nullptr, nullptr, "", writer, dir / "images"};
  other.SetContext(&otherShell);
  EXPECT_EQ(other.ConfirmImport(chosen).error().message(),
            "import file was not chosen by the user");

  // The refusals above, including those of near spellings, did not use up or disturb the real
  // choice.
  EXPECT_EQ(service.ConfirmImport(chosen)->Imported, 1);
}

// The page's calls run on several workers: files are chosen on one while others check theirs.
TEST(ChosenFiles, RememberAndCheckFromManyThreads) {
  ChosenFiles chosen;
  std::vector<std::thread> workers;
  std::atomic<int> misses{0};
  // Each worker has its own 200 paths, named by t, so the check before remember must be false and
  // the one after it true whatever the other threads do. With t from 0 to 3, "/picked/3/199" is
  // the last path added and nothing under "/picked/4" exists.
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string path = "/picked/" + std::to_string(t) + "/" + std::to_string(i);
        // Counts a wrong answer in either direction: a path reported too early here, or one not
        // found right after being remembered below. The counter is atomic because the four workers
        // share it.
        if (chosen.contains(path)) ++misses;  // not yet chosen
        chosen.remember(path);
        if (!chosen.contains(path)) ++misses;
      }
    });
  }
  // Joining first makes the count final and ends all use of the set before the checks below read
  // it.
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_TRUE(chosen.contains("/picked/3/199"));
  EXPECT_FALSE(chosen.contains("/picked/4/0"));
}

// The preview hands back the secret's text as it stands in the file and makes no store call, not
// even to look for duplicates.
TEST_F(ServiceImportTest, PreviewReturnsTheWholeBundleSecretsIncluded) {
  std::string path =
      writeFile("s.secrets.clipbundle", {bundleEntry("", "secret", "pw")}, kSecretsBundleFormat);
  auto bundle = service.PreviewImport(path);
  ASSERT_TRUE(bundle) << bundle.error().message();
  EXPECT_EQ(bundle->Format, kSecretsBundleFormat);
  ASSERT_EQ(bundle->Entries.size(), 1u);
  EXPECT_EQ(bundle->Entries[0].Content, "pw");
  EXPECT_TRUE(store.calls().empty());
}

// Duplicates are recognised by hash: the first pass stores h1 and h2, so the second finds both and
// reports 0 imported and 2 skipped. A skip is not an error, and the call still succeeds.
TEST_F(ServiceImportTest, SameBundleTwiceSkipsEverythingTheSecondTime) {
  std::string path = writeFile("b.clipbundle", {bundleEntry("a", "text", "one", "h1"),
                                                bundleEntry("b", "code", "two", "h2")});
  auto first = service.ConfirmImport(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (ImportResult{2, 0, 0, {}}));
  auto second = service.ConfirmImport(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (ImportResult{0, 2, 0, {}}));
  // One event for two imports: the refresh is sent when something was stored, and the second pass
  // stored nothing. The log line below is written both times.
  EXPECT_EQ(shell.eventNames(), std::vector<std::string>{"clipboard:refresh"});
  EXPECT_EQ(testing::linesStartingWith(logs, "[import]"),
            (std::vector<std::string>{"[import] imported=2 skipped=0 failed=0 from " + path,
                                      "[import] imported=0 skipped=2 failed=0 from " + path}));
}

TEST_F(ServiceImportTest, RowsCarryTheEntryFieldsAndTheImportHash) {
  BundleEntry withHash = bundleEntry("a", "code", "int x;", "given-hash");
  withHash.Title = "T";
  withHash.IsPinned = true;
  withHash.UsageCount = 7;
  withHash.ContentPreview = "";
  // Nine hours ahead of UTC, so 03:04:05.5 on 2 January is 18:04:05.5 on 1 January as an instant.
  // The row has to keep both that instant and the offset of 32400 seconds.
  withHash.CreatedAt = "2024-01-02T03:04:05.5+09:00";
  BundleEntry noHash = bundleEntry("", "json", "{}");
  std::string path = writeFile("b.clipbundle", {withHash, noHash});
  ASSERT_TRUE(service.ConfirmImport(path));

  auto rows = store.imported();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ID, "a");
  EXPECT_EQ(rows[0].Type, "code");
  EXPECT_EQ(rows[0].Title, "T");
  EXPECT_EQ(rows[0].ContentFull, "int x;");
  EXPECT_EQ(rows[0].ContentPreview, "");  // the store derives one
  EXPECT_EQ(rows[0].Hash, "given-hash");  // used unchanged
  EXPECT_TRUE(rows[0].IsPinned);
  EXPECT_EQ(rows[0].UsageCount, 7);
  EXPECT_EQ(rows[0].CreatedAt.instant, base::parseRfc3339("2024-01-01T18:04:05.5Z")->instant);
  EXPECT_EQ(rows[0].CreatedAt.offsetSeconds, 9 * 3600);
  EXPECT_TRUE(rows[0].EncryptedData.empty());
  // An entry without a hash gets the SHA-256 of its content, which is what later imports compare
  // against.
  EXPECT_EQ(rows[1].Hash, hashing::SHA256String("{}"));
}

// The stored text ends in a zone name. The local abbreviation is used when the local zone has the
// entry's offset at that moment; otherwise the numeric offset is written a second time.
TEST_F(ServiceImportTest, CreationTimesKeepTheirOffsetAndTakeTheLocalZoneNameWhenItFits) {
  struct Case {
    const char* zone;
    const char* created;
    const char* stored;
  };
  // Los Angeles shows that the date matters: -07:00 in July is daylight time and becomes PDT,
  // while in January the zone is at -08:00, so -07:00 does not fit and is repeated as a number. A
  // literal Z gives UTC even under Tokyo time, whereas +00:00 there gives "+0000".
  for (const Case& c : {
           Case{"Asia/Tokyo", "2024-01-02T03:04:05.5+09:00", "2024-01-02 03:04:05.5 +0900 JST"},
           Case{"UTC", "2024-01-02T03:04:05.5+09:00", "2024-01-02 03:04:05.5 +0900 +0900"},
           Case{"America/Los_Angeles", "2024-07-01T12:00:00-07:00",
                "2024-07-01 12:00:00 -0700 PDT"},
           Case{"America/Los_Angeles", "2024-01-01T12:00:00-07:00",
                "2024-01-01 12:00:00 -0700 -0700"},
           Case{"UTC", "2024-01-02T03:04:05+00:00", "2024-01-02 03:04:05 +0000 UTC"},
           Case{"Asia/Tokyo", "2024-01-02T03:04:05+00:00", "2024-01-02 03:04:05 +0000 +0000"},
           Case{"Asia/Tokyo", "2024-01-02T03:04:05Z", "2024-01-02 03:04:05 +0000 UTC"},
       }) {
    testing::ScopedEnv tz("TZ", c.zone);
    // Every case imports the same content, so with a shared store the second case would be skipped
    // as a duplicate and its time never stored.
    testing::FakeStore fresh;
    // Runs without a key manager, which a text entry does not need.
    Service local{fresh, nullptr, nullptr, nullptr, "1.3.3", writer, dir / "images"};
    local.SetContext(&shell);
    BundleEntry entry = bundleEntry("a", "text", "body");
    entry.CreatedAt = c.created;
    std::string path = writeFile("t.clipbundle", {entry});
    // writeFile made the choice in service; local has a set of its own and needs the path chosen
    // there too.
    ASSERT_TRUE(local.ConfirmImport(testing::chooseImportFile(local, shell, path)));
    ASSERT_EQ(fresh.imported().size(), 1u);
    EXPECT_EQ(base::formatStored(fresh.imported()[0].CreatedAt), c.stored)
        << c.zone << " " << c.created;
  }
}

TEST_F(ServiceImportTest, UnreadableCreationTimesBecomeTheImportTime) {
  std::vector<BundleEntry> entries;
  // Four ways to miss the expected format: empty, a word, month 13, and a blank in place of the
  // "T" with no offset.
  for (const char* created : {"", "yesterday", "2024-13-01T00:00:00Z", "2024-01-02 03:04:05"}) {
    // The contents differ so that none is dropped as a duplicate. The shared ID "x" does not
    // matter for that, as the four rows counted at the end show.
    entries.push_back(bundleEntry("x", "text", std::string("c") + created));
    entries.back().CreatedAt = created;
  }
  std::string path = writeFile("b.clipbundle", entries);
  // The import time is not known exactly, so it is bracketed by one clock reading before the call
  // and one after it.
  base::Time before = base::nowUtc();
  ASSERT_TRUE(service.ConfirmImport(path));
  base::Time after = base::nowUtc();
  for (const auto& row : store.imported()) {
    EXPECT_EQ(row.CreatedAt.offsetSeconds, 0);
    EXPECT_EQ(row.CreatedAt.zone, "UTC");
    EXPECT_GE(row.CreatedAt.instant, before.instant);
    EXPECT_LE(row.CreatedAt.instant, after.instant);
  }
  // Without this count the loop above would pass on an empty list.
  EXPECT_EQ(store.imported().size(), 4u);
}

// Entry b has another ID and type but the same content as a, and the computed hash covers content
// alone. So a and c are stored and b is skipped, giving 2 and 1.
TEST_F(ServiceImportTest, DuplicateContentWithinOneBundleImportsOnce) {
  std::string path =
      writeFile("b.clipbundle", {bundleEntry("a", "text", "same"), bundleEntry("b", "code", "same"),
                                 bundleEntry("c", "text", "other")});
  auto result = service.ConfirmImport(path);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (ImportResult{2, 1, 0, {}}));
}

// Images and mfa entries are sorted out by type before the duplicate check, so the store sees no
// call at all. They count as skipped, no refresh is sent, and the log still gets its summary line.
TEST_F(ServiceImportTest, ExcludedTypesAreSkippedWithoutTouchingTheStore) {
  std::string path = writeFile(
      "b.clipbundle", {bundleEntry("i", "image", "/tmp/x.png"), bundleEntry("m", "mfa", "123456")});
  auto result = service.ConfirmImport(path);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (ImportResult{0, 2, 0, {}}));
  EXPECT_TRUE(store.calls().empty());
  EXPECT_TRUE(shell.events().empty());
  EXPECT_EQ(testing::linesStartingWith(logs, "[import]").size(), 1u);
}

TEST_F(ServiceImportTest, SecretsAreEncryptedUnderTheMasterKey) {
  BundleEntry secret = bundleEntry("", "secret", "correct horse");
  // The preview in the file must not reach the row; the bullet preview replaces it, as checked
  // below.
  secret.ContentPreview = "shown in file";
  secret.Title = "wifi";
  std::string path = writeFile("s.secrets.clipbundle", {secret}, kSecretsBundleFormat);
  auto result = service.ConfirmImport(path);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Imported, 1);

  auto rows = store.imported();
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row.Type, "secret");
  EXPECT_EQ(row.Title, "wifi");
  EXPECT_EQ(row.ContentFull, "");
  EXPECT_EQ(row.ContentPreview, kBulletPreview);
  // The hash is made with the master key, so equal secrets can be matched on a later import
  // without keeping a plain digest of them.
  EXPECT_EQ(row.Hash, *hashing::SecretContentHash(key, "correct horse"));
  // Decrypting with the fixture's key proves that the four stored parts belong together and that
  // the row can be read back.
  auto plain = crypto::DecryptWithEnvelope(
      key, {row.EncryptedData, row.EncryptedDataKey, row.DataNonce, row.KeyNonce});
  ASSERT_TRUE(plain);
  EXPECT_EQ(base::asText(*plain), "correct horse");
  EXPECT_EQ(testing::joined(logs).find("correct horse"), std::string::npos);

  // Matched by the keyed hash of the plain text the second time.
  EXPECT_EQ(service.ConfirmImport(path)->Skipped, 1);

  // A hash given in the file for a secret is never stored: a plain digest would give it away.
  BundleEntry given = bundleEntry("g", "secret", "battery staple", hashing::SHA256String("x"));
  // This file has the plain format, yet its secret entry is accepted and encrypted like one from a
  // secrets bundle.
  ASSERT_EQ(service.ConfirmImport(writeFile("g.clipbundle", {given}))->Imported, 1);
  EXPECT_EQ(store.imported().back().Hash, *hashing::SecretContentHash(key, "battery staple"));
}

// A locked keyring fails the single entry, not the call: ConfirmImport still returns a result,
// with one error text per secret.
TEST_F(ServiceImportTest, SecretsFailWhileTheKeyringIsLockedAndOthersImport) {
  keys.Lock();
  std::string path = writeFile("s.clipbundle",
                               {bundleEntry("", "secret", "one"), bundleEntry("", "secret", "two")},
                               kSecretsBundleFormat);
  auto result = service.ConfirmImport(path);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (ImportResult{0,
                                   0,
                                   2,
                                   {"keyring error: secret session is locked",
                                    "keyring error: secret session is locked"}}));
  EXPECT_TRUE(shell.events().empty());
  EXPECT_EQ(testing::linesStartingWith(logs, "[import]"),
            std::vector<std::string>{"[import] imported=0 skipped=0 failed=2 from " + path});

  std::string mixed = writeFile(
      "m.clipbundle", {bundleEntry("a", "secret", "three"), bundleEntry("b", "text", "four")});
  // The secret comes first in the file and fails, and the text after it is still stored.
  EXPECT_EQ(*service.ConfirmImport(mixed),
            (ImportResult{1, 0, 1, {"keyring error: secret session is locked"}}));
}

// Types are matched with letter case, so "Text" fails just as the unknown "note" does. Errors name
// the entry by its ID, which leaves "insert : " for an entry whose ID is empty.
TEST_F(ServiceImportTest, EntryFailuresAreCountedAndTheRestGoOn) {
  std::string path = writeFile("b.clipbundle",
                               {bundleEntry("good-1", "text", "a"), bundleEntry("odd", "note", "b"),
                                bundleEntry("good-2", "url", "c"), bundleEntry("", "Text", "d")});
  auto result = service.ConfirmImport(path);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Imported, 2);
  EXPECT_EQ(result->Failed, 2);
  ASSERT_EQ(result->Errors.size(), 2u);
  EXPECT_EQ(result->Errors[0],
            "insert odd: CHECK constraint failed: type IN "
            "('text','secret','image','code','sql','json','url','cmd','mfa')");
  EXPECT_TRUE(result->Errors[1].starts_with("insert : ")) << result->Errors[1];
  EXPECT_EQ(shell.eventNames(), std::vector<std::string>{"clipboard:refresh"});
}

// When the store cannot tell whether an entry is a duplicate, the entry is counted as failed and
// not inserted on a guess.
TEST_F(ServiceImportTest, HashCheckFailuresAreCounted) {
  store.failOn("HashExists", "database is locked");
  std::string path = writeFile("b.clipbundle", {bundleEntry("a", "text", "x")});
  auto result = service.ConfirmImport(path);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (ImportResult{0, 0, 1, {"hash check a: database is locked"}}));
  EXPECT_TRUE(shell.events().empty());
}

// Entries are written in batches of the store. A batch that cannot be opened leaves each entry
// to the store's own calls, with the same results; a batch whose commit fails stored nothing,
// so its entries are reported failed, each in its place in file order.
TEST_F(ServiceImportTest, BatchFailuresNeverReportUnstoredEntriesAsImported) {
  const std::string checkFailed =
      "insert odd: CHECK constraint failed: type IN "
      "('text','secret','image','code','sql','json','url','cmd','mfa')";
  struct Case {
    const char* failingOp;
    ImportResult want;
  };
  // Without a batch, a and c go in one by one and odd fails its type check: 2 imported, 1 failed.
  // With a failing commit, a and c had been accepted but are turned into failures carrying the
  // commit's error, while odd keeps its own message between them.
  for (const Case& c : {
           Case{"BeginImportBatch", {2, 0, 1, {checkFailed}}},
           Case{"CommitImportBatch",
                {0, 0, 3, {"insert a: disk I/O error", checkFailed, "insert c: disk I/O error"}}},
       }) {
    testing::FakeStore fresh;
    fresh.failOn(c.failingOp, "disk I/O error");
    Service svc{fresh, &keys, nullptr, nullptr, "", writer, dir / "images"};
    svc.SetContext(&shell);
    std::string path =
        writeFile("b.clipbundle", {bundleEntry("a", "text", "x"), bundleEntry("odd", "note", "y"),
                                   bundleEntry("c", "text", "z")});
    auto result = svc.ConfirmImport(testing::chooseImportFile(svc, shell, path));
    ASSERT_TRUE(result) << c.failingOp;
    EXPECT_EQ(*result, c.want) << c.failingOp;
  }
}

// Before the shell exists no dialog can be shown, so no file is chosen and none is read.
TEST_F(ServiceImportTest, WithoutTheShellNothingCanBeChosenOrImported) {
  // SetContext is deliberately left out. The path below is chosen in service, which does not help
  // this instance.
  Service early{store, &keys, nullptr, nullptr, "", writer, dir / "images"};
  std::string path = writeFile("b.clipbundle", {bundleEntry("a", "text", "x")});
  EXPECT_EQ(early.PickImportFile().error().message(), "not ready");
  EXPECT_EQ(early.ConfirmImport(path).error().message(), "import file was not chosen by the user");
  EXPECT_TRUE(store.calls().empty());
}

TEST_F(ServiceImportTest, PickImportFileShowsTheOpenDialog) {
  // An empty answer stands for a cancelled dialog. It comes back as a success with an empty path,
  // so callers must tell it apart from an error.
  shell.dialogAnswer = std::string();
  auto cancelled = service.PickImportFile();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, "");
  ASSERT_EQ(shell.openDialogs.size(), 1u);
  EXPECT_EQ(shell.openDialogs[0].Title, "Import Clips");
  ASSERT_EQ(shell.openDialogs[0].Filters.size(), 1u);
  EXPECT_EQ(shell.openDialogs[0].Filters[0].DisplayName, "Clip Bundle (*.clipbundle)");
  EXPECT_EQ(shell.openDialogs[0].Filters[0].Pattern, "*.clipbundle");

  shell.dialogAnswer = std::string("/home/u/x.clipbundle");
  EXPECT_EQ(service.PickImportFile().value(), "/home/u/x.clipbundle");
  shell.dialogAnswer = std::unexpected(base::Error("dialog failed"));
  EXPECT_EQ(service.PickImportFile().error().message(), "dialog failed");  // unchanged
}

TEST_F(ServiceImportTest, EscapedCharactersRoundTripThroughExportAndImport) {
  // Markup characters and the line separators U+2028 and U+2029 are ones that JSON writers often
  // escape. The test compares the content after the whole trip, not the spelling in the file.
  const std::string content = "<div class=\"a\">&nbsp;</div>\u2028line\u2029";
  store.rows.push_back(testing::makeRow("src", "text", content, hashing::SHA256String(content)));
  shell.dialogAnswer = (dir / "round").string();
  auto exported = service.ExportClips({"text"}, false);
  ASSERT_TRUE(exported);

  // A second store takes the import, so the row found there can only have come from the bundle.
  testing::FakeStore other;
  Service target{other, &keys, nullptr, nullptr, "", writer, dir / "images"};
  target.SetContext(&shell);
  // Uses the path the export reports, not the one given to the save dialog.
  testing::chooseImportFile(target, shell, exported->BundlePath);
  ASSERT_EQ(target.ConfirmImport(exported->BundlePath)->Imported, 1);
  EXPECT_EQ(other.imported().at(0).ContentFull, content);
}

// Import files that a page in a browser uploaded: private files that the import reads as the
// user's choice, removed as soon as they are of no further use.
class ServiceUploadTest : public ServiceImportTest {
 protected:
  // The environment variable is set when the fixture is constructed, which is before SetUp runs;
  // the folder it names has to exist before the first upload.
  void SetUp() override { std::filesystem::create_directory(dir / "tmp"); }

  static std::string bundleText(std::vector<BundleEntry> entries) {
    ExportBundle b;
    b.Version = "1";
    b.Format = kPlainBundleFormat;
    b.EntryCount = std::int64_t(entries.size());
    b.Entries = std::move(entries);
    return encodeBundle(b);
  }
  // A failed upload is recorded and gives an empty path, so the caller does not read a value that
  // is not there.
  std::string upload(std::string_view bytes) {
    auto path = service.ReceiveImportUpload(bytes);
    EXPECT_TRUE(path) << path.error().message();
    return path.value_or("");
  }
  // Everything under TMPDIR, the program's folders and their files.
  std::vector<std::filesystem::path> leftInTmp() const {
    std::vector<std::filesystem::path> left;
    // Folders count as entries too: one uploaded file in its private folder makes two.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "tmp")) {
      left.push_back(entry.path());
    }
    return left;
  }

  // The base class is built before this member, so dir is ready for use here, and it is destroyed
  // after it.
  testing::ScopedEnv tmpdir{testing::kTempFolderVariable, (dir / "tmp").string()};
};

TEST_F(ServiceUploadTest, AnUploadIsAChosenFileUntilItIsImported) {
  const std::string path = upload(bundleText({bundleEntry("a", "text", "uploaded")}));
  const std::filesystem::path file = base::pathFromUtf8(path);
  // The upload lies exactly one folder below the temporary folder. Comparing with equivalent looks
  // at the folder itself, not at how its path is spelt.
  EXPECT_TRUE(std::filesystem::equivalent(file.parent_path().parent_path(), dir / "tmp"));

  auto preview = service.PreviewImport(path);
  ASSERT_TRUE(preview) << preview.error().message();
  EXPECT_EQ(preview->Entries.at(0).Content, "uploaded");
  // Its neighbours in the private folder, and every other path, are still refused unopened.
  for (const std::string& other :
       {base::pathToUtf8(file.parent_path() / std::string(32, 'a')),
        base::pathToUtf8(file.parent_path()), path + "/", std::string("/etc/passwd")}) {
    EXPECT_EQ(service.PreviewImport(other).error().message(),
              "import file was not chosen by the user")
        << other;
  }

  auto imported = service.ConfirmImport(path);
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->Imported, 1);
  // A finished import removes the file and also forgets the choice, so a repeat is refused as not
  // chosen instead of failing at the read. The successful preview before it did neither.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(service.ConfirmImport(path).error().message(),
            "import file was not chosen by the user");
  EXPECT_EQ(store.imported().size(), 1u);
}

TEST_F(ServiceUploadTest, AnUploadGoesWhenTheUserCancelsOrItIsNoBundle) {
  struct Case {
    const char* name;
    std::string bytes;
    std::function<base::Status(Service&, const std::string&)> step;
    std::string error;  // the start of the step's error; "" when it succeeds
  };
  // The outcome of a step, its value left aside.
  auto status = [](const auto& result) -> base::Status {
    if (!result) return base::fail(result.error());
    return {};
  };
  const Case cases[] = {
      {"cancelled after the preview", bundleText({bundleEntry("a", "text", "x")}),
       [](Service& s, const std::string& p) {
         EXPECT_TRUE(s.PreviewImport(p));
         return s.DiscardImport(p);
       },
       ""},
      {"not JSON, previewed", "not a bundle",
       [&](Service& s, const std::string& p) { return status(s.PreviewImport(p)); },
       "invalid bundle file: "},
      {"another format, imported", R"({"format": "other", "entries": []})",
       [&](Service& s, const std::string& p) { return status(s.ConfirmImport(p)); },
       "not a valid Brindlemoor bundle file"},
  };
  // Whichever way a step ends, by cancelling or by failing in preview or import, the file must be
  // gone and its path no longer accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = upload(c.bytes);
    base::Status stepped = c.step(service, path);
    if (c.error.empty()) {
      EXPECT_TRUE(stepped) << stepped.error().message();
    } else {
      ASSERT_FALSE(stepped);
      EXPECT_TRUE(stepped.error().message().starts_with(c.error)) << stepped.error().message();
    }
    EXPECT_FALSE(std::filesystem::exists(base::pathFromUtf8(path)));
    EXPECT_EQ(service.PreviewImport(path).error().message(),
              "import file was not chosen by the user");
  }
  EXPECT_TRUE(store.imported().empty());
}

TEST_F(ServiceUploadTest, DiscardingLeavesAFileFromTheDialogChosenAndInPlace) {
  const std::string picked = writeFile("picked.clipbundle", {bundleEntry("a", "text", "x")});
  // Discarding removes uploads only. For a file picked in the dialog, or a path it does not know,
  // it succeeds without doing anything, so the pick can still be previewed afterwards.
  ASSERT_TRUE(service.DiscardImport(picked));
  EXPECT_TRUE(std::filesystem::exists(picked));
  EXPECT_TRUE(service.PreviewImport(picked));
  EXPECT_TRUE(service.DiscardImport("/no/such/upload"));
}

TEST_F(ServiceUploadTest, AnUploadPastTheLimitIsRefusedWithoutAFile) {
  // The limit itself is still allowed; one byte more is refused. Blanks are no bundle, yet they
  // are accepted here, because the content is not examined until a preview or an import.
  EXPECT_TRUE(service.ReceiveImportUpload(std::string(kMaxImportUploadBytes, ' ')));
  auto over = service.ReceiveImportUpload(std::string(kMaxImportUploadBytes + 1, ' '));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "the import file is larger than 16 MiB");
  EXPECT_EQ(leftInTmp().size(), 2u);  // the folder and the upload that fitted
}

// On shutdown the service goes, and with it whatever a page left behind: an upload it never
// imported and downloads it never fetched.
TEST_F(ServiceUploadTest, NothingOutlivesTheService) {
  {
    // The inner block ends this Service's life before the last check, which is what triggers the
    // removal.
    Service local{store, &keys, nullptr, nullptr, "", writer, dir / "images"};
    ASSERT_TRUE(local.ReceiveImportUpload(bundleText({})));
    ASSERT_TRUE(local.ExportForDownload({}, false));
    // The upload accounts for its folder and its file, and the download adds one more entry. After
    // the block even the folder must be gone.
    EXPECT_EQ(leftInTmp().size(), 3u);
  }
  EXPECT_TRUE(leftInTmp().empty());
}

}  // namespace
}  // namespace brindlemoor::app
