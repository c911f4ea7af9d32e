// The service and the janitor over the real SQLite vault on a temporary file.
#include <gtest/gtest.h>

#include "app/service.h"
#include "base/base64.h"
#include "base/fileio.h"
#include "launcher/adapters.h"
#include "retention/janitor.h"
#include "storage_fixture.h"
#include "support/app_doubles.h"
#include "support/scoped_env.h"

namespace brindlemoor::testing {
namespace {

class ServiceOnSqlite : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    service =
        std::make_unique<app::Service>(*store, &keys, nullptr, nullptr, "1.3.3", writer, imagesDir);
    service->SetContext(&shell);
  }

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
  std::unique_ptr<app::Service> service;
};

TEST_F(ServiceOnSqlite, ManualEntriesAreListedFoundAndPasted) {
  auto entry = service->CreateManualEntry("  hello world \n", " Greeting ", "text");
  ASSERT_TRUE(entry) << entry.error().message();
  EXPECT_EQ(shell.eventNames(), std::vector<std::string>{"clipboard:refresh"});
  EXPECT_EQ(listed(entry->ID).Title, "Greeting");

  auto found = service->SearchAllEntries(" WORLD ", " text ");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(service->SearchAllEntries("absent", "")->size(), 0u);

  ASSERT_TRUE(service->SelectForPaste(entry->ID));
  EXPECT_EQ(writer.texts, std::vector<std::string>{"hello world"});
  storage::Entry used = listed(entry->ID);
  EXPECT_EQ(used.UsageCount, 1);
  EXPECT_FALSE(used.LastUsedAt.empty());

  // An id with blanks around it reaches the store as it is, and matches nothing there.
  ASSERT_TRUE(service->SetPinned(" " + entry->ID, true));
  EXPECT_FALSE(listed(entry->ID).IsPinned);
}

TEST_F(ServiceOnSqlite, SecretsAreShownAndPastedOnlyWithTheKey) {
  auto secret = service->CreateManualEntry("pw-123", "bank", "secret");
  ASSERT_TRUE(secret) << secret.error().message();
  EXPECT_EQ(secret->ContentPreview, "********");
  EXPECT_EQ(service->GetEntryContent(secret->ID).value(), "pw-123");
  ASSERT_TRUE(service->SelectForPaste(secret->ID));
  EXPECT_EQ(writer.texts.back(), "pw-123");

  lock();
  auto locked = service->GetEntryContent(secret->ID);
  ASSERT_FALSE(locked);
  EXPECT_TRUE(base::is(locked.error(), security::ErrLocked()));
  EXPECT_FALSE(service->CreateManualEntry("another", "", "secret"));
}

TEST_F(ServiceOnSqlite, DayWindowsSelectStoredTimesInEveryZone) {
  std::string inside = save("inside", "text", utcAt(2000, 3, 10, 12, 0, 0));
  save("after", "text", utcAt(2000, 3, 11, 3, 0, 0));
  save("before", "text", utcAt(2000, 3, 8, 12, 0, 0));
  std::string pinned = save("pinned long ago", "code", utcAt(1999, 1, 1, 0, 0, 0));
  ASSERT_TRUE(service->SetPinned(pinned, true));
  for (const char* zone : {"UTC", "Asia/Tokyo", "America/Los_Angeles"}) {
    ScopedEnv tz("TZ", zone);
    auto day = service->GetEntriesByDate("2000-03-10", "");
    ASSERT_TRUE(day) << zone;
    std::vector<std::string> ids;
    for (const auto& e : *day) ids.push_back(e.ID);
    EXPECT_EQ(ids, (std::vector<std::string>{pinned, inside})) << zone;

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
  EXPECT_EQ(writer.images[0], "png");
  EXPECT_EQ(service->GetImageDataURL(id).value(),
            "data:image/png;base64," + base::base64Encode("png"));
  EXPECT_EQ(listed(id).UsageCount, 1);

  // A text retyped to "image" names a file elsewhere: it is not read.
  TempDir other;
  ASSERT_TRUE(base::writeFileAtomic(other.path() / "private.txt", "secret", 0600));
  std::string text = save((other.path() / "private.txt").string(), "text");
  ASSERT_TRUE(service->UpdateEntryType(text, "image"));
  EXPECT_FALSE(service->GetImageDataURL(text));
  EXPECT_FALSE(service->SelectForPaste(text));
  EXPECT_EQ(writer.images.size(), 1u);
}

TEST_F(ServiceOnSqlite, BundlesMoveEntriesBetweenVaults) {
  std::string text = save("plain <text> & more", "text");
  std::string code = save("int main() {}", "code", std::nullopt, "entry point");
  ASSERT_TRUE(service->SetPinned(code, true));
  ASSERT_TRUE(service->SelectForPaste(code));
  ASSERT_TRUE(service->SelectForPaste(code));
  save("wifi-password", "secret", std::nullopt, "wifi");
  save("123456", "mfa");
  saveImage("a.png");

  shell.dialogAnswer = (dir.path() / "backup").string();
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
  otherKeys.SetUnlockedKey(std::vector<std::uint8_t>(32, 0x77));
  other->WithKeyManager(&otherKeys).WithImagesDir(otherDir.path() / "images");
  RecordingWriter otherWriter;
  app::Service target(*other, &otherKeys, nullptr, nullptr, "", otherWriter,
                      otherDir.path() / "images");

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

  EXPECT_EQ(target.ConfirmImport(exported->BundlePath)->Skipped, 2);
  EXPECT_EQ(target.ConfirmImport(exported->SecretsPath)->Skipped, 1);
  EXPECT_TRUE(other->Close());
}

TEST_F(ServiceOnSqlite, JanitorRemovesOldUnusedEntriesAndCallsBackOnce) {
  save("old", "text", daysAgo(30));
  save("older", "code", daysAgo(40));
  std::string fresh = save("fresh", "text", daysAgo(1));
  std::string secret = save("old secret", "secret", daysAgo(90));
  launcher::StoreDeleter deleter(*store);
  int cleanups = 0;
  retention::Janitor janitor(deleter, {.Interval = std::chrono::hours(1),
                                       .Enabled = true,
                                       .MaxAgeDays = 7,
                                       .MinUsageCount = 0,
                                       .OnCleanup = [&] { ++cleanups; }});
  LogCapture logs;
  janitor.run();
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(linesStartingWith(logs, "[janitor] auto-clean finished"),
            std::vector<std::string>{"[janitor] auto-clean finished. removed 2 expired entries"});
  auto remaining = service->GetAllEntries("");
  ASSERT_TRUE(remaining);
  std::vector<std::string> left;
  for (const auto& e : *remaining) left.push_back(e.ID);
  std::ranges::sort(left);
  std::vector<std::string> expected = {fresh, secret};
  std::ranges::sort(expected);
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace brindlemoor::testing
