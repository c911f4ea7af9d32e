// The connection layer under the store: cancellation of a running read, statement reuse and
// parameter binding.

#include <thread>

#include "storage/errors.h"
#include "storage/sqlite/connection.h"
#include "storage_fixture.h"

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

// Cancelling the context interrupts a statement that would otherwise run for minutes, and the
// connection serves the next user normally.
TEST(Connection, CancellingInterruptsARunningRead) {
  TempDir dir;
  ReadPool pool;
  pool.add(openAt(dir.path() / "v.db"));
  base::CancelSource cancel;
  {
    auto lease = pool.acquire(cancel.context());
    ASSERT_TRUE(lease);
    auto stmt = (**lease).prepare(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 5000000000) "
        "SELECT count(*) FROM c");
    ASSERT_TRUE(stmt);
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
