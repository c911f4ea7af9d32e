// The vault's lists and search at 100,000 and 1,000,000 entries of realistic clips, each case
// against SQLite's own floor for the same rows or against the plain LIKE statement, measured in
// one run and printed as one table of ratios (median of several runs, with the spread of the
// runs). Also the store's open time (empty vault against 100,000 entries) and the idle memory of
// a process holding the 100,000-entry vault open.
//
// Then the pages of the clip list against the whole lists the page read before: the first page
// of 60 rows and the next one, for a common word, a rare word, two letters and one letter, with
// and without a type filter, across all dates and in a day view, each against the whole search
// (time and the bytes of the JSON answer); and the memory a process gives back after a large
// answer.
//
// The vaults are generated once and kept under build-bench/vaults (delete them to regenerate).
// Usage: bench_vault_speed [--sizes 100000,1000000] [--pages-only] | --rss <vault file>
//        | --memory <vault file>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/json.h"
#include "app/records.h"
#include "base/text.h"
#include "base/timefmt.h"
#include "hashing/sha256.h"
#include "platform/memory.h"
#include "storage/sqlite/store.h"

namespace {

using namespace brindlemoor;
using namespace std::chrono;
namespace fs = std::filesystem;

constexpr int kDays = 1000;
// A word found in 0.5 % of the clips, for the selective search.
constexpr const char* kRareWord = "zephyrine";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_vault_speed: %s\n", what.c_str());
  std::exit(1);
}

void mustExec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) die(err ? err : sql);
}

base::Time dayStart(int day) {
  return base::utcTime(sys_days{year_month_day{year(2023), month(1), std::chrono::day(1)}} +
                       days(day));
}

// ---- Realistic clips: code, URLs, commands, JSON and prose, tens of bytes to tens of kB ----

class ClipMaker {
 public:
  explicit ClipMaker(unsigned seed) : rng_(seed) {}

