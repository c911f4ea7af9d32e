// Retention deletes: the auto-clean policy and expired entries; and the image files that entries
// share, whichever way an entry goes.

#include <algorithm>
#include <functional>
#include <thread>

#include "storage_fixture.h"

namespace brindlemoor::testing {
namespace {

using RetentionTest = StoreTest;

std::int64_t policy(storage::sqlite::Store& store, int days, int usage) {
  auto removed = store.DeleteByRetentionPolicy({}, days, usage);
  EXPECT_TRUE(removed) << removed.error().message();
  return removed.value_or(-1);
}

bool exists(RawDb& db, const std::string& id) {
  return db.count("SELECT COUNT(*) FROM clipboard_entries WHERE id=?", {id}) == 1;
}

TEST_F(RetentionTest, NoDaysDoesNothing) {
  save("old", "text", daysAgo(100));
  LogCapture log;
  for (int days : {0, -5}) EXPECT_EQ(policy(*store, days, 10), 0);
  EXPECT_EQ(entryCount(), 1);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(RetentionTest, UsageThresholdAgeAndSurvivors) {
  auto savedUsed = [&](const std::string& content, int uses, const std::string& type = "text",
                       int age = 10) {
    std::string id = save(content, type, daysAgo(age));
    for (int i = 0; i < uses; ++i) EXPECT_TRUE(store->RecordUsage(ctx, id));
    return id;
  };
  std::string unused = savedUsed("unused", 0);
  std::string once = savedUsed("once", 1);
  std::string twice = savedUsed("twice", 2);
  std::string thrice = savedUsed("thrice", 3);
  std::string young = savedUsed("young", 0, "text", 2);
  std::string pinned = savedUsed("pinned", 0);
  ASSERT_TRUE(store->SetPinned(ctx, pinned, true));
  std::string secret = savedUsed("secret", 0, "secret");

  LogCapture log;
  EXPECT_EQ(policy(*store, 5, 0), 1);
  EXPECT_FALSE(exists(*raw, unused));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[storage] executing retention policy: maxAge=5 days, minUsage=0",
                             "[storage] retention policy applied: 1 rows removed"}));

  EXPECT_EQ(policy(*store, 5, 2), 2);
  for (const std::string& id : {thrice, young, pinned, secret}) EXPECT_TRUE(exists(*raw, id));
  for (const std::string& id : {once, twice}) EXPECT_FALSE(exists(*raw, id));
  EXPECT_EQ(entryCount(), 4);
  EXPECT_EQ(ftsCount(), 4);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags"), 4);

  // Nothing left to match: only the announcing line.
  size_t mark = log.lines().size();
  EXPECT_EQ(policy(*store, 5, 2), 0);
  EXPECT_EQ(log.lines().size(), mark + 1);
}

// The cutoff is the database's "YYYY-MM-DD HH:MM:SS"; a stored text in the same second is longer
// and compares greater, so that entry survives while one a second older goes.
TEST_F(RetentionTest, SameSecondAsTheCutoffSurvives) {
  // A loaded machine may take more than the rest of a second for an attempt: try often.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Start early in a second so that the database's clock stays in it.
    auto now = std::chrono::system_clock::now();
    auto into = now - std::chrono::floor<std::chrono::seconds>(now);
    if (into > std::chrono::milliseconds(300)) {
      std::this_thread::sleep_for(std::chrono::seconds(1) - into);
    }
    base::Time cutoff = base::utcTime(
        std::chrono::floor<std::chrono::seconds>(base::nowUtc().instant) - std::chrono::days(1));
    std::string sameSecond = save("same second", "text", cutoff);
    std::string secondBefore =
        save("second before", "text", base::utcTime(cutoff.instant - std::chrono::nanoseconds(1)));
    const std::int64_t removed = policy(*store, 1, 0);
    auto after = base::nowUtc();
    // Judged only once the clock is known to have stayed in the second: had it moved on, the
    // database's cutoff took the same-second entry too.
    if (std::chrono::floor<std::chrono::seconds>(after.instant) - std::chrono::days(1) !=
        cutoff.instant) {
      raw->exec("DELETE FROM clipboard_entries");  // the clock moved on: try again
      continue;
    }
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(exists(*raw, sameSecond));
    EXPECT_FALSE(exists(*raw, secondBefore));
    return;
  }
  FAIL() << "the clock never held still for a second";
}

