// The day-window list and the search of the vault store on 100,000 entries: one day's window
// (what the page shows by default) and the whole-range window of a search across all days.
//
// The vault is filled once through a plain connection in one transaction, in the row forms the
// store writes (saving 100,000 captures one transaction at a time would take minutes of fsync).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "base/text.h"
#include "base/timefmt.h"
#include "hashing/sha256.h"
#include "storage/sqlite/store.h"

namespace {

using namespace brindlemoor;
using namespace std::chrono;

constexpr int kEntries = 100000;
constexpr int kPerDay = 1000;
const char* const kTypes[] = {"text", "code", "url", "json", "sql", "cmd"};

base::Time dayStart(int day) {
  return base::utcTime(sys_days{year_month_day{year(2025), month(1), std::chrono::day(1)}} +
                       days(day));
}

void mustExec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, err ? err : "?");
    std::exit(1);
  }
}

void bindText(sqlite3_stmt* s, int i, const std::string& text) {
  sqlite3_bind_text(s, i, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Entries spread over 100 days; one in 200 is a secret (titled), twenty are pinned, and one in
// 97 holds the word "needle".
void fill(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  mustExec(db, "BEGIN");
  sqlite3_stmt *entry, *link, *fts;
  sqlite3_prepare_v2(db,
                     "INSERT INTO clipboard_entries (id, content_preview, content_full, "
                     "encrypted_data, encrypted_data_key, nonce, key_nonce, type, hash, title, "
                     "created_at, is_pinned) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &entry, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO entry_tags (entry_id, tag_id) VALUES (?, ?)", -1, &link,
                     nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO clipboard_entries_fts (entry_id, content_full, title) VALUES "
                     "(?, ?, ?)",
                     -1, &fts, nullptr);
  const unsigned char blob[48] = {1};
  for (int i = 0; i < kEntries; ++i) {
    base::Time at = dayStart(i / kPerDay);
    at.instant += milliseconds((i % kPerDay) * 86400) + nanoseconds(i * 7 % 1000000);
    bool secret = i % 200 == 0;
    std::string type = secret ? "secret" : kTypes[i % 6];
    std::string content = "clip number " + std::to_string(i) + " with some ordinary words" +
                          (i % 97 == 0 ? " and a needle" : "") + std::string(i % 300, 'x');
    std::string hash = hashing::SHA256String(content);
    std::string id = base::makeEntryId(hash, at);
    std::string stored = secret ? "" : content;
    std::string title = secret ? "secret " + std::to_string(i) : "";
    bindText(entry, 1, id);
    bindText(entry, 2, secret ? "********" : base::makePreview(content));
    bindText(entry, 3, stored);
    for (int c = 4; c <= 7; ++c) {
      if (secret) {
        sqlite3_bind_blob(entry, c, blob, c == 5 ? 48 : 12, SQLITE_STATIC);
      } else {
        sqlite3_bind_null(entry, c);
      }
    }
    bindText(entry, 8, type);
    bindText(entry, 9, hash);
    bindText(entry, 10, title);
    bindText(entry, 11, base::formatStored(at));
    sqlite3_bind_int(entry, 12, i % 5000 == 1 ? 1 : 0);
    bindText(link, 1, id);
    bindText(link, 2, type);
    bindText(fts, 1, id);
    bindText(fts, 2, stored);
    bindText(fts, 3, title);
    for (sqlite3_stmt* s : {entry, link, fts}) {
      if (sqlite3_step(s) != SQLITE_DONE) {
        std::fprintf(stderr, "fill: %s\n", sqlite3_errmsg(db));
        std::exit(1);
      }
      sqlite3_reset(s);
    }
  }
  for (sqlite3_stmt* s : {entry, link, fts}) sqlite3_finalize(s);
  mustExec(db, "COMMIT");
  sqlite3_close(db);
}

storage::sqlite::Store& vault() {
  static std::unique_ptr<storage::sqlite::Store> store = [] {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "brindlemoor-store-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string path = (dir / "Brindlemoor.db").string();
    // Open once to create the schema, fill behind the store's back, then open for good.
    (void)storage::sqlite::Store::Open(path);
    fill(path);
    auto opened = storage::sqlite::Store::Open(path);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().message().c_str());
      std::exit(1);
    }
    return std::move(*opened);
  }();
  return *store;
}

// Runs `query` once per iteration and reports how many rows the last run returned.
template <class Query>
void measure(benchmark::State& state, Query query) {
  auto& store = vault();  // filled once, outside the timed loop
  size_t rows = 0;
  for (auto _ : state) {
    auto result = query(store);
    rows = result ? result->size() : 0;
    benchmark::DoNotOptimize(result);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The default page view: one day's window.
const base::Time kDayStart = dayStart(50);
const base::Time kDayEnd = base::utcTime(dayStart(51).instant - nanoseconds(1));
// The page's search across all days: 2000-01-01 to 2100-01-01.
const base::Time kAllStart = base::utcTime(sys_days{year_month_day{year(2000), month(1), day(1)}});
const base::Time kAllEnd = base::utcTime(sys_days{year_month_day{year(2100), month(1), day(1)}});

void BM_ListEntriesByDate_Day(benchmark::State& state) {
  measure(state, [](auto& s) { return s.ListEntriesByDate({}, kDayStart, kDayEnd, ""); });
}
BENCHMARK(BM_ListEntriesByDate_Day)->Unit(benchmark::kMillisecond);

void BM_ListEntriesByDate_DayOfCode(benchmark::State& state) {
  measure(state, [](auto& s) { return s.ListEntriesByDate({}, kDayStart, kDayEnd, "code"); });
}
BENCHMARK(BM_ListEntriesByDate_DayOfCode)->Unit(benchmark::kMillisecond);

void BM_SearchEntriesByDate_Day(benchmark::State& state) {
  measure(state,
          [](auto& s) { return s.SearchEntriesByDate({}, "needle", kDayStart, kDayEnd, ""); });
}
BENCHMARK(BM_SearchEntriesByDate_Day)->Unit(benchmark::kMillisecond);

void BM_SearchEntriesByDate_AllDays(benchmark::State& state) {
  measure(state,
          [](auto& s) { return s.SearchEntriesByDate({}, "needle", kAllStart, kAllEnd, ""); });
}
BENCHMARK(BM_SearchEntriesByDate_AllDays)->Unit(benchmark::kMillisecond);

void BM_SearchEntriesByDate_AllDaysNoMatch(benchmark::State& state) {
  measure(state,
          [](auto& s) { return s.SearchEntriesByDate({}, "zebra", kAllStart, kAllEnd, ""); });
}
BENCHMARK(BM_SearchEntriesByDate_AllDaysNoMatch)->Unit(benchmark::kMillisecond);

void BM_ListEntries_5000(benchmark::State& state) {
  measure(state, [](auto& s) { return s.ListEntries({}, 5000, ""); });
}
BENCHMARK(BM_ListEntries_5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
