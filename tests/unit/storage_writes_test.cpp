// Entry writes: captures, hand-made entries, edits, pins, usage counts and deletion, and the row
// forms they leave in the file.

#include "base/text.h"
#include "storage_fixture.h"

namespace brindlemoor::testing {
namespace {

using WritesTest = StoreTest;

// SQLite's || gives NULL as soon as one operand is NULL, so content_full is wrapped: a NULL there
// reads as '<null>' and an empty string leaves nothing between the bars. A NULL title would still
// turn the whole result NULL.
constexpr const char* kRow =
    "SELECT type || '|' || content_preview || '|' || COALESCE(content_full, '<null>') || '|' || "
    "title FROM clipboard_entries WHERE id=?";

// An unknown type falls back to "text" here, unlike in CreateManualEntry, which refuses "note" and
// "" with an error.
TEST_F(WritesTest, SaveStoresTheTypeOrText) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {{"", "text"},     {"note", "text"}, {"TEXT", "text"},
               {"code", "code"}, {"url", "url"},   {"mfa", "mfa"}};
  // The counter makes each content different, so each case gets its own hash and with it its own
  // id.
  int n = 0;
  for (const Case& c : cases) {
    std::string id = save("content " + std::to_string(n++), c.given);
    EXPECT_EQ(raw->text("SELECT type FROM clipboard_entries WHERE id=?", {id}), c.stored)
        << c.given;
    // The tag link must follow the stored type, not the given one: "note" is linked to "text".
    // Comparing the whole column also shows that there is exactly one link.
    EXPECT_EQ(raw->column("SELECT tag_id FROM entry_tags WHERE entry_id=?", {id}),
              std::vector<std::string>{c.stored})
        << c.given;
  }
}

// The preview limit is 100 code points, and "..." is added only when something was cut, so content
// of exactly 100 stays as it is.
TEST_F(WritesTest, SaveRowFormsAndPreviews) {
  std::string hundred(100, 'a');
  std::string multibyte;
  // Two bytes each, so 100 code points take 200 bytes; a limit counted in bytes would cut this one
  // and fail the test.
  for (int i = 0; i < 100; ++i) multibyte += "\xC3\xA4";   // ä
  std::string multibyteLong = multibyte + "\xE2\x82\xAC";  // one more code point: €
  struct Case {
    std::string content;
    std::string preview;
  } cases[] = {
      {"", ""},
      {hundred, hundred},
      {hundred + "b", hundred + "..."},
      {multibyte, multibyte},
      {multibyteLong, multibyte + "..."},
      // A bad byte counts as one code point and comes out of a cut preview as U+FFFD.
      {std::string(99, 'a') + "\xFF" + "zz", std::string(99, 'a') + "\xEF\xBF\xBD..."},
  };
  for (const Case& c : cases) {
    // The byte length doubles as the nanoseconds, which gives the six rows different times: 0,
    // 100, 101, 200, 203 and 102.
    std::string id = save(c.content, "text", utcAt(2025, 1, 1, 0, 0, 0, long(c.content.size())));
    EXPECT_EQ(raw->text("SELECT content_preview FROM clipboard_entries WHERE id=?", {id}),
              c.preview);
    // Only the preview is cut or repaired. The full content keeps its bytes, the stray 0xFF
    // included, and the search table holds the same text.
    EXPECT_EQ(raw->text("SELECT content_full FROM clipboard_entries WHERE id=?", {id}), c.content);
    EXPECT_EQ(raw->text("SELECT content_full FROM clipboard_entries_fts WHERE entry_id=?", {id}),
              c.content);
    EXPECT_TRUE(raw->isNull("SELECT encrypted_data FROM clipboard_entries WHERE id=?", {id}));
  }
}

TEST_F(WritesTest, SaveRowIdHashTimeAndTitle) {
  base::Time at = utcAt(2025, 3, 7, 14, 5, 9, 123456700);
  std::string hash = hashing::SHA256String("hello");
  ASSERT_TRUE(store->Save(ctx, {"hello", "text", "greeting"}, hash, at));
  // The id is the 64 hex digits of the hash, a dash, 14 digits of date and time, a point and nine
  // digits of fraction: 64 + 1 + 14 + 1 + 9 = 89. The fraction keeps its trailing zeros here,
  // while created_at below drops them (.1234567).
  std::string id = hash + "-20250307140509.123456700";
  EXPECT_EQ(id.size(), 89u);
  EXPECT_EQ(raw->text("SELECT hash || ' ' || created_at || ' ' || is_pinned || ' ' || "
                      "usage_count || ' ' || COALESCE(last_used_at, '-') || ' ' || "
                      "COALESCE(expires_at, '-') FROM clipboard_entries WHERE id=?",
                      {id}),
            hash + " 2025-03-07 14:05:09.1234567 +0000 UTC 0 0 - -");
  EXPECT_EQ(raw->text("SELECT title FROM clipboard_entries_fts WHERE entry_id=?", {id}),
            "greeting");
}

TEST_F(WritesTest, SaveImageKeepsThePathAndAFixedPreview) {
  auto [id, file] = saveImage("abc-20250101000000.png");
  // The path takes the place of the content, and the bar at the end is followed by an empty title.
  EXPECT_EQ(raw->text(kRow, {id}), "image|[image]|" + file.string() + "|");
  EXPECT_EQ(raw->text("SELECT content_full FROM clipboard_entries_fts WHERE entry_id=?", {id}),
            file.string());
}

TEST_F(WritesTest, SaveSecretKeepsNoPlaintext) {
  std::string id = save("hunter2 password", "secret", std::nullopt, "bank");
  EXPECT_EQ(raw->text(kRow, {id}), "secret|********||bank");
  // One count checks all four columns together. length() of a NULL is NULL, which fails the
  // condition, so a column left unset gives 0 as surely as one of the wrong size.
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM clipboard_entries WHERE id=? AND "
                       "length(encrypted_data) > 0 AND length(encrypted_data_key) = 48 AND "
                       "length(nonce) = 12 AND length(key_nonce) = 12",
                       {id}),
            1);
  // The secret still has its row in the search table, with the content left empty.
  EXPECT_EQ(raw->text("SELECT content_full FROM clipboard_entries_fts WHERE entry_id=?", {id}), "");
  // Matching against the table's own name searches all its indexed columns, so the word may not
  // have slipped in through another one either.
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM clipboard_entries_fts WHERE clipboard_entries_fts "
                       "MATCH 'hunter2'"),
            0);
  auto plain = store->PasteTextByID(ctx, id);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "hunter2 password");
}

