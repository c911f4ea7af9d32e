#pragma once
// Shared pieces of the vault store tests: a raw SQLite connection to look at (and tamper with)
// the file behind the store's back, and a fixture with an open store, an unlocked key manager and
// an images folder in a temporary folder.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/logger.h"
#include "base/timefmt.h"
#include "hashing/secret_hash.h"
#include "hashing/sha256.h"
#include "security/keymanager.h"
#include "storage/sqlite/store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace brindlemoor::testing {

namespace fs = std::filesystem;

// A plain connection to the vault file for looking at rows the store does not hand out.
class RawDb {
 public:
  explicit RawDb(const fs::path& path) {
    if (sqlite3_open(path.string().c_str(), &db_) != SQLITE_OK)
      ADD_FAILURE() << sqlite3_errmsg(db_);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (err ? err : "?");
    }
    sqlite3_free(err);
  }

  // The first column of the first row (NULL as nothing), binding text parameters in order.
  std::optional<std::string> text(const std::string& sql,
                                  const std::vector<std::string>& params = {}) {
    std::optional<std::string> out;
    query(sql, params, [&](sqlite3_stmt* s) {
      if (!out && sqlite3_column_type(s, 0) != SQLITE_NULL) {
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      }
    });
    return out;
  }
  std::int64_t count(const std::string& sql, const std::vector<std::string>& params = {}) {
    std::int64_t n = -1;
    query(sql, params, [&](sqlite3_stmt* s) { n = sqlite3_column_int64(s, 0); });
    return n;
  }
  std::vector<std::string> column(const std::string& sql,
                                  const std::vector<std::string>& params = {}) {
    std::vector<std::string> out;
    query(sql, params, [&](sqlite3_stmt* s) {
      const unsigned char* t = sqlite3_column_text(s, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "<null>");
    });
    return out;
  }
  bool isNull(const std::string& sql, const std::vector<std::string>& params = {}) {
    bool null = false;
    query(sql, params, [&](sqlite3_stmt* s) { null = sqlite3_column_type(s, 0) == SQLITE_NULL; });
    return null;
  }

 private:
  template <class F>
  void query(const std::string& sql, const std::vector<std::string>& params, F&& onRow) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return;
    }
    for (size_t i = 0; i < params.size(); ++i) {
      sqlite3_bind_text(s, int(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) onRow(s);
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(s);
  }
  sqlite3* db_ = nullptr;
};

inline base::Time utcAt(int y, unsigned mo, unsigned d, int h, int mi, int s, long ns = 0) {
  using namespace std::chrono;
  return base::utcTime(sys_days{year_month_day{year(y), month(mo), day(d)}} + hours(h) +
                       minutes(mi) + seconds(s) + nanoseconds(ns));
}

inline base::Time daysAgo(int days) {
  return base::utcTime(base::nowUtc().instant - std::chrono::days(days));
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbPath = dir.path() / "Brindlemoor.db";
    imagesDir = dir.path() / "images";
    fs::create_directories(imagesDir);
    auto opened = storage::sqlite::Store::Open(dbPath.string());
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    store = std::move(*opened);
    store->WithKeyManager(&keys).WithImagesDir(imagesDir);
    unlock();
    raw = std::make_unique<RawDb>(dbPath);
  }
  void TearDown() override {
    raw.reset();
    if (store) {
      EXPECT_TRUE(store->Close().has_value());
    }
  }

  void unlock() {
    std::vector<std::uint8_t> key(32, 0x5A);
    keys.SetUnlockedKey(key);
  }
  void lock() { keys.Lock(); }

  // The hash the store keeps for a content: keyed by the master key for a secret (while the
  // manager holds a key), the plain digest otherwise.
  std::string storedHash(const std::string& content, const std::string& type = "text") {
    auto key = keys.GetUnlockedKey();
    if (type != "secret" || !key) return hashing::SHA256String(content);
    return *hashing::SecretContentHash(*key, content);
  }

  // Saves a captured item and returns its id.
  std::string save(const std::string& content, const std::string& type = "text",
                   std::optional<base::Time> createdAt = std::nullopt,
                   const std::string& title = "") {
    base::Time at = createdAt.value_or(base::nowUtc());
    std::string hash = hashing::SHA256String(content);
    auto saved = store->Save(ctx, storage::NewEntry{content, type, title}, hash, at);
    EXPECT_TRUE(saved.has_value()) << saved.error().message();
    return base::makeEntryId(storedHash(content, type), at);
  }

  // Writes an image file inside the images folder and saves an image entry for it.
  std::pair<std::string, fs::path> saveImage(const std::string& name,
                                             std::optional<base::Time> createdAt = std::nullopt) {
    fs::path file = imagesDir / name;
    std::FILE* f = std::fopen(file.string().c_str(), "wb");
    std::fputs("png", f);
    std::fclose(f);
    return {save(file.string(), "image", createdAt), file};
  }

  std::int64_t entryCount() { return raw->count("SELECT COUNT(*) FROM clipboard_entries"); }
  std::int64_t ftsCount() { return raw->count("SELECT COUNT(*) FROM clipboard_entries_fts"); }

  TempDir dir;
  fs::path dbPath;
  fs::path imagesDir;
  security::MasterKeyManager keys;
  std::unique_ptr<storage::sqlite::Store> store;
  std::unique_ptr<RawDb> raw;
  base::Context ctx;
};

}  // namespace brindlemoor::testing
