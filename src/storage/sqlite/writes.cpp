// Entry writes: captures, hand-made entries, edits, pins, usage counts and deletion.

#include <string>
#include <utility>

#include "base/paths.h"
#include "base/text.h"
#include "crypto/envelope.h"
#include "hashing/secret_hash.h"
#include "hashing/sha256.h"
#include "storage/image_paths.h"
#include "storage/sqlite/fts_rows.h"
#include "storage/sqlite/rows.h"
#include "storage/sqlite/store.h"
#include "storage/sqlite/write_statements.h"

namespace brindlemoor::storage::sqlite {
namespace {

// One new row as both Save and CreateManualEntry write it.
struct NewRow {
  std::string id;
  std::string preview;
  std::string_view content;  // empty for a secret
  std::optional<crypto::EncryptedPayload> sealed;
  std::string_view type;
  std::string hash;
  std::string_view title;
  std::string createdAt;  // stored time text
};

// Makes `row` a secret row: `plaintext` sealed under `key`, the fixed preview, no text, and the
// keyed hash in place of any plain one.
base::Status sealSecret(NewRow& row, std::span<const std::uint8_t> key,
                        std::string_view plaintext) {
  auto sealed = crypto::EncryptWithEnvelope(key, base::asBytes(plaintext));
  if (!sealed) return base::fail(sealed.error());
  auto hash = hashing::SecretContentHash(key, plaintext);
  if (!hash) return base::fail(hash.error());
  row.sealed = std::move(*sealed);
  row.hash = std::move(*hash);
  row.preview = kSecretPreview;
  row.content = "";
  return {};
}

// The entry, its tag link and its full-text row, all or nothing. `linkSql` is the tag-link
// insert, which differs between the two callers.
base::Status insertNewRow(Connection& conn, const NewRow& row, const char* linkSql) {
  return inTransaction(conn, [&]() -> base::Status {
    auto entry = conn.prepare(kInsertEntry);
    if (!entry) return base::fail(entry.error());
    SecretColumns secret = secretColumns(row.sealed ? &*row.sealed : nullptr);
    entry->bindAll(row.id, row.preview, row.content, secret.data, secret.dataKey, secret.nonce,
                   secret.keyNonce, row.type, row.hash, row.title, row.createdAt);
    if (auto done = entry->run(); !done) return done;

    auto link = conn.prepare(linkSql);
    if (!link) return base::fail(link.error());
    if (auto done = link->bindAll(row.id, row.type).run(); !done) return done;

    auto fts = conn.prepare(kInsertFtsRow);
    if (!fts) return base::fail(fts.error());
    return fts->bindAll(row.id, row.content, row.title).run();
  });
}

}  // namespace

std::int64_t Store::ChangeCount() const { return changes_.load(std::memory_order_acquire); }

base::Result<base::SecretBytes> Store::masterKey() const {
  security::MasterKeyManager* mgr = keyMgr_.load();
  if (mgr == nullptr) return base::fail(security::ErrLocked());
  return mgr->GetUnlockedKey();
}

base::Status Store::Save(const base::Context& ctx, const NewEntry& input, std::string_view hash,
                         const base::Time& createdAt) {
  NewRow row;
  row.type = isValidType(input.Type) ? std::string_view(input.Type) : "text";
  row.content = input.Content;
  row.hash = hash;
  if (row.type == "image") {
    row.preview = kImagePreview;
  } else if (row.type == "secret") {
    auto key = masterKey();
    if (!key) return base::fail(key.error());
    if (auto sealed = sealSecret(row, *key, input.Content); !sealed) return sealed;
  } else {
    row.preview = base::makePreview(input.Content);
  }
  row.id = base::makeEntryId(row.hash, createdAt);
  row.title = input.Title;
  row.createdAt = base::formatStored(createdAt);

  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());
  return counted(insertNewRow(**conn, row, kLinkToTag));
}

base::Result<Entry> Store::CreateManualEntry(const base::Context& ctx, std::string_view content,
                                             std::string_view title, std::string_view entryType) {
  if (entryType == "image") return base::fail("image entries cannot be created manually");
  if (!isValidType(entryType)) return base::fail("unsupported entry type");

  base::Time now = base::nowUtc();
  NewRow row;
  row.type = entryType;
  row.content = content;
  row.hash = hashing::SHA256String(content);
  if (entryType == "secret") {
    auto key = masterKey();
    if (!key) return base::fail(key.error());
    if (auto sealed = sealSecret(row, *key, content); !sealed) return base::fail(sealed.error());
  } else {
    row.preview = base::makePreview(content);
  }
  row.id = base::makeEntryId(row.hash, now);
  row.title = title;
  row.createdAt = base::formatStored(now);

  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());
  if (auto saved = insertNewRow(**conn, row, kLinkToTagUnlessLinked); !saved) {
    return base::fail(saved.error());
  }
  noteChange();
  return Entry{.ID = row.id,
               .ContentPreview = row.preview,
               .Type = std::string(entryType),
               .Title = std::string(title),
               .CreatedAt = base::formatRfc3339(now),
               .IsPinned = false,
               .UsageCount = 0,
               .LastUsedAt = ""};
}