  // The type and the text of one clip.
  std::pair<std::string, std::string> next(bool rare) {
    size_t target = size();
    int kind = pick(5);
    std::string text;
    const char* type = "text";
    while (text.size() < target) {
      switch (kind) {
        case 0:
          text += codeLine();
          type = "code";
          break;
        case 1:
          text += url();
          type = "url";
          break;
        case 2:
          text += command();
          type = "cmd";
          break;
        case 3:
          text += json();
          type = "json";
          break;
        default:
          text += sentence();
          break;
      }
    }
    if (rare) text.insert(pick(static_cast<int>(text.size())), std::string(" ") + kRareWord + " ");
    return {type, text};
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // 70 % short (20..300 B), 28 % medium (300 B..4 kB), 2 % large (4..40 kB).
  size_t size() {
    int r = pick(100);
    if (r < 70) return 20 + pick(280);
    if (r < 98) return 300 + pick(3700);
    return 4000 + pick(36000);
  }
  const std::string& word() {
    static const std::vector<std::string> words = {
        "the",    "of",      "and",     "to",       "in",     "is",      "that",   "for",
        "it",     "as",      "with",    "was",      "on",     "be",      "by",     "this",
        "from",   "server",  "request", "value",    "config", "window",  "memory", "release",
        "build",  "quickly", "meeting", "tomorrow", "deploy", "invoice", "review", "address",
        "number", "account", "project", "update",   "status", "error",   "user",   "report"};
    return words[pick(static_cast<int>(words.size()))];
  }
  std::string sentence() {
    std::string s;
    for (int n = 5 + pick(12); n > 0; --n) s += word() + " ";
    s[0] = static_cast<char>(std::toupper(s[0]));
    s.back() = '.';
    return s + " ";
  }
  std::string codeLine() {
    static const char* forms[] = {
        "  if ({0} != nullptr) return {1};\n", "const {0} = await fetch({1});\n",
        "for (int i = 0; i < {0}.size(); ++i) {1}[i] = 0;\n",
        "def {0}(self, {1}):\n    return {1}\n", "SELECT {0}, {1} FROM accounts WHERE id = 42;\n"};
    std::string line = forms[pick(5)];
    line.replace(line.find("{0}"), 3, word() + "_" + word());
    for (size_t at; (at = line.find("{1}")) != std::string::npos;) line.replace(at, 3, word());
    return line;
  }
  std::string url() {
    return "https://" + word() + ".example.com/" + word() + "/" + word() +
           "?id=" + std::to_string(pick(100000)) + "&ref=" + word() + "\n";
  }
  std::string command() {
    static const char* forms[] = {"git commit -m \"{0}\"\n", "docker run --rm -it {0}:latest\n",
                                  "kubectl get pods -n {0}\n", "grep -rn {0} src/\n",
                                  "ssh deploy@{0}.internal\n"};
    std::string line = forms[pick(5)];
    line.replace(line.find("{0}"), 3, word() + "-" + word());
    return line;
  }
  std::string json() {
    return "{\"" + word() + "\": " + std::to_string(pick(1000)) + ", \"" + word() + "\": \"" +
           word() + "\", \"list\": [1, 2, 3]}\n";
  }

  std::mt19937 rng_;
};

// Fills a vault that the store has just created (so its triggers index every row as it goes)
// with `count` clips over kDays days, in the row forms the store writes: one in 200 a titled
// secret, twenty pinned, one in 200 holding the rare word.
void fill(const std::string& path, int count) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("cannot open " + path);
  mustExec(db, "PRAGMA synchronous=OFF");
  sqlite3_stmt *entry = nullptr, *link = nullptr, *fts = nullptr;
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
  auto bindText = [](sqlite3_stmt* s, int i, const std::string& text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  };
  ClipMaker maker(42);
  const unsigned char blob[48] = {1};
  const nanoseconds spacing = duration_cast<nanoseconds>(days(kDays)) / count;
  mustExec(db, "BEGIN");
  for (int i = 0; i < count; ++i) {
    if (i % 50000 == 49999) {
      mustExec(db, "COMMIT; BEGIN");
      std::fprintf(stderr, "\r  generating %d / %d", i + 1, count);
    }
    base::Time at = base::utcTime(dayStart(0).instant + spacing * i);
    bool secret = i % 200 == 7;
    auto [type, content] = maker.next(i % 200 == 3);
    if (secret) type = "secret";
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
    sqlite3_bind_int(entry, 12, i % (count / 20) == 11 ? 1 : 0);
    bindText(link, 1, id);
    bindText(link, 2, type);
    bindText(fts, 1, id);
    bindText(fts, 2, stored);
    bindText(fts, 3, title);
    for (sqlite3_stmt* s : {entry, link, fts}) {
      if (sqlite3_step(s) != SQLITE_DONE) die(std::string("fill: ") + sqlite3_errmsg(db));
      sqlite3_reset(s);
    }
  }
  mustExec(db, "COMMIT");
  std::fprintf(stderr, "\r  generated %d entries%20s\n", count, "");
  for (sqlite3_stmt* s : {entry, link, fts}) sqlite3_finalize(s);
  sqlite3_close(db);
}

std::unique_ptr<storage::sqlite::Store> openStore(const std::string& path) {
  auto opened = storage::sqlite::Store::Open(path);
  if (!opened) die(opened.error().message());
  return std::move(*opened);
}

std::string vaultPath(int count) {
  fs::path dir = fs::path("build-bench") / "vaults";
  fs::create_directories(dir);
  std::string path = (dir / ("vault-" + std::to_string(count) + ".db")).string();
  if (!fs::exists(path)) {
    std::fprintf(stderr, "generating %s\n", path.c_str());
    std::string partial = path + ".partial";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(partial + suffix);
    openStore(partial)->Close();
    fill(partial, count);
    openStore(partial)->Close();  // checkpoints the log into the file
    fs::rename(partial, path);
  }
  return path;
}

// ---- Measuring ----

struct Figure {
  double median = 0, low = 0, high = 0;  // milliseconds
};

struct Row {
  explicit Row(std::string name) : label(std::move(name)) {}
  std::string label;
  Figure ours, base;
  size_t rows = 0;
  std::string target;
};

