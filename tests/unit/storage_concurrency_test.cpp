// The store under concurrent use: a capture writer, list and search readers and retention passes
// at the same time, as the capture worker, the page and the janitor use it.

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "storage_fixture.h"

namespace brindlemoor::testing {
namespace {

using ConcurrencyTest = StoreTest;

TEST_F(ConcurrencyTest, WriterReadersAndRetentionTogether) {
  constexpr int kSaves = 2000;
  constexpr int kOld = 200;
  // Old, unused entries for the retention passes to remove while the writer works.
  for (int i = 0; i < kOld; ++i) {
    save("old entry " + std::to_string(i), i % 3 == 0 ? "code" : "text", daysAgo(60));
  }

  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  std::atomic<int> reads{0};
  std::atomic<int> retentionPasses{0};
  std::string firstError;
  std::mutex errorMu;
  auto fail = [&](const base::Error& err) {
    std::lock_guard lock(errorMu);
    if (failures++ == 0) firstError = err.message();
  };

  // The writer starts once every reader and the janitor runs, so each of them works alongside
  // it however the threads are scheduled.
  std::latch othersRunning(4);
  std::thread writer([&] {
    othersRunning.wait();
    for (int i = 0; i < kSaves; ++i) {
      std::string content = "captured entry " + std::to_string(i);
      const char* type = i % 10 == 0 ? "secret" : (i % 7 == 0 ? "url" : "text");
      auto saved =
          store->Save(ctx, {content, type, ""}, hashing::SHA256String(content), base::nowUtc());
      if (!saved) fail(saved.error());
    }
    writing = false;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      base::Time start = utcAt(2000, 1, 1, 0, 0, 0);
      base::Time end = utcAt(2100, 1, 1, 0, 0, 0);
      othersRunning.count_down();
      while (writing) {
        if (auto listed = store->ListEntries(ctx, 5000, r == 0 ? "" : "url"); !listed) {
          fail(listed.error());
        }
        if (auto found = store->SearchEntriesByDate(ctx, "entry 1", start, end, ""); !found) {
          fail(found.error());
        }
        if (auto stats = store->GetVaultStats(ctx); !stats) fail(stats.error());
        if (auto latest = store->PasteLatestText(ctx, "secret"); !latest && r == 2) {
          // An empty result early on is fine; anything else is not.
          if (!base::is(latest.error(), storage::ErrNoRows())) fail(latest.error());
        }
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  std::thread janitor([&] {
    othersRunning.count_down();
    while (writing) {
      if (auto removed = store->DeleteByRetentionPolicy(ctx, 30, 0); !removed) {
        fail(removed.error());
      }
      if (auto expired = store->DeleteExpired(ctx, base::nowUtc()); !expired) {
        fail(expired.error());
      }
      ++retentionPasses;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  writer.join();
  for (auto& t : readers) t.join();
  janitor.join();

  EXPECT_EQ(failures.load(), 0) << firstError;
  EXPECT_GT(reads.load(), 0);
  EXPECT_GT(retentionPasses.load(), 0);
  // The retention passes may not have caught every old entry; a last one does.
  ASSERT_TRUE(store->DeleteByRetentionPolicy(ctx, 30, 0));
  EXPECT_EQ(entryCount(), kSaves);
  EXPECT_EQ(ftsCount(), kSaves);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags"), kSaves);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM clipboard_entries WHERE content_full LIKE "
                       "'captured entry %' OR type='secret'"),
            kSaves);
}

// Another connection (a second process, a checkpoint) holding the write lock for a moment must
// delay a capture, not lose it.
TEST_F(ConcurrencyTest, CaptureWaitsForAMomentaryLock) {
  raw->exec("BEGIN IMMEDIATE");
  raw->exec("INSERT INTO tags (id, name) VALUES ('held', 'held')");
  auto saving = std::async(std::launch::async, [&] {
    return store->Save(ctx, {"during the lock", "text", ""}, "h", base::nowUtc());
  });
  // While the lock is held the save can only wait: it neither gets through nor gives up.
  EXPECT_EQ(saving.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  raw->exec("COMMIT");
  auto saved = saving.get();
  EXPECT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(entryCount(), 1);
}

}  // namespace
}  // namespace brindlemoor::testing
