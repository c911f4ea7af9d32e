// The private files of a page in a browser: where they are made and for whom, how they are
// found, and when they go.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/transfer_files.h"
#include "base/fileio.h"
#include "base/paths.h"
#include "support/temp_dir.h"

namespace brindlemoor::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<fs::path> entriesOf(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path());
  std::ranges::sort(found);
  return found;
}

// Adds a file of `kind` and writes it as its users do.
TransferFile addWritten(TransferFiles& files, TransferKind kind, const std::string& name = "") {
  auto file = files.add(kind, name);
  EXPECT_TRUE(file) << file.error().message();
  EXPECT_TRUE(base::writeFileInPlace(file->path, "bytes", 0600));
  return *file;
}

// (Its permission, and its files', are tested over the bridge: bridge_transfer_test.cpp.)
TEST(TransferFiles, TheFolderIsMadeOnFirstUseAndGoesWithTheObject) {
  TempDir parent;
  fs::path folder;
  {
    TransferFiles files(parent.path());
    EXPECT_TRUE(entriesOf(parent.path()).empty());  // nothing is made until a file is asked for
    TransferFile upload = addWritten(files, TransferKind::Upload);
    TransferFile download = addWritten(files, TransferKind::Download, "b.clipbundle");
    folder = upload.path.parent_path();
    EXPECT_EQ(entriesOf(parent.path()), std::vector<fs::path>{folder});
    EXPECT_TRUE(folder.filename().string().starts_with("brindlemoor-"));
    EXPECT_EQ(download.path.parent_path(), folder);
    for (const TransferFile& file : {upload, download}) {
      EXPECT_EQ(file.id.size(), 32u);
      EXPECT_EQ(file.id.find_first_not_of("0123456789abcdef"), std::string::npos);
      EXPECT_EQ(file.path.filename(), file.id);  // the page's name is never a file name
    }
    EXPECT_NE(upload.id, download.id);
    EXPECT_EQ(download.name, "b.clipbundle");

    // Another holder in the same place gets a folder of its own.
    TransferFiles other(parent.path());
    TransferFile theirs = addWritten(other, TransferKind::Upload);
    EXPECT_NE(theirs.path.parent_path(), folder);
  }
  EXPECT_TRUE(entriesOf(parent.path()).empty());
}

TEST(TransferFiles, FindsOnlyAHeldFileOfTheKindAskedForByItsExactIdOrPath) {
  TempDir parent;
  TransferFiles files(parent.path());
  TransferFile upload = addWritten(files, TransferKind::Upload);
  TransferFile download = addWritten(files, TransferKind::Download, "d.clipbundle");
  const std::string uploadPath = base::pathToUtf8(upload.path);

  ASSERT_TRUE(files.find(TransferKind::Download, download.id));
  EXPECT_EQ(files.find(TransferKind::Download, download.id)->path, download.path);
  ASSERT_TRUE(files.findPath(TransferKind::Upload, uploadPath));
  EXPECT_EQ(files.findPath(TransferKind::Upload, uploadPath)->id, upload.id);

  EXPECT_FALSE(files.find(TransferKind::Upload, download.id));
  EXPECT_FALSE(files.find(TransferKind::Download, upload.id));
  EXPECT_FALSE(files.findPath(TransferKind::Download, uploadPath));
  EXPECT_FALSE(files.findPath(TransferKind::Upload, base::pathToUtf8(download.path)));
  for (const std::string& lookalike :
       {uploadPath + " ", base::pathToUtf8(upload.path.parent_path() / "." / upload.id),
        base::pathToUtf8(upload.path.parent_path() / std::string(32, '0')), std::string()}) {
    EXPECT_FALSE(files.findPath(TransferKind::Upload, lookalike)) << lookalike;
  }
  EXPECT_FALSE(files.find(TransferKind::Download, download.id.substr(1)));
  EXPECT_FALSE(files.find(TransferKind::Download, ""));
}

TEST(TransferFiles, ReleaseRemovesTheFileAndForgetsIt) {
  TempDir parent;
  TransferFiles files(parent.path());
  TransferFile kept = addWritten(files, TransferKind::Upload);
  TransferFile released = addWritten(files, TransferKind::Upload);
  files.release(released.id);
  EXPECT_FALSE(fs::exists(released.path));
  EXPECT_FALSE(files.findPath(TransferKind::Upload, base::pathToUtf8(released.path)));
  files.release(released.id);  // once more, and an id never held: nothing happens
  files.release("not-an-id");
  EXPECT_TRUE(fs::exists(kept.path));
  EXPECT_TRUE(files.find(TransferKind::Upload, kept.id));

  // A name given out but never written is released all the same.
  auto unwritten = files.add(TransferKind::Download, "x");
  ASSERT_TRUE(unwritten);
  files.release(unwritten->id);
  EXPECT_FALSE(files.find(TransferKind::Download, unwritten->id));
}

TEST(TransferFiles, PastTheLimitTheOldestFilesGo) {
  TempDir parent;
  TransferFiles files(parent.path());
  std::vector<TransferFile> added;
  for (std::size_t i = 0; i < TransferFiles::kMaxHeld + 2; ++i) {
    added.push_back(addWritten(files, i % 2 ? TransferKind::Upload : TransferKind::Download));
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    const bool held = i >= 2;
    EXPECT_EQ(fs::exists(added[i].path), held) << i;
    EXPECT_EQ(files.find(added[i].kind, added[i].id).has_value(), held) << i;
  }
  EXPECT_EQ(entriesOf(added[0].path.parent_path()).size(), TransferFiles::kMaxHeld);
}

TEST(TransferFiles, AFolderThatCannotBeMadeFailsEveryAdd) {
  TempDir parent;
  TransferFiles files(parent / "missing");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto file = files.add(TransferKind::Upload, "");
    ASSERT_FALSE(file);
    EXPECT_TRUE(file.error().message().starts_with("mkdir " + (parent / "missing").string()))
        << file.error().message();
  }
}

}  // namespace
}  // namespace brindlemoor::app
