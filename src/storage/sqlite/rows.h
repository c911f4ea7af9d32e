#pragma once
// Row conventions shared by the store's operations: the fixed previews, the two forms of a
// statement, the last rowid and the encrypted columns of secret entries.

#include <optional>
#include <string_view>

#include "crypto/envelope.h"
#include "storage/sqlite/connection.h"

namespace brindlemoor::storage::sqlite {

inline constexpr std::string_view kSecretPreview = "********";
inline constexpr std::string_view kImagePreview = "[image]";

// The last rowid of the entries, found at the end of the table without a scan: how many entries
// the vault holds, near enough, for sizing a plan or a build.
inline constexpr const char* kLastRowid = "SELECT COALESCE(max(rowid), 0) FROM clipboard_entries";

// The two forms of one statement: the plain one, and the one that relies on an index the store
// adds for speed, used once that index is known to exist. Both change or return the same rows.
struct IndexedStatement {
  const char* plain;
  const char* indexed;
  const char* pick(bool indexReady) const { return indexReady ? indexed : plain; }
};

// The four encrypted columns in their stored order: NULL for an entry that is not secret.
struct SecretColumns {
  BlobParam data, dataKey, nonce, keyNonce;
};
// The spans point into `sealed`, which must outlive them; null gives four NULLs.
inline SecretColumns secretColumns(const crypto::EncryptedPayload* sealed) {
  if (sealed == nullptr) return {};
  return {sealed->EncryptedData, sealed->EncryptedDataKey, sealed->DataNonce, sealed->KeyNonce};
}

}  // namespace brindlemoor::storage::sqlite
