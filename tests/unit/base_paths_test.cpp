// The program's files under a user folder whose name is not ASCII, as "C:\Users\Jörg" is on
// Windows: the data folders found through LOCALAPPDATA, the vault, a captured image and its way
// back to the clipboard, a bundle written and read back, and the day's log file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/service.h"
#include "base/bytes.h"
#include "base/context.h"
#include "base/fileio.h"
#include "base/logger.h"
#include "base/paths.h"
#include "config/paths.h"
#include "hashing/sha256.h"
#include "launcher/adapters.h"
#include "launcher/logfile.h"
#include "processor/image_file.h"
#include "processor/orphan_images.h"
#include "processor/capture_pipeline.h"
#include "security/keymanager.h"
#include "storage/sqlite/store.h"
#include "support/app_doubles.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brindlemoor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSep(1, static_cast<char>(fs::path::preferred_separator));

TEST(PathsFromUtf8, RoundTripTheTextAndNameTheSameFile) {
  testing::TempDir tmp;
  // char8_t text is UTF-8 to std::filesystem on every platform: the independent spelling.
  const fs::path want = tmp.path() / fs::path(u8"Jörg Łukasz 日本 ✓");
  const std::string text = base::pathToUtf8(tmp.path()) + kSep + "Jörg Łukasz 日本 ✓";
  EXPECT_EQ(base::pathFromUtf8(text), want);
  EXPECT_EQ(base::pathToUtf8(want), text);
  ASSERT_TRUE(base::writeFileAtomic(base::pathFromUtf8(text), "x", 0600));
  EXPECT_TRUE(fs::is_regular_file(want));
  EXPECT_EQ(base::pathToUtf8(fs::path()), "");
}

