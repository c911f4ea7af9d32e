// The start-up sweep for image files without entries, on a vault of 100,000 entries: how long it
// takes next to its floor, a bare listing of the same images folder. Three folders of each size:
// every file referred to by its entry's path hash (a normal start), 50 orphans among them (a
// start after a crash: the names the hash lookup leaves over send the sweep once through the
// entries' contents), and a vault whose entries name the folder by another path (every file goes
// through the content pass). Medians of several runs, in milliseconds.
// Usage: bench_orphan_sweep [--images 10000,100000]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/timefmt.h"
#include "hashing/sha256.h"
#include "launcher/adapters.h"
#include "processor/image_file.h"
#include "processor/orphan_images.h"
#include "storage/sqlite/store.h"

namespace {

using namespace brindlemoor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 100'000;
constexpr int kOrphans = 50;
constexpr int kRuns = 5;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_orphan_sweep: %s\n", what.c_str());
  std::exit(1);
}

std::string imageName(int n) {
  const base::Time at = base::utcTime(base::nowUtc().instant - std::chrono::seconds(n));
  return processor::imageFileName(hashing::SHA256String("picture " + std::to_string(n)), at);
}

void touch(const fs::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) die("cannot write " + file.string());
  std::fputs("png", f);
  std::fclose(f);
}

// A vault of kEntries entries, `images` of them image entries whose files are in `imagesDir`;
// their stored paths start with `storedDir` (the images folder, or another path to it).
std::unique_ptr<storage::sqlite::Store> makeVault(const fs::path& dbPath, const fs::path& imagesDir,
                                                  const fs::path& storedDir, int images) {
  fs::create_directories(imagesDir);
  auto opened = storage::sqlite::Store::Open(dbPath.string());
  if (!opened) die(opened.error().message());
  std::unique_ptr<storage::sqlite::Store> store = std::move(*opened);
  store->WithImagesDir(imagesDir);

  std::mt19937 rng(7);
  std::uniform_int_distribution<int> length(80, 1200);
  auto batch = store->BeginImportBatch(base::Context());
  if (!batch) die(batch.error().message());
  for (int n = 0; n < kEntries; ++n) {
    storage::ExportRawEntry row;
    row.CreatedAt = base::nowUtc();
    if (n < images) {
      const std::string name = imageName(n);
      touch(imagesDir / name);
      row.Type = "image";
      row.ContentFull = processor::imageFilePath(storedDir.string(), name).string();
      row.ContentPreview = "[image]";
    } else {
      row.Type = "text";
      // Every hundredth clip is a long one: the content pass reads them all.
      row.ContentFull = std::string(n % 100 == 0 ? 20'000 : length(rng), 'a' + n % 26);
      row.ContentFull += " clip " + std::to_string(n);
    }
    row.Hash = hashing::SHA256String(row.ContentFull);
    if (auto stored = (*batch)->ImportRawEntry(row); !stored) die(stored.error().message());
  }
  if (auto committed = (*batch)->Commit(); !committed) die(committed.error().message());
  return store;
}

double medianMs(const std::function<void()>& before, const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    before();
    const auto start = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void benchFolder(const fs::path& root, int images) {
  for (const bool moved : {false, true}) {
    const fs::path dir = root / (std::to_string(images) + (moved ? "-moved" : ""));
    const fs::path imagesDir = dir / "images";
    const fs::path storedDir = moved ? fs::path("/home/before/.local/share/images") : imagesDir;
    auto store = makeVault(dir / "Brindlemoor.db", imagesDir, storedDir, images);
    launcher::StoreImageIndex index(*store);
    auto sweep = [&] {
      auto swept = processor::removeOrphanImages(base::Context(), imagesDir, index);
      if (!swept) die(swept.error().message());
    };
    auto plantOrphans = [&] {
      for (int n = 0; n < kOrphans; ++n) touch(imagesDir / imageName(images + n));
    };
    const double listing = medianMs([] {},
                                    [&] {
                                      std::size_t count = 0;
                                      for (const auto& entry : fs::directory_iterator(imagesDir))
                                        count += entry.path().empty() ? 0 : 1;
                                      if (count == 0) die("empty folder");
                                    });
    if (moved) {
      std::printf("%7d files, stored by another path: sweep %8.1f ms  (listing alone %6.1f ms)\n",
                  images, medianMs([] {}, sweep), listing);
    } else {
      std::printf("%7d files, all referred to:        sweep %8.1f ms  (listing alone %6.1f ms)\n",
                  images, medianMs([] {}, sweep), listing);
      std::printf("%7d files, %d orphans among them:  sweep %8.1f ms\n", images, kOrphans,
                  medianMs(plantOrphans, sweep));
    }
    if (auto closed = store->Close(); !closed) die(closed.error().message());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {10'000, 100'000};
  if (argc == 3 && std::string(argv[1]) == "--images") {
    sizes.clear();
    std::string list = argv[2];
    for (std::size_t at = 0; at < list.size();) {
      std::size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      sizes.push_back(std::stoi(list.substr(at, comma - at)));
      at = comma + 1;
    }
  }
  std::string pattern = (fs::temp_directory_path() / "brindlemoor-sweep-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) die("cannot make a temporary folder");
  const fs::path root = pattern;
  std::printf("orphan image sweep on a vault of %d entries (median of %d runs)\n", kEntries, kRuns);
  for (int images : sizes) benchFolder(root, images);
  fs::remove_all(root);
  return 0;
}
