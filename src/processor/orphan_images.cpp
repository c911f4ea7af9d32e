/*
 * Finds and deletes image files that no stored entry uses. The folder is listed in full first,
 * then the index is asked once about all finished images, and only then are files removed, so an
 * error in either earlier step leaves the folder as it was. Unfinished writes skip the index,
 * since their names alone mark them as leftovers.
 */
#include "processor/orphan_images.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "base/logger.h"
#include "base/paths.h"
#include "hashing/sha256.h"
#include "processor/image_file.h"

namespace brindlemoor::processor {
namespace {

namespace fs = std::filesystem;

base::Error folderError(std::string_view operation, const fs::path& dir,
                        const std::error_code& ec) {
  return base::Error(fmt::format("{} {}: {}", operation, base::pathToUtf8(dir), ec.message()));
}

// The pipeline's files in `dir`: image files with the hash of their stored path, and the names
// of unfinished writes. Links, folders and every other name are left out.
struct OwnFiles {
  std::map<std::string, std::string> pathHashByName;
  std::vector<std::string> unfinished;
};

base::Result<OwnFiles> listOwnFiles(const base::Context& ctx, const fs::path& dir,
                                    fs::file_time_type writtenBefore) {
  OwnFiles own;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return own;
  // A failed increment sets ec and ends the loop; the check after it then discards the partial
  // list.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (ctx.cancelled()) return base::fail("context canceled");
    std::string name = base::pathToUtf8(it->path().filename());
    const ImageFileKind kind = classifyImageFileName(name);
    if (kind == ImageFileKind::NotOurs) continue;
    // The entry's type as the listing gave it, without a call per file where it can.
    std::error_code statError;
    // The link test is needed because is_regular_file follows links and would accept one that
    // points to a regular file.
    if (it->is_symlink(statError) || !it->is_regular_file(statError) || statError) continue;
    const fs::file_time_type written = it->last_write_time(statError);
    if (statError || written >= writtenBefore) continue;
    if (kind == ImageFileKind::UnfinishedWrite) {
      own.unfinished.push_back(std::move(name));
    } else {
      // Must equal the hash the worker saves, which is taken over the path text. `dir` therefore
      // has to be spelled as the capture configuration spells it: a relative and an absolute form
      // of one folder hash differently, and files in use would then look unused.
      std::string pathHash = hashing::SHA256String(base::pathToUtf8(imageFilePath(dir, name)));
      own.pathHashByName.emplace(std::move(name), std::move(pathHash));
    }
  }
  if (ec) return base::fail(folderError("reading", dir, ec));
  return own;
}

}  // namespace

base::Result<OrphanSweep> removeOrphanImages(const base::Context& ctx, const fs::path& dir,
                                             ImageFileIndex& index,
                                             fs::file_time_type writtenBefore) {
  auto own = listOwnFiles(ctx, dir, writtenBefore);
  if (!own) return base::fail(own.error());
  std::vector<std::string> orphans = std::move(own->unfinished);
  if (!own->pathHashByName.empty()) {
    auto unused = index.FilesNotInUse(ctx, own->pathHashByName);
    if (!unused) {
      return base::fail(base::wrap("checking image files against the vault", unused.error()));
    }
    orphans.insert(orphans.end(), unused->begin(), unused->end());
  }

  OrphanSweep swept;
  for (const std::string& name : orphans) {
    // Cancelling here still returns success, with the counts reached so far.
    if (ctx.cancelled()) break;
    std::error_code ec;
    const fs::path file = dir / base::pathFromUtf8(name);
    // A file that has already gone gives false with no error, so it counts as neither removed nor
    // failed.
    if (fs::remove(file, ec)) ++swept.removed;
    if (!ec) continue;  // removed, or already gone
    ++swept.failed;
    if (!swept.firstError) swept.firstError = folderError("removing", file, ec);
  }
  return swept;
}

void sweepOrphanImages(const base::Context& ctx, const fs::path& dir, ImageFileIndex& index,
                       fs::file_time_type writtenBefore) {
  auto swept = removeOrphanImages(ctx, dir, index, writtenBefore);
  if (!swept) {
    // A cancelled sweep ends silently, as stopping early is no failure to report.
    if (!ctx.cancelled())
      base::logf("warning: could not look for orphan image files: {}", swept.error().message());
    return;
  }
  // A failure count above zero implies firstError is set, which the dereference below relies on.
  if (swept->failed > 0) {
    base::logf("[storage] removed {} orphan image files; {} could not be removed: {}",
               swept->removed, swept->failed, swept->firstError->message());
  } else if (swept->removed > 0) {
    base::logf("[storage] removed {} orphan image files", swept->removed);
  }
}

}  // namespace brindlemoor::processor
