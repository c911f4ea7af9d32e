#pragma once
// A SQLite VFS for tests that passes every call to the system's VFS until it is armed, and then
// fails the writes or syncs of chosen files the way a full disk or a failing device would.
// While it lives it is SQLite's default VFS, so a store opened meanwhile uses it; close such
// stores before it goes. One at a time.

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <string>

namespace brindlemoor::testing {

struct FaultVfsCalls;

class FaultVfs {
 public:
  enum class Fault {
    DiskFull,   // every write fails with SQLITE_FULL ("database or disk is full")
    SyncFails,  // every sync fails with SQLITE_IOERR_FSYNC ("disk I/O error")
  };

  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // From now on, the operations that `fault` names fail for files whose path ends with
  // `fileSuffix` (say "-wal" or ".db").
  void arm(Fault fault, std::string fileSuffix);
  void disarm();
  // Operations failed since the VFS was made.
  int failures() const { return failures_.load(); }

  // For the file methods: whether an operation of this kind on `path` must fail now (counted).
  bool shouldFail(Fault kind, const char* path);

 private:
  friend struct FaultVfsCalls;
  sqlite3_vfs vfs_{};
  sqlite3_vfs* real_ = nullptr;
  std::mutex mu_;
  bool armed_ = false;
  Fault fault_ = Fault::DiskFull;
  std::string suffix_;
  std::atomic<int> failures_{0};
};

}  // namespace brindlemoor::testing
