/*
 * Answers storage calls from rows held in memory, so services can be tested without a database.
 * Most operations first go through record, which logs the call and hands back an injected failure
 * if one is set; only then do the type, lock and row checks run. ImportRawEntry adds to rows and
 * RecordUsage bumps a counter there, while edits, pins and deletions merely report success. The
 * mutex covers the call log and the list of imported entries, so rows, failures and the other
 * public settings have to be arranged while no call is running.
 */
#include "support/fake_store.h"

#include <algorithm>

#include "hashing/sha256.h"
#include "security/keymanager.h"
#include "storage/errors.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::testing {
namespace {

// The texts and sentinels the real store gives, so that code under test meets the same errors.
const base::Error& noRow() { return storage::ErrNoRows(); }
// The text SQLite gives for a broken CHECK. ImportRawEntry returns it for a bad type, while
// CreateManualEntry and UpdateEntryType refuse one with "unsupported entry type".
constexpr const char* kTypeCheckFailed =
    "CHECK constraint failed: type IN "
    "('text','secret','image','code','sql','json','url','cmd','mfa')";

// Asks the SQLite store's own check, so the two cannot drift apart on which types are valid.
bool isNineType(std::string_view t) { return storage::sqlite::isValidType(t); }

// Gives six values whatever the query holds, so the arguments ListPage adds after them keep their
// positions. Search "a" with no window, cap 50, type "code" and no pinned filter becomes "a", "",
// "", "50", "code", "false".
std::vector<std::string> listArgs(const storage::ListQuery& list) {
  return {list.search,
          list.window ? base::formatStored(list.window->start) : "",
          list.window ? base::formatStored(list.window->end) : "",
          std::to_string(list.cap),
          list.type,
          list.pinnedOnly ? "true" : "false"};
}

}  // namespace

// Fields not set here, such as IsPinned and UsageCount, keep the struct's own defaults; a test
// that needs them sets them on the returned row.
storage::ExportRawEntry makeRow(std::string id, std::string type, std::string content,
                                std::string hash) {
  storage::ExportRawEntry row;
  row.ID = std::move(id);
  row.Type = std::move(type);
  row.ContentFull = std::move(content);
  row.Hash = std::move(hash);
  return row;
}

// Returns a copy taken under the lock, so a test can inspect it while other threads go on
// recording.
std::vector<FakeStore::Call> FakeStore::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

// A second error for the same op replaces the first. It stays in force for every later call until
// it is erased from failures. The name is not checked, so a misspelt op simply never fails.
void FakeStore::failOn(const std::string& op, const std::string& message) {
  failures.insert_or_assign(op, base::Error(message));
}

// Gives a copy of the first row with this id, so changing the result leaves the vault as it was.
// Code that must alter a row walks rows itself, as RecordUsage does.
std::optional<storage::ExportRawEntry> FakeStore::find(std::string_view id) const {
  for (const auto& row : rows) {
    if (row.ID == id) return row;
  }
  return std::nullopt;
}

std::vector<storage::ExportRawEntry> FakeStore::imported() const {
  std::lock_guard lock(mu_);
  return imported_;
}

// Logs before looking for a failure, so a call that is made to fail still shows up in calls(). The
// lock is released on return, and callers do the rest of their work without it.
std::optional<base::Error> FakeStore::record(std::string op, std::vector<std::string> args) {
  std::lock_guard lock(mu_);
  // op is copied rather than moved because the lookup below still needs it.
  calls_.push_back({op, std::move(args)});
  if (auto it = failures.find(op); it != failures.end()) return it->second;
  return std::nullopt;
}

// The new entry is only returned, not added to rows, so a later lookup by its ID finds nothing.
base::Result<storage::Entry> FakeStore::CreateManualEntry(const base::Context&,
                                                          std::string_view content,
                                                          std::string_view title,
                                                          std::string_view entryType) {
  if (auto err = record("CreateManualEntry",
                        {std::string(content), std::string(title), std::string(entryType)})) {
    return base::fail(*err);
  }
  // "image" is itself a valid type, so it has to be refused before the general check, which would
  // let it through.
  if (entryType == "image") return base::fail("image entries cannot be created manually");
  if (!isNineType(entryType)) return base::fail("unsupported entry type");
  if (entryType == "secret" && locked) return base::fail(security::ErrLocked());
  storage::Entry entry;
  // The ID depends on the content alone: the same content gives the same ID whatever its title or
  // type.
  entry.ID = hashing::SHA256String(content) + "-manual";
  entry.ContentPreview = std::string(content);
  entry.Type = std::string(entryType);
  entry.Title = std::string(title);
  return entry;
}

