#pragma once
// The few POSIX file calls the portable modules use, on the Windows C runtime. The Windows build
// includes this header first in every source file (see cmake/mingw-w64.cmake), so the modules
// keep one code path: paths go to the runtime's wide-character calls (std::filesystem::path
// holds UTF-16 there), files open in binary mode, rename replaces its target as POSIX's does,
// and the flags Windows has no use for are zero.
//
// Permission bits: Windows keeps only "read-only"; the owner-only protection of the program's
// files comes from the per-user LOCALAPPDATA folder, so fchmod succeeds without changing more.

#ifdef __cplusplus

// clang-format off
#include <windows.h>
// clang-format on
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef EOPNOTSUPP
#define EOPNOTSUPP 130
#endif
#ifndef F_GETFD
#define F_GETFD 1
#endif

inline int open(const wchar_t* path, int flags, int mode = 0) {
  return ::_wopen(path, flags | O_BINARY | O_NOINHERIT, mode & (_S_IREAD | _S_IWRITE));
}
inline int unlink(const wchar_t* path) { return ::_wunlink(path); }
inline int mkdir(const wchar_t* path, unsigned) { return ::_wmkdir(path); }
inline int chmod(const wchar_t* path, unsigned mode) {
  return ::_wchmod(path, (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD);
}
inline int fchmod(int fd, unsigned) { return ::_get_osfhandle(fd) == -1 ? (errno = EBADF, -1) : 0; }

// The fields the modules read: the kind of file, the permission bits and the size.
inline int stat(const wchar_t* path, struct stat* out) {
  struct _stat64 st {};
  if (::_wstat64(path, &st) != 0) return -1;
  *out = {};
  out->st_mode = st.st_mode;
  out->st_size = static_cast<decltype(out->st_size)>(st.st_size);
  return 0;
}

// POSIX rename replaces an existing target in one step; so does MoveFileExW with this flag.
inline int rename(const wchar_t* from, const wchar_t* to) {
  if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
  return -1;
}

inline int fsync(int fd) { return ::_commit(fd); }

inline ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  if (::_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  return ::_write(fd, data, static_cast<unsigned>(size));
}

// Claims room by growing the file to `length`; the callers shrink or remove it on failure.
inline int fallocate(int fd, int, off_t, off_t length) {
  int err = ::_chsize_s(fd, length);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

inline int fcntl(int fd, int) { return ::_get_osfhandle(fd) == -1 ? -1 : 0; }

inline struct tm* localtime_r(const time_t* secs, struct tm* out) {
  return ::localtime_s(out, secs) == 0 ? out : nullptr;
}

inline struct tm* gmtime_r(const time_t* secs, struct tm* out) {
  return ::gmtime_s(out, secs) == 0 ? out : nullptr;
}

inline std::FILE* fopen(const wchar_t* path, const char* mode) {
  wchar_t wideMode[8] = {};
  for (int i = 0; i < 7 && mode[i] != '\0'; ++i) wideMode[i] = static_cast<wchar_t>(mode[i]);
  return ::_wfopen(path, wideMode);
}

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  return ::_putenv_s(name, value);
}
inline int unsetenv(const char* name) { return ::_putenv_s(name, ""); }

// Windows has no named pipes in the file system.
inline int mkfifo(const wchar_t*, unsigned) {
  errno = ENOSYS;
  return -1;
}

// A fresh folder from a template ending in XXXXXX, as POSIX's mkdtemp makes it.
inline char* mkdtemp(char* pattern) {
  if (::_mktemp(pattern) == nullptr) return nullptr;
  return ::_mkdir(pattern) == 0 ? pattern : nullptr;
}

inline int pause() {
  Sleep(INFINITE);
  return -1;
}

#endif  // __cplusplus
