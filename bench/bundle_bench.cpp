// Large bundles: how long a read, an import into a real vault file and an export from one take,
// and the peak memory of each compared with the file's size. Import and export are each shown
// next to their floor, plain SQLite doing the same rows in the same run: the median of three runs
// with the fastest and the slowest, and at the end each median against its floor's, in wall time,
// processor time and peak memory. Every run happens in a child process so that its peak resident
// set and its processor time are its own; the counters report them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "app/bundle_reader.h"
#include "app/bundle_writer.h"
#include "app/service.h"
#include "clipboard/writer.h"
#include "hashing/sha256.h"
#include "platform/shell.h"
#include "storage/sqlite/store.h"

namespace {

using namespace brindlemoor;

class NullWriter : public clipboard::ClipboardWriter {
 public:
  base::Status WriteText(std::string_view) override { return {}; }
  base::Status WriteImage(std::span<const std::uint8_t>) override { return {}; }
};

// Answers the save and open dialogs with a fixed path and drops events.
class BenchShell : public platform::Shell {
 public:
  explicit BenchShell(std::string path) : path_(std::move(path)) {}
  void EmitEvent(std::string_view, const std::optional<nlohmann::ordered_json>&) override {}
  base::Result<std::string> SaveFileDialog(const platform::SaveDialogOptions&) override {
    return path_;
  }
  base::Result<std::string> OpenFileDialog(const platform::OpenDialogOptions&) override {
    return path_;
  }

