// Crossing the secret boundary: retyping entries into and out of the encrypted form, and reading
// an entry's plain text for pasting (decrypting secrets on the way out).

#include <optional>
#include <string>
#include <vector>

#include "base/logger.h"
#include "base/text.h"
#include "crypto/envelope.h"
#include "hashing/secret_hash.h"
#include "hashing/sha256.h"
#include "storage/errors.h"
#include "storage/sqlite/fts_rows.h"
#include "storage/sqlite/rows.h"
#include "storage/sqlite/secret_statements.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::storage::sqlite {

base::Result<std::string> Store::decryptSecretContent(Connection& conn, std::string_view id) const {
  auto key = masterKey();
  if (!key) return base::fail(key.error());
  crypto::EncryptedPayload payload;
  {
    auto stmt = conn.prepare(kSecretColumnsOf);
    if (!stmt) return base::fail(stmt.error());
    auto row = stmt->bindAll(id).step();
    if (!row) return base::fail(row.error());
    if (!*row) return base::fail(ErrNoRows());
    payload = {stmt->bytes(0), stmt->bytes(1), stmt->bytes(2), stmt->bytes(3)};
  }
  auto plain = crypto::DecryptWithEnvelope(*key, payload);
  if (!plain) return base::fail(plain.error());
  return std::string(base::asText(*plain));
}

namespace {

// The id an entry takes when its hash changes: the new hash, and the creation-time part of the
// old id (from its last "-") unchanged. An id without one, which this program never makes, gets
// the current time.
std::string idWithHash(std::string_view id, std::string_view hash) {
  size_t dash = id.rfind('-');
  if (dash == std::string_view::npos) return base::makeEntryId(hash, base::nowUtc());
  return std::string(hash) + std::string(id.substr(dash));
}

// The new shape of an entry that crosses the secret boundary. A secret's hash is keyed by the
// master key and any other entry's is the SHA-256 of its text, and the id begins with the hash,
// so both change with the type: unlocking gives back the id the entry had before it was locked.
struct Crossing {
  std::string id;
  std::string hash;
  std::string type;
  std::string preview;
  std::string content;  // empty for a secret
  std::optional<crypto::EncryptedPayload> sealed;
};

// Writes `to` over the entry `id`, its full-text row and its tag links, in one transaction: the
// id changes under the links, so nothing may be seen half done. `ftsIndexReady`: the full-text
// rows may be found through their index.
base::Status writeCrossing(Connection& conn, std::string_view id, const Crossing& to,
                           bool ftsIndexReady) {
  return inTransaction(conn, [&]() -> base::Status {
    if (auto deferred = conn.exec(kDeferForeignKeys); !deferred) return deferred;
    {
      auto stmt = conn.prepare(kRewriteAcrossSecretBoundary);
      if (!stmt) return base::fail(stmt.error());
      SecretColumns secret = secretColumns(to.sealed ? &*to.sealed : nullptr);
      stmt->bindAll(to.id, to.hash, to.type, to.preview, to.content, secret.data, secret.dataKey,
                    secret.nonce, secret.keyNonce, id);
      if (auto done = stmt->run(); !done) return done;
    }
    auto fts = conn.prepare(kUpdateFtsIdAndContent.pick(ftsIndexReady));
    if (!fts) return base::fail(fts.error());
    if (auto done = fts->bindAll(to.id, to.content, id).run(); !done) return done;
    auto links = conn.prepare(kMoveTagLinks);
    if (!links) return base::fail(links.error());
    return links->bindAll(to.id, id).run();
  });
}

}  // namespace

void Store::scrubFreedPages(Connection& conn, bool mergeSearchIndexes) {
  // Secure delete zeroes what a change frees, but the full-text indexes keep a removed text's
  // terms in their older segments until those are merged away; merging everything into one
  // segment drops them.
  if (mergeSearchIndexes) {
    std::vector<const char*> merges = {kMergeFtsSegments};
    if (trigramUsable_) merges.push_back(kMergeTrigramSegments);
    for (const char* sql : merges) {
      if (auto merged = conn.exec(sql); !merged) {
        base::logf("[storage] warning: removed text may linger in the search index: {}",
                   merged.error().message());
      }
    }
  }
  // The write-ahead log still holds the pages as they were before; a truncating checkpoint
  // copies the current pages into the file and empties the log.
  auto busy = queryInt(conn, kCheckpointAndTruncate);
  if (!busy || *busy != 0) {
    base::logf("[storage] warning: removed text may linger in the write-ahead log: {}",
               busy ? "the log is in use" : busy.error().message());
  }
}