Figure summarize(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

double timeOnce(const std::function<size_t()>& once, size_t* rows) {
  auto t0 = steady_clock::now();
  size_t n = once();
  double ms = duration<double, std::milli>(steady_clock::now() - t0).count();
  if (rows != nullptr) *rows = n;
  return ms;
}

// Times our side and its baseline in alternation, after one warm-up run of each (the page
// cache), so that a change of load on the machine falls on both sides alike.
void measure(Row& row, int runs, const std::function<size_t()>& ours,
             const std::function<size_t()>& base) {
  ours();
  base();
  std::vector<double> oursMs, baseMs;
  for (int i = 0; i < runs; ++i) {
    oursMs.push_back(timeOnce(ours, &row.rows));
    baseMs.push_back(timeOnce(base, nullptr));
  }
  row.ours = summarize(std::move(oursMs));
  row.base = summarize(std::move(baseMs));
}

// Steps a raw statement to its end, reading every column as text like a list would.
size_t stepAll(sqlite3* db, const char* sql, const std::vector<std::string>& params) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  for (size_t i = 0; i < params.size(); ++i) {
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
  }
  size_t rows = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) (void)sqlite3_column_text(stmt, c);
    ++rows;
  }
  if (rc != SQLITE_DONE) die(sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  return rows;
}

#define LIST_COLUMNS                                                              \
  "SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, " \
  "usage_count, COALESCE(last_used_at,'') FROM clipboard_entries "
#define PLAIN_SEARCH                                                                          \
  LIST_COLUMNS                                                                                \
  "WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP) AND (is_pinned = 1 OR type "  \
  "= 'secret' OR (created_at >= ? AND created_at <= ?)) AND ( (type = 'secret' AND title "    \
  "LIKE ?) OR (type != 'secret' AND (title LIKE ? OR content_preview LIKE ? OR content_full " \
  "LIKE ?)) ) ORDER BY is_pinned DESC, created_at DESC"

void printRow(const Row& r) {
  double ratio = r.ours.median / r.base.median;
  std::printf("| %-44s | %7zu | %8.2f (%.2f-%.2f) | %8.2f (%.2f-%.2f) | %7.2fx | %s |\n",
              r.label.c_str(), r.rows, r.ours.median, r.ours.low, r.ours.high, r.base.median,
              r.base.low, r.base.high, ratio, r.target.c_str());
}

