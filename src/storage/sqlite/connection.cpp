/*
 * Ties sqlite3 handles to scopes. Connection prepares SQL and hands out Statements; a Statement's
 * destructor gives its handle back to the connection, which resets a cached one and finalises
 * others, so Statements must be gone before their connection closes. ReadPool lends connections
 * through Lease, whose stop callback interrupts the running query, and step() turns that interrupt
 * into ErrCanceled. Connections are opened without SQLite's mutex, so apart from interrupt() only
 * one thread at a time may use one.
 */
#include "storage/sqlite/connection.h"

#include <utility>

#include "storage/errors.h"
#include "storage/sqlite/long_like.h"

namespace brindlemoor::storage::sqlite {

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), stmt_(std::exchange(other.stmt_, nullptr)), inUse_(other.inUse_) {}

// A moved-from statement has a null handle and releases nothing, so the handle goes back once.
Statement::~Statement() {
  if (stmt_ != nullptr) conn_->release(stmt_, inUse_);
}

void Statement::bind(int index, std::string_view text) {
  // A null data pointer would bind NULL; empty text must stay empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
  // statement is stepped.
  sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

void Statement::bind(int index, const BlobParam& blob) {
  if (!blob) {
    sqlite3_bind_null(stmt_, index);
  } else if (blob->empty()) {
    // An empty span may carry a null pointer, which sqlite3_bind_blob64 would bind as NULL; a
    // zero-length zeroblob keeps it an empty blob.
    sqlite3_bind_zeroblob(stmt_, index, 0);
  } else {
    sqlite3_bind_blob64(stmt_, index, blob->data(), blob->size(), SQLITE_TRANSIENT);
  }
}

void Statement::bind(int index, const SqlValue& value) {
  struct Binder {
    Statement& stmt;
    int index;
    void operator()(std::monostate) const { sqlite3_bind_null(stmt.stmt_, index); }
    void operator()(std::int64_t v) const { stmt.bind(index, v); }
    void operator()(double v) const { sqlite3_bind_double(stmt.stmt_, index, v); }
    void operator()(const std::string& v) const { stmt.bind(index, std::string_view(v)); }
    // Wrapping the bytes makes the optional engaged, so an empty blob value stays a blob; only
    // monostate binds NULL.
    void operator()(const base::Bytes& v) const { stmt.bind(index, BlobParam(v)); }
  };
  std::visit(Binder{*this, index}, value);
}

base::Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  if (rc == SQLITE_INTERRUPT) return base::fail(ErrCanceled());
  return base::fail(conn_->lastError());
}

base::Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return base::fail(row.error());
    if (!*row) return {};
  }
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const {
  // The text must be fetched before its size: fetching may convert the value to UTF-8, and the
  // size then counts the converted bytes. Passing the size keeps embedded zero bytes.
  const unsigned char* data = sqlite3_column_text(stmt_, column);
  if (data == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(data),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

base::Bytes Statement::bytes(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr || size <= 0) return {};
  const auto* first = static_cast<const std::uint8_t*>(data);
  return base::Bytes(first, first + size);
}

SqlValue Statement::value(int column) const {
  // The type is asked for before the value is read, because a converting read would leave the
  // reported type undefined.
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return int64(column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, column);
    case SQLITE_TEXT:
      return text(column);
    case SQLITE_BLOB:
      return bytes(column);
    default:
      return std::monostate{};
  }
}

// ---- Connection ----

base::Result<std::unique_ptr<Connection>> Connection::open(const std::string& path, int flags,
                                                           int busyTimeoutMs) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually supplies a handle even when opening fails. Its message is copied before the
    // close, since the text belongs to the handle, and the handle must still be closed.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return base::fail(std::move(message));
  }
  sqlite3_busy_timeout(db, busyTimeoutMs);
  if (rc = registerLongLike(db); rc != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return base::fail(std::move(message));
  }
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() { (void)close(); }

base::Result<Statement> Connection::prepare(std::string_view sql) {
  if (db_ == nullptr) return base::fail("database is closed");
  auto it = cache_.find(std::string(sql));
  // A cached statement serves one lease at a time. If the same SQL is prepared again while the
  // first lease lives, the second caller gets a separate statement that is finalised after use, so
  // neither disturbs the other's position or bindings.
  if (it != cache_.end() && !it->second.inUse) {
    it->second.inUse = true;
    return Statement(*this, it->second.stmt, &it->second.inUse);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    if (rc == SQLITE_INTERRUPT) return base::fail(ErrCanceled());
    return base::fail(lastError());
  }
  if (it != cache_.end()) return Statement(*this, stmt, nullptr);  // the cached one is busy
  // Map nodes keep their address, so the flag can be handed out.
  auto [slot, inserted] = cache_.emplace(std::string(sql), Cached{stmt, true});
  return Statement(*this, stmt, &slot->second.inUse);
}

base::Result<Statement> Connection::prepareOnce(std::string_view sql) {
  if (db_ == nullptr) return base::fail("database is closed");
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    if (rc == SQLITE_INTERRUPT) return base::fail(ErrCanceled());
    return base::fail(lastError());
  }
  return Statement(*this, stmt, nullptr);
}

void Connection::release(sqlite3_stmt* stmt, bool* inUse) {
  if (inUse == nullptr) {
    sqlite3_finalize(stmt);
    return;
  }
  // The reset ends the execution, even one left midway through its rows, and must come before new
  // values can be bound. Its return code only repeats the last step's error. Clearing the bindings
  // keeps old values out of the next lease.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  *inUse = false;
}