// A secret's stored hash, and so its id, is the keyed hash of its text, whoever made it: a
// capture (whose plain hash is replaced) or a hand-made clip. Equal secrets still match.
TEST_F(WritesTest, SecretHashesAreKeyedAndStillMatchEachOther) {
  const std::string pin = "4711";
  std::string captured = save(pin, "secret", utcAt(2025, 2, 1, 0, 0, 0));
  auto manual = store->CreateManualEntry(ctx, pin, "", "secret");
  ASSERT_TRUE(manual) << manual.error().message();
  const std::string keyed = storedHash(pin, "secret");
  ASSERT_NE(keyed, hashing::SHA256String(pin));
  // A time on the whole second still writes out its nine zeros, so ids keep one length.
  EXPECT_EQ(captured, keyed + "-20250201000000.000000000");
  // Only the hash and the dash, 64 + 1 characters, can be compared, because the rest comes from
  // the time of the call.
  EXPECT_EQ(manual->ID.substr(0, 65), keyed + "-");
  // Two rows with one hash are allowed: the time part keeps their ids apart.
  EXPECT_EQ(raw->column("SELECT hash FROM clipboard_entries"),
            (std::vector<std::string>{keyed, keyed}));
  EXPECT_TRUE(*store->HashExists(ctx, keyed));
  // This has to come before the plain clip is saved below, since that row stores this very digest
  // and the lookup would then find it.
  EXPECT_FALSE(*store->HashExists(ctx, hashing::SHA256String(pin)));
  // Plain clips keep the plain digest.
  std::string text = save(pin, "text");
  EXPECT_EQ(text.substr(0, 64), hashing::SHA256String(pin));
}

