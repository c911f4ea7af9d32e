// Entry queries: list limits and filters, day windows (which compare the bounds' local clock
// readings with the stored UTC texts), search patterns, counts, tags and full contents.

#include <algorithm>

#include "storage_fixture.h"
#include "support/scoped_env.h"

namespace brindlemoor::testing {
namespace {

using QueriesTest = StoreTest;

std::vector<std::string> ids(const base::Result<std::vector<storage::Entry>>& entries) {
  EXPECT_TRUE(entries.has_value()) << entries.error().message();
  std::vector<std::string> out;
  if (entries) {
    for (const auto& e : *entries) out.push_back(e.ID);
  }
  return out;
}

TEST_F(QueriesTest, ListLimitsTypeFilterAndOrder) {
  std::vector<std::string> saved;
  for (int i = 0; i < 25; ++i) {
    saved.push_back(save("entry " + std::to_string(i), i % 5 == 0 ? "code" : "text",
                         utcAt(2025, 1, 1, 0, 0, i)));
  }
  std::reverse(saved.begin(), saved.end());  // newest first
  struct Case {
    int limit;
    const char* type;
    size_t want;
  } cases[] = {{0, "", 20},      {-3, "", 20},      {5, "", 5},         {100, "", 25},
               {100, "code", 5}, {100, "note", 25}, {100, "secret", 0}, {2, "code", 2}};
  for (const Case& c : cases) {
    auto listed = ids(store->ListEntries(ctx, c.limit, c.type));
    EXPECT_EQ(listed.size(), c.want) << c.limit << " " << c.type;
    if (std::string(c.type).empty() && !listed.empty()) {
      EXPECT_TRUE(std::equal(listed.begin(), listed.end(), saved.begin())) << c.limit;
    }
  }
  // A pinned entry comes first whatever its age.
  ASSERT_TRUE(store->SetPinned(ctx, saved.back(), true));
  EXPECT_EQ(ids(store->ListEntries(ctx, 1, "")).front(), saved.back());
}

TEST_F(QueriesTest, ListRowFields) {
  std::string id = save("hello", "url", utcAt(2025, 3, 7, 14, 5, 9, 123456700), "home");
  ASSERT_TRUE(store->RecordUsage(ctx, id));
  ASSERT_TRUE(store->SetPinned(ctx, id, true));
  auto listed = store->ListEntries(ctx, 5, "");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  const storage::Entry& e = (*listed)[0];
  EXPECT_EQ(e.ID, id);
  EXPECT_EQ(e.ContentPreview, "hello");
  EXPECT_EQ(e.Type, "url");
  EXPECT_EQ(e.Title, "home");
  EXPECT_EQ(e.CreatedAt, "2025-03-07T14:05:09.1234567Z");
  EXPECT_TRUE(e.IsPinned);
  EXPECT_EQ(e.UsageCount, 1);
  EXPECT_EQ(e.LastUsedAt, raw->text("SELECT last_used_at FROM clipboard_entries"));
  EXPECT_EQ(e.LastUsedAt.size(), 19u);
  EXPECT_EQ(e.LastUsedAt[10], ' ');

  // Stored texts in other forms: a NULL title lists as empty, a text that is not a time passes
  // unchanged, and only exactly 1 counts as pinned.
  raw->exec("UPDATE clipboard_entries SET title=NULL, created_at='soon', is_pinned=2");
  listed = store->ListEntries(ctx, 5, "");
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0].Title, "");
  EXPECT_EQ((*listed)[0].CreatedAt, "soon");
  EXPECT_FALSE((*listed)[0].IsPinned);
}

