// Opening and closing the vault, the schema, its migrations, the built-in tags and the tag
// backfill.

#include <algorithm>
#include <optional>
#include <string>

#include "base/fileio.h"
#include "base/logger.h"
#include "base/paths.h"
#include "storage/errors.h"
#include "storage/sqlite/schema_statements.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::storage::sqlite {
namespace {

// A capture that meets a lock held by another connection (a checkpoint, another process) waits
// up to this long instead of failing at once and being lost.
constexpr int kBusyTimeoutMs = 5000;
constexpr int kReadConnections = 4;

struct BuiltinTag {
  const char* name;
  const char* label;
  const char* color;
  const char* bgColor;
  const char* icon;
};
constexpr BuiltinTag kBuiltinTags[] = {
    {"code", "CODE", "var(--code)", "var(--code-b)", "Code2"},
    {"secret", "SECRET", "var(--sec)", "var(--sec-b)", "Lock"},
    {"sql", "SQL", "var(--sql)", "var(--sql-b)", "Database"},
    {"json", "JSON", "var(--json)", "var(--json-b)", "Braces"},
    {"url", "URL", "var(--url)", "var(--url-b)", "Link"},
    {"cmd", "CMD", "var(--cmd)", "var(--cmd-b)", "Terminal"},
    {"text", "TEXT", "var(--txt)", "var(--txt-b)", "FileText"},
    {"mfa", "MFA", "var(--mfa)", "var(--mfa-b)", "ShieldAlert"},
    {"image", "IMAGE", "var(--img)", "var(--img-b)", "Image"},
};

bool isDuplicateColumn(const base::Error& err) {
  return err.message().find("duplicate column name") != std::string::npos;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The vault holds every clip, so its files are the owner's only, whatever the umask or the mode
// an earlier run left. SQLite gives the -wal and -shm files it makes the database file's mode,
// so the database file is made first, with 0600. A file that cannot be made is left to the open,
// which reports it in the database's own words.
void restrictVaultFiles(const std::string& path) {
  (void)base::createOwnerOnlyFile(base::pathFromUtf8(path));
  for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
    if (auto restricted = base::restrictToOwner(base::pathFromUtf8(file)); !restricted) {
      base::logf("warning: vault file not restricted to its owner: {}",
                 restricted.error().message());
    }
  }
}

}  // namespace

bool isValidType(std::string_view type) {
  return std::ranges::find(kValidTypes, type) != std::end(kValidTypes);
}

Store::Store(std::unique_ptr<Connection> writer) : writer_(std::move(writer)) {}

Store::~Store() { (void)Close(); }

base::Result<std::unique_ptr<Store>> Store::Open(const std::string& path, OpenOptions options) {
  restrictVaultFiles(path);
  // Errors go back unchanged: start-up reports the database's own message.
  auto writer = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kBusyTimeoutMs);
  if (!writer) return base::fail(writer.error());
  // SQLite falls back to read-only for a write-protected file; the vault must be writable or
  // every capture would fail later. The message is the one the schema's first write would give.
  if ((*writer)->readOnly()) return base::fail(base::Error(sqlite3_errstr(SQLITE_READONLY)));
  // A file that is not a database fails this read, before anything writes to it.
  if (auto probe = (*writer)->exec(kDatabaseProbe); !probe) {
    return base::fail(probe.error());
  }
  // Freed space is overwritten with zeros, so that text removed when a clip is locked as secret
  // or deleted does not stay readable in the file.
  if (auto zeroing = (*writer)->exec(kWriterPragmas); !zeroing) {
    return base::fail(zeroing.error());
  }

  std::unique_ptr<Store> store(new Store(std::move(*writer)));
  if (auto applied = store->applySchema(); !applied) {
    (void)store->Close();
    return base::fail(applied.error());
  }
  for (int i = 0; i < kReadConnections; ++i) {
    auto reader = Connection::open(path, SQLITE_OPEN_READWRITE, kBusyTimeoutMs);
    base::Status ready =
        reader ? (*reader)->exec(kReaderPragmas) : base::Status(base::fail(reader.error()));
    if (!ready) {
      (void)store->Close();
      return base::fail(ready.error());
    }
    store->readers_.add(std::move(*reader));
  }
  // The speed objects come after the schema and its migrations, which may have rebuilt the
  // entries table (and so dropped whatever was attached to it).
  if (!options.speedObjects) return store;
  store->setUpSpeedObjectsOn(*store->writer_);
  if (store->speedObjectsPending()) store->startIndexBuild(false);
  return store;
}