TEST_F(WritesTest, SecretWithoutKeyWritesNothing) {
  lock();
  auto saved = store->Save(ctx, {"s", "secret", ""}, "h", base::nowUtc());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(base::is(saved.error(), security::ErrLocked()));
  auto manual = store->CreateManualEntry(ctx, "s", "t", "secret");
  ASSERT_FALSE(manual);
  EXPECT_TRUE(base::is(manual.error(), security::ErrLocked()));
  // No manager at all is the same as a locked one.
  store->WithKeyManager(nullptr);
  // Unlocking now shows that the refusal comes from the store having no manager, not from the lock
  // set at the start.
  unlock();
  saved = store->Save(ctx, {"s", "secret", ""}, "h", base::nowUtc());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(base::is(saved.error(), security::ErrLocked()));
  // None of the three refused attempts may leave a part behind, so the entries, the search table
  // and the tag links are each counted.
  EXPECT_EQ(entryCount(), 0);
  EXPECT_EQ(ftsCount(), 0);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags"), 0);
}

TEST_F(WritesTest, DuplicateIdFailsAndLeavesOneRow) {
  base::Time at = utcAt(2025, 1, 1, 0, 0, 0, 5);
  save("same", "text", at);
  // Type and title differ, but the id is built from hash and time alone, so it collides with the
  // first row's.
  auto again = store->Save(ctx, {"same", "code", "other"}, hashing::SHA256String("same"), at);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message().find("UNIQUE constraint failed"), std::string::npos);
  EXPECT_EQ(entryCount(), 1);
  // The failed save must leave no search row or "code" link of its own; a leftover would make
  // these counts 2.
  EXPECT_EQ(ftsCount(), 1);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags"), 1);
  EXPECT_EQ(raw->text("SELECT type FROM clipboard_entries"), "text");
}

TEST_F(WritesTest, CancelledContextWritesNothing) {
  base::CancelSource cancel;
  // Cancelled before the call, so the save meets a dead context from the start and must report
  // storage's own cancel error.
  cancel.cancel();
  auto saved = store->Save(cancel.context(), {"x", "text", ""}, "h", base::nowUtc());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(base::is(saved.error(), storage::ErrCanceled()));
  EXPECT_EQ(entryCount(), 0);
}