base::Status Connection::exec(const char* sql) {
  if (db_ == nullptr) return base::fail("database is closed");
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // SQLite allocates the message, so it is copied and then freed; freeing null is harmless.
  std::string text = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return base::fail(std::move(text));
}

bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

int Connection::likePatternLimit() const {
  // A negative new limit changes nothing and just returns the current one.
  return sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
}

bool Connection::readOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }

base::Error Connection::lastError() const {
  if (db_ == nullptr) return base::Error("database is closed");
  return base::Error(sqlite3_errmsg(db_));
}

void Connection::interrupt() const {
  if (db_ != nullptr) sqlite3_interrupt(db_);
}

base::Status Connection::close() {
  if (db_ == nullptr) return {};
  // Finalised first, because sqlite3_close refuses to close a handle that still has statements.
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
  cache_.clear();
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) {
    // The error is read before sqlite3_close_v2, after which the handle must not be touched.
    base::Error err = lastError();
    sqlite3_close_v2(db_);  // let SQLite finish the close once the last user lets go
    db_ = nullptr;
    return base::fail(std::move(err));
  }
  db_ = nullptr;
  return {};
}

base::Status inTransaction(Connection& conn, const std::function<base::Status()>& body) {
  // IMMEDIATE takes the write lock up front, so waiting for another writer happens here and not
  // halfway through the body. Calls do not nest: an inner BEGIN fails, and its error is returned
  // without a rollback.
  if (auto begun = conn.exec("BEGIN IMMEDIATE"); !begun) return begun;
  base::Status result = body();
  if (result) result = conn.exec("COMMIT");
  // Also covers a failed COMMIT, which can leave the transaction open. The rollback's own result
  // is dropped, because SQLite may already have rolled back and the first error is the useful one.
  if (!result) (void)conn.exec("ROLLBACK");
  return result;
}

base::Result<std::int64_t> queryInt(Connection& conn, const char* sql,
                                    const std::function<void(Statement&)>& bind) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return base::fail(stmt.error());
  if (bind) bind(*stmt);
  auto row = stmt->step();
  if (!row) return base::fail(row.error());
  // A NULL column also reads as 0, so MAX over an empty table gives 0 just as a query without rows
  // does.
  return *row ? stmt->int64(0) : 0;
}

// ---- ReadPool ----

struct ReadPool::Lease::Interrupter {
  // Kept on the heap because a stop_callback cannot be moved while a Lease can. It captures the
  // connection, not the lease, and so stays valid after a move.
  Interrupter(const std::stop_token& token, Connection& conn)
      : callback(token, [&conn] { conn.interrupt(); }) {}
  std::stop_callback<std::function<void()>> callback;
};

ReadPool::Lease::Lease(ReadPool& pool, Connection& conn, const base::Context& ctx)
    : pool_(&pool), conn_(&conn) {
  if (ctx.token().stop_possible()) {
    interrupter_ = std::make_unique<Interrupter>(ctx.token(), conn);
  }
}

ReadPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_),
      conn_(std::exchange(other.conn_, nullptr)),
      interrupter_(std::move(other.interrupter_)) {}

ReadPool::Lease::~Lease() {
  // The callback is unregistered (and waited for) before another user can get the connection.
  interrupter_.reset();
  if (conn_ != nullptr) pool_->giveBack(std::exchange(conn_, nullptr));
}

void ReadPool::add(std::unique_ptr<Connection> conn) {
  std::lock_guard lock(mu_);
  all_.push_back(std::move(conn));
  // The idle list holds plain pointers into all_, which owns the connections; they survive growth
  // of the vector because only the unique_ptrs move.
  idle_.push_back(all_.back().get());
}

base::Result<ReadPool::Lease> ReadPool::acquire(const base::Context& ctx) {
  std::unique_lock lock(mu_);
  // Wakes for a free connection, for close() or for cancellation. Cancellation is checked first,
  // so a cancelled caller gets ErrCanceled even if a connection is free, and takes none.
  cv_.wait(lock, ctx.token(), [&] { return closed_ || !idle_.empty(); });
  if (ctx.cancelled()) return base::fail(ErrCanceled());
  if (closed_) return base::fail("database is closed");
  Connection* conn = idle_.back();
  idle_.pop_back();
  lock.unlock();
  return Lease(*this, *conn, ctx);
}

void ReadPool::giveBack(Connection* conn) {
  {
    std::lock_guard lock(mu_);
    idle_.push_back(conn);
  }
  // One connection serves one waiter. Once closed_ is set, acquire() no longer blocks, so this
  // wake-up goes to a waiting close().
  cv_.notify_one();
}

base::Status ReadPool::close() {
  std::unique_lock lock(mu_);
  // Set before waiting, so no new lease is handed out while the old ones drain. A thread that
  // still holds a Lease must not call this, as it would wait for itself.
  closed_ = true;
  cv_.notify_all();
  cv_.wait(lock, [&] { return idle_.size() == all_.size(); });
  base::Status result;
  for (auto& conn : all_) {
    // A failure does not stop the loop: the remaining connections are closed too, and the first
    // error is returned.
    if (auto closed = conn->close(); !closed && result) result = closed;
  }
  return result;
}

}  // namespace brindlemoor::storage::sqlite
