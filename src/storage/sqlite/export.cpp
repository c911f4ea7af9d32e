// Raw rows for export and import: whole entries with their encrypted columns.

#include <string>

#include "base/text.h"
#include "storage/sqlite/rows.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::storage::sqlite {
namespace {

// The creation time of an exported row: the stored text read and presented as RFC 3339, then
// read back as a UTC time ("...Z", or a plain "YYYY-MM-DD HH:MM:SS[.fraction]"). A stored time
// at another offset, or a text that is not a time, is exported as `now`.
base::Time exportedCreatedAt(std::string_view stored, const base::Time& now) {
  std::string presented = base::presentCreatedAt(stored);
  if (presented.ends_with('Z')) {
    if (auto t = base::parseRFC3339(presented)) return base::utcTime(t->instant);
  }
  bool plain = presented.size() >= 19 && presented[10] == ' ' &&
               presented.find_first_not_of("0123456789.", 19) == std::string::npos;
  if (plain) {
    if (auto t = base::parseStored(presented)) return base::utcTime(t->instant);
  }
  return now;
}

// "?,?,...,?" with one placeholder per value: the IN list never holds the values themselves.
std::string placeholders(size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i) list += i == 0 ? "?" : ",?";
  return list;
}

}  // namespace

base::Result<std::vector<ExportRawEntry>> Store::ExportRawEntries(
    const base::Context& ctx, const std::vector<std::string>& types) {
  if (types.empty()) return std::vector<ExportRawEntry>{};
  std::string sql =
      "SELECT id, type, title, COALESCE(content_full, ''), content_preview, hash, is_pinned, "
      "created_at, usage_count, encrypted_data, encrypted_data_key, nonce, key_nonce FROM "
      "clipboard_entries WHERE type IN (" +
      placeholders(types.size()) +
      ") AND " BRINDLEMOOR_NOT_EXPIRED " ORDER BY is_pinned DESC, created_at DESC";
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  auto stmt = (*conn)->prepareOnce(sql);
  if (!stmt) return base::fail(stmt.error());
  for (size_t i = 0; i < types.size(); ++i) stmt->bind(static_cast<int>(i + 1), types[i]);

  base::Time now = base::nowUtc();
  std::vector<ExportRawEntry> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (!*row) return rows;
    // The title is read as it is stored; a NULL title (never written by this system) cannot be
    // read as text and fails the export.
    if (stmt->isNull(2))
      return base::fail("reading title: converting NULL to string is unsupported");
    rows.push_back(ExportRawEntry{.ID = stmt->text(0),
                                  .Type = stmt->text(1),
                                  .Title = stmt->text(2),
                                  .ContentFull = stmt->text(3),
                                  .ContentPreview = stmt->text(4),
                                  .Hash = stmt->text(5),
                                  .IsPinned = stmt->int64(6) == 1,
                                  .CreatedAt = exportedCreatedAt(stmt->text(7), now),
                                  .UsageCount = stmt->int64(8),
                                  .EncryptedData = stmt->bytes(9),
                                  .EncryptedDataKey = stmt->bytes(10),
                                  .DataNonce = stmt->bytes(11),
                                  .KeyNonce = stmt->bytes(12)});
  }
}

base::Result<bool> Store::HashExists(const base::Context& ctx, std::string_view hash) {
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  // Every row counts, expired or not.
  auto stmt = (*conn)->prepare("SELECT COUNT(1) FROM clipboard_entries WHERE hash = ?");
  if (!stmt) return base::fail(stmt.error());
  auto row = stmt->bindAll(hash).step();
  if (!row) return base::fail(row.error());
  return *row && stmt->int64(0) > 0;
}

base::Status Store::ImportRawEntry(const base::Context& ctx, const ExportRawEntry& entry) {
  base::Time now = base::nowUtc();
  std::string id = base::makeEntryId(entry.Hash, now);
  bool secret = entry.Type == "secret";
  std::string_view content = entry.ContentFull;
  std::string preview = entry.ContentPreview;
  SecretColumns columns;
  if (secret) {
    // A secret's preview is never made from its content, which would put the plaintext in a
    // plain column: without a preview of its own it gets eight bullets.
    content = "";
    columns = {entry.EncryptedData, entry.EncryptedDataKey, entry.DataNonce, entry.KeyNonce};
    if (preview.empty()) preview = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  } else if (preview.empty()) {
    preview = base::makePreview(entry.ContentFull);
  }
  // Written in the zone the time carries, without conversion.
  std::string createdAt = base::formatStored(entry.CreatedAt.isZero() ? now : entry.CreatedAt);

  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());
  Connection& db = **conn;
  return inTransaction(db, [&]() -> base::Status {
    auto row = db.prepare(
        "INSERT INTO clipboard_entries (id, content_preview, content_full, encrypted_data, "
        "encrypted_data_key, nonce, key_nonce, type, hash, title, created_at, is_pinned, "
        "usage_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!row) return base::fail(row.error());
    row->bindAll(id, preview, content, columns.data, columns.dataKey, columns.nonce,
                 columns.keyNonce, entry.Type, entry.Hash, entry.Title, createdAt,
                 entry.IsPinned ? 1 : 0, entry.UsageCount);
    if (auto done = row->run(); !done) return done;

    auto link = db.prepare("INSERT OR IGNORE INTO entry_tags (entry_id, tag_id) VALUES (?, ?)");
    if (!link) return base::fail(link.error());
    if (auto done = link->bindAll(id, entry.Type).run(); !done) return done;

    auto fts = db.prepare(
        "INSERT INTO clipboard_entries_fts (entry_id, content_full, title) VALUES (?, ?, ?)");
    if (!fts) return base::fail(fts.error());
    return fts->bindAll(id, content, entry.Title).run();
  });
}

}  // namespace brindlemoor::storage::sqlite