TEST_F(WritesTest, ManualEntries) {
  auto entry = store->CreateManualEntry(ctx, "SELECT * FROM t", "query", "sql");
  ASSERT_TRUE(entry) << entry.error().message();
  std::string hash = hashing::SHA256String("SELECT * FROM t");
  EXPECT_EQ(entry->ID.substr(0, 65), hash + "-");
  // The id carries the nine-digit fraction even though the returned CreatedAt has whole seconds
  // only.
  EXPECT_EQ(entry->ID.size(), 89u);
  EXPECT_EQ(entry->ContentPreview, "SELECT * FROM t");
  EXPECT_EQ(entry->Type, "sql");
  EXPECT_EQ(entry->Title, "query");
  // Whole seconds here; the list shows the stored fraction.
  EXPECT_EQ(entry->CreatedAt.size(), 20u);
  EXPECT_EQ(entry->CreatedAt.back(), 'Z');
  EXPECT_FALSE(entry->IsPinned);
  EXPECT_EQ(entry->UsageCount, 0);
  EXPECT_EQ(entry->LastUsedAt, "");
  auto listed = store->ListEntries(ctx, 5, "");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The first 19 characters run from the year to the seconds; past them the two forms differ.
  EXPECT_EQ((*listed)[0].CreatedAt.substr(0, 19), entry->CreatedAt.substr(0, 19));
  EXPECT_EQ(raw->column("SELECT tag_id FROM entry_tags"), std::vector<std::string>{"sql"});

  auto secret = store->CreateManualEntry(ctx, "pin 1234", "card", "secret");
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->ContentPreview, "********");
  EXPECT_EQ(raw->text(kRow, {secret->ID}), "secret|********||card");
  auto plain = store->PasteTextByID(ctx, secret->ID);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "pin 1234");

  struct Refused {
    const char* type;
    const char* message;
  } refused[] = {{"image", "image entries cannot be created manually"},
                 {"note", "unsupported entry type"},
                 {"", "unsupported entry type"}};
  for (const Refused& r : refused) {
    auto made = store->CreateManualEntry(ctx, "x", "", r.type);
    ASSERT_FALSE(made) << r.type;
    EXPECT_EQ(made.error().message(), r.message);
  }
  // The "sql" entry and the secret; the three refusals added nothing.
  EXPECT_EQ(entryCount(), 2);
}

TEST_F(WritesTest, UpdateEntryContent) {
  std::string code = save("int x = 1;", "code");
  std::string secret = save("s3cret", "secret");
  auto image = saveImage("img.png").first;

  ASSERT_TRUE(store->UpdateEntryContent(ctx, code, "just words now"));
  // The type stays "code" although the new content is prose: an edit does not classify the entry
  // again.
  EXPECT_EQ(raw->text(kRow, {code}), "code|just words now|just words now|");
  // The hash follows the new content while the id stays, so after an edit the id no longer begins
  // with the row's hash.
  EXPECT_EQ(raw->text("SELECT hash FROM clipboard_entries WHERE id=?", {code}),
            hashing::SHA256String("just words now"));
  EXPECT_EQ(raw->text("SELECT content_full FROM clipboard_entries_fts WHERE entry_id=?", {code}),
            "just words now");

  struct Refused {
    std::string id;
    const char* message;
  } refused[] = {{"missing", "entry not found"},
                 {secret, "secret entries cannot be edited"},
                 {image, "image entries cannot be edited"}};
  for (const Refused& r : refused) {
    auto updated = store->UpdateEntryContent(ctx, r.id, "new");
    ASSERT_FALSE(updated) << r.id;
    EXPECT_EQ(updated.error().message(), r.message);
  }
  EXPECT_EQ(raw->text(kRow, {secret}), "secret|********||");
}

TEST_F(WritesTest, UnknownIdsChangeNothing) {
  std::string id = save("kept", "text");
  auto before = raw->column("SELECT * FROM clipboard_entries");
  // These four calls succeed without effect on an id that does not exist, whereas
  // UpdateEntryContent answers "entry not found".
  EXPECT_TRUE(store->UpdateEntryTitle(ctx, "nope", "t"));
  EXPECT_TRUE(store->SetPinned(ctx, "nope", true));
  EXPECT_TRUE(store->RecordUsage(ctx, "nope"));
  EXPECT_TRUE(store->DeleteEntry(ctx, "nope"));
  EXPECT_EQ(raw->column("SELECT * FROM clipboard_entries"), before);
  EXPECT_EQ(entryCount(), 1);
}