TEST_F(RetentionTest, OldImagesLoseTheirFiles) {
  auto [id, file] = saveImage("old.png", daysAgo(30));
  auto [gone, missing] = saveImage("missing.png", daysAgo(30));
  fs::remove(missing);
  auto [fresh, freshFile] = saveImage("fresh.png");
  LogCapture log;
  EXPECT_EQ(policy(*store, 7, 0), 2);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(freshFile));
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[storage] executing retention policy: maxAge=7 days, minUsage=0");
  // Both lines come from the same query; their order is the table's.
  std::vector<std::string> fileLines(lines.begin() + 1, lines.begin() + 3);
  std::sort(fileLines.begin(), fileLines.end());
  EXPECT_EQ(fileLines,
            (std::vector<std::string>{"[storage] auto-cleaning image file: " + missing.string(),
                                      "[storage] auto-cleaning image file: " + file.string()}));
  EXPECT_EQ(lines[3], "[storage] retention policy applied: 2 rows removed");
  for (const std::string& removed : {id, gone}) {
    EXPECT_FALSE(exists(*raw, removed));
    EXPECT_EQ(raw->count("SELECT COUNT(*) FROM clipboard_entries_fts WHERE entry_id=?", {removed}),
              0);
    EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags WHERE entry_id=?", {removed}), 0);
  }
}

TEST_F(RetentionTest, ImageRowsNamingOutsideFilesKeepTheFiles) {
  fs::path outside = dir.path() / "notes.txt";
  std::FILE* f = std::fopen(outside.string().c_str(), "w");
  std::fputs("mine", f);
  std::fclose(f);
  std::string id = save(outside.string(), "text", daysAgo(30));
  ASSERT_TRUE(store->UpdateEntryType(ctx, id, "image"));
  EXPECT_EQ(policy(*store, 7, 0), 1);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(exists(*raw, id));
}

// Two pictures accepted in the same second name one file. Whichever way an entry goes, the file
// stays while another entry names it, a locked picture too, and goes with the last of them.
TEST_F(RetentionTest, AFileTwoEntriesNameGoesWithTheLastOfThem) {
  struct Way {
    const char* name;
    std::function<void(const std::string& id)> remove;  // removes `id` and no other entry
  };
  const std::vector<Way> ways = {
      {"retention policy",
       [&](const std::string& id) {
         raw->exec("UPDATE clipboard_entries SET is_pinned = (id <> '" + id + "')");
         EXPECT_EQ(policy(*store, 7, 0), 1);
       }},
      {"expiry",
       [&](const std::string& id) {
         const std::string expired = "'2001-01-01 00:00:00 +0000 UTC'";
         raw->exec("UPDATE clipboard_entries SET expires_at = " + expired + " WHERE id = '" + id +
                   "'");
         EXPECT_EQ(store->DeleteExpired(ctx, base::nowUtc()).value_or(-1), 1);
       }},
      {"delete", [&](const std::string& id) { EXPECT_TRUE(store->DeleteEntry(ctx, id)); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const base::Time at = daysAgo(30);
    auto later = [&](int ms) { return base::utcTime(at.instant + std::chrono::milliseconds(ms)); };
    auto [gone, file] = saveImage(std::string(way.name) + ".png", at);
    std::string stays = save(file.string(), "image", later(1));
    auto locked = store->UpdateEntryType(ctx, save(file.string(), "image", later(2)), "secret");
    ASSERT_TRUE(locked) << locked.error().message();

    LogCapture log;
    way.remove(gone);
    way.remove(stays);
    EXPECT_FALSE(exists(*raw, gone));
    EXPECT_FALSE(exists(*raw, stays));
    EXPECT_TRUE(fs::exists(file));
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find(file.string()), line.npos);

    auto last = store->UpdateEntryType(ctx, *locked, "image");
    ASSERT_TRUE(last) << last.error().message();
    way.remove(*last);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(entryCount(), 0);
  }
}

TEST_F(RetentionTest, DeleteExpired) {
  // No operation writes an expiry time: a vault written by this system loses nothing.
  std::string text = save("text", "text", daysAgo(400));
  std::string secret = save("secret", "secret", daysAgo(400));
  std::string pinned = save("pinned", "text", daysAgo(400));
  ASSERT_TRUE(store->SetPinned(ctx, pinned, true));
  auto [image, file] = saveImage("expired.png", daysAgo(400));
  std::string later = save("later", "text");
  auto removed = store->DeleteExpired(ctx, base::nowUtc());
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 0);
  EXPECT_EQ(entryCount(), 5);

  // Expiry times set behind the store's back: secrets are not spared, pinned entries are, and
  // an expiry after now keeps the entry.
  raw->exec("UPDATE clipboard_entries SET expires_at='2001-01-01 00:00:00 +0000 UTC'");
  raw->exec("UPDATE clipboard_entries SET expires_at='2999-01-01 00:00:00 +0000 UTC' WHERE id='" +
            later + "'");
  removed = store->DeleteExpired(ctx, base::nowUtc());
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 3);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(raw->column("SELECT id FROM clipboard_entries ORDER BY id"), ([&] {
              std::vector<std::string> kept = {pinned, later};
              std::sort(kept.begin(), kept.end());
              return kept;
            }()));
  EXPECT_EQ(ftsCount(), 2);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags"), 2);
}

}  // namespace
}  // namespace brindlemoor::testing