// Start-up's chain, step by step as the launcher takes it, with every folder below the user's.
TEST(NonAsciiUserFolder, VaultImagesBundlesAndLogKeepTheirNames) {
  testing::TempDir tmp;
  const std::string user = base::pathToUtf8(tmp.path()) + kSep + "Jörg Łukasz 日本 ✓";
  testing::ScopedEnv home("HOME", user);
  testing::ScopedEnv profile("USERPROFILE", user);
  testing::ScopedEnv localAppData("LOCALAPPDATA", user + kSep + "AppData");
  const fs::path userDir = tmp.path() / fs::path(u8"Jörg Łukasz 日本 ✓");
  const fs::path dataDir = userDir / "AppData" / "Brindlemoor";
  const std::string dataText = user + kSep + "AppData" + kSep + "Brindlemoor";

  auto ensured = config::EnsureDataDir();
  ASSERT_TRUE(ensured) << ensured.error().message();
  EXPECT_EQ(*ensured, dataDir);
  EXPECT_TRUE(fs::is_directory(dataDir));
  auto imagesDir = config::EnsureImagesDir();
  ASSERT_TRUE(imagesDir) << imagesDir.error().message();
  EXPECT_EQ(*imagesDir, dataDir / "images");
  EXPECT_TRUE(fs::is_directory(dataDir / "images"));

  // The vault: its file where the data folder is, not under a name of some code page.
  auto opened = storage::sqlite::Store::Open(dataText + kSep + "Brindlemoor.db");
  ASSERT_TRUE(opened) << opened.error().message();
  storage::sqlite::Store& store = **opened;
  EXPECT_TRUE(fs::is_regular_file(dataDir / "Brindlemoor.db"));
  security::MasterKeyManager keys;
  keys.SetUnlockedKey(base::SecretBytes(32, 0x42));
  store.WithKeyManager(&keys).WithImagesDir(*imagesDir);

  // A captured image: written (encrypted) into the images folder, stored as its UTF-8 path, and
  // read back through that text when pasted.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";
  const base::Time now = base::utcTime(std::chrono::sys_days{std::chrono::year{2025} / 3 / 7});
  const std::string name = processor::imageFileName(hashing::SHA256String(png), now) + ".enc";
  launcher::StoreRepository repository(store);
  processor::Config cfg;
  cfg.ImagesDir = *imagesDir;
  cfg.KeyMgr = &keys;
  base::CancelSource cancel;
  {
    processor::CapturePipeline pipeline(repository, cfg, [&] { return now; });
    pipeline.Start(cancel.context());
    ASSERT_TRUE(pipeline.CaptureImage(base::asBytes(png)));
    ASSERT_TRUE(testing::eventually([&] {
      return store.ListEntries(base::Context(), 10, "")
                 .value_or(std::vector<storage::Entry>{})
                 .size() == 1;
    }));
  }
  EXPECT_TRUE(fs::is_regular_file(dataDir / "images" / name));
  const storage::Entry image = store.ListEntries(base::Context(), 10, "")->front();
  auto stored = store.GetFullContent(base::Context(), image.ID);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->first, "image");
  EXPECT_EQ(stored->second, dataText + kSep + "images" + kSep + name);

  testing::RecordingWriter writer;
  testing::FakeShell shell;
  testing::LogCapture logs;
  app::Service service(store, &keys, nullptr, nullptr, "1.0.0", writer, *imagesDir);
  service.SetContext(&shell);
  auto pasted = service.SelectForPaste(image.ID);
  EXPECT_TRUE(pasted) << pasted.error().message();
  EXPECT_EQ(writer.images, std::vector<std::string>{png});
  // The sweep of orphaned image files knows the file as the entry's.
  launcher::StoreImageIndex index(store);
  auto swept = processor::removeOrphanImages(cancel.context(), *imagesDir, index);
  ASSERT_TRUE(swept) << swept.error().message();
  EXPECT_EQ(swept->removed, 0);
  EXPECT_TRUE(fs::is_regular_file(dataDir / "images" / name));
  ASSERT_TRUE(service.DeleteEntry(image.ID));
  EXPECT_FALSE(fs::exists(dataDir / "images" / name));

  // A bundle at a path chosen in the dialog, written and read back.
  ASSERT_TRUE(service.CreateManualEntry("grüße aus 日本", "", "text"));
  shell.dialogAnswer = user + kSep + "Sicherung ✓.clipbundle";
  auto exported = service.ExportClips({}, false);
  ASSERT_TRUE(exported) << exported.error().message();
  EXPECT_EQ(exported->BundlePath, user + kSep + "Sicherung ✓.clipbundle");
  EXPECT_TRUE(fs::is_regular_file(userDir / fs::path(u8"Sicherung ✓.clipbundle")));
  EXPECT_EQ(testing::linesStartingWith(logs, "[export] wrote"),
            std::vector<std::string>{"[export] wrote 1 plain entries to " + exported->BundlePath});
  testing::chooseImportFile(service, shell, exported->BundlePath);
  auto bundle = service.PreviewImport(exported->BundlePath);
  ASSERT_TRUE(bundle) << bundle.error().message();
  ASSERT_EQ(bundle->Entries.size(), 1u);
  EXPECT_EQ(bundle->Entries[0].Content, "grüße aus 日本");
  ASSERT_TRUE(store.Close());

  // The day's log file in the logs folder.
  auto logsDir = config::EnsureLogsDir();
  ASSERT_TRUE(logsDir) << logsDir.error().message();
  auto logFile = launcher::attachLogFile(*logsDir);
  ASSERT_TRUE(logFile) << logFile.error().message();
  base::log("log line ✓");
  base::Logger::instance().detachFile();
  EXPECT_EQ(logFile->parent_path(), dataDir / "logs");
  EXPECT_TRUE(logFile->filename().u8string().starts_with(u8"Brindlemoor-"));
  auto written = base::readFile(*logFile);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_TRUE(written->ends_with(" log line ✓\n")) << *written;
}

}  // namespace
}  // namespace brindlemoor