void benchVault(int count, std::vector<Row>& table) {
  std::string path = vaultPath(count);
  auto store = openStore(path);
  store->WaitForIndexBuild();
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // The lists take milliseconds even at 1M: many runs for a steady median. The searches scan.
  const int listRuns = 15;
  const int searchRuns = count >= 1000000 ? 5 : 7;
  std::string n = count >= 1000000 ? "1M" : std::to_string(count / 1000) + "k";
  const base::Context ctx;

  // The newest 5,000: the store against a created_at index walk for 5,000 rows.
  Row list{"ListEntries 5000 newest, " + n + " vs floor"};
  measure(
      list, listRuns, [&] { return store->ListEntries(ctx, 5000, "")->size(); },
      [&] {
        return stepAll(raw,
                       LIST_COLUMNS
                       "INDEXED BY idx_clipboard_entries_created_at ORDER BY "
                       "created_at DESC LIMIT 5000",
                       {});
      });
  list.target = "<= 2x";
  table.push_back(list);

  // One day in the middle: the store against the created_at index range of that day.
  base::Time dayFrom = dayStart(kDays / 2);
  base::Time dayTo = base::utcTime(dayStart(kDays / 2 + 1).instant - nanoseconds(1));
  // The window holds the day's rows and every pinned and secret entry: the floor walks the
  // indexes for exactly those rows.
  Row day{"ListEntriesByDate one day, " + n + " vs floor"};
  measure(
      day, listRuns, [&] { return store->ListEntriesByDate(ctx, dayFrom, dayTo, "")->size(); },
      [&] {
        return stepAll(raw,
                       LIST_COLUMNS
                       "INDEXED BY idx_clipboard_entries_created_at WHERE created_at >= "
                       "?1 AND created_at <= ?2 UNION ALL " LIST_COLUMNS
                       "WHERE is_pinned = 1 UNION ALL " LIST_COLUMNS "WHERE type = 'secret'",
                       {base::formatStored(dayFrom), base::formatStored(dayTo)});
      });
  day.target = "<= 2x";
  table.push_back(day);

  // Searches across the whole range, against the plain LIKE statement on the same file.
  base::Time allFrom =
      base::utcTime(sys_days{year_month_day{year(2000), month(1), std::chrono::day(1)}});
  base::Time allTo =
      base::utcTime(sys_days{year_month_day{year(2100), month(1), std::chrono::day(1)}});
  struct SearchCase {
    const char* label;
    const char* text;
    const char* target;
  } cases[] = {{"Search rare word (0.5%)", kRareWord, ">= 20x faster (<= 0.05x)"},
               {"Search 2 characters", "qu", "<= 1x"},
               {"Search very common text", "the", "<= 1x"}};
  for (const SearchCase& c : cases) {
    Row row{std::string(c.label) + ", " + n + " vs LIKE"};
    std::string pattern = std::string("%") + c.text + "%";
    measure(
        row, searchRuns,
        [&] { return store->SearchEntriesByDate(ctx, c.text, allFrom, allTo, "")->size(); },
        [&] {
          return stepAll(raw, PLAIN_SEARCH,
                         {base::formatStored(allFrom), base::formatStored(allTo), pattern, pattern,
                          pattern, pattern});
        });
    row.target = c.target;
    if (std::string(c.text) == kRareWord && count >= 1000000) {
      row.target += "; <= 50 ms";
    }
    table.push_back(row);
  }
  sqlite3_close(raw);
  (void)store->Close();
}

// Opening the store: an empty vault against the 100,000-entry one (both already carrying the
// speed objects, as on every start after the first).
void benchOpen(std::vector<Row>& table) {
  std::string full = vaultPath(100000);
  fs::path emptyDir = fs::path("build-bench") / "vaults" / "empty";
  fs::create_directories(emptyDir);
  std::string empty = (emptyDir / "Brindlemoor.db").string();
  openStore(empty)->Close();
  Row open{"Store open, 100k vs empty vault"};
  measure(
      open, 9,
      [&] {
        openStore(full)->Close();
        return size_t{0};
      },
      [&] {
        openStore(empty)->Close();
        return size_t{0};
      });
  open.target = "<= 2x";
  table.push_back(open);
}

// ---- Pages of the clip list against the whole lists ----

struct PageRow {
  std::string label;
  Figure first, next, whole, count;
  size_t firstRows = 0, wholeRows = 0;
  size_t pageBytes = 0, wholeBytes = 0;
};

// The answer as the bridge sends it.
std::string answerOf(const app::Json& json) {
  return json.dump(-1, ' ', false, app::Json::error_handler_t::replace);
}

Figure timed(int runs, const std::function<void()>& once) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = steady_clock::now();
    once();
    ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
  }
  return summarize(std::move(ms));
}