// The new content ends up in the call log only. The row is looked up just to choose the error, and
// it keeps its old text.
base::Status FakeStore::UpdateEntryContent(const base::Context&, std::string_view id,
                                           std::string_view content) {
  if (auto err = record("UpdateEntryContent", {std::string(id), std::string(content)})) {
    return base::fail(*err);
  }
  auto row = find(id);
  // A plain text error, unlike the no-row sentinel that the paste and full-content reads return
  // for an unknown id.
  if (!row) return base::fail("entry not found");
  if (row->Type == "secret") return base::fail("secret entries cannot be edited");
  if (row->Type == "image") return base::fail("image entries cannot be edited");
  return {};
}

// The id is not looked up, so an unknown one succeeds too. SetPinned and DeleteEntry behave the
// same way.
base::Status FakeStore::UpdateEntryTitle(const base::Context&, std::string_view id,
                                         std::string_view title) {
  if (auto err = record("UpdateEntryTitle", {std::string(id), std::string(title)})) {
    return base::fail(*err);
  }
  return {};
}

// The row's IsPinned stays as the test set it, so GetVaultStats and PasteLatestText do not see the
// change.
base::Status FakeStore::SetPinned(const base::Context&, std::string_view id, bool pinned) {
  if (auto err = record("SetPinned", {std::string(id), pinned ? "true" : "false"})) {
    return base::fail(*err);
  }
  return {};
}

// Changes the rows in place, so the new count is visible to later reads. An unknown id changes
// nothing and still succeeds.
base::Status FakeStore::RecordUsage(const base::Context&, std::string_view id) {
  if (auto err = record("RecordUsage", {std::string(id)})) return base::fail(*err);
  for (auto& row : rows) {
    if (row.ID == id) ++row.UsageCount;
  }
  return {};
}

// The row stays in rows; a deletion can be checked through calls() only.
base::Status FakeStore::DeleteEntry(const base::Context&, std::string_view id) {
  if (auto err = record("DeleteEntry", {std::string(id)})) return base::fail(*err);
  return {};
}

// The limit and type are recorded but not applied: listResult comes back whole, and rows plays no
// part. The two date-based lists work alike.
base::Result<std::vector<storage::Entry>> FakeStore::ListEntries(const base::Context&, int limit,
                                                                 std::string_view type) {
  if (auto err = record("ListEntries", {std::to_string(limit), std::string(type)})) {
    return base::fail(*err);
  }
  return listResult;
}

base::Result<std::vector<storage::Entry>> FakeStore::ListEntriesByDate(const base::Context&,
                                                                       const base::Time& start,
                                                                       const base::Time& end,
                                                                       std::string_view type) {
  if (auto err = record("ListEntriesByDate",
                        {base::formatStored(start), base::formatStored(end), std::string(type)})) {
    return base::fail(*err);
  }
  return listResult;
}

base::Result<std::vector<storage::Entry>> FakeStore::SearchEntriesByDate(const base::Context&,
                                                                         std::string_view query,
                                                                         const base::Time& start,
                                                                         const base::Time& end,
                                                                         std::string_view type) {
  if (auto err = record("SearchEntriesByDate", {std::string(query), base::formatStored(start),
                                                base::formatStored(end), std::string(type)})) {
    return base::fail(*err);
  }
  return listResult;
}

