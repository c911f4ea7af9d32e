// The search's own LIKE for over-long patterns against SQLite's LIKE itself: random patterns and
// texts over an alphabet of wildcards, both cases of ASCII letters, non-ASCII letters whose case
// LIKE does not fold, malformed UTF-8 and NUL, every pair decided the same way.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "storage/sqlite/long_like.h"

namespace brindlemoor::testing {
namespace {

using storage::sqlite::likeMatches;
using storage::sqlite::registerLongLike;

class LongLikeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(registerLongLike(db), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?2 LIKE ?1, long_like(?1, ?2)", -1, &stmt, nullptr),
              SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }

  // What LIKE and long_like answer for the pair: 1, 0, or -1 for NULL.
  std::pair<int, int> both(const std::string* pattern, const std::string* text) {
    sqlite3_reset(stmt);
    auto bind = [&](int index, const std::string* value) {
      if (value == nullptr) {
        sqlite3_bind_null(stmt, index);
      } else {
        sqlite3_bind_text(stmt, index, value->data(), static_cast<int>(value->size()),
                          SQLITE_TRANSIENT);
      }
    };
    bind(1, pattern);
    bind(2, text);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW) << sqlite3_errmsg(db);
    auto read = [&](int column) {
      return sqlite3_column_type(stmt, column) == SQLITE_NULL ? -1 : sqlite3_column_int(stmt, column);
    };
    return {read(0), read(1)};
  }

  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
};

TEST_F(LongLikeTest, DecidesEveryPairAsLikeDoes) {
  const std::vector<std::string> pieces = {
      "%", "%", "_", "_", "a", "A", "b", "B", "z", "[", "\\", "é", "É", "ß", "\xef\xbf\xbd",
      "\x85", "\xc3", "\xc2\x85", "\xe2\x82", "\xff", "\xf8\x88\x80\x80\x80", std::string(1, '\0'),
      "ab", "%a", "a_"};
  std::mt19937 rng(20261215);
  auto randomText = [&](size_t most) {
    std::string out;
    for (size_t n = rng() % (most + 1); n > 0; --n) out += pieces[rng() % pieces.size()];
    return out;
  };
  int matched = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string pattern = randomText(6);
    std::string text = randomText(8);
    auto [like, ours] = both(&pattern, &text);
    ASSERT_EQ(ours, like) << "pattern \"" << pattern << "\" text \"" << text << "\"";
    ASSERT_EQ(likeMatches(pattern, text), like == 1);
    matched += like;
  }
  EXPECT_GT(matched, 1000);  // the pairs are not all misses
}

TEST_F(LongLikeTest, NullOnEitherSideIsNull) {
  std::string some = "%";
  EXPECT_EQ(both(nullptr, &some), std::make_pair(-1, -1));
  EXPECT_EQ(both(&some, nullptr), std::make_pair(-1, -1));
}

TEST_F(LongLikeTest, TakesPatternsLongerThanLikeAccepts) {
  std::string text = "x" + std::string(200000, 'a') + "y";
  std::string pattern = "%" + std::string(100000, 'A') + "_%";
  EXPECT_TRUE(likeMatches(pattern, text));
  EXPECT_FALSE(likeMatches("%" + std::string(100000, 'a') + "z%", text));
  EXPECT_TRUE(likeMatches(std::string(100000, '%'), ""));
  EXPECT_FALSE(likeMatches(std::string(100000, '_'), std::string(99999, 'a')));
}

}  // namespace
}  // namespace brindlemoor::testing