base::Status Store::UpdateEntryContent(const base::Context& ctx, std::string_view id,
                                       std::string_view content) {
  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());
  std::string type;
  {
    auto stmt = (*conn)->prepare(kTypeOfEntry);
    if (!stmt) return base::fail(stmt.error());
    auto row = stmt->bindAll(id).step();
    if (!row) return base::fail(row.error());
    if (!*row) return base::fail("entry not found");
    type = stmt->text(0);
  }
  if (type == "secret") return base::fail("secret entries cannot be edited");
  if (type == "image") return base::fail("image entries cannot be edited");

  std::string hash = hashing::SHA256String(content);
  std::string preview = base::makePreview(content);
  {
    auto stmt = (*conn)->prepare(kUpdateContent);
    if (!stmt) return base::fail(stmt.error());
    if (auto done = stmt->bindAll(content, preview, hash, id).run(); !done) return done;
  }
  if ((*conn)->changes() == 0) return base::fail("entry not found");
  noteChange();
  auto fts = (*conn)->prepare(kUpdateFtsContent.pick(ftsEntryIndexReady_));
  if (!fts) return base::fail(fts.error());
  return fts->bindAll(content, id).run();
}

base::Status Store::UpdateEntryTitle(const base::Context& ctx, std::string_view id,
                                     std::string_view title) {
  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());
  bool entries = true;  // the first statement changes the entry, the second its search row
  for (const char* sql : {kUpdateTitle, kUpdateFtsTitle.pick(ftsEntryIndexReady_)}) {
    auto stmt = (*conn)->prepare(sql);
    if (!stmt) return base::fail(stmt.error());
    if (auto done = stmt->bindAll(title, id).run(); !done) return done;
    if (std::exchange(entries, false) && (*conn)->changes() > 0) noteChange();
  }
  return {};
}

base::Status Store::SetPinned(const base::Context& ctx, std::string_view id, bool pinned) {
  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());
  auto stmt = (*conn)->prepare(kSetPinned);
  if (!stmt) return base::fail(stmt.error());
  return counted(stmt->bindAll(pinned ? 1 : 0, id).run());
}

base::Status Store::RecordUsage(const base::Context& ctx, std::string_view id) {
  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());
  auto stmt = (*conn)->prepare(kRecordUsage);
  if (!stmt) return base::fail(stmt.error());
  return counted(stmt->bindAll(id).run());
}

void Store::removeImageFile(std::string_view path) const {
  // A path outside the images directory is treated like a missing file: nothing is touched.
  auto inside = resolveImagePath(imagesDir(), base::pathFromUtf8(path));
  if (!inside) return;
  std::error_code ignored;
  std::filesystem::remove(*inside, ignored);
}

base::Status Store::DeleteEntry(const base::Context& ctx, std::string_view id) {
  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());
  // The file goes first, unless another entry names it too: two pictures accepted in the same
  // second share one file, and both carry the digest of its path as their hash. A failed query
  // or deletion does not stop the row's removal; a file left behind is an orphan, which the
  // sweep at start-up removes.
  bool secret = false;
  if (auto stmt = (*conn)->prepare(kEntryToDelete)) {
    auto row = stmt->bindAll(id).step();
    if (row && *row && stmt->text(0) == "image" && stmt->int64(2) != 0) {
      std::string path = stmt->text(1);
      if (!path.empty()) removeImageFile(path);
    }
    secret = row && *row && stmt->text(0) == "secret";
  }
  for (const char* sql : {kDeleteFtsRows.pick(ftsEntryIndexReady_), kDeleteEntry}) {
    auto stmt = (*conn)->prepare(sql);
    if (!stmt) return base::fail(stmt.error());
    if (auto done = stmt->bindAll(id).run(); !done) return done;
  }
  noteChange();
  // The deleted secret's pages are zeroed in the file; the write-ahead log still holds earlier
  // copies of them until it is checkpointed.
  if (secret) scrubFreedPages(**conn, false);
  return {};
}

}  // namespace brindlemoor::storage::sqlite
