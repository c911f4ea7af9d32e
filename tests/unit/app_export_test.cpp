/*
 * Checks how a vault's rows become bundle files, through a Service that runs on a fake store, a
 * fake shell and an unlocked keyring. ExportClips reads the wanted types from the store, asks the
 * user for a path, writes the plain bundle there and puts decrypted secrets in a second bundle
 * beside it; ExportForDownload writes the same pair to temporary files and offers them by ID.
 * Failures up to the plain bundle fail the export, while trouble with secrets is only logged or
 * passed over, so the tests look at result counts, files and log lines together.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "app/bundle_reader.h"
#include "app/export.h"
#include "app/service.h"
#include "base/fileio.h"
#include "crypto/envelope.h"
#include "hashing/sha256.h"
#include "security/keymanager.h"
#include "support/app_doubles.h"
#include "support/fake_store.h"
#include "support/file_mode.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/unlocked_service.h"

namespace brindlemoor::app {
namespace {

using testing::makeRow;

// The types asked for when a request names none that can be exported. The order counts, as the
// tests compare the whole list.
const std::vector<std::string> kDefaults = {"text", "code", "sql", "json", "url", "cmd"};

class ServiceExportTest : public testing::UnlockedServiceTest {
 protected:
  ServiceExportTest() : UnlockedServiceTest(0x11, "2.0.0") {}

  void SetUp() override { shell.dialogAnswer = (dir / "backup.clipbundle").string(); }

  // A secret row as the vault exports it: empty content, the four encrypted parts.
  storage::ExportRawEntry secretRow(const std::string& id, const std::string& plaintext) {
    storage::ExportRawEntry row = makeRow(id, "secret", "");
    // Sealed with the fixture's key, the one the keyring is unlocked with; under another key the
    // export would skip the row as undecryptable.
    auto sealed = crypto::EncryptWithEnvelope(key, base::asBytes(plaintext));
    EXPECT_TRUE(sealed);
    row.EncryptedData = sealed->EncryptedData;
    row.EncryptedDataKey = sealed->EncryptedDataKey;
    row.DataNonce = sealed->DataNonce;
    row.KeyNonce = sealed->KeyNonce;
    // Preview and hash hold values the secrets bundle must not carry: there the preview is bullets
    // and the hash is empty, so a plain copy of the row would show.
    row.ContentPreview = "********";
    row.Hash = hashing::SHA256String(plaintext);
    row.Title = "bank";
    return row;
  }

  std::vector<std::string> requestedTypes() const {
    // Gives the arguments of the first read. The marker at the end tells a read that never
    // happened from one that asked for no types.
    for (const auto& call : store.calls()) {
      if (call.op == "ExportRawEntries") return call.args;
    }
    return {"<not called>"};
  }

  std::vector<std::string> filesInDir() const {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(f.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  }
};

TEST_F(ServiceExportTest, WithoutTheShellItIsNotReady) {
  // Built without a shell, the service must refuse before touching the store. ExportForDownload
  // needs no shell and works with the same arguments further down.
  Service early{store, &keys, nullptr, nullptr, "", writer, dir / "images"};
  auto result = early.ExportClips({"text"}, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "not ready");
  EXPECT_TRUE(store.calls().empty());
}

struct TypesCase {
  const char* name;
  std::vector<std::string> requested;
  bool includeSecrets;
  std::vector<std::string> expected;
};

class ServiceExportTypes : public ServiceExportTest,
                           public ::testing::WithParamInterface<TypesCase> {};

TEST_P(ServiceExportTypes, AsksTheVaultForTheKeptNames) {
  const TypesCase& c = GetParam();
  ASSERT_TRUE(service.ExportClips(c.requested, c.includeSecrets));
  EXPECT_EQ(requestedTypes(), c.expected);
}

// Takes its list by value, so appending leaves kDefaults alone. The secret type goes last, where
// the export places it.
std::vector<std::string> withSecret(std::vector<std::string> types) {
  types.emplace_back("secret");
  return types;
}

// The names image, mfa and secret are dropped by exact match, repeats keep their first place, and
// the defaults step in when nothing is left. includeSecrets alone decides on secret, which is
// added at the end: {code, secret, text} becomes {code, text, secret}, and {secret} becomes the
// six defaults plus secret. Image with a capital and the unknown note are not filtered.
INSTANTIATE_TEST_SUITE_P(
    Lists, ServiceExportTypes,
    ::testing::Values(TypesCase{"Empty", {}, false, kDefaults},
                      TypesCase{"OnlyExcluded", {"image", "mfa"}, false, kDefaults},
                      TypesCase{"OnlySecret", {"secret"}, false, kDefaults},
                      TypesCase{"OnlySecretWithSecrets", {"secret"}, true, withSecret(kDefaults)},
                      TypesCase{"EmptyWithSecrets", {}, true, withSecret(kDefaults)},
                      TypesCase{"Duplicates", {"code", "code", "text"}, false, {"code", "text"}},
                      TypesCase{"SecretInTheMiddle",
                                {"code", "secret", "text"},
                                true,
                                {"code", "text", "secret"}},
                      TypesCase{"NamesPassExactly",
                                {"Code", "note", "code", "Image"},
                                false,
                                {"Code", "note", "code", "Image"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceExportTest, CancelledDialogWritesNothing) {
  store.rows.push_back(makeRow("a", "text", "hello", "h"));
  // An empty path is how the dialog reports a cancel. That is a success with a default result, not
  // an error, and one dialog serves both bundles because the secrets path is derived from the
  // chosen one.
  shell.dialogAnswer = std::string();
  auto result = service.ExportClips({}, true);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, ExportResult{});
  EXPECT_TRUE(filesInDir().empty());
  ASSERT_EQ(shell.saveDialogs.size(), 1u);
  const auto& dialog = shell.saveDialogs[0];
  EXPECT_EQ(dialog.Title, "Export Clips");
  EXPECT_EQ(dialog.DefaultFilename, "brindlemoor-export.clipbundle");
  ASSERT_EQ(dialog.Filters.size(), 1u);
  EXPECT_EQ(dialog.Filters[0].DisplayName, "Clip Bundle (*.clipbundle)");
  EXPECT_EQ(dialog.Filters[0].Pattern, "*.clipbundle");
  EXPECT_TRUE(testing::linesStartingWith(logs, "[export]").empty());
}

TEST_F(ServiceExportTest, CallFailuresAreWrapped) {
  shell.dialogAnswer = std::unexpected(base::Error("no display"));
  auto dialog = service.ExportClips({}, false);
  ASSERT_FALSE(dialog);
  EXPECT_EQ(dialog.error().message(), "save dialog: no display");

  shell.dialogAnswer = (dir / "missing-dir" / "x.clipbundle").string();
  auto writing = service.ExportClips({}, false);
  ASSERT_FALSE(writing);
  EXPECT_TRUE(writing.error().message().starts_with("writing bundle: "))
      << writing.error().message();

  // Armed last, because the store is read before the dialog opens and a failing read would hide
  // the two failures tested above.
  store.failOn("ExportRawEntries", "database is locked");
  size_t dialogsBefore = shell.saveDialogs.size();
  auto reading = service.ExportClips({}, false);
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error().message(), "reading entries: database is locked");
  EXPECT_EQ(shell.saveDialogs.size(), dialogsBefore);  // no dialog after a failed read
}

TEST_F(ServiceExportTest, ExtensionIsAppendedUnlessTheNameEndsInLowerCaseClipbundle) {
  struct Case {
    std::string chosen, plain, secrets;
  };
  store.rows.push_back(secretRow("s", "pw"));
  // The plain name is settled first, and the secrets name replaces its final extension.
  // b.CLIPBUNDLE does not count as having the extension, since the match is case-sensitive, and
  // gets a second one. With only a secret row in the store, the plain bundle is still written.
  for (const Case& c :
       {Case{"backup", "backup.clipbundle", "backup.secrets.clipbundle"},
        Case{"b.CLIPBUNDLE", "b.CLIPBUNDLE.clipbundle", "b.CLIPBUNDLE.secrets.clipbundle"},
        Case{"c.clipbundle", "c.clipbundle", "c.secrets.clipbundle"}}) {
    shell.dialogAnswer = (dir / c.chosen).string();
    auto result = service.ExportClips({}, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->BundlePath, (dir / c.plain).string());
    EXPECT_EQ(result->SecretsPath, (dir / c.secrets).string());
    EXPECT_TRUE(std::filesystem::exists(dir / c.plain));
    EXPECT_TRUE(std::filesystem::exists(dir / c.secrets));
  }
}

TEST_F(ServiceExportTest, WritesBothBundlesOwnerOnly) {
  storage::ExportRawEntry code = makeRow("c-1", "code", "int main() { return a<b && c>d; }", "hc");
  code.Title = "main";
  code.ContentPreview = "int main()...";
  code.IsPinned = true;
  code.UsageCount = 4;
  // Stored with an offset: the bundle carries the instant in UTC, whole seconds.
  code.CreatedAt = base::Time{base::utcTime(base::Instant{}).instant, 9 * 3600, "JST"};
  // The instant is 14:00 UTC plus 5.123456789 seconds. The bundle must show 14:00:05Z: the
  // fraction is cut off, and the nine-hour offset, which would give 23:00:05 local time, is not
  // applied.
  code.CreatedAt.instant = std::chrono::sys_days{std::chrono::year(2025) / 3 / 7} +
                           std::chrono::hours(14) + std::chrono::nanoseconds(5123456789);
  store.rows.push_back(code);
  store.rows.push_back(makeRow("t-1", "text", "plain", "ht"));
  storage::ExportRawEntry secret = secretRow("s-1", "correct horse");
  secret.UsageCount = 2;
  store.rows.push_back(secret);
  // An older secrets bundle with wider permissions is already at the path; it must be replaced and
  // end up owner-only as well.
  ASSERT_TRUE(base::writeFileAtomic(dir / "backup.secrets.clipbundle", "old", 0644));

  auto result = service.ExportClips({"code", "text"}, true);
  ASSERT_TRUE(result) << result.error().message();
  const std::string plainPath = (dir / "backup.clipbundle").string();
  const std::string secretsPath = (dir / "backup.secrets.clipbundle").string();
  EXPECT_EQ(*result, (ExportResult{2, 1, plainPath, secretsPath}));
  EXPECT_EQ(testing::linesStartingWith(logs, "[export]"),
            (std::vector<std::string>{"[export] wrote 2 plain entries to " + plainPath,
                                      "[export] wrote 1 secrets to " + secretsPath}));

  auto plain = readBundle(plainPath);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(plain->Format, "brindlemoor-bundle");
  EXPECT_EQ(plain->AppVersion, "1.3.3");  // fixed, not the running version
  EXPECT_EQ(plain->Warning, "");
  EXPECT_EQ(plain->EntryCount, 2);
  EXPECT_TRUE(base::parseRfc3339(plain->ExportedAt).has_value());
  EXPECT_TRUE(plain->ExportedAt.ends_with("Z"));
  ASSERT_EQ(plain->Entries.size(), 2u);
  const BundleEntry& c = plain->Entries[0];
  EXPECT_EQ(c.ID, "c-1");
  EXPECT_EQ(c.Type, "code");
  EXPECT_EQ(c.Title, "main");
  EXPECT_EQ(c.Content, "int main() { return a<b && c>d; }");
  EXPECT_EQ(c.ContentPreview, "int main()...");
  EXPECT_EQ(c.Hash, "hc");
  EXPECT_TRUE(c.IsPinned);
  EXPECT_EQ(c.CreatedAt, "2025-03-07T14:00:05Z");
  EXPECT_EQ(c.UsageCount, 4);
  // Read as raw text, because readBundle undoes the escapes and would hide whether they were
  // written.
  std::string raw = base::readFile(plainPath).value();
  EXPECT_NE(raw.find("a\\u003cb \\u0026\\u0026 c\\u003ed"), std::string::npos);

  auto secrets = readBundle(secretsPath);
  ASSERT_TRUE(secrets) << secrets.error().message();
  EXPECT_EQ(secrets->Format, "brindlemoor-secrets");
  EXPECT_EQ(secrets->Warning, kSecretsWarning);
  EXPECT_EQ(secrets->ExportedAt, plain->ExportedAt);
  ASSERT_EQ(secrets->Entries.size(), 1u);
  const BundleEntry& s = secrets->Entries[0];
  // The row had both an ID and a hash, the SHA-256 of the plaintext; the secrets bundle carries
  // neither.
  EXPECT_EQ(s.ID, "");
  EXPECT_EQ(s.Hash, "");
  EXPECT_EQ(s.Type, "secret");
  EXPECT_EQ(s.Title, "bank");
  EXPECT_EQ(s.Content, "correct horse");
  EXPECT_EQ(s.ContentPreview, kBulletPreview);
  EXPECT_EQ(s.UsageCount, 2);

  for (const std::string& path : {plainPath, secretsPath}) {
    EXPECT_EQ(testing::fileMode(path), 0600u) << path;
  }
  EXPECT_EQ(testing::joined(logs).find("correct horse"), std::string::npos);
}

TEST_F(ServiceExportTest, EmptyVaultStillWritesAPlainBundle) {
  auto result = service.ExportClips({"sql"}, true);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (ExportResult{0, 0, (dir / "backup.clipbundle").string(), ""}));
  std::string raw = base::readFile(dir / "backup.clipbundle").value();
  EXPECT_NE(raw.find("\"entry_count\": 0,\n  \"entries\": []\n}"), std::string::npos) << raw;
  EXPECT_FALSE(raw.ends_with("\n"));
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"backup.clipbundle"});
  EXPECT_EQ(testing::linesStartingWith(logs, "[export]").size(), 1u);  // nothing about secrets
}

TEST_F(ServiceExportTest, LockedKeyringExportsThePlainBundleOnly) {
  store.rows.push_back(makeRow("t", "text", "x", "h"));
  store.rows.push_back(secretRow("s", "pw"));
  // The row is sealed with the key directly, so locking afterwards affects only the export.
  // Without the master key the secrets are given up, yet the call succeeds and the plain bundle
  // stands.
  keys.Lock();
  auto result = service.ExportClips({}, true);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Exported, 1);
  EXPECT_EQ(result->SecretsCount, 0);
  EXPECT_EQ(result->SecretsPath, "");
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"backup.clipbundle"});
  EXPECT_EQ(testing::linesStartingWith(logs, "[export]").back(),
            "[export] cannot get master key for secrets export: secret session is locked");
}

TEST_F(ServiceExportTest, UndecryptableSecretsAreLeftOut) {
  store.rows.push_back(secretRow("good", "one"));
  // A row without ciphertext is left out silently, while one that fails to decrypt is logged by
  // ID; hence one log line for two lost rows. Flipping a byte keeps the length, so the tampered
  // row gets as far as decryption and fails there.
  storage::ExportRawEntry empty = secretRow("empty", "two");
  empty.EncryptedData.clear();
  store.rows.push_back(empty);
  storage::ExportRawEntry tampered = secretRow("bad", "three");
  tampered.EncryptedData[0] ^= 0xff;
  store.rows.push_back(tampered);

  auto result = service.ExportClips({}, true);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->SecretsCount, 1);
  auto secrets = readBundle(result->SecretsPath);
  ASSERT_TRUE(secrets);
  EXPECT_EQ(secrets->EntryCount, 1);
  EXPECT_EQ(secrets->Entries.at(0).Content, "one");
  auto lines = testing::linesStartingWith(logs, "[export] skipping secret");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[export] skipping secret bad: decrypt error: ")) << lines[0];
}

TEST_F(ServiceExportTest, FailedSecretsWriteIsOnlyLogged) {
  store.rows.push_back(secretRow("s", "pw"));
  // A folder at the secrets path makes that one file impossible to write, while the plain bundle
  // succeeds. The result then reports no secrets and no path, so a caller is not pointed at a
  // bundle that is not there.
  std::filesystem::create_directory(dir / "backup.secrets.clipbundle");
  auto result = service.ExportClips({}, true);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->SecretsCount, 0);
  EXPECT_EQ(result->SecretsPath, "");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "backup.clipbundle"));
  EXPECT_TRUE(testing::linesStartingWith(logs, "[export]")
                  .back()
                  .starts_with("[export] failed writing secrets bundle: "));
}

// An export for a page in a browser: the same bundles, written to private files under the
// default names instead of where a save dialog says. (Their permissions are those of every
// bundle and every transfer folder, tested with the bundle writer and the transfer files.)
class ServiceExportDownloadTest : public ServiceExportTest {
 protected:
  void SetUp() override {
    ServiceExportTest::SetUp();
    std::filesystem::create_directory(dir / "tmp");
  }

  std::filesystem::path heldPath(const DownloadFile& file) {
    // Taking a download uses up its ID, so this can be called once per file.
    auto held = service.TakeDownload(file.ID);
    EXPECT_TRUE(held) << file.Name;
    return held ? held->path : std::filesystem::path();
  }
  std::vector<std::filesystem::path> leftInTmp() const {
    std::vector<std::filesystem::path> left;
    // Searches below tmp as well, since the bundles sit in a subfolder of it; folders left empty
    // are not counted.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "tmp")) {
      if (entry.is_regular_file()) left.push_back(entry.path());
    }
    return left;
  }

  testing::ScopedEnv tmpdir{testing::kTempFolderVariable, (dir / "tmp").string()};
};

TEST_F(ServiceExportDownloadTest, WritesBothBundlesToPrivateFilesUnderTheDefaultNames) {
  store.rows.push_back(makeRow("t", "text", "plain", "ht"));
  store.rows.push_back(secretRow("s", "correct horse"));
  auto result = service.ExportForDownload({"text"}, true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->Exported, 1);
  EXPECT_EQ(result->SecretsCount, 1);
  ASSERT_EQ(result->Files.size(), 2u);
  EXPECT_EQ(result->Files[0].Name, "brindlemoor-export.clipbundle");
  EXPECT_EQ(result->Files[1].Name, "brindlemoor-export.secrets.clipbundle");
  EXPECT_TRUE(shell.saveDialogs.empty());

  const std::vector<std::filesystem::path> paths = {heldPath(result->Files[0]),
                                                    heldPath(result->Files[1])};
  auto plain = readBundle(paths[0]);
  auto secrets = readBundle(paths[1]);
  ASSERT_TRUE(plain && secrets);
  EXPECT_EQ(plain->Entries.at(0).Content, "plain");
  EXPECT_EQ(secrets->Format, kSecretsBundleFormat);
  EXPECT_EQ(secrets->Entries.at(0).Content, "correct horse");
  for (const auto& path : paths) {
    // Two levels up is tmp: the files lie in a subfolder rather than in the temporary folder
    // itself. equivalent compares the folders, not the spelling of their paths.
    EXPECT_TRUE(std::filesystem::equivalent(path.parent_path().parent_path(), dir / "tmp"));
  }

  // Each file is handed out once and stays while it is sent; finishing one removes it and
  // leaves the other.
  EXPECT_FALSE(service.TakeDownload(result->Files[0].ID));
  EXPECT_TRUE(std::filesystem::exists(paths[0]));
  service.FinishDownload(result->Files[0].ID);
  EXPECT_FALSE(std::filesystem::exists(paths[0]));
  EXPECT_TRUE(std::filesystem::exists(paths[1]));
}

// Only whole files are offered: no secrets file when none was written, and nothing, not even a
// file begun, when the export fails.
TEST_F(ServiceExportDownloadTest, OffersOnlyTheFilesItWrote) {
  struct Case {
    const char* name;
    bool includeSecrets;
    std::function<void(testing::FakeStore&)> arrange;
    std::size_t files;  // offered after a successful export
    std::string error;  // the start of the export's error; "" when it succeeds
  };
  // pop_back removes the secret because that row is pushed last in the loop. Removing tmp needs it
  // to be empty, which holds only when the earlier cases left nothing behind.
  const Case cases[] = {
      {"SecretsNotAsked", false, [](auto&) {}, 1, ""},
      {"NoSecretRows", true, [](auto& vault) { vault.rows.pop_back(); }, 1, ""},
      {"KeyringLocked", true, [&](auto&) { keys.Lock(); }, 1, ""},
      // The system's words for a missing folder differ; the export's own prefix does not.
      {"FolderCannotBeMade", true, [&](auto&) { std::filesystem::remove(dir / "tmp"); }, 0,
       "writing bundle: "},
      {"VaultUnreadable", true,
       [](auto& vault) { vault.failOn("ExportRawEntries", "database is locked"); }, 0,
       "reading entries: database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what earlier cases did: tmp may have been removed and the keyring locked. Creating a
    // folder that exists is no error.
    std::filesystem::create_directory(dir / "tmp");
    keys.SetUnlockedKey(key);
    testing::FakeStore vault;
    vault.rows.push_back(makeRow("t", "text", "plain", "ht"));
    vault.rows.push_back(secretRow("s", "pw"));
    c.arrange(vault);
    // A service per case. It goes out of scope with the case, and its files must go with it: the
    // expected count of 1 in the second case would otherwise be 2.
    Service local{vault, &keys, nullptr, nullptr, "", writer, dir / "images"};
    auto result = local.ExportForDownload({}, c.includeSecrets);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(result->Files.size(), c.files);
      EXPECT_EQ(result->SecretsCount, 0);
      for (const DownloadFile& file : result->Files) EXPECT_TRUE(local.TakeDownload(file.ID));
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().message().starts_with(c.error)) << result.error().message();
    }
    // Counted while local is alive: files taken but not finished still exist, and a failed export
    // must have left none. leftInTmp would throw without the folder, hence the test for it.
    EXPECT_EQ(std::filesystem::exists(dir / "tmp") ? leftInTmp().size() : 0u, c.files);
  }
}

TEST(SecretsBundlePath, ReplacesTheFinalExtension) {
  EXPECT_EQ(secretsBundlePath("/x/backup.clipbundle"), "/x/backup.secrets.clipbundle");
  // Only the last extension is replaced; the earlier one is part of the name.
  EXPECT_EQ(secretsBundlePath("/x/a.clipbundle.clipbundle"), "/x/a.clipbundle.secrets.clipbundle");
}

}  // namespace
}  // namespace brindlemoor::app
