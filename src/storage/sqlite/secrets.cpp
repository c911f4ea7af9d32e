// Crossing the secret boundary: retyping entries into and out of the encrypted form, and reading
// an entry's plain text for pasting (decrypting secrets on the way out).

#include <string>

#include "base/text.h"
#include "crypto/envelope.h"
#include "storage/errors.h"
#include "storage/sqlite/rows.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::storage::sqlite {

base::Result<std::string> Store::decryptSecretContent(Connection& conn, std::string_view id) const {
  auto key = masterKey();
  if (!key) return base::fail(key.error());
  crypto::EncryptedPayload payload;
  {
    auto stmt = conn.prepare(
        "SELECT encrypted_data, encrypted_data_key, nonce, key_nonce FROM clipboard_entries "
        "WHERE id=?");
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

base::Status Store::UpdateEntryType(const base::Context& ctx, std::string_view id,
                                    std::string_view entryType) {
  if (!isValidType(entryType)) return base::fail("unsupported entry type");
  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());

  auto found = typeAndContentOn(**conn, id);
  if (!found) return base::fail(found.error());
  auto& [current, text] = *found;
  if (entryType == current) return {};

  if (entryType == "secret") {
    auto key = masterKey();
    if (!key) return base::fail(key.error());
    auto sealed = crypto::EncryptWithEnvelope(*key, base::asBytes(text));
    if (!sealed) return base::fail(sealed.error());
    {
      auto stmt = (*conn)->prepare(
          "UPDATE clipboard_entries SET type='secret', content_preview='********', "
          "content_full=?, encrypted_data=?, encrypted_data_key=?, nonce=?, key_nonce=? "
          "WHERE id=?");
      if (!stmt) return base::fail(stmt.error());
      SecretColumns secret = secretColumns(&*sealed);
      stmt->bindAll("", secret.data, secret.dataKey, secret.nonce, secret.keyNonce, id);
      if (auto done = stmt->run(); !done) return done;
    }
    auto fts =
        (*conn)->prepare("UPDATE clipboard_entries_fts SET content_full='' WHERE entry_id=?");
    if (!fts) return base::fail(fts.error());
    return fts->bindAll(id).run();
  }

  if (current == "secret") {
    auto plain = decryptSecretContent(**conn, id);
    if (!plain) return base::fail(plain.error());
    text = std::move(*plain);
  }
  // The rule preview also for a new type of "image": the fixed image preview belongs to Save.
  std::string preview = base::makePreview(text);
  {
    auto stmt = (*conn)->prepare(
        "UPDATE clipboard_entries SET type=?, content_preview=?, content_full=?, "
        "encrypted_data=NULL, encrypted_data_key=NULL, nonce=NULL, key_nonce=NULL WHERE id=?");
    if (!stmt) return base::fail(stmt.error());
    if (auto done = stmt->bindAll(entryType, preview, text, id).run(); !done) return done;
  }
  auto fts = (*conn)->prepare("UPDATE clipboard_entries_fts SET content_full=? WHERE entry_id=?");
  if (!fts) return base::fail(fts.error());
  return fts->bindAll(text, id).run();
}

base::Result<std::string> Store::PasteTextByID(const base::Context& ctx, std::string_view id) {
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  std::string type;
  std::string text;
  {
    auto stmt = (*conn)->prepare(
        "SELECT type, content_preview, COALESCE(content_full, content_preview) FROM "
        "clipboard_entries WHERE id=?");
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
#define BRINDLEMOOR_LATEST                                                          \
  "SELECT id, type, content_preview, COALESCE(content_full, content_preview) FROM " \
  "clipboard_entries WHERE " BRINDLEMOOR_NOT_EXPIRED
#define BRINDLEMOOR_LATEST_ORDER " ORDER BY is_pinned DESC, created_at DESC LIMIT 1"
    auto stmt =
        (*conn)->prepare(filtered ? BRINDLEMOOR_LATEST " AND type=?" BRINDLEMOOR_LATEST_ORDER
                                  : BRINDLEMOOR_LATEST BRINDLEMOOR_LATEST_ORDER);
#undef BRINDLEMOOR_LATEST
#undef BRINDLEMOOR_LATEST_ORDER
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