TEST_F(WritesTest, TitlePinAndUsage) {
  std::string id = save("x", "text");
  ASSERT_TRUE(store->UpdateEntryTitle(ctx, id, "named"));
  ASSERT_TRUE(store->SetPinned(ctx, id, true));
  EXPECT_EQ(raw->text("SELECT title || is_pinned FROM clipboard_entries WHERE id=?", {id}),
            "named1");
  EXPECT_EQ(raw->text("SELECT title FROM clipboard_entries_fts WHERE entry_id=?", {id}), "named");
  ASSERT_TRUE(store->SetPinned(ctx, id, false));
  EXPECT_EQ(raw->text("SELECT is_pinned FROM clipboard_entries WHERE id=?", {id}), "0");

  // Read from the database's clock before the first use, so that the comparison below does not
  // depend on a second clock.
  std::string dbNow = *raw->text("SELECT CURRENT_TIMESTAMP");
  ASSERT_TRUE(store->RecordUsage(ctx, id));
  ASSERT_TRUE(store->RecordUsage(ctx, id));
  EXPECT_EQ(raw->text("SELECT usage_count FROM clipboard_entries WHERE id=?", {id}), "2");
  std::string lastUsed = *raw->text("SELECT last_used_at FROM clipboard_entries WHERE id=?", {id});
  EXPECT_EQ(lastUsed.size(), 19u);
  EXPECT_EQ(lastUsed[10], ' ');
  // Both are 19-character times with the year first, so comparing them as text orders them by
  // time. Equal is allowed because it can all happen within one second.
  EXPECT_GE(lastUsed, dbNow);
}

TEST_F(WritesTest, DeleteEntryRemovesRowLinksAndImageFile) {
  auto [id, file] = saveImage("gone.png");
  std::string text = save("text", "text");
  ASSERT_TRUE(store->DeleteEntry(ctx, id));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM clipboard_entries WHERE id=?", {id}), 0);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM clipboard_entries_fts WHERE entry_id=?", {id}), 0);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags WHERE entry_id=?", {id}), 0);
  // The text entry saved beside the image is the one left.
  EXPECT_EQ(entryCount(), 1);

  // An image whose file is already gone is removed all the same.
  auto [again, missing] = saveImage("missing.png");
  fs::remove(missing);
  ASSERT_TRUE(store->DeleteEntry(ctx, again));
  EXPECT_EQ(entryCount(), 1);
}

// A text retyped to "image" names a file of the user. Paths outside the images folder are treated
// like a missing file: the row goes, the file stays.
TEST_F(WritesTest, DeleteNeverTouchesFilesOutsideTheImagesFolder) {
  fs::path outside = dir.path() / "precious.txt";
  fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::path linkTarget = elsewhere / "target.txt";
  for (const fs::path& p : {outside, linkTarget}) {
    std::FILE* f = std::fopen(p.string().c_str(), "w");
    std::fputs("keep me", f);
    std::fclose(f);
  }
  // A link inside the images folder that leads out of it: a check on the spelling of the path
  // alone would accept "escape/target.txt" and delete the target.
  fs::create_symlink(elsewhere, imagesDir / "escape");
  // In order: an absolute path outside, a climb out through "..", a way out through the link, the
  // images folder itself, and a bare relative name.
  std::vector<std::string> paths = {
      outside.string(),
      (imagesDir / ".." / "precious.txt").string(),
      (imagesDir / "escape" / "target.txt").string(),
      imagesDir.string(),
      "precious.txt",
  };
  for (const std::string& path : paths) {
    std::string id = save(path, "text", utcAt(2025, 1, 1, 0, 0, 0, long(path.size())));
    // Saving as text puts the path into content_full as it stands; the new type then makes the
    // deletion read it as an image's file.
    ASSERT_TRUE(store->UpdateEntryType(ctx, id, "image"));
    ASSERT_TRUE(store->DeleteEntry(ctx, id)) << path;
    EXPECT_EQ(raw->count("SELECT COUNT(*) FROM clipboard_entries WHERE id=?", {id}), 0) << path;
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(linkTarget));
  // The folder was itself one of the paths, so it must outlive the deletion of its row.
  EXPECT_TRUE(fs::is_directory(imagesDir));

  // Without an images folder no file is touched at all.
  store->WithImagesDir({});
  auto [id, file] = saveImage("kept.png");
  ASSERT_TRUE(store->DeleteEntry(ctx, id));
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace brindlemoor::testing
