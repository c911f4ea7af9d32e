#pragma once
// Image files that no entry refers to. The pipeline writes an image's file before its entry is
// stored, so a process ended in between (killed, or the machine lost power) leaves a file that
// no clip shows and nothing would ever delete. The next start removes such files, and only
// files the pipeline itself names: anything else in the folder is never touched.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace brindlemoor::processor {

// What the sweep asks the vault. The vault store implements it.
class ImageFileIndex {
 public:
  virtual ~ImageFileIndex() = default;

  // Of the image files given by name, each with the content hash of its path (the hash an image
  // entry saved for it carries), the names that no stored entry refers to.
  virtual base::Result<std::vector<std::string>> FilesNotInUse(
      const base::Context& ctx, const std::map<std::string, std::string>& pathHashByName) = 0;
};

struct OrphanSweep {
  std::int64_t removed = 0;
  std::int64_t failed = 0;                // orphans that could not be removed
  std::optional<base::Error> firstError;  // why the first of those could not
};

// One pass over `dir`: the regular files named as the pipeline names image files that no entry
// refers to, and the temporary files of image writes that never finished, are removed. Files
// last written at or after `writtenBefore` are left alone: the pipeline writes an image's file
// before its entry is stored, so a sweep that runs beside capture passes the time capture
// started, and a file written but not yet stored is never taken for an orphan. A missing folder
// holds nothing to remove. Fails when the folder cannot be read or the vault cannot be asked;
// nothing is removed then. Cancelling `ctx` stops it between files.
base::Result<OrphanSweep> removeOrphanImages(
    const base::Context& ctx, const std::filesystem::path& dir, ImageFileIndex& index,
    std::filesystem::file_time_type writtenBefore = std::filesystem::file_time_type::max());

// removeOrphanImages with its outcome logged in one line: nothing when there was nothing to
// remove, "[storage] removed {} orphan image files" otherwise (with the count and first reason
// of those that could not be removed), or a warning when the sweep could not run.
void sweepOrphanImages(
    const base::Context& ctx, const std::filesystem::path& dir, ImageFileIndex& index,
    std::filesystem::file_time_type writtenBefore = std::filesystem::file_time_type::max());

}  // namespace brindlemoor::processor
