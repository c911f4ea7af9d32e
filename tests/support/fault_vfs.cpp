/*
 * Wraps SQLite's default VFS so that tests can make writes or syncs fail on files whose names end
 * in a chosen suffix. The constructor registers the wrapper as the new default, so connections
 * opened later without naming a VFS go through it. Each open file is a small header followed by
 * the system VFS's own file object; writes and syncs consult shouldFail before being forwarded,
 * and other calls pass straight on. Faults can be switched while files are open. The FaultVfs must
 * outlive the connections that use it.
 */
#include "support/fault_vfs.h"

#include <new>
#include <stdexcept>
#include <string_view>

namespace brindlemoor::testing {
namespace {

// One open file: the system VFS's file lives in the bytes right after this header.
struct FaultFile {
  // Must stay the first member: SQLite knows the file only as a sqlite3_file pointer, which
  // asFault casts back to this struct.
  sqlite3_file base;
  FaultVfs* owner;
  // SQLite supplies the file as raw memory, so this string is constructed by hand in open and
  // destroyed by hand in faultClose.
  std::string path;
  sqlite3_file* real;
};

FaultFile* asFault(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file); }
sqlite3_file* realFile(sqlite3_file* file) { return asFault(file)->real; }
const sqlite3_io_methods* realMethods(sqlite3_file* file) { return realFile(file)->pMethods; }

int faultClose(sqlite3_file* file) {
  int rc = realMethods(file)->xClose(realFile(file));
  // SQLite frees the block without running destructors, so the path would leak if it were not
  // destroyed here. The path goes even when the real close reports an error.
  asFault(file)->path.~basic_string();
  return rc;
}
int faultRead(sqlite3_file* file, void* buf, int amount, sqlite3_int64 offset) {
  return realMethods(file)->xRead(realFile(file), buf, amount, offset);
}
int faultWrite(sqlite3_file* file, const void* buf, int amount, sqlite3_int64 offset) {
  FaultFile* f = asFault(file);
  // Decided before forwarding, so a failed write leaves the real file untouched.
  if (f->owner->shouldFail(FaultVfs::Fault::DiskFull, f->path.c_str())) return SQLITE_FULL;
  return realMethods(file)->xWrite(realFile(file), buf, amount, offset);
}
int faultTruncate(sqlite3_file* file, sqlite3_int64 size) {
  return realMethods(file)->xTruncate(realFile(file), size);
}
int faultSync(sqlite3_file* file, int flags) {
  FaultFile* f = asFault(file);
  // Only the flush is skipped: data written earlier has already been passed to the real file.
  if (f->owner->shouldFail(FaultVfs::Fault::SyncFails, f->path.c_str())) {
    return SQLITE_IOERR_FSYNC;
  }
  return realMethods(file)->xSync(realFile(file), flags);
}
int faultFileSize(sqlite3_file* file, sqlite3_int64* size) {
  return realMethods(file)->xFileSize(realFile(file), size);
}
int faultLock(sqlite3_file* file, int level) {
  return realMethods(file)->xLock(realFile(file), level);
}
int faultUnlock(sqlite3_file* file, int level) {
  return realMethods(file)->xUnlock(realFile(file), level);
}
int faultCheckReservedLock(sqlite3_file* file, int* out) {
  return realMethods(file)->xCheckReservedLock(realFile(file), out);
}
int faultFileControl(sqlite3_file* file, int op, void* arg) {
  return realMethods(file)->xFileControl(realFile(file), op, arg);
}
int faultSectorSize(sqlite3_file* file) { return realMethods(file)->xSectorSize(realFile(file)); }
int faultDeviceCharacteristics(sqlite3_file* file) {
  return realMethods(file)->xDeviceCharacteristics(realFile(file));
}
int faultShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return realMethods(file)->xShmMap(realFile(file), page, size, extend, out);
}
int faultShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return realMethods(file)->xShmLock(realFile(file), offset, n, flags);
}
void faultShmBarrier(sqlite3_file* file) { realMethods(file)->xShmBarrier(realFile(file)); }
int faultShmUnmap(sqlite3_file* file, int deleteFlag) {
  return realMethods(file)->xShmUnmap(realFile(file), deleteFlag);
}
int faultFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return realMethods(file)->xFetch(realFile(file), offset, amount, out);
}
int faultUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return realMethods(file)->xUnfetch(realFile(file), offset, page);
}

// Entries are positional and must follow the order of SQLite's struct. Version 3 announces the
// shared-memory and fetch methods, so forwarding them relies on the system VFS's files having them
// too.
const sqlite3_io_methods kFaultMethods = {
    3,
    faultClose,
    faultRead,
    faultWrite,
    faultTruncate,
    faultSync,
    faultFileSize,
    faultLock,
    faultUnlock,
    faultCheckReservedLock,
    faultFileControl,
    faultSectorSize,
    faultDeviceCharacteristics,
    faultShmMap,
    faultShmLock,
    faultShmBarrier,
    faultShmUnmap,
    faultFetch,
    faultUnfetch,
};

// pAppData is set to the owning object in the constructor, which lets these plain C callbacks find
// their way back to it.
FaultVfs* ownerOf(sqlite3_vfs* vfs) { return static_cast<FaultVfs*>(vfs->pAppData); }

}  // namespace