base::Result<storage::EntryPage> FakeStore::ListPage(const base::Context& ctx,
                                                     const storage::PageRequest& request) {
  // Runs before record and outside the mutex, so a call held here is not in the log yet and other
  // threads can still record theirs.
  if (onListRead) onListRead(ctx);
  std::vector<std::string> args = listArgs(request.list);
  args.push_back(std::to_string(static_cast<int>(request.order)));
  args.push_back(request.after);
  args.push_back(std::to_string(request.limit));
  if (auto err = record("ListPage", std::move(args))) return base::fail(*err);
  // request.limit does not shorten the page, so a test that wants a short page has to fill
  // listResult accordingly.
  return storage::EntryPage{listResult, pageNext};
}

// Counts all of listResult, whatever filters or cap the query carries.
base::Result<std::int64_t> FakeStore::CountList(const base::Context& ctx,
                                                const storage::ListQuery& list) {
  if (onListRead) onListRead(ctx);
  if (auto err = record("CountList", listArgs(list))) return base::fail(*err);
  return static_cast<std::int64_t>(listResult.size());
}

base::Result<std::map<std::string, std::int64_t>> FakeStore::GetVaultStats(const base::Context&) {
  if (auto err = record("GetVaultStats", {})) return base::fail(*err);
  // These two keys are present even for an empty vault, while a type gets a key only once a row
  // has it. Two text rows, one of them pinned, give pinned 1, text 2, total 2.
  std::map<std::string, std::int64_t> stats{{"total", 0}, {"pinned", 0}};
  for (const auto& row : rows) {
    ++stats[row.Type];
    ++stats["total"];
    if (row.IsPinned) ++stats["pinned"];
  }
  return stats;
}

base::Result<std::vector<storage::Tag>> FakeStore::GetAvailableTags(const base::Context&) {
  if (auto err = record("GetAvailableTags", {})) return base::fail(*err);
  return std::vector<storage::Tag>{{"code", "code", "Code", "#1", "#2", "code-icon"}};
}

// The row's type serves as its single tag. An unknown id gives an empty list, not an error.
base::Result<std::vector<std::string>> FakeStore::GetEntryTags(const base::Context&,
                                                               std::string_view id) {
  if (auto err = record("GetEntryTags", {std::string(id)})) return base::fail(*err);
  auto row = find(id);
  if (!row) return std::vector<std::string>{};
  return std::vector<std::string>{row->Type};
}

base::Result<std::pair<std::string, std::string>> FakeStore::GetFullContent(const base::Context&,
                                                                            std::string_view id) {
  if (auto err = record("GetFullContent", {std::string(id)})) return base::fail(*err);
  auto row = find(id);
  if (!row) return base::fail(noRow());
  // A secret answers with its type and no content, locked or not; its plaintext comes out through
  // the paste operations only.
  return std::pair{row->Type, row->Type == "secret" ? std::string() : row->ContentFull};
}

// Checks the type, then the row, then the lock, and the first failure decides the error. On
// success the id comes back unchanged and the row keeps its old type.
base::Result<std::string> FakeStore::UpdateEntryType(const base::Context&, std::string_view id,
                                                     std::string_view entryType) {
  if (auto err = record("UpdateEntryType", {std::string(id), std::string(entryType)})) {
    return base::fail(*err);
  }
  if (!isNineType(entryType)) return base::fail("unsupported entry type");
  auto row = find(id);
  if (!row) return base::fail(noRow());
  // Crossing the secret boundary either way needs the key.
  if (row->Type != entryType && (row->Type == "secret" || entryType == "secret") && locked) {
    return base::fail(security::ErrLocked());
  }
  return std::string(id);
}

base::Result<std::string> FakeStore::PasteTextByID(const base::Context&, std::string_view id) {
  if (auto err = record("PasteTextByID", {std::string(id)})) return base::fail(*err);
  auto row = find(id);
  if (!row) return base::fail(noRow());
  if (row->Type == "secret" && locked) return base::fail(security::ErrLocked());
  return row->ContentFull;
}

