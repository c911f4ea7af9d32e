// Large bundles: how long a read and a whole import take, and the peak memory of each compared
// with the file's size. Every run happens in a child process so that its peak resident set is
// its own; the counters report it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "app/bundle_reader.h"
#include "app/bundle_writer.h"
#include "app/service.h"
#include "clipboard/writer.h"
#include "storage/store.h"

namespace {

using namespace brindlemoor;

// Accepts every import and remembers nothing, so the figures are the service's own.
class DiscardingStore : public storage::Store {
 public:
  std::int64_t imported = 0;

  base::Result<bool> HashExists(const base::Context&, std::string_view) override { return false; }
  base::Status ImportRawEntry(const base::Context&, const storage::ExportRawEntry&) override {
    ++imported;
    return {};
  }

  base::Result<storage::Entry> CreateManualEntry(const base::Context&, std::string_view,
                                                 std::string_view, std::string_view) override {
    return unused();
  }
  base::Status UpdateEntryContent(const base::Context&, std::string_view,
                                  std::string_view) override {
    return unused();
  }
  base::Status UpdateEntryTitle(const base::Context&, std::string_view, std::string_view) override {
    return unused();
  }
  base::Status SetPinned(const base::Context&, std::string_view, bool) override { return unused(); }
  base::Status RecordUsage(const base::Context&, std::string_view) override { return unused(); }
  base::Status DeleteEntry(const base::Context&, std::string_view) override { return unused(); }
  base::Result<std::vector<storage::Entry>> ListEntries(const base::Context&, int,
                                                        std::string_view) override {
    return unused();
  }
  base::Result<std::vector<storage::Entry>> ListEntriesByDate(const base::Context&,
                                                              const base::Time&, const base::Time&,
                                                              std::string_view) override {
    return unused();
  }
  base::Result<std::vector<storage::Entry>> SearchEntriesByDate(const base::Context&,
                                                                std::string_view, const base::Time&,
                                                                const base::Time&,
                                                                std::string_view) override {
    return unused();
  }
  base::Result<std::map<std::string, std::int64_t>> GetVaultStats(const base::Context&) override {
    return unused();
  }
  base::Result<std::vector<storage::Tag>> GetAvailableTags(const base::Context&) override {
    return unused();
  }
  base::Result<std::vector<std::string>> GetEntryTags(const base::Context&,
                                                      std::string_view) override {
    return unused();
  }
  base::Result<std::pair<std::string, std::string>> GetFullContent(const base::Context&,
                                                                   std::string_view) override {
    return unused();
  }
  base::Status UpdateEntryType(const base::Context&, std::string_view, std::string_view) override {
    return unused();
  }
  base::Result<std::string> PasteTextByID(const base::Context&, std::string_view) override {
    return unused();
  }
  base::Result<std::string> PasteLatestText(const base::Context&, std::string_view) override {
    return unused();
  }
  base::Result<std::vector<storage::ExportRawEntry>> ExportRawEntries(
      const base::Context&, const std::vector<std::string>&) override {
    return unused();
  }

 private:
  static std::unexpected<base::Error> unused() { return base::fail("not used by the benchmark"); }
};

class NullWriter : public clipboard::ClipboardWriter {
 public:
  base::Status WriteText(std::string_view) override { return {}; }
  base::Status WriteImage(std::span<const std::uint8_t>) override { return {}; }
};

// Runs `work` in a child process; its peak resident set in bytes, or -1 when it failed.
long childPeakRss(const std::function<bool()>& work) {
  pid_t pid = ::fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss * 1024L;
}

// Bundle files made for this run, removed at the end.
std::vector<std::filesystem::path> madeFiles;

std::filesystem::path bundleFile(std::int64_t entries, std::size_t contentBytes) {
  auto path =
      std::filesystem::temp_directory_path() / ("brindlemoor-bench-" + std::to_string(entries) +
                                                "x" + std::to_string(contentBytes) + ".clipbundle");
  if (std::filesystem::exists(path)) return path;
  madeFiles.push_back(path);
  childPeakRss([&] {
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

void report(benchmark::State& state, const std::filesystem::path& path, long peak) {
  double fileMB = double(std::filesystem::file_size(path)) / 1e6;
  state.counters["file_MB"] = fileMB;
  state.counters["peak_rss_MB"] = double(peak) / 1e6;
  state.counters["peak_per_file"] = double(peak) / 1e6 / fileMB;
}

void BM_ReadBundle(benchmark::State& state) {
  auto path = bundleFile(state.range(0), std::size_t(state.range(1)));
  long peak = 0;
  for (auto _ : state) {
    peak = childPeakRss([&] { return bool(app::readBundle(path)); });
  }
  if (peak < 0) state.SkipWithError("reading failed");
  report(state, path, peak);
}

void BM_ConfirmImport(benchmark::State& state) {
  auto path = bundleFile(state.range(0), std::size_t(state.range(1)));
  long peak = 0;
  for (auto _ : state) {
    peak = childPeakRss([&] {
      DiscardingStore store;
      NullWriter writer;
      app::Service service(store, nullptr, nullptr, nullptr, "", writer, "/nonexistent");
      auto result = service.ConfirmImport(path.string());
      return result && result->Imported == state.range(0);
    });
  }
  if (peak < 0) state.SkipWithError("import failed");
  report(state, path, peak);
}

// 100,000 small entries; 2,000 entries of 100 kB (about 200 MB).
BENCHMARK(BM_ReadBundle)
    ->Args({100000, 200})
    ->Args({2000, 100000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfirmImport)
    ->Args({100000, 200})
    ->Args({2000, 100000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& path : madeFiles) std::filesystem::remove(path);
  return 0;
}