void benchPages(int count, std::vector<PageRow>& table) {
  std::string path = vaultPath(count);
  auto store = openStore(path);
  store->WaitForIndexBuild();
  const base::Context ctx;
  std::string n = count >= 1000000 ? "1M" : std::to_string(count / 1000) + "k";
  // The whole lists of the common words take tens of seconds at 1M: timed once there.
  const int pageRuns = 7, wholeRuns = count >= 1000000 ? 1 : 3;

  storage::ListQuery::Window all{
      base::utcTime(sys_days{year_month_day{year(2000), month(1), std::chrono::day(1)}}),
      base::utcTime(sys_days{year_month_day{year(2100), month(1), std::chrono::day(1)}})};
  // A day view as the service builds it: the day before and the day.
  storage::ListQuery::Window day{dayStart(kDays / 2 - 1),
                                 base::utcTime(dayStart(kDays / 2 + 1).instant - nanoseconds(1))};
  struct Scope {
    const char* name;
    storage::ListQuery::Window window;
  } scopes[] = {{"all dates", all}, {"day view", day}};
  struct Query {
    const char* name;
    const char* text;
  } queries[] = {
      {"common word", "the"}, {"rare word", kRareWord}, {"two letters", "qu"}, {"one letter", "e"}};
  for (const Scope& scope : scopes) {
    for (const Query& query : queries) {
      for (const char* type : {"", "text"}) {
        PageRow row;
        row.label =
            std::string(query.name) + (*type ? ", text" : "") + ", " + scope.name + ", " + n;
        storage::PageRequest request{
            storage::ListQuery{.search = query.text, .window = scope.window, .type = type},
            storage::ListOrder::kNewest, "", 60};
        std::string next;
        auto firstPage = [&] {
          auto page = store->ListPage(ctx, request);
          if (!page) die(page.error().message());
          std::string answer = answerOf(app::toJson(app::ClipsPage{page->entries, page->next, 0}));
          row.firstRows = page->entries.size();
          row.pageBytes = answer.size();
          next = page->next;
        };
        firstPage();  // warms the page cache, and gives the cursor of the next page
        row.first = timed(pageRuns, firstPage);
        storage::PageRequest nextRequest = request;
        nextRequest.after = next;
        row.next = next.empty() ? Figure{} : timed(pageRuns, [&] {
          auto page = store->ListPage(ctx, nextRequest);
          if (!page) die(page.error().message());
          (void)answerOf(app::toJson(app::ClipsPage{page->entries, page->next, 0}));
        });
        row.whole = timed(wholeRuns, [&] {
          auto whole = store->SearchEntriesByDate(ctx, query.text, scope.window.start,
                                                  scope.window.end, type);
          if (!whole) die(whole.error().message());
          std::string answer = answerOf(app::toJson(*whole));
          row.wholeRows = whole->size();
          row.wholeBytes = answer.size();
        });
        // The count of the whole list, once, after the whole list has warmed
        // the same rows: the page asks for it beside the first page.
        row.count = timed(1, [&] {
          if (!store->CountList(ctx, request.list)) die("count failed");
        });
        std::fprintf(stderr, "  %s: %.1f ms\n", row.label.c_str(), row.first.median);
        table.push_back(std::move(row));
      }
    }
  }
  (void)store->Close();
}

void printPageRow(const PageRow& r) {
  std::printf(
      "| %-34s | %5zu / %7zu | %7.2f (%.2f-%.2f) | %7.2f | %9.1f | %9.1f | %8.4fx | %7.1f | "
      "%9.1f | %7.4fx |\n",
      r.label.c_str(), r.firstRows, r.wholeRows, r.first.median, r.first.low, r.first.high,
      r.next.median, r.count.median, r.whole.median, r.first.median / r.whole.median,
      r.pageBytes / 1024.0, r.wholeBytes / 1024.0, double(r.pageBytes) / double(r.wholeBytes));
}

long rssKiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = -1;
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  if (f != nullptr) std::fclose(f);
  return kib;
}

// Runs in a fresh process (--rss): the store holding the vault open after a first list, idle.
int rssMode(const std::string& path) {
  auto store = openStore(path);
  store->WaitForIndexBuild();
  (void)store->ListEntries(base::Context(), 5000, "");
  std::printf("%ld\n", rssKiB());
  return 0;
}

long measureRss(const char* self, const std::string& path) {
  std::string command = std::string(self) + " --rss '" + path + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  long kib = -1;
  if (pipe == nullptr || std::fscanf(pipe, "%ld", &kib) != 1) kib = -1;
  if (pipe != nullptr) pclose(pipe);
  return kib;
}

