// Every vault operation called with an already cancelled context: it reports the cancellation
// (recognisable as such), touches no row and no file, and the store serves the next caller.

#include <functional>

#include "storage_fixture.h"

namespace brindlemoor::testing {
namespace {

using CancelTest = StoreTest;

// The error of any result type, or nothing when it succeeded.
template <class R>
std::optional<base::Error> errorOf(const R& result) {
  // Works for results with and without a value, as it needs only the test for success and error().
  if (result) return std::nullopt;
  return result.error();
}

TEST_F(CancelTest, EveryOperationReportsTheCancellationAndChangesNothing) {
  std::string text = save("plain words", "text", utcAt(2020, 1, 1, 0, 0, 0));
  std::string secret = save("hidden words", "secret", utcAt(2020, 1, 1, 0, 0, 1));
  auto [image, file] = saveImage("old.png", utcAt(2020, 1, 1, 0, 0, 2));
  // Gives the image an expiry date in the past, written directly to the table. Without this,
  // DeleteExpired would have nothing to remove and its case would prove nothing about the row or
  // the file.
  raw->exec("UPDATE clipboard_entries SET expires_at='2000-01-01 00:00:00' WHERE id='" + image +
            "'");
  // Takes a snapshot of the entries, the full-text index and the tag links as sorted text, so that
  // two snapshots can be compared whole. Joining with NULL in SQL gives NULL, which would hide the
  // rest of the row; quote() turns NULL into text for the columns that it wraps.
  auto dump = [&] {
    auto rows = raw->column(
        "SELECT quote(id) || quote(content_preview) || quote(content_full) || "
        "quote(type) || quote(title) || is_pinned || usage_count || "
        "quote(last_used_at) FROM clipboard_entries ORDER BY id");
    for (auto& r : raw->column("SELECT entry_id || content_full || title FROM "
                               "clipboard_entries_fts ORDER BY entry_id")) {
      rows.push_back(r);
    }
    for (auto& r : raw->column("SELECT entry_id || tag_id FROM entry_tags ORDER BY 1")) {
      rows.push_back(r);
    }
    return rows;
  };
  const auto before = dump();

  base::CancelSource cancel;
  // Cancelled before the first operation, so each call starts with a dead context. Cancelling in
  // the middle of an operation is not what is tested here.
  cancel.cancel();
  const base::Context c = cancel.context();
  // The range from 2000 to 2100 takes in the three saved entries, all dated 2020, so an empty
  // range can't be the reason for a quiet result.
  const base::Time start = utcAt(2000, 1, 1, 0, 0, 0);
  const base::Time end = utcAt(2100, 1, 1, 0, 0, 0);
  storage::ExportRawEntry imported;
  imported.Type = "text";
  imported.ContentFull = "x";
  imported.Hash = "h";

  // Each call is wrapped in a function so that it runs in the loop below, after the first snapshot
  // and under the log capture. The ids fit the operation: deletion gets the image, the entry that
  // owns a file, while the type change and the paste by id get the secret.
  struct Case {
    const char* name;
    std::function<std::optional<base::Error>()> call;
  } cases[] = {
      {"Save",
       [&] {
         return errorOf(store->Save(c, {"new", "text", ""}, "h", base::nowUtc()));
       }},
      {"CreateManualEntry",
       [&] { return errorOf(store->CreateManualEntry(c, "new", "", "text")); }},
      {"UpdateEntryContent", [&] { return errorOf(store->UpdateEntryContent(c, text, "new")); }},
      {"UpdateEntryTitle", [&] { return errorOf(store->UpdateEntryTitle(c, text, "new")); }},
      {"SetPinned", [&] { return errorOf(store->SetPinned(c, text, true)); }},
      {"RecordUsage", [&] { return errorOf(store->RecordUsage(c, text)); }},
      {"DeleteEntry", [&] { return errorOf(store->DeleteEntry(c, image)); }},
      {"ListEntries", [&] { return errorOf(store->ListEntries(c, 5, "")); }},
      {"ListEntriesByDate", [&] { return errorOf(store->ListEntriesByDate(c, start, end, "")); }},
      {"SearchEntriesByDate",
       [&] { return errorOf(store->SearchEntriesByDate(c, "words", start, end, "")); }},
      {"GetVaultStats", [&] { return errorOf(store->GetVaultStats(c)); }},
      {"GetAvailableTags", [&] { return errorOf(store->GetAvailableTags(c)); }},
      {"GetEntryTags", [&] { return errorOf(store->GetEntryTags(c, text)); }},
      {"GetFullContent", [&] { return errorOf(store->GetFullContent(c, text)); }},
      {"UpdateEntryType", [&] { return errorOf(store->UpdateEntryType(c, secret, "text")); }},
      {"PasteTextByID", [&] { return errorOf(store->PasteTextByID(c, secret)); }},
      {"PasteLatestText", [&] { return errorOf(store->PasteLatestText(c, "")); }},
      {"ExportRawEntries", [&] { return errorOf(store->ExportRawEntries(c, {"text"})); }},
      {"HashExists", [&] { return errorOf(store->HashExists(c, "h")); }},
      {"ImportRawEntry", [&] { return errorOf(store->ImportRawEntry(c, imported)); }},
      {"DeleteExpired", [&] { return errorOf(store->DeleteExpired(c, base::nowUtc())); }},
      {"DeleteByRetentionPolicy", [&] { return errorOf(store->DeleteByRetentionPolicy(c, 1, 5)); }},
  };
  // Starts after the entries are saved, so any line in it comes from a cancelled call.
  LogCapture log;
  for (const Case& cs : cases) {
    auto err = cs.call();
    // Stops at the first operation that wrongly succeeds, since the checks below read the error.
    ASSERT_TRUE(err.has_value()) << cs.name;
    // Both the kind of error and its exact text are checked, so an operation may not wrap the
    // cancellation in a message of its own.
    EXPECT_TRUE(base::is(*err, storage::ErrCanceled())) << cs.name << ": " << err->message();
    EXPECT_EQ(err->message(), "context canceled") << cs.name;
  }
  // One comparison after the loop covers all the operations together. If it fails, it does not
  // tell which of them made the change.
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(log.lines().empty());

  // The store is still in good order for a caller whose context is live.
  auto listed = store->ListEntries(ctx, 5, "");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);  // the expired image is left out
  auto stats = store->GetVaultStats(ctx);
  ASSERT_TRUE(stats);
  // Three entries were saved, but the expired image is not counted here either, although its row
  // and file are still present.
  EXPECT_EQ(stats->at("total"), 2);
}

}  // namespace
}  // namespace brindlemoor::testing
