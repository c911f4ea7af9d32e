#pragma once
// Thin ownership wrappers over the sqlite3 C API: a connection with a cache of prepared
// statements, a statement lease that binds parameters and reads columns, and a pool of read
// connections. Every SQL text is a constant of the program; values only ever travel as bound
// parameters.

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/context.h"
#include "base/error.h"

namespace brindlemoor::storage::sqlite {

class Connection;

// A byte parameter: nothing binds NULL, an empty span an empty blob.
using BlobParam = std::optional<std::span<const std::uint8_t>>;

// One value as SQLite stores it, with its storage class: NULL, integer, real, text or blob. A row's
// value read this way and bound again compares exactly as the stored one does.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, base::Bytes>;

// One prepared statement in use. Cached statements are reset and unbound when the lease ends,
// others are finalised. Not thread-safe: it belongs to the connection's current user.
class Statement {
 public:
  // `inUse` is the cache's flag for a cached statement, null for one to finalise.
  Statement(Connection& conn, sqlite3_stmt* stmt, bool* inUse) noexcept
      : conn_(&conn), stmt_(stmt), inUse_(inUse) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters are bound from 1 in the order given.
  template <class... Args>
  Statement& bindAll(const Args&... args) {
    int index = 1;
    (bind(index++, args), ...);
    return *this;
  }
  void bind(int index, std::string_view text);
  void bind(int index, const std::string& text) { bind(index, std::string_view(text)); }
  void bind(int index, const char* text) { bind(index, std::string_view(text)); }
  void bind(int index, std::int64_t value);
  void bind(int index, int value) { bind(index, std::int64_t{value}); }
  void bind(int index, const BlobParam& blob);
  void bind(int index, const SqlValue& value);

  // Steps once: true when a row is ready, false when the statement has finished. An interrupted
  // statement (its operation's context was cancelled) fails with ErrCanceled.
  base::Result<bool> step();
  // Steps to the end, ignoring rows.
  base::Status run();

  bool isNull(int column) const;
  // Text of a column; NULL reads as empty text.
  std::string text(int column) const;
  std::int64_t int64(int column) const;
  // Bytes of a column; NULL reads as no bytes.
  base::Bytes bytes(int column) const;
  // A column's value in its own storage class.
  SqlValue value(int column) const;

 private:
  Connection* conn_;
  sqlite3_stmt* stmt_;
  bool* inUse_;
};

class Connection {
 public:
  // Opens `path` with the given sqlite3_open_v2 flags (NOMUTEX is added: the store serialises
  // each connection itself) and sets the busy timeout.
  static base::Result<std::unique_ptr<Connection>> open(const std::string& path, int flags,
                                                        int busyTimeoutMs);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // A statement for a constant SQL text, prepared once and reused.
  base::Result<Statement> prepare(std::string_view sql);
  // A statement prepared for one use (SQL texts that vary in shape, such as IN lists).
  base::Result<Statement> prepareOnce(std::string_view sql);
  // Runs a script of one or more statements without parameters.
  base::Status exec(const char* sql);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  bool readOnly() const;
  // Whether a transaction is open (false also after SQLite rolled one back on its own).
  bool inTransaction() const;
  // The longest LIKE pattern, in bytes, that this connection accepts.
  int likePatternLimit() const;
  // The connection's last error as an Error with SQLite's message.
  base::Error lastError() const;
  // Makes the running statement fail with SQLITE_INTERRUPT; safe from any thread.
  void interrupt() const;
  // Finalises every cached statement and closes the handle.
  base::Status close();

 private:
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}
  void release(sqlite3_stmt* stmt, bool* inUse);

  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  sqlite3* db_;
  std::unordered_map<std::string, Cached> cache_;
};

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT on `conn`; rolls back and returns the first error
// of the body or of the commit.
base::Status inTransaction(Connection& conn, const std::function<base::Status()>& body);

// The first column of the first row of `sql` as an integer, 0 when it yields no row; `bind`
// (when given) binds the statement's parameters first.
base::Result<std::int64_t> queryInt(Connection& conn, const char* sql,
                                    const std::function<void(Statement&)>& bind = {});


// A fixed set of read connections handed out one caller at a time.
class ReadPool {
 public:
  // Holds one read connection for the life of an operation. While held, cancelling the
  // operation's context interrupts the statement that runs on it.
  class Lease {
   public:
    Lease(ReadPool& pool, Connection& conn, const base::Context& ctx);
    Lease(Lease&& other) noexcept;
    ~Lease();
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_; }

   private:
    struct Interrupter;
    ReadPool* pool_;
    Connection* conn_;
    std::unique_ptr<Interrupter> interrupter_;
  };

  void add(std::unique_ptr<Connection> conn);
  // Waits for a free connection; fails when the pool is closed or the context is cancelled.
  base::Result<Lease> acquire(const base::Context& ctx);
  // Waits until every connection is back, then closes them all.
  base::Status close();

 private:
  void giveBack(Connection* conn);

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<std::unique_ptr<Connection>> all_;
  std::vector<Connection*> idle_;
  bool closed_ = false;
};

}  // namespace brindlemoor::storage::sqlite