 private:
  std::string path_;
};

// Imports `bundle` as the user does: chosen in the open dialog, then confirmed.
base::Result<app::ImportResult> importChosen(storage::Store& store, const std::string& bundle) {
  NullWriter writer;
  BenchShell shell(bundle);
  app::Service service(store, nullptr, nullptr, nullptr, "", writer, "/nonexistent");
  service.SetContext(&shell);
  if (auto picked = service.PickImportFile(); !picked) return base::fail(picked.error());
  return service.ConfirmImport(bundle);
}

// What a child process used: its peak resident set in bytes (-1 when the work failed) and its
// processor time, user and system, in seconds. On a machine shared with other work the processor
// time moves much less than the wall time does.
struct ChildUsage {
  long peakBytes = -1;
  double cpuSeconds = 0;
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Runs `work` in a child process.
ChildUsage inChild(const std::function<bool()>& work) {
  pid_t pid = ::fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {};
  }
  return {usage.ru_maxrss * 1024L, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// Bundle files made for this run, removed at the end.
std::vector<std::filesystem::path> madeFiles;

std::filesystem::path bundleFile(std::int64_t entries, std::size_t contentBytes) {
  auto path =
      std::filesystem::temp_directory_path() / ("brindlemoor-bench-" + std::to_string(entries) +
                                                "x" + std::to_string(contentBytes) + ".clipbundle");
  if (std::filesystem::exists(path)) return path;
  madeFiles.push_back(path);
  inChild([&] {
    app::ExportBundle bundle;
    bundle.Version = "1";
    bundle.Format = "brindlemoor-bundle";
    bundle.AppVersion = "1.3.3";
    bundle.ExportedAt = "2025-03-04T05:06:07Z";
    bundle.EntryCount = entries;
    bundle.Entries.reserve(std::size_t(entries));
    for (std::int64_t i = 0; i < entries; ++i) {
      app::BundleEntry& e = bundle.Entries.emplace_back();
      e.ID = std::to_string(i);
      e.Type = "text";
      e.Content = std::string(contentBytes, char('a' + i % 26)) + std::to_string(i);
      e.ContentPreview = e.Content.substr(0, 100);
      e.CreatedAt = "2025-03-04T05:06:07Z";
    }
    return bool(app::writeBundle(path, bundle));
  });
  return path;
}

void report(benchmark::State& state, const std::filesystem::path& path, const ChildUsage& used) {
  double fileMB = double(std::filesystem::file_size(path)) / 1e6;
  state.counters["file_MB"] = fileMB;
  state.counters["peak_rss_MB"] = double(used.peakBytes) / 1e6;
  state.counters["peak_per_file"] = double(used.peakBytes) / 1e6 / fileMB;
  state.counters["cpu_s"] = used.cpuSeconds;
}

// Runs `work` in a child process per iteration and reports its peak memory against the size of
// `file` (which must exist once the work is done), and its processor time.
void measure(benchmark::State& state, const std::filesystem::path& file,
             const std::function<bool()>& work) {
  ChildUsage used;
  for (auto _ : state) used = inChild(work);
  if (used.peakBytes < 0) {
    state.SkipWithError("the measured work failed");
    return;
  }
  report(state, file, used);
}

void BM_ReadBundle(benchmark::State& state) {
  auto path = bundleFile(state.range(0), std::size_t(state.range(1)));
  measure(state, path, [&] { return bool(app::readBundle(path)); });
}

// A fresh vault file for one run, removed with its WAL files.
struct ScratchVault {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("brindlemoor-bench-" + std::to_string(::getpid()) + ".db");
  ScratchVault() { remove(); }
  ~ScratchVault() { remove(); }
  void remove() const {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(path.string() + suffix);
    }
  }
};

std::unique_ptr<storage::sqlite::Store> openVault(const std::filesystem::path& path) {
  auto store = storage::sqlite::Store::Open(path.string());
  if (!store) return nullptr;
  (*store)->WaitForIndexBuild();
  return std::move(*store);
}

// The whole import as the user waits for it: reading the bundle and storing every entry in a
// real vault file, duplicate checks included.
void BM_ConfirmImport(benchmark::State& state) {
  auto path = bundleFile(state.range(0), std::size_t(state.range(1)));
  measure(state, path, [&] {
    ScratchVault vault;
    auto store = openVault(vault.path);
    if (!store) return false;
    auto result = importChosen(*store, path.string());
    return result && result->Imported == state.range(0) && store->Close();
  });
}

bool execOn(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The floor for the import: the same bundle read, and the same rows (entry, tag link, full-text
// row) inserted into the same kind of vault by plain SQLite in one transaction, without
// duplicate checks.
void BM_ImportFloor(benchmark::State& state) {
  auto path = bundleFile(state.range(0), std::size_t(state.range(1)));
  measure(state, path, [&] {
    ScratchVault vault;
    if (auto store = openVault(vault.path); !store || !store->Close()) return false;
    auto bundle = app::readBundle(path);
    if (!bundle) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(vault.path.c_str(), &db) != SQLITE_OK) return false;
    sqlite3_stmt* row = nullptr;
    sqlite3_stmt* link = nullptr;
    sqlite3_stmt* fts = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO clipboard_entries (id, content_preview, content_full, type, "
                       "hash, title, created_at, is_pinned, usage_count) VALUES (?, ?, ?, ?, ?, "
                       "?, ?, ?, ?)",
                       -1, &row, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO entry_tags (entry_id, tag_id) VALUES (?, ?)", -1,
                       &link, nullptr);
    sqlite3_prepare_v2(
        db, "INSERT INTO clipboard_entries_fts (entry_id, content_full, title) VALUES (?, ?, ?)",
        -1, &fts, nullptr);
    bool ok = row && link && fts && execOn(db, "BEGIN IMMEDIATE");
    std::int64_t n = 0;
    for (const app::BundleEntry& e : bundle->Entries) {
      if (!ok) break;
      std::string hash = e.Hash.empty() ? hashing::SHA256String(e.Content) : e.Hash;
      std::string id = hash + "-" + std::to_string(n++);
      auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_STATIC);
      };
      text(row, 1, id);
      text(row, 2, e.ContentPreview);
      text(row, 3, e.Content);
      text(row, 4, e.Type);
      text(row, 5, hash);
      text(row, 6, e.Title);
      text(row, 7, "2025-03-04 05:06:07 +0000 UTC");
      sqlite3_bind_int(row, 8, e.IsPinned ? 1 : 0);
      sqlite3_bind_int64(row, 9, e.UsageCount);
      text(link, 1, id);
      text(link, 2, e.Type);
      text(fts, 1, id);
      text(fts, 2, e.Content);
      text(fts, 3, e.Title);
      for (sqlite3_stmt* s : {row, link, fts}) {
        ok = ok && sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
      }
    }
    ok = ok && execOn(db, "COMMIT");
    for (sqlite3_stmt* s : {row, link, fts}) sqlite3_finalize(s);
    sqlite3_close(db);
    return ok && n == state.range(0);
  });
}

// A vault holding the bundle's entries, made once per size for the export benchmarks.
std::filesystem::path filledVault(std::int64_t entries, std::size_t contentBytes) {
  auto path = std::filesystem::temp_directory_path() /
              ("brindlemoor-bench-vault-" + std::to_string(entries) + "x" +
               std::to_string(contentBytes) + ".db");
  if (std::filesystem::exists(path)) return path;
  madeFiles.push_back(path);
  auto bundle = bundleFile(entries, contentBytes);
  inChild([&] {
    auto store = openVault(path);
    if (!store) return false;
    auto result = importChosen(*store, bundle.string());
    return result && store->Close();
  });
  return path;
}

void BM_ExportClips(benchmark::State& state) {
  auto vault = filledVault(state.range(0), std::size_t(state.range(1)));
  auto out = std::filesystem::temp_directory_path() / "brindlemoor-bench-out.clipbundle";
  measure(state, out, [&] {
    auto store = openVault(vault);
    if (!store) return false;
    NullWriter writer;
    BenchShell shell(out.string());
    app::Service service(*store, nullptr, nullptr, nullptr, "", writer, "/nonexistent");
    service.SetContext(&shell);
    auto result = service.ExportClips({}, false);
    return result && result->Exported == state.range(0) && store->Close();
  });
  std::filesystem::remove(out);
}

// The floor for the export: the same rows read by plain SQLite and written as one JSON document.
void BM_ExportFloor(benchmark::State& state) {
  auto vault = filledVault(state.range(0), std::size_t(state.range(1)));
  auto out = std::filesystem::temp_directory_path() / "brindlemoor-bench-floor.json";
  measure(state, out, [&] {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(vault.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      return false;
    }
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, type, title, content_full, content_preview, hash, is_pinned, "
                       "created_at, usage_count FROM clipboard_entries ORDER BY is_pinned DESC, "
                       "created_at DESC",
                       -1, &stmt, nullptr);
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    auto col = [&](int i) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(t ? t : "");
    };
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      entries.push_back({{"id", col(0)},
                         {"type", col(1)},
                         {"title", col(2)},
                         {"content", col(3)},
                         {"content_preview", col(4)},
                         {"hash", col(5)},
                         {"is_pinned", sqlite3_column_int(stmt, 6) == 1},
                         {"created_at", col(7)},
                         {"usage_count", sqlite3_column_int64(stmt, 8)}});
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    nlohmann::ordered_json doc = {{"entry_count", entries.size()}, {"entries", std::move(entries)}};
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (f == nullptr) return false;
    std::string text = doc.dump(2);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok && std::int64_t(doc["entry_count"]) == state.range(0);
  });
  std::filesystem::remove(out);
}

