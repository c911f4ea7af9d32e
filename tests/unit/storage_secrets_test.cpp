// Retyping entries into and out of the encrypted form, and reading plain text for pasting.

#include "base/text.h"
#include "storage_fixture.h"

namespace brindlemoor::testing {
namespace {

using SecretsTest = StoreTest;

// Everything a retype may change, in one text.
constexpr const char* kShape =
    "SELECT type || '|' || content_preview || '|' || COALESCE(content_full, '<null>') || '|' || "
    "(encrypted_data IS NULL) || (encrypted_data_key IS NULL) || (nonce IS NULL) || "
    "(key_nonce IS NULL) || '|' || hash || '|' || created_at FROM clipboard_entries WHERE id=?";
// A lookup that finds no row differs from one that finds an empty text, so comparing with "" also
// proves that the full-text row exists.
constexpr const char* kFts = "SELECT content_full FROM clipboard_entries_fts WHERE entry_id=?";

// Locking moves the entry to the keyed hash and so to a new id (same time part), taking its
// full-text row and tag links along; unlocking gives back the plain hash and the old id.
TEST_F(SecretsTest, TextToSecretAndBackRestoresTheEntry) {
  std::string content = std::string(120, 'p') + " tail";
  std::string id = save(content, "text", utcAt(2025, 3, 7, 1, 2, 3, 456), "a title");
  std::string hash = hashing::SHA256String(content);
  std::string keyed = storedHash(content, "secret");
  std::string created = "2025-03-07 01:02:03.000000456 +0000 UTC";
  // The four digits are the IS NULL checks of the encryption columns: 1111 means that none is
  // filled, 0000 that all four are.
  std::string plainShape =
      "text|" + base::makePreview(content) + "|" + content + "|1111|" + hash + "|" + created;
  ASSERT_EQ(raw->text(kShape, {id}), plainShape);

  auto locked = store->UpdateEntryType(ctx, id, "secret");
  ASSERT_TRUE(locked) << locked.error().message();
  // The id is the hash, a dash and the creation time in UTC: 01:02:03 on 7 March 2025 with 456 ns
  // gives 20250307010203.000000456.
  EXPECT_EQ(*locked, keyed + "-20250307010203.000000456");
  // The gap between the two bars is an empty content_full; a NULL would read "<null>" here. The
  // preview is a fixed mask that tells nothing about the content, and created_at stays as it was.
  EXPECT_EQ(raw->text(kShape, {*locked}), "secret|********||0000|" + keyed + "|" + created);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM clipboard_entries WHERE id=?", {id}), 0);
  EXPECT_EQ(raw->text(kFts, {*locked}), "");
  // The whole column is compared, so a link left under the old id or a second link to the new one
  // would fail here.
  EXPECT_EQ(raw->column("SELECT entry_id FROM entry_tags"), std::vector<std::string>{*locked});
  EXPECT_EQ(*store->PasteTextByID(ctx, *locked), content);
  // The title stays searchable while the entry is secret; only the content leaves the full-text
  // row.
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM clipboard_entries_fts WHERE clipboard_entries_fts "
                       "MATCH 'title'"),
            1);

  auto unlocked = store->UpdateEntryType(ctx, *locked, "text");
  ASSERT_TRUE(unlocked) << unlocked.error().message();
  // The id can come back exactly because it depends only on the plain hash of the decrypted
  // content and on created_at, which locking left alone.
  EXPECT_EQ(*unlocked, id);
  EXPECT_EQ(raw->text(kShape, {id}), plainShape);
  EXPECT_EQ(raw->text(kFts, {id}), content);
  // The links stay as they were written.
  EXPECT_EQ(*store->GetEntryTags(ctx, id), std::vector<std::string>{"text"});
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags"), 1);
}

TEST_F(SecretsTest, LockedManagerChangesNothing) {
  std::string secret = save("classified", "secret");
  std::string code = save("int main() {}", "code");
  // Both shapes are taken before the lock as the baseline for the comparisons at the end. They
  // read the columns directly, so they need no key.
  std::string secretShape = *raw->text(kShape, {secret});
  std::string codeShape = *raw->text(kShape, {code});
  lock();
  // Both directions need the key: leaving "secret" has to decrypt the content, entering it has to
  // encrypt the content and compute the keyed hash.
  struct Case {
    std::string id;
    const char* to;
  } cases[] = {{secret, "code"}, {code, "secret"}};
  for (const Case& c : cases) {
    auto changed = store->UpdateEntryType(ctx, c.id, c.to);
    ASSERT_FALSE(changed) << c.to;
    EXPECT_TRUE(base::is(changed.error(), security::ErrLocked()));
  }
  // Retyping to the current type needs no key and writes nothing.
  EXPECT_TRUE(store->UpdateEntryType(ctx, secret, "secret"));
  EXPECT_EQ(raw->text(kShape, {secret}), secretShape);
  EXPECT_EQ(raw->text(kShape, {code}), codeShape);
  auto pasted = store->PasteTextByID(ctx, secret);
  ASSERT_FALSE(pasted);
  EXPECT_TRUE(base::is(pasted.error(), security::ErrLocked()));
}