base::Result<std::string> Store::UpdateEntryType(const base::Context& ctx, std::string_view id,
                                                 std::string_view entryType) {
  if (!isValidType(entryType)) return base::fail("unsupported entry type");
  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());

  auto found = typeAndContentOn(**conn, id);
  if (!found) return base::fail(found.error());
  auto& [current, text] = *found;
  if (entryType == current) return std::string(id);

  if (entryType != "secret" && current != "secret") {
    // Between two plain types the text and so the hash and the id stay as they are.
    // The rule preview also for a new type of "image": the fixed image preview belongs to Save.
    std::string preview = base::makePreview(text);
    {
      auto stmt = (*conn)->prepare(kRetypePlain);
      if (!stmt) return base::fail(stmt.error());
      if (auto done = stmt->bindAll(entryType, preview, text, id).run(); !done) {
        return base::fail(done.error());
      }
    }
    noteChange();
    auto fts = (*conn)->prepare(kUpdateFtsContent.pick(ftsEntryIndexReady_));
    if (!fts) return base::fail(fts.error());
    if (auto done = fts->bindAll(text, id).run(); !done) return base::fail(done.error());
    return std::string(id);
  }

  Crossing to;
  to.type = entryType;
  if (entryType == "secret") {
    auto key = masterKey();
    if (!key) return base::fail(key.error());
    auto sealed = crypto::EncryptWithEnvelope(*key, base::asBytes(text));
    if (!sealed) return base::fail(sealed.error());
    // A locked picture's text is the path of its file, no secret of the user's: it keeps the
    // plain digest of that path, by which start-up tells the picture's file from an orphan.
    auto hash = current == "image" ? base::Result<std::string>(hashing::SHA256String(text))
                                   : hashing::SecretContentHash(*key, text);
    if (!hash) return base::fail(hash.error());
    to.sealed = std::move(*sealed);
    to.hash = std::move(*hash);
    to.preview = kSecretPreview;
  } else {
    auto plain = decryptSecretContent(**conn, id);
    if (!plain) return base::fail(plain.error());
    to.content = std::move(*plain);
    to.hash = hashing::SHA256String(to.content);
    // The rule preview also for a new type of "image": the fixed image preview belongs to Save.
    to.preview = base::makePreview(to.content);  // for "image" too, as above
  }
  to.id = idWithHash(id, to.hash);
  if (auto written = writeCrossing(**conn, id, to, ftsEntryIndexReady_); !written) {
    return base::fail(written.error());
  }
  noteChange();
  if (entryType == "secret") scrubFreedPages(**conn, true);
  return to.id;
}

base::Result<std::string> Store::PasteTextByID(const base::Context& ctx, std::string_view id) {
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  std::string type;
  std::string text;
  {
    auto stmt = (*conn)->prepare(kPasteTextOf);
    if (!stmt) return base::fail(stmt.error());
    auto row = stmt->bindAll(id).step();
    if (!row) return base::fail(row.error());
    if (!*row) return base::fail(ErrNoRows());
    type = stmt->text(0);
    text = stmt->text(2);
  }
  if (type == "secret") return decryptSecretContent(**conn, id);
  return text;
}

base::Result<std::string> Store::PasteLatestText(const base::Context& ctx,
                                                 std::string_view typeFilter) {
  // Only these three narrow the choice; any other value takes the first entry of all types.
  bool filtered = typeFilter == "text" || typeFilter == "secret" || typeFilter == "image";
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  std::string id;
  std::string type;
  std::string text;
  {
    auto stmt = (*conn)->prepare(filtered ? kLatestEntryOfType : kLatestEntry);
    if (!stmt) return base::fail(stmt.error());
    if (filtered) stmt->bindAll(typeFilter);
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (!*row) return base::fail(ErrNoRows());
    id = stmt->text(0);
    type = stmt->text(1);
    text = stmt->text(3);
  }
  if (type == "secret") return decryptSecretContent(**conn, id);
  return text;
}

}  // namespace brindlemoor::storage::sqlite