// Pinned and secret entries are in every window; the type filter still applies to them.
TEST_F(QueriesTest, PinnedAndSecretEntriesAreInEveryWindow) {
  std::string oldPinned = save("old pinned", "text", utcAt(2024, 2, 1, 9, 0, 0));
  ASSERT_TRUE(store->SetPinned(ctx, oldPinned, true));
  std::string oldSecret = save("old secret", "secret", utcAt(2024, 3, 1, 9, 0, 0));
  std::string newSecret = save("new secret", "secret", utcAt(2025, 3, 2, 9, 0, 0));
  std::string inDay = save("in day", "code", utcAt(2025, 3, 6, 12, 0, 0));
  std::string otherDay = save("other day", "text", utcAt(2025, 3, 4, 12, 0, 0));
  base::Time start = utcAt(2025, 3, 6, 0, 0, 0);
  base::Time end = utcAt(2025, 3, 6, 23, 59, 59, 999999999);
  EXPECT_EQ(ids(store->ListEntriesByDate(ctx, start, end, "")),
            (std::vector<std::string>{oldPinned, inDay, newSecret, oldSecret}));
  EXPECT_EQ(ids(store->ListEntriesByDate(ctx, start, end, "code")),
            (std::vector<std::string>{inDay}));
  EXPECT_EQ(ids(store->ListEntriesByDate(ctx, start, end, "secret")),
            (std::vector<std::string>{newSecret, oldSecret}));
  EXPECT_EQ(ids(store->ListEntriesByDate(ctx, utcAt(2030, 1, 1, 0, 0, 0),
                                         utcAt(2030, 1, 2, 0, 0, 0), "")),
            (std::vector<std::string>{oldPinned, newSecret, oldSecret}));
}

// The bounds are written in their own zone and compared as text: a local day selects the entries
// whose stored UTC clock reading falls on that calendar day, east and west of UTC alike.
TEST_F(QueriesTest, DayWindowComparesLocalClockReadingsWithStoredUtcText) {
  std::string early = save("early", "text", utcAt(2025, 3, 6, 0, 30, 0));
  std::string late = save("late", "text", utcAt(2025, 3, 6, 23, 30, 0));
  std::string before = save("before", "text", utcAt(2025, 3, 5, 20, 0, 0));
  std::string after = save("after", "text", utcAt(2025, 3, 7, 3, 0, 0));
  for (const char* zone : {"Asia/Tokyo", "America/Los_Angeles", "UTC"}) {
    ScopedEnv tz("TZ", zone);
    base::Time start = base::localTimeAt(2025, 3, 6, 0, 0, 0, 0);
    base::Time end = base::localTimeAt(2025, 3, 6, 23, 59, 59, 999999999);
    EXPECT_EQ(ids(store->ListEntriesByDate(ctx, start, end, "")),
              (std::vector<std::string>{late, early}))
        << zone;
    EXPECT_EQ(ids(store->SearchEntriesByDate(ctx, "a", start, end, "")),
              (std::vector<std::string>{late, early}))
        << zone;
  }
}

TEST_F(QueriesTest, SearchPatterns) {
  base::Time at = utcAt(2025, 1, 1, 0, 0, 0);
  auto saveAt = [&](const std::string& content, const std::string& type = "text",
                    const std::string& title = "") {
    at.instant += std::chrono::seconds(1);
    return save(content, type, at, title);
  };
  std::string fiftyPercent = saveAt("discount 50% today");
  std::string fiftyPlain = saveAt("only 50 left");
  std::string abc = saveAt("abc");
  std::string hello = saveAt("hello world");
  std::string umlaut = saveAt("\xC3\xA4rger");  // ärger
  std::string titled = saveAt("plain", "text", "Meeting notes");
  std::string secretTitled = saveAt("the code is 9999", "secret", "Bank pin");
  std::string secretHidden = saveAt("Bank 1234", "secret", "");
  std::string longText = saveAt(std::string(150, 'x') + " needle");

  base::Time start = utcAt(2000, 1, 1, 0, 0, 0);
  base::Time end = utcAt(2100, 1, 1, 0, 0, 0);
  struct Case {
    const char* query;
    std::vector<std::string> want;  // newest first
  } cases[] = {
      // "%" and "_" are wildcards: 50% also finds 50 without a percent sign after it.
      {"50%", {fiftyPlain, fiftyPercent}},
      {"a_c", {abc}},
      // ASCII letters fold, other letters do not.
      {"HELLO", {hello}},
      {"\xC3\x84rger", {}},  // Ärger
      {"\xC3\xA4rger", {umlaut}},
      {"meeting", {titled}},
      // Secrets are found by title only.
      {"bank", {secretTitled}},
      {"9999", {}},
      // Beyond the preview, in the full content.
      {"needle", {longText}},
      {"nothing like this", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(store->SearchEntriesByDate(ctx, c.query, start, end, "")), c.want) << c.query;
  }
  // An empty search matches every title, the empty ones included.
  EXPECT_EQ(ids(store->SearchEntriesByDate(ctx, "", start, end, "secret")),
            (std::vector<std::string>{secretHidden, secretTitled}));
  EXPECT_EQ(ids(store->SearchEntriesByDate(ctx, "l", start, end, "code")),
            std::vector<std::string>{});
}

