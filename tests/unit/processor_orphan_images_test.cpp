// Removing the image files that a killed run wrote without storing their entries, on a real
// vault in a temporary folder: what counts as the pipeline's file, what counts as referred to,
// and the single log line.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "base/bytes.h"
#include "hashing/sha256.h"
#include "launcher/adapters.h"
#include "processor/image_file.h"
#include "processor/orphan_images.h"
#include "storage_fixture.h"

namespace brindlemoor::testing {
namespace {

using processor::sweepOrphanImages;

class OrphanImagesTest : public StoreTest {
 protected:
  // Writes an image file the way the pipeline does, encrypted when `encrypted`; returns its path.
  fs::path writeImage(const std::string& seed, bool encrypted) {
    const std::string png = "\x89PNG picture " + seed;
    const std::string name =
        processor::imageFileName(hashing::SHA256String(png), utcAt(2025, 3, 7, 14, 5, 9));
    auto written =
        processor::writeImageFile(imagesDir, name, base::asBytes(png), encrypted ? &keys : nullptr);
    EXPECT_TRUE(written.has_value()) << written.error().message();
    return written.value_or("");
  }
  // An image file with its entry, stored as the pipeline stores it; returns the file and the id.
  std::pair<fs::path, std::string> storedImage(const std::string& seed, bool encrypted) {
    fs::path file = writeImage(seed, encrypted);
    return {file, save(file.string(), "image")};
  }
  static void touch(const fs::path& file) {
    std::FILE* f = std::fopen(file.string().c_str(), "wb");
    std::fclose(f);
  }

  std::set<std::string> namesInFolder() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(imagesDir))
      names.insert(e.path().filename().string());
    return names;
  }
  std::vector<std::string> sweep(const base::Context& sweepCtx = {},
                                 fs::file_time_type writtenBefore = fs::file_time_type::max()) {
    LogCapture log;
    launcher::StoreImageIndex index(*store);
    sweepOrphanImages(sweepCtx, imagesDir, index, writtenBefore);
    return log.lines();
  }
};

TEST_F(OrphanImagesTest, RemovesOnlyThePipelinesFilesThatNoEntryRefersTo) {
  std::set<std::string> kept;
  auto keep = [&](const fs::path& file) { kept.insert(file.filename().string()); };

  // Files with entries: stored plain and encrypted; retyped to a secret (its path now encrypted,
  // its hash kept) and to text.
  keep(storedImage("plain", false).first);
  keep(storedImage("encrypted", true).first);
  for (const char* type : {"secret", "text"}) {
    auto [file, id] = storedImage(type, false);
    ASSERT_TRUE(store->UpdateEntryType(ctx, id, type));
    keep(file);
  }

  // Orphans: written, never stored; and the temporary files of writes that never finished.
  fs::path orphanPlain = writeImage("orphan plain", false);
  fs::path orphanSealed = writeImage("orphan encrypted", true);
  touch(orphanPlain.string() + ".tmp-1234567");
  touch(orphanSealed.string() + ".tmp-42");

  // Not the pipeline's: other names, near misses, a folder and a link named like an image.
  const std::string like = "0123456789abcdef-20250307140509.png";
  for (const std::string& name :
       std::vector<std::string>{"notes.txt", "holiday.png", "0123456789ABCDEF-20250307140509.png",
                                like + ".bak", "0123456789abcdef-2025030714050.png", like + ".tmp-",
                                like + ".tmp-12a", "holiday.png.tmp-3"}) {
    touch(imagesDir / name);
    kept.insert(name);
  }
  fs::create_directory(imagesDir / ("1111111111111111-20250307140509.png"));
  kept.insert("1111111111111111-20250307140509.png");
  touch(dir.path() / "outside.png");
  fs::create_symlink(dir.path() / "outside.png", imagesDir / "2222222222222222-20250307140509.png");
  kept.insert("2222222222222222-20250307140509.png");

  EXPECT_EQ(sweep(), std::vector<std::string>{"[storage] removed 4 orphan image files"});
  EXPECT_EQ(namesInFolder(), kept);
  EXPECT_TRUE(fs::exists(dir.path() / "outside.png"));
  EXPECT_EQ(entryCount(), 4);

  // A second start finds nothing more and says nothing.
  EXPECT_TRUE(sweep().empty());
  EXPECT_EQ(namesInFolder(), kept);
}

// Entries stored while the folder was reached by another path (a moved home, another spelling of
// it) carry that path and its hash. Their files are found by name; a secret stored then could
// name any file under its encryption, so with secrets in the vault only unfinished writes go.
TEST_F(OrphanImagesTest, AFolderReachedByAnotherPathKeepsWhatASecretMayName) {
  for (const bool withSecret : {false, true}) {
    SCOPED_TRACE(withSecret ? "with a secret" : "without secrets");
    fs::remove_all(imagesDir);
    fs::create_directories(imagesDir);
    raw->exec("DELETE FROM clipboard_entries");
    if (withSecret) save("a secret note", "secret");
    const fs::path moved = writeImage("moved", true);
    save("/home/before/.local/share/Brindlemoor/images/" + moved.filename().string(), "image");
    const fs::path orphan = writeImage("orphan", false);
    touch(orphan.string() + ".tmp-7");

    EXPECT_EQ(sweep(),
              std::vector<std::string>{withSecret ? "[storage] removed 1 orphan image files"
                                                  : "[storage] removed 2 orphan image files"});
    std::set<std::string> want = {moved.filename().string()};
    if (withSecret) want.insert(orphan.filename().string());
    EXPECT_EQ(namesInFolder(), want);
  }
}

TEST_F(OrphanImagesTest, RemovesNothingWhenItCannotAskTheVaultOrIsCancelled) {
  const fs::path orphan = writeImage("orphan", false);
  base::CancelSource cancel;
  cancel.cancel();
  EXPECT_TRUE(sweep(cancel.context()).empty());  // shutting down: no warning either
  EXPECT_TRUE(fs::exists(orphan));

  ASSERT_TRUE(store->Close());
  const auto lines = sweep();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("warning: could not look for orphan image files: ")) << lines[0];
  EXPECT_TRUE(fs::exists(orphan));
  store.reset();
}

// The sweep runs beside capture: a file written since the process started may be one whose
// entry is still on its way to the vault, and stays whatever its state.
TEST_F(OrphanImagesTest, LeavesFilesWrittenSinceTheGivenTime) {
  const fs::path old = writeImage("before the start", false);
  const fs::path fresh = writeImage("after the start", false);
  touch(fresh.string() + ".tmp-9");
  const auto start = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  fs::last_write_time(old, start - std::chrono::minutes(1));

  EXPECT_EQ(sweep({}, start), std::vector<std::string>{"[storage] removed 1 orphan image files"});
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(fresh.string() + ".tmp-9"));
}

TEST_F(OrphanImagesTest, AMissingFolderHoldsNothingToRemove) {
  fs::remove_all(imagesDir);
  EXPECT_TRUE(sweep().empty());
}

}  // namespace
}  // namespace brindlemoor::testing