// The minimum and the maximum of the repetitions, printed next to their median as the spread.
double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// 100,000 small entries; 2,000 entries of 100 kB (about 200 MB).
BENCHMARK(BM_ReadBundle)
    ->Args({100000, 200})
    ->Args({2000, 100000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Each figure next to its floor, at 10,000 and 100,000 entries of about 200 bytes: the median of
// three runs, with the fastest and the slowest.
#define BRINDLEMOOR_VAULT_BENCH(fn)        \
  BENCHMARK(fn)                            \
      ->Args({10000, 200})                 \
      ->Args({100000, 200})                \
      ->Iterations(1)                      \
      ->Repetitions(3)                     \
      ->ReportAggregatesOnly(true)         \
      ->ComputeStatistics("min", smallest) \
      ->ComputeStatistics("max", largest)  \
      ->UseRealTime()                      \
      ->Unit(benchmark::kMillisecond)
BRINDLEMOOR_VAULT_BENCH(BM_ConfirmImport);
BRINDLEMOOR_VAULT_BENCH(BM_ImportFloor);
BRINDLEMOOR_VAULT_BENCH(BM_ExportClips);
BRINDLEMOOR_VAULT_BENCH(BM_ExportFloor);

// Prints the usual table, then each operation's median time and peak memory against its floor's.
class FloorReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      auto counter = [&](const char* name) {
        auto found = run.counters.find(name);
        return found == run.counters.end() ? 0.0 : found->second.value;
      };
      medians_[run.run_name.function_name + "/" + run.run_name.args] = {
          run.GetAdjustedRealTime(), counter("cpu_s"), counter("peak_rss_MB")};
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printAgainstFloors() const {
    struct Pair {
      const char *name, *measured, *floor;
    };
    for (const Pair& p : {Pair{"import", "BM_ConfirmImport", "BM_ImportFloor"},
                          Pair{"export", "BM_ExportClips", "BM_ExportFloor"}}) {
      for (const char* args : {"10000/200", "100000/200"}) {
        auto measured = medians_.find(std::string(p.measured) + "/" + args);
        auto floor = medians_.find(std::string(p.floor) + "/" + args);
        if (measured == medians_.end() || floor == medians_.end()) continue;
        const Median& m = measured->second;
        const Median& f = floor->second;
        std::printf(
            "%s %s: %.0f ms, %.2fx the floor's %.0f ms; processor %.2f s, %.2fx the floor's "
            "%.2f s; peak memory %.1f MB, floor %.1f MB\n",
            p.name, args, m.ms, m.ms / f.ms, f.ms, m.cpu, m.cpu / f.cpu, f.cpu, m.peakMB, f.peakMB);
      }
    }
  }

 private:
  struct Median {
    double ms;
    double cpu;
    double peakMB;
  };
  std::map<std::string, Median> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FloorReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printAgainstFloors();
  benchmark::Shutdown();
  for (const auto& path : madeFiles) std::filesystem::remove(path);
  return 0;
}
