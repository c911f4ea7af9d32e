// Which image files the entries still refer to, asked before files that look abandoned are
// removed.

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite/image_ref_statements.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::storage::sqlite {
namespace {

// The last component of a stored path, by either separator; the whole text when it has none.
std::string_view lastComponent(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// `hashes` as one JSON array of strings. A hash is hexadecimal and goes in as it is; anything
// else is escaped by the JSON library (text that is not UTF-8 replaced: it cannot be a hash).
std::string jsonArray(const std::vector<std::string_view>& hashes) {
  std::string json = "[";
  for (std::string_view hash : hashes) {
    if (json.size() > 1) json += ',';
    if (hash.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
      json.append("\"").append(hash).append("\"");
    } else {
      json += nlohmann::json(std::string(hash))
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }
  return json + "]";
}

// The names of `pathHashByName` whose path hash no entry carries: one statement for all of them,
// each hash looked up in the hash index.
base::Result<std::vector<std::string_view>> unknownHashes(
    Connection& conn, const std::map<std::string, std::string>& pathHashByName) {
  std::vector<std::string_view> names;
  std::vector<std::string_view> hashes;
  for (const auto& [name, hash] : pathHashByName) {
    names.push_back(name);
    hashes.push_back(hash);
  }
  auto stmt = conn.prepare(kUnknownPathHashes);
  if (!stmt) return base::fail(stmt.error());
  stmt->bindAll(jsonArray(hashes));
  std::vector<std::string_view> unknown;
  for (;;) {
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (!*row) return unknown;
    const std::int64_t at = stmt->int64(0);
    if (at >= 0 && static_cast<std::size_t>(at) < names.size()) unknown.push_back(names[at]);
  }
}

// Removes from `names` those that end some entry's content, in one pass over the entries;
// true when it removed any.
base::Result<bool> dropNamedInContent(Connection& conn, std::set<std::string_view>& names) {
  auto stmt = conn.prepare(kAllContents);
  if (!stmt) return base::fail(stmt.error());
  bool dropped = false;
  while (!names.empty()) {
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (!*row) break;
    dropped = names.erase(lastComponent(stmt->text(0))) > 0 || dropped;
  }
  return dropped;
}

}  // namespace

base::Result<std::vector<std::string>> Store::ImageFilesNotInUse(
    const base::Context& ctx, const std::map<std::string, std::string>& pathHashByName) {
  if (pathHashByName.empty()) return std::vector<std::string>{};
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  auto unknown = unknownHashes(**conn, pathHashByName);
  if (!unknown) return base::fail(unknown.error());
  std::set<std::string_view> open(unknown->begin(), unknown->end());
  if (open.empty()) return std::vector<std::string>{};

  auto byOtherPath = dropNamedInContent(**conn, open);
  if (!byOtherPath) return base::fail(byOtherPath.error());
  if (*byOtherPath) {
    // Entries stored while the folder was reached by another path: a secret stored then may
    // name any of the remaining files inside its encryption, with a hash of that other path.
    auto secrets = queryInt(**conn, kAnySecret);
    if (!secrets) return base::fail(secrets.error());
    if (*secrets != 0) return std::vector<std::string>{};
  }
  return std::vector<std::string>(open.begin(), open.end());
}

}  // namespace brindlemoor::storage::sqlite