Store& Store::WithKeyManager(security::MasterKeyManager* keyMgr) {
  keyMgr_.store(keyMgr);
  return *this;
}

Store& Store::WithImagesDir(std::filesystem::path imagesDir) {
  std::lock_guard lock(imagesMu_);
  imagesDir_ = std::move(imagesDir);
  return *this;
}

std::filesystem::path Store::imagesDir() const {
  std::lock_guard lock(imagesMu_);
  return imagesDir_;
}

base::Status Store::Close() {
  stopIndexBuild();
  base::Status readersClosed = readers_.close();
  std::lock_guard lock(writerMu_);
  if (!writer_) return readersClosed;
  base::Status writerClosed = writer_->close();
  writer_.reset();
  if (!writerClosed) return writerClosed;
  return readersClosed;
}

base::Result<Store::WriterLease> Store::writer(const base::Context& ctx) {
  if (ctx.cancelled()) return base::fail(ErrCanceled());
  writersWaiting_.fetch_add(1);
  std::unique_lock lock(writerMu_);
  writersWaiting_.fetch_sub(1);
  if (!writer_) return base::fail("database is closed");
  return WriterLease(std::move(lock), *writer_);
}

base::Result<ReadPool::Lease> Store::reader(const base::Context& ctx) {
  if (ctx.cancelled()) return base::fail(ErrCanceled());
  return readers_.acquire(ctx);
}

base::Status Store::applySchema() {
  auto conn = writer(base::Context());
  if (!conn) return base::fail(conn.error());
  return applySchemaOn(**conn);
}

base::Status Store::migrateCheckConstraint() {
  auto conn = writer(base::Context());
  if (!conn) return base::fail(conn.error());
  return migrateCheckConstraintOn(**conn);
}

base::Status Store::initTags() {
  auto conn = writer(base::Context());
  if (!conn) return base::fail(conn.error());
  return initTagsOn(**conn);
}

base::Status Store::backfillEntryTags() {
  auto conn = writer(base::Context());
  if (!conn) return base::fail(conn.error());
  return backfillEntryTagsOn(**conn);
}

base::Status Store::applySchemaOn(Connection& conn) {
  if (auto created = conn.exec(kSchema); !created) return created;
  if (auto added = conn.exec(kAddContentFullColumn); !added && !isDuplicateColumn(added.error())) {
    return added;
  }

  // The stored definition decides which rebuilds run; both tests use this one reading.
  std::optional<std::string> definition;
  if (auto stmt = conn.prepare(kEntriesDefinition)) {
    if (auto row = stmt->step(); row && *row) definition = stmt->text(0);
  }
  if (definition) {
    if (!contains(*definition, "'image'") &&
        contains(*definition, "CHECK(type IN ('text','secret'))")) {
      if (auto rebuilt = migrateCheckConstraintOn(conn); !rebuilt) return rebuilt;
    }
    if (!contains(*definition, "'code'")) {
      if (auto rebuilt = migrateCheckConstraintOn(conn); !rebuilt) {
        base::logf("warning: extended type migration failed: {}", rebuilt.error().message());
      }
    }
  }

  for (const ColumnMigration& m : kColumnMigrations) {
    if (auto added = conn.exec(m.sql); !added && !isDuplicateColumn(added.error())) {
      base::logf("warning: {} migration: {}", m.name, added.error().message());
    }
  }
  if (auto tags = initTagsOn(conn); !tags) {
    base::logf("warning: initTags failed: {}", tags.error().message());
  }
  if (auto links = backfillEntryTagsOn(conn); !links) {
    base::logf("warning: backfillEntryTags failed: {}", links.error().message());
  }
  return {};
}

base::Status Store::migrateCheckConstraintOn(Connection& conn) {
  // Foreign keys must be off before the transaction begins (SQLite ignores the switch inside
  // one), or dropping the old table would cascade into entry_tags.
  if (auto off = conn.exec(kForeignKeysOff); !off) return off;
  base::Status result = inTransaction(conn, [&] { return conn.exec(kRebuildEntriesTable); });
  (void)conn.exec(kForeignKeysOn);
  return result;
}

base::Status Store::initTagsOn(Connection& conn) {
  for (const BuiltinTag& tag : kBuiltinTags) {
    auto stmt = conn.prepare(kUpsertBuiltinTag);
    if (!stmt) return base::fail(stmt.error());
    stmt->bindAll(tag.name, tag.name, tag.label, tag.color, tag.bgColor, tag.icon);
    if (auto done = stmt->run(); !done) return done;
  }
  return {};
}

}  // namespace brindlemoor::storage::sqlite
