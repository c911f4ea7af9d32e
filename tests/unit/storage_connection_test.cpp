// The connection layer under the store: cancellation of a running read, statement reuse and
// parameter binding.

#include <atomic>
#include <thread>

#include "storage/errors.h"
#include "storage/sqlite/connection.h"
#include "storage_fixture.h"
#include "support/eventually.h"

namespace brindlemoor::testing {
namespace {

using storage::sqlite::BlobParam;
using storage::sqlite::Connection;
using storage::sqlite::ReadPool;

std::unique_ptr<Connection> openAt(const fs::path& path) {
  auto conn = Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
  EXPECT_TRUE(conn) << conn.error().message();
  return conn ? std::move(*conn) : nullptr;
}

// Set by the SQL function started(), which a test's statement calls as it begins to run.
// SQLite's auto-extension hook passes no user data, so the flag cannot live in the test.
std::atomic<bool> statementStarted{false};

void startedFunction(sqlite3_context* call, int, sqlite3_value**) {
  statementStarted = true;
  sqlite3_result_int(call, 1);
}

int addStartedFunction(sqlite3* db, const char**, const sqlite3_api_routines*) {
  return sqlite3_create_function(db, "started", 0, SQLITE_UTF8, nullptr, startedFunction, nullptr,
                                 nullptr);
}

// A connection on which SQL can call started().
std::unique_ptr<Connection> openWithStartedFunction(const fs::path& path) {
  auto entry = reinterpret_cast<void (*)()>(addStartedFunction);
  sqlite3_auto_extension(entry);
  auto conn = openAt(path);
  sqlite3_cancel_auto_extension(entry);
  return conn;
}

// Cancelling the context interrupts a statement that would otherwise run for minutes, and the
// connection serves the next user normally. The cancellation waits until the statement runs: one
// that came before it started would be a different case (and SQLite forgets an interrupt made
// while nothing runs).
TEST(Connection, CancellingInterruptsARunningRead) {
  TempDir dir;
  ReadPool pool;
  pool.add(openWithStartedFunction(dir.path() / "v.db"));
  base::CancelSource cancel;
  {
    auto lease = pool.acquire(cancel.context());
    ASSERT_TRUE(lease);
    auto stmt = (**lease).prepare(
        "WITH RECURSIVE c(x) AS (SELECT started() UNION ALL SELECT x + 1 FROM c "
        "LIMIT 5000000000) SELECT count(*) FROM c");
    ASSERT_TRUE(stmt);
    std::thread canceller([&] {
      EXPECT_TRUE(eventually([] { return statementStarted.load(); }, std::chrono::seconds(60)));
      cancel.cancel();
    });
    auto row = stmt->step();
    canceller.join();
    ASSERT_FALSE(row);
    EXPECT_TRUE(base::is(row.error(), storage::ErrCanceled()));
  }
  auto cancelled = pool.acquire(cancel.context());
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(base::is(cancelled.error(), storage::ErrCanceled()));
  auto lease = pool.acquire({});
  ASSERT_TRUE(lease);
  auto stmt = (**lease).prepare("SELECT 41 + 1");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->int64(0), 42);
}

TEST(Connection, StatementsAreReusedAndBindValuesFaithfully) {
  TempDir dir;
  auto conn = openAt(dir.path() / "v.db");
  ASSERT_TRUE(conn->exec("CREATE TABLE t (a TEXT, b BLOB)"));
  const char* insert = "INSERT INTO t (a, b) VALUES (?, ?)";
  {
    auto stmt = conn->prepare(insert);
    ASSERT_TRUE(stmt);
    // Empty text stays empty text and an empty blob stays a blob; nothing binds NULL.
    ASSERT_TRUE(
        stmt->bindAll(std::string_view(), BlobParam(std::span<const std::uint8_t>())).run());
  }
  {
    auto stmt = conn->prepare(insert);
    ASSERT_TRUE(stmt);
    // The same text while the first lease is alive gets a statement of its own.
    auto nested = conn->prepare(insert);
    ASSERT_TRUE(nested);
    ASSERT_TRUE(stmt->bindAll("x", BlobParam()).run());
    ASSERT_TRUE(nested
                    ->bindAll(std::string("a\0b", 3),
                              BlobParam(base::asBytes(std::string_view("\x01\x00", 2))))
                    .run());
  }
  auto rows = conn->prepare(
      "SELECT typeof(a), typeof(b), length(CAST(a AS BLOB)), hex(b) FROM t ORDER BY rowid");
  ASSERT_TRUE(rows);
  std::vector<std::string> got;
  while (*rows->step()) {
    got.push_back(rows->text(0) + " " + rows->text(1) + " " + rows->text(2) + " " + rows->text(3));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"text blob 0 ", "text null 1 ", "text blob 3 0100"}));
  auto bad = conn->prepare("SELECT nope FROM t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "no such column: nope");
}

}  // namespace
}  // namespace brindlemoor::testing
