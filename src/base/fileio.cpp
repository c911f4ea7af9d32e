#include "base/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "base/paths.h"
#include "base/text.h"

namespace brindlemoor::base {
namespace {

// Closes a descriptor when the scope ends.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  // Closes now and reports the result; the destructor then does nothing.
  int close() { return ::close(std::exchange(fd_, -1)); }
  // Hands the descriptor on; the destructor then does nothing.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Error notRegular(const std::filesystem::path& path) {
  return Error("open " + pathToUtf8(path) + ": not a regular file");
}

// An open that failed with ENXIO met a named pipe without a reader or a socket; one that failed
// with EISDIR, a folder opened for writing.
Error openError(const std::filesystem::path& path, int err) {
  return err == ENXIO || err == EISDIR ? notRegular(path) : osError("open", path, err);
}

}  // namespace

Error osError(std::string_view operation, const std::filesystem::path& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return Error(std::string(operation) + " " + pathToUtf8(path) + ": " + reason);
}

std::string byteSizeText(std::uint64_t bytes) {
  constexpr std::pair<std::uint64_t, const char*> kUnits[] = {
      {std::uint64_t{1} << 30, "GiB"}, {std::uint64_t{1} << 20, "MiB"}, {1024, "KiB"}};
  for (const auto& [size, name] : kUnits) {
    if (bytes >= size && bytes % size == 0) return std::to_string(bytes / size) + " " + name;
  }
  return std::to_string(bytes) + " bytes";
}

Result<std::string> readFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(openError(path, errno));
  FdCloser closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(osError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return fail(notRegular(path));
  auto tooLarge = [&] {
    return fail(Error("read " + pathToUtf8(path) + ": larger than " + byteSizeText(maxBytes)));
  };
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > maxBytes) return tooLarge();

  std::string data;
  data.reserve(size);
  char buf[1 << 16];
  for (;;) {
    // One byte past the limit is enough to tell a file that grew since the size was taken.
    const std::uint64_t room = maxBytes - data.size() + (maxBytes == kNoSizeLimit ? 0 : 1);
    const ssize_t n =
        ::read(fd, buf, static_cast<size_t>(std::min<std::uint64_t>(room, sizeof buf)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(osError("read", path, errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > maxBytes) return tooLarge();
  }
  return data;
}

Status writeFileAtomic(const std::filesystem::path& path, std::string_view data, unsigned mode) {
  std::random_device rd;
  std::filesystem::path tmp = path;
  tmp += ".tmp-" + std::to_string(rd());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(osError("open", tmp, errno));
  auto abandon = [&](std::string_view op, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(osError(op, path, err));
  };
  // The umask may have narrowed the bits given to open; set them exactly.
  if (::fchmod(fd, mode) != 0) return abandon("chmod", errno);
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("write", errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0) return abandon("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(osError("close", path, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(osError("rename", path, err));
  }
  return {};
}

Result<InPlaceFile> InPlaceFile::create(const std::filesystem::path& path, std::uint64_t size,
                                        unsigned mode) {
  // O_NONBLOCK: a named pipe without a reader fails at once (ENXIO) instead of waiting for one.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // O_EXCL tells whether this call made the file. It does not follow a symbolic link, so a link
  // (also one whose target does not exist yet) is opened again without it.
  int fd = ::open(path.c_str(), kFlags | O_EXCL, mode);
  const bool created = fd >= 0;
  if (!created && errno == EEXIST) fd = ::open(path.c_str(), kFlags, mode);
  if (fd < 0) return fail(openError(path, errno));
  FdCloser closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(osError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return fail(notRegular(path));
  // Exactly `mode` before any byte goes in: the umask may have narrowed it, or an existing file
  // had wider bits.
  if (::fchmod(fd, mode) != 0) return fail(osError("chmod", path, errno));
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return fail(osError("write", path, EFBIG));
  }
  if (static_cast<off_t>(size) > st.st_size) {
    // A filesystem without preallocation says so (EOPNOTSUPP); the writes then find out.
    if (::fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP) {
      const int err = errno;
      closer.close();
      if (created) ::unlink(path.c_str());
      return fail(osError("write", path, err));
    }
  }
  InPlaceFile file(path, fd, created, size);
  closer.release();
  return file;
}

InPlaceFile::InPlaceFile(InPlaceFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      created_(other.created_),
      size_(other.size_),
      written_(other.written_) {}

InPlaceFile::~InPlaceFile() {
  if (fd_ >= 0) (void)abandon("write", 0);
}

Status InPlaceFile::append(std::string_view data) {
  if (fd_ < 0) return fail(Error("write " + pathToUtf8(path_) + ": file is closed"));
  if (data.size() > size_ - written_) return abandon("write", EFBIG);
  while (!data.empty()) {
    const ssize_t n = ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(written_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("write", errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

Status InPlaceFile::finish() {
  if (fd_ < 0) return fail(Error("write " + pathToUtf8(path_) + ": file is closed"));
  if (written_ != size_) {
    return abandon("write", 0,
                   "wrote " + std::to_string(written_) + " of " + std::to_string(size_) + " bytes");
  }
  // A longer old content leaves a tail behind the new one.
  if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) return abandon("write", errno);
  if (::fsync(fd_) != 0) return abandon("sync", errno);
  if (::close(std::exchange(fd_, -1)) != 0) return fail(osError("close", path_, errno));
  return {};
}

Status InPlaceFile::abandon(std::string_view op, int err, std::string_view reason) {
  // Closed before the removal: Windows does not remove a file that is still open.
  if (!created_) (void)::ftruncate(fd_, 0);
  ::close(std::exchange(fd_, -1));
  if (created_) ::unlink(path_.c_str());
  if (!reason.empty())
    return fail(Error(std::string(op) + " " + pathToUtf8(path_) + ": " + std::string(reason)));
  return fail(osError(op, path_, err));
}

Status writeFileInPlace(const std::filesystem::path& path, std::string_view data, unsigned mode) {
  auto file = InPlaceFile::create(path, data.size(), mode);
  if (!file) return fail(file.error());
  if (auto written = file->append(data); !written) return written;
  return file->finish();
}

Status makeDirs(const std::filesystem::path& dir, unsigned mode) {
  std::filesystem::path built;
  for (const auto& part : dir) {
    built /= part;
    if (built == built.root_path() || part.empty()) continue;
    if (::mkdir(built.c_str(), mode) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(built.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return fail(osError("mkdir", built, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

Status makeNewDir(const std::filesystem::path& dir, unsigned mode) {
  if (::mkdir(dir.c_str(), mode) != 0) return fail(osError("mkdir", dir, errno));
  // The umask may have narrowed the bits given to mkdir.
  if (::chmod(dir.c_str(), mode) != 0) {
    const int err = errno;
    std::error_code ignored;
    std::filesystem::remove(dir, ignored);
    return fail(osError("chmod", dir, err));
  }
  return {};
}

Status restrictToOwner(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return fail(osError("stat", path, errno));
  }
  const mode_t bits = st.st_mode & 07777;
  if ((bits & 077) == 0) return {};
  if (::chmod(path.c_str(), bits & ~mode_t{077}) != 0) return fail(osError("chmod", path, errno));
  return {};
}

Status createOwnerOnlyFile(const std::filesystem::path& path) {
  constexpr unsigned kOwnerOnly = 0600;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return fail(osError("open", path, errno));
  }
  FdCloser closer(fd);
  // The umask may have narrowed the bits given to open.
  if (::fchmod(fd, kOwnerOnly) != 0) return fail(osError("chmod", path, errno));
  return {};
}

}  // namespace brindlemoor::base