TEST_F(QueriesTest, VaultStats) {
  auto empty = store->GetVaultStats(ctx);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (std::map<std::string, std::int64_t>{{"total", 0}, {"pinned", 0}}));

  std::string a = save("a", "text", utcAt(2025, 1, 1, 0, 0, 1));
  save("b", "text", utcAt(2025, 1, 1, 0, 0, 2));
  std::string c = save("c", "code", utcAt(2025, 1, 1, 0, 0, 3));
  save("d", "secret", utcAt(2025, 1, 1, 0, 0, 4));
  ASSERT_TRUE(store->SetPinned(ctx, a, true));
  ASSERT_TRUE(store->SetPinned(ctx, c, true));
  // An expired row is left out of every count.
  save("e", "url", utcAt(2025, 1, 1, 0, 0, 5));
  raw->exec("UPDATE clipboard_entries SET expires_at='2000-01-01 00:00:00' WHERE type='url'");
  auto stats = store->GetVaultStats(ctx);
  ASSERT_TRUE(stats);
  EXPECT_EQ(*stats, (std::map<std::string, std::int64_t>{
                        {"total", 4}, {"pinned", 2}, {"text", 2}, {"code", 1}, {"secret", 1}}));
  EXPECT_EQ(ids(store->ListEntries(ctx, 10, "url")), std::vector<std::string>{});
}

TEST_F(QueriesTest, FullContentAndEntryTags) {
  std::string text = save("full text", "json");
  std::string secret = save("hidden", "secret");
  auto [image, file] = saveImage("pic.png");
  struct Case {
    std::string id;
    std::pair<std::string, std::string> want;
  } cases[] = {
      {text, {"json", "full text"}}, {secret, {"secret", ""}}, {image, {"image", file.string()}}};
  for (const Case& c : cases) {
    auto got = store->GetFullContent(ctx, c.id);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
  // A NULL content falls back to the preview.
  raw->exec("UPDATE clipboard_entries SET content_full=NULL WHERE id='" + text + "'");
  EXPECT_EQ(store->GetFullContent(ctx, text)->second, "full text");

  auto missing = store->GetFullContent(ctx, "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::is(missing.error(), storage::ErrNoRows()));
  EXPECT_EQ(*store->GetEntryTags(ctx, secret), std::vector<std::string>{"secret"});
}

TEST_F(QueriesTest, CancelledReadsFail) {
  save("x");
  base::CancelSource cancel;
  cancel.cancel();
  auto listed = store->ListEntries(cancel.context(), 5, "");
  ASSERT_FALSE(listed);
  EXPECT_TRUE(base::is(listed.error(), storage::ErrCanceled()));
  // The connection goes back to the pool in good order.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ids(store->ListEntries(ctx, 5, "")).size(), 1u);
}

}  // namespace
}  // namespace brindlemoor::testing