base::Result<std::string> FakeStore::PasteLatestText(const base::Context&,
                                                     std::string_view typeFilter) {
  if (auto err = record("PasteLatestText", {std::string(typeFilter)})) return base::fail(*err);
  // As the real store: only these three filters narrow the choice, and pinned rows come first
  // (the rows' order stands in for newest first).
  const bool filtered = typeFilter == "text" || typeFilter == "secret" || typeFilter == "image";
  const storage::ExportRawEntry* latest = nullptr;
  for (const auto& row : rows) {
    // Any other filter, such as "code", is treated as no filter, so a row of another type can be
    // returned.
    if (filtered && row.Type != typeFilter) continue;
    // The first candidate is kept until a pinned row displaces an unpinned one. With A unpinned,
    // then B and C pinned, A gives way to B and C does not replace B.
    if (latest == nullptr || (row.IsPinned && !latest->IsPinned)) latest = &row;
  }
  if (latest == nullptr) return base::fail(noRow());
  // Checked on the chosen row only: a locked secret in first place gives an error rather than
  // falling back to the next row.
  if (latest->Type == "secret" && locked) return base::fail(security::ErrLocked());
  return latest->ContentFull;
}

// Keeps the order of rows. An empty list of types exports nothing, not everything.
base::Result<std::vector<storage::ExportRawEntry>> FakeStore::ExportRawEntries(
    const base::Context&, const std::vector<std::string>& types) {
  if (auto err = record("ExportRawEntries", types)) return base::fail(*err);
  std::vector<storage::ExportRawEntry> out;
  for (const auto& row : rows) {
    if (std::ranges::find(types, row.Type) == types.end()) continue;
    // Works on a copy, so clearing a secret's content leaves the plaintext in rows for later
    // pastes.
    storage::ExportRawEntry copy = row;
    if (copy.Type == "secret") copy.ContentFull.clear();
    out.push_back(std::move(copy));
  }
  return out;
}

// An exact comparison, so an empty hash matches rows that makeRow built without one.
base::Result<bool> FakeStore::HashExists(const base::Context&, std::string_view hash) {
  if (auto err = record("HashExists", {std::string(hash)})) return base::fail(*err);
  return std::ranges::any_of(rows, [&](const auto& row) { return row.Hash == hash; });
}

base::Status FakeStore::ImportRawEntry(const base::Context&, const storage::ExportRawEntry& entry) {
  if (auto err = record("ImportRawEntry", {entry.ID, entry.Type})) return base::fail(*err);
  if (!isNineType(entry.Type)) return base::fail(kTypeCheckFailed);
  storage::ExportRawEntry row = entry;
  // Uses the row count before the insertion, so repeated imports of one hash get different IDs.
  // With two rows present, hash "ab" becomes "ab-imported-2".
  row.ID = entry.Hash + "-imported-" + std::to_string(rows.size());
  rows.push_back(row);
  // Locked only now because record takes the same non-recursive mutex. The entry is kept as
  // received, with its own ID, whereas the row above carries the new one.
  std::lock_guard lock(mu_);
  imported_.push_back(entry);
  return {};
}

namespace {

// No transaction stands behind this batch: each import reaches the store's rows at once and stays
// there even if the batch is dropped or its commit fails. The store must outlive it.
class ForwardingImportBatch final : public storage::ImportBatch {
 public:
  explicit ForwardingImportBatch(FakeStore& store) : store_(store) {}
  base::Result<bool> HashExists(std::string_view hash) override {
    return store_.HashExists(base::Context(), hash);
  }
  base::Status ImportRawEntry(const storage::ExportRawEntry& entry) override {
    return store_.ImportRawEntry(base::Context(), entry);
  }
  // Stays true even after an import in the batch has failed.
  bool Intact() const override { return true; }
  base::Status Commit() override {
    // Reads failures directly instead of calling record, which keeps the commit out of the call
    // log. BeginImportBatch does the same.
    auto failure = store_.failures.find("CommitImportBatch");
    if (failure != store_.failures.end()) return base::fail(failure->second);
    return {};
  }

 private:
  FakeStore& store_;
};

}  // namespace

base::Result<std::unique_ptr<storage::ImportBatch>> FakeStore::BeginImportBatch(
    const base::Context&) {
  if (auto failure = failures.find("BeginImportBatch"); failure != failures.end()) {
    return base::fail(failure->second);
  }
  return std::make_unique<ForwardingImportBatch>(*this);
}

}  // namespace brindlemoor::testing