// Runs in a fresh process (--memory): the resident size idle (the vault open, a first page
// read), right after the whole search for one letter was answered and freed, and after the
// freed memory was handed back as the bridge does after a large answer. Prints the three.
int memoryMode(const std::string& path) {
  auto store = openStore(path);
  store->WaitForIndexBuild();
  const base::Context ctx;
  storage::ListQuery::Window all{
      base::utcTime(sys_days{year_month_day{year(2000), month(1), std::chrono::day(1)}}),
      base::utcTime(sys_days{year_month_day{year(2100), month(1), std::chrono::day(1)}})};
  storage::PageRequest request{storage::ListQuery{.search = "e", .window = all},
                               storage::ListOrder::kNewest, "", 60};
  (void)answerOf(app::toJson(app::ClipsPage{store->ListPage(ctx, request)->entries, "", 0}));
  long idle = rssKiB();
  {
    auto whole = store->SearchEntriesByDate(ctx, "e", all.start, all.end, "");
    std::string answer = answerOf(app::toJson(*whole));
    std::fprintf(stderr, "  whole answer: %zu entries, %.1f MB\n", whole->size(),
                 answer.size() / 1048576.0);
  }
  long afterAnswer = rssKiB();
  platform::ReleaseFreedMemory();
  long afterRelease = rssKiB();
  std::printf("%ld %ld %ld\n", idle, afterAnswer, afterRelease);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--rss") return rssMode(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--memory") return memoryMode(argv[2]);
  std::vector<int> sizes = {100000, 1000000};
  bool pagesOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--pages-only") pagesOnly = true;
    if (arg != "--sizes" || i + 1 >= argc) continue;
    sizes.clear();
    for (std::string list = argv[++i]; !list.empty();) {
      size_t comma = list.find(',');
      sizes.push_back(std::stoi(list.substr(0, comma)));
      list = comma == std::string::npos ? "" : list.substr(comma + 1);
    }
  }
  std::vector<PageRow> pages;
  for (int count : sizes) benchPages(count, pages);
  std::printf("| %-34s | %-15s | %-22s | %-7s | %-9s | %-9s | %-9s | %-7s | %-9s | %-8s |\n",
              "page of 60 rows", "rows / whole", "first page ms (min-max)", "next ms", "count ms",
              "whole ms", "time", "page kB", "whole kB", "bytes");
  for (const PageRow& r : pages) printPageRow(r);
  std::printf(
      "Targets: a word <= 50 ms, one or two letters <= 150 ms (100k; and a common word in one "
      "type at 1M); page < 200 kB.\n");
  std::string memoryVault = vaultPath(sizes.front());
  std::string command = std::string(argv[0]) + " --memory '" + memoryVault + "'";
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    long idle = -1, afterAnswer = -1, afterRelease = -1;
    if (std::fscanf(pipe, "%ld %ld %ld", &idle, &afterAnswer, &afterRelease) == 3) {
      std::printf(
          "\nMemory (%s): idle %.1f MB; after the whole one-letter answer %.1f MB; after handing "
          "freed memory back %.1f MB (%.2fx idle; target <= 1.5x)\n",
          memoryVault.c_str(), idle / 1024.0, afterAnswer / 1024.0, afterRelease / 1024.0,
          double(afterRelease) / double(idle));
    }
    pclose(pipe);
  }
  if (pagesOnly) return 0;

  std::vector<Row> table;
  for (int count : sizes) benchVault(count, table);
  benchOpen(table);

  std::printf("| %-44s | %7s | %-22s | %-22s | %8s | %s |\n", "case", "rows", "ours ms (min-max)",
              "baseline ms (min-max)", "ratio", "target");
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(9, '-').c_str(),
              std::string(24, '-').c_str(), std::string(24, '-').c_str(),
              std::string(10, '-').c_str(), std::string(10, '-').c_str());
  for (const Row& r : table) printRow(r);
  long emptyRss = measureRss(
      argv[0], (fs::path("build-bench") / "vaults" / "empty" / "Brindlemoor.db").string());
  long fullRss = measureRss(argv[0], vaultPath(100000));
  std::printf(
      "\nIdle RSS of a process holding the vault open: 100k entries %.1f MB, empty %.1f MB "
      "(target <= 40 MB)\n",
      fullRss / 1024.0, emptyRss / 1024.0);
  return 0;
}