TEST_F(SecretsTest, WrongKeyFailsAndChangesNothing) {
  std::string secret = save("classified", "secret");
  std::string shape = *raw->text(kShape, {secret});
  // The manager stays unlocked here but holds another key, so the failure has to come from the
  // decryption and not from the check for a locked manager.
  keys.SetUnlockedKey(std::vector<std::uint8_t>(32, 0x11));
  EXPECT_FALSE(store->UpdateEntryType(ctx, secret, "text"));
  EXPECT_FALSE(store->PasteTextByID(ctx, secret));
  EXPECT_EQ(raw->text(kShape, {secret}), shape);
}

TEST_F(SecretsTest, RetypesBetweenPlainTypes) {
  std::string code = save("{\"a\": 1}", "code");
  ASSERT_TRUE(store->UpdateEntryType(ctx, code, "json"));
  std::string hash = hashing::SHA256String("{\"a\": 1}");
  // The row is looked up by the id from before the retype: between two plain types the entry keeps
  // its id.
  EXPECT_EQ(raw->text("SELECT type || '|' || content_preview || '|' || content_full FROM "
                      "clipboard_entries WHERE id=?",
                      {code}),
            "json|{\"a\": 1}|{\"a\": 1}");

  // An image retyped to text shows the start of its file path.
  auto [image, file] = saveImage(std::string(120, 'n') + ".png");
  ASSERT_TRUE(store->UpdateEntryType(ctx, image, "text"));
  EXPECT_EQ(raw->text("SELECT content_preview FROM clipboard_entries WHERE id=?", {image}),
            base::makePreview(file.string()));
  // Retyping changes only the row; the image file stays on disk.
  EXPECT_TRUE(fs::exists(file));

  // A text retyped to image keeps the rule preview: "[image]" belongs to captures alone.
  std::string text = save("/tmp/somewhere.png", "text");
  ASSERT_TRUE(store->UpdateEntryType(ctx, text, "image"));
  EXPECT_EQ(raw->text("SELECT content_preview FROM clipboard_entries WHERE id=?", {text}),
            "/tmp/somewhere.png");

  // The entry exists, so the error can only be about the type. The next case turns this round,
  // with a valid type and an unknown id.
  auto bad = store->UpdateEntryType(ctx, code, "note");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unsupported entry type");
  auto missing = store->UpdateEntryType(ctx, "nope", "text");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::is(missing.error(), storage::ErrNoRows()));
}

// What is pasted depends on the type: the decrypted content for a secret, the file path for an
// image and the content itself for a text.
TEST_F(SecretsTest, PasteTextByID) {
  std::string secret = save("s3cret", "secret");
  auto [image, file] = saveImage("a.png");
  std::string text = save("words", "text");
  struct Case {
    std::string id;
    std::string want;
  } cases[] = {{secret, "s3cret"}, {image, file.string()}, {text, "words"}};
  for (const Case& c : cases) {
    auto got = store->PasteTextByID(ctx, c.id);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
  auto missing = store->PasteTextByID(ctx, "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::is(missing.error(), storage::ErrNoRows()));
}

TEST_F(SecretsTest, PasteLatestTextTypeRule) {
  auto empty = store->PasteLatestText(ctx, "");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(base::is(empty.error(), storage::ErrNoRows()));

  // The pinned entry is the oldest of the four, so it can come first only through its pin.
  std::string pinnedText = save("pinned text", "text", utcAt(2025, 1, 1, 0, 0, 1));
  ASSERT_TRUE(store->SetPinned(ctx, pinnedText, true));
  save("newer text", "text", utcAt(2025, 1, 1, 0, 0, 2));
  save("newest secret", "secret", utcAt(2025, 1, 1, 0, 0, 3));
  save("newest code", "code", utcAt(2025, 1, 1, 0, 0, 4));
  struct Case {
    const char* filter;
    const char* want;
  } cases[] = {
      {"text", "pinned text"},
      // Only text, secret and image narrow the choice; anything else takes the first entry.
      {"code", "pinned text"},
      {"", "pinned text"},
      {"secret", "newest secret"},
  };
  for (const Case& c : cases) {
    auto got = store->PasteLatestText(ctx, c.filter);
    ASSERT_TRUE(got) << c.filter;
    EXPECT_EQ(*got, c.want) << c.filter;
  }
  // Without the pin, creation time decides. "code" returns the entry of second 4 because that is
  // the newest of all, not because its type matches; "text" does narrow, so it skips seconds 4 and
  // 3 and returns second 2.
  ASSERT_TRUE(store->SetPinned(ctx, pinnedText, false));
  EXPECT_EQ(*store->PasteLatestText(ctx, "code"), "newest code");
  EXPECT_EQ(*store->PasteLatestText(ctx, "text"), "newer text");
  // "image" narrows too, and with no image saved the result is the no-rows error rather than an
  // entry of another type.
  auto noImage = store->PasteLatestText(ctx, "image");
  ASSERT_FALSE(noImage);
  EXPECT_TRUE(base::is(noImage.error(), storage::ErrNoRows()));
}

}  // namespace
}  // namespace brindlemoor::testing
