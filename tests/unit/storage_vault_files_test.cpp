// The vault's files on disk: the database and the -wal and -shm files SQLite keeps beside it are
// the owner's only, whatever the umask or the mode an earlier run left them with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/sqlite/store.h"
#include "storage_fixture.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace brindlemoor::storage::sqlite {
namespace {

namespace fs = std::filesystem;
using testing::fileMode;
using testing::ScopedUmask;
using testing::TempDir;

std::vector<fs::path> vaultFiles(const fs::path& db) {
  return {db, db.string() + "-wal", db.string() + "-shm"};
}

TEST(VaultFiles, ANewVaultIsTheOwnersOnlyWhateverTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    TempDir dir;
    const fs::path db = dir / "Brindlemoor.db";
    ScopedUmask umask(mask);
    auto store = Store::Open(db.string());
    ASSERT_TRUE(store) << store.error().message();
    ASSERT_TRUE(
        (*store)->Save({}, {"hello", "text", ""}, "h", testing::utcAt(2025, 1, 1, 0, 0, 0)));
    for (const fs::path& file : vaultFiles(db)) {
      EXPECT_EQ(fileMode(file), 0600u) << file << " under umask " << mask;
    }
  }
}

TEST(VaultFiles, AnOlderVaultOpenToOthersIsNarrowedWithItsLeftovers) {
  TempDir dir;
  const fs::path db = dir / "Brindlemoor.db";
  ScopedUmask umask(022);
  {
    auto first = Store::Open(db.string());
    ASSERT_TRUE(first);
  }
  fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read);
  // Another connection (as an older build or the sqlite3 tool would) leaves its -wal and -shm
  // files with the database file's wide mode.
  testing::RawDb other(db);
  other.exec("CREATE TABLE IF NOT EXISTS scratch (x); INSERT INTO scratch VALUES (1);");
  ASSERT_EQ(fileMode(db.string() + "-wal"), 0644u);

  auto store = Store::Open(db.string());
  ASSERT_TRUE(store) << store.error().message();
  for (const fs::path& file : vaultFiles(db)) EXPECT_EQ(fileMode(file), 0600u) << file;
  EXPECT_EQ(other.count("SELECT count(*) FROM scratch"), 1);
}

}  // namespace
}  // namespace brindlemoor::storage::sqlite
