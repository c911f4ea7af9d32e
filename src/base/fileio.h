#pragma once
// Whole-file reads and writes, and the owner-only permission of the program's files.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brindlemoor::base {

inline constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// Reads the whole of `path`, which must be a regular file (after following symbolic links) of at
// most `maxBytes` bytes. A named pipe, a device or a directory fails at once with "open <path>:
// not a regular file" (a pipe without a writer cannot make the call wait), and a larger file
// with "read <path>: larger than <limit>" before anything is read.
Result<std::string> readFile(const std::filesystem::path& path,
                             std::uint64_t maxBytes = kNoSizeLimit);

// Writes `data` as the whole content of `path` with the given permission bits by way of a
// temporary file in the same folder that is flushed and renamed over the target, so a reader
// sees the old or the new content, never a mix. A symbolic link at `path` is replaced.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view data, unsigned mode);

// Writes `data` as the whole content of `path` in place, with no temporary file: a symbolic link
// is followed and its target written, and the file gets exactly `mode` (whatever the umask, or an
// existing file's wider bits) before any byte goes in. The room for the new content is claimed
// first, so a full disk fails before the old content is touched. Only a regular file is written
// ("open <path>: not a regular file"). Should writing still fail part-way, nothing of the new
// content stays: a file made by this call is removed, an existing one is left empty.
Status writeFileInPlace(const std::filesystem::path& path, std::string_view data, unsigned mode);

// A file written in place in pieces, with the guarantees of writeFileInPlace: opened through a
// symbolic link, with exactly `mode` before any byte goes in, and the room for its whole `size`
// claimed when it is created, so a full disk fails before the old content is touched. The pieces
// must add up to exactly `size` bytes. Unless finish() succeeds (a failed piece, a short total, or
// the object destroyed early), nothing of the new content stays: a file made by create is removed,
// an existing one is left empty. Not thread-safe.
class InPlaceFile {
 public:
  static Result<InPlaceFile> create(const std::filesystem::path& path, std::uint64_t size,
                                    unsigned mode);
  InPlaceFile(InPlaceFile&& other) noexcept;
  InPlaceFile& operator=(InPlaceFile&&) = delete;
  ~InPlaceFile();

  // Writes the next piece; more than the size given to create fails ("write <path>: file too
  // large"). After a failure the file is abandoned and every later call fails.
  Status append(std::string_view data);
  // Checks that the whole size was written, drops any longer old tail, flushes to disk and
  // closes.
  Status finish();

 private:
  InPlaceFile(std::filesystem::path path, int fd, bool created, std::uint64_t size)
      : path_(std::move(path)), fd_(fd), created_(created), size_(size) {}
  // Removes or empties the file, closes it, and fails with `reason` or the message of `err`.
  Status abandon(std::string_view op, int err, std::string_view reason = {});

  std::filesystem::path path_;
  int fd_;
  bool created_;
  std::uint64_t size_;
  std::uint64_t written_ = 0;
};

// Creates `dir` and missing parents with the given permission bits; an existing directory is fine.
Status makeDirs(const std::filesystem::path& dir, unsigned mode);

// Creates the folder `dir` itself, in a parent that exists, with exactly the given permission
// bits whatever the umask. Anything already at `dir` fails ("mkdir <dir>: file exists"), a
// symbolic link included: the caller owns a folder made here and nobody else's.
Status makeNewDir(const std::filesystem::path& dir, unsigned mode);

// Takes the group and other permission bits off `path` (a symbolic link is followed), leaving the
// owner's bits as they are. A missing path is no error.
Status restrictToOwner(const std::filesystem::path& path);

// Makes an empty file with exactly permission 0600, whatever the umask, unless `path` exists
// already (then nothing happens).
Status createOwnerOnlyFile(const std::filesystem::path& path);

// The message of an errno value in the style "open /x/y: permission denied".
Error osError(std::string_view operation, const std::filesystem::path& path, int err);

// A byte count for messages: "2 GiB", "1 MiB", "64 KiB", or "1000 bytes".
std::string byteSizeText(std::uint64_t bytes);

}  // namespace brindlemoor::base
