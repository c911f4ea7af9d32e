// The vault on a failing disk, through a fault-injecting VFS: a full disk or a failing sync while
// a capture, an import or the schema rebuild commits. Each gives a clear error, and the vault
// keeps exactly what it had.

#include <string>
#include <vector>

#include "app/bundle_writer.h"
#include "app/service.h"
#include "storage_fixture.h"
#include "storage_old_vault.h"
#include "support/app_doubles.h"
#include "support/bundle_entry.h"
#include "support/fault_vfs.h"

namespace brindlemoor::testing {
namespace {

using storage::sqlite::Store;
using Fault = FaultVfs::Fault;

struct IoFault {
  const char* name;
  Fault fault;
  const char* message;  // SQLite's own text, which the store passes on unchanged
  friend void PrintTo(const IoFault& io, std::ostream* out) { *out << io.name; }
};

const IoFault kIoFaults[] = {
    {"DiskFull", Fault::DiskFull, "database or disk is full"},
    {"SyncFails", Fault::SyncFails, "disk I/O error"},
};

class IoFailure : public ::testing::TestWithParam<IoFault> {
 protected:
  void SetUp() override { path = dir.path() / "Brindlemoor.db"; }

  std::unique_ptr<Store> open() {
    auto opened = Store::Open(path.string());
    EXPECT_TRUE(opened.has_value()) << opened.error().message();
    return opened ? std::move(*opened) : nullptr;
  }
  bool intact() { return RawDb(path).text("PRAGMA integrity_check") == "ok"; }

  FaultVfs vfs;  // made first and gone last: every connection of the test runs on it
  TempDir dir;
  fs::path path;
  LogCapture log;
};

using CaptureAndImport = IoFailure;

TEST_P(CaptureAndImport, FailGivesTheDiskErrorAndKeepsTheVault) {
  const IoFault& io = GetParam();
  auto store = open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(
      store->Save({}, {"kept", "text", "kept title"}, "h-kept", utcAt(2024, 1, 1, 0, 0, 0)));
  const std::vector<std::string> before = RawDb(path).column(kEntriesDump);

  vfs.arm(io.fault, "-wal");
  auto saved = store->Save({}, {"lost to the disk", "text", ""}, "h-new", base::nowUtc());
  ASSERT_FALSE(saved.has_value()) << "a capture on a failing disk reported success";
  EXPECT_EQ(saved.error().message(), io.message);

  storage::ExportRawEntry row;
  row.Type = "text";
  row.ContentFull = "imported on a failing disk";
  row.Hash = "h-import";
  auto imported = store->ImportRawEntry({}, row);
  ASSERT_FALSE(imported.has_value()) << "an import on a failing disk reported success";
  EXPECT_EQ(imported.error().message(), io.message);
  EXPECT_GT(vfs.failures(), 0);

  vfs.disarm();
  RawDb db(path);
  EXPECT_EQ(db.column(kEntriesDump), before);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM entry_tags"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM clipboard_entries_fts"), 1);
  EXPECT_TRUE(intact());
  // Once the disk has room again the same store takes captures.
  ASSERT_TRUE(store->Save({}, {"after the fault", "text", ""}, "h-after", base::nowUtc()));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM clipboard_entries"), 2);
}

using SchemaRebuild = IoFailure;

// The rebuild of the oldest table form fails as it commits (the file already has everything else
// the store creates, so that commit is the open's first write): the open fails with the disk's
// error and the file keeps its old table, rows and links.
TEST_P(SchemaRebuild, FailingCommitLeavesTheOldTable) {
  const IoFault& io = GetParam();
  RawDb(path).exec(kOldestFormVault);
  RawDb db(path);
  const std::string definition = entriesTableDefinition(db);
  const std::vector<std::string> rows = db.column(kEntriesDump);

  vfs.arm(io.fault, "-wal");
  auto opened = Store::Open(path.string());
  ASSERT_FALSE(opened.has_value()) << "a rebuild on a failing disk reported success";
  EXPECT_EQ(opened.error().message(), io.message);
  EXPECT_GT(vfs.failures(), 0);
  vfs.disarm();

  EXPECT_EQ(entriesTableDefinition(db), definition);
  EXPECT_EQ(db.column(kEntriesDump), rows);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM entry_tags"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM sqlite_master WHERE name='clipboard_entries_new'"), 0);
  EXPECT_TRUE(intact());

  // The next start, on a sound disk, rebuilds the table with the rows.
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_NE(entriesTableDefinition(db).find("'code'"), std::string::npos);
  EXPECT_EQ(db.column(kEntriesDump), rows);
}

// The program's own import on a full disk: each entry is counted as failed with the disk's error,
// nothing of them is kept, and the same file imports once there is room.
class ImportOnAFailingDisk : public StoreTest {
 protected:
  FaultVfs vfs;  // made before SetUp opens the store, so the store runs on it
};

TEST_F(ImportOnAFailingDisk, CountsEachEntryAsFailedWithTheDiskError) {
  save("kept", "text", utcAt(2024, 1, 1, 0, 0, 0));
  app::ExportBundle bundle{.Version = app::kBundleVersion,
                           .Format = app::kPlainBundleFormat,
                           .AppVersion = app::kBundleAppVersion,
                           .ExportedAt = "2025-03-07T14:05:09Z",
                           .Warning = "",
                           .EntryCount = 2,
                           .Entries = {bundleEntry("a", "text", "first words", "h-a"),
                                       bundleEntry("b", "code", "int x;", "h-b")}};
  const fs::path file = dir.path() / "in.clipbundle";
  ASSERT_TRUE(app::writeBundle(file, bundle));
  RecordingWriter writer;
  FakeShell shell;
  app::Service service(*store, &keys, nullptr, nullptr, "1.3.3", writer, imagesDir);
  service.SetContext(&shell);

  chooseImportFile(service, shell, file.string());
  vfs.arm(Fault::DiskFull, "-wal");
  auto result = service.ConfirmImport(file.string());
  vfs.disarm();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(
      *result,
      (app::ImportResult{
          0, 0, 2, {"insert a: database or disk is full", "insert b: database or disk is full"}}));
  EXPECT_EQ(entryCount(), 1);
  EXPECT_EQ(ftsCount(), 1);
  EXPECT_EQ(raw->text("PRAGMA integrity_check"), "ok");

  auto again = service.ConfirmImport(file.string());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, (app::ImportResult{2, 0, 0, {}}));
  EXPECT_EQ(entryCount(), 3);
}

const auto faultName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Faults, CaptureAndImport, ::testing::ValuesIn(kIoFaults), faultName);
INSTANTIATE_TEST_SUITE_P(Faults, SchemaRebuild, ::testing::ValuesIn(kIoFaults), faultName);

}  // namespace
}  // namespace brindlemoor::testing