// The VFS-level calls other than xOpen go straight to the system VFS.
struct FaultVfsCalls {
  // Forwarded calls pass this pointer on as well, since the system VFS expects its own structure
  // and not the wrapper.
  static sqlite3_vfs* real(sqlite3_vfs* vfs) { return ownerOf(vfs)->real_; }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* outFlags) {
    FaultFile* f = asFault(file);
    // The first byte past the header; szOsFile reserves room there for the system VFS's file.
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->real->pMethods = nullptr;
    // SQLite closes a file only if its pMethods is set, so a failed open must leave this null:
    // path would not exist yet.
    f->base.pMethods = nullptr;
    int rc = real(vfs)->xOpen(real(vfs), name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
      // A VFS may set pMethods even when its open fails, and such a file still needs closing.
      // SQLite sees only the outer file, so it has to happen here.
      if (f->real->pMethods != nullptr) f->real->pMethods->xClose(f->real);
      return rc;
    }
    f->owner = ownerOf(vfs);
    // SQLite passes a null name for some temporary files, and a std::string cannot be built from
    // null.
    new (&f->path) std::string(name != nullptr ? name : "");
    // Set last, once owner and path are ready, because this marks the file as open to SQLite.
    f->base.pMethods = &kFaultMethods;
    return SQLITE_OK;
  }
  static int remove(sqlite3_vfs* vfs, const char* name, int syncDir) {
    return real(vfs)->xDelete(real(vfs), name, syncDir);
  }
  static int access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return real(vfs)->xAccess(real(vfs), name, flags, out);
  }
  static int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return real(vfs)->xFullPathname(real(vfs), name, size, out);
  }
  static void* dlOpen(sqlite3_vfs* vfs, const char* name) {
    return real(vfs)->xDlOpen(real(vfs), name);
  }
  static void dlError(sqlite3_vfs* vfs, int size, char* out) {
    real(vfs)->xDlError(real(vfs), size, out);
  }
  static void (*dlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return real(vfs)->xDlSym(real(vfs), handle, symbol);
  }
  static void dlClose(sqlite3_vfs* vfs, void* handle) { real(vfs)->xDlClose(real(vfs), handle); }
  static int randomness(sqlite3_vfs* vfs, int size, char* out) {
    return real(vfs)->xRandomness(real(vfs), size, out);
  }
  static int sleep(sqlite3_vfs* vfs, int micros) { return real(vfs)->xSleep(real(vfs), micros); }
  static int currentTime(sqlite3_vfs* vfs, double* out) {
    return real(vfs)->xCurrentTime(real(vfs), out);
  }
  static int lastError(sqlite3_vfs* vfs, int size, char* out) {
    return real(vfs)->xGetLastError(real(vfs), size, out);
  }
  static int currentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return real(vfs)->xCurrentTimeInt64(real(vfs), out);
  }
};

FaultVfs::FaultVfs() {
  // Looked up before registration; afterwards the default would be this wrapper, and calls would
  // forward to themselves.
  real_ = sqlite3_vfs_find(nullptr);
  if (real_ == nullptr) throw std::runtime_error("no default SQLite VFS");
  // Version 2 covers xCurrentTimeInt64 but not the system-call overrides of version 3, which are
  // not provided here.
  vfs_.iVersion = 2;
  // SQLite allocates this many bytes per file, enough for both parts. A header of 64 bytes and a
  // system file of 120 would give 184.
  vfs_.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_->szOsFile;
  vfs_.mxPathname = real_->mxPathname;
  vfs_.zName = "brindlemoor-fault";
  vfs_.pAppData = this;
  vfs_.xOpen = FaultVfsCalls::open;
  vfs_.xDelete = FaultVfsCalls::remove;
  vfs_.xAccess = FaultVfsCalls::access;
  vfs_.xFullPathname = FaultVfsCalls::fullPathname;
  vfs_.xDlOpen = FaultVfsCalls::dlOpen;
  vfs_.xDlError = FaultVfsCalls::dlError;
  vfs_.xDlSym = FaultVfsCalls::dlSym;
  vfs_.xDlClose = FaultVfsCalls::dlClose;
  vfs_.xRandomness = FaultVfsCalls::randomness;
  vfs_.xSleep = FaultVfsCalls::sleep;
  vfs_.xCurrentTime = FaultVfsCalls::currentTime;
  vfs_.xGetLastError = FaultVfsCalls::lastError;
  vfs_.xCurrentTimeInt64 = FaultVfsCalls::currentTimeInt64;
  // The 1 makes this VFS the default.
  sqlite3_vfs_register(&vfs_, 1);
}

FaultVfs::~FaultVfs() { sqlite3_vfs_unregister(&vfs_); }

// Holds one fault at a time, so arming again replaces the previous kind and suffix. The failure
// count is not reset.
void FaultVfs::arm(Fault fault, std::string fileSuffix) {
  std::lock_guard lock(mu_);
  armed_ = true;
  fault_ = fault;
  suffix_ = std::move(fileSuffix);
}

void FaultVfs::disarm() {
  std::lock_guard lock(mu_);
  armed_ = false;
}

// Fails each matching call until disarmed, and counts only those. With DiskFull armed for "-wal",
// a write to "vault.db-wal" fails, while a write to "vault.db" or a sync of the WAL goes through.
// The lock lets a test arm or disarm while SQLite works on another thread.
bool FaultVfs::shouldFail(Fault kind, const char* path) {
  std::lock_guard lock(mu_);
  if (!armed_ || kind != fault_ || !std::string_view(path).ends_with(suffix_)) return false;
  ++failures_;
  return true;
}

}  // namespace brindlemoor::testing
