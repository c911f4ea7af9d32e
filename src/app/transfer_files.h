#pragma once
// The files that travel between the program and a page shown in a browser, which has no native
// file dialogs: bundles exported for the page to download, and import files the page uploaded.
// The page never names a file to read or write. Each file gets a random name here, in a folder
// of its own that is made on first use under the system's temporary folder: a fresh random name,
// made exclusively, permission 0700. Whoever fills a file writes it with permission 0600.
//
// A file is removed when it is released, when more than kMaxHeld are held (the oldest goes), and
// with this object, which removes the folder too. Safe on any thread.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brindlemoor::app {

enum class TransferKind { Download, Upload };

struct TransferFile {
  TransferKind kind = TransferKind::Download;
  std::string id;    // 32 lower-case hexadecimal digits, the file's name in the folder
  std::string name;  // what the page calls the file (the name a download is saved under)
  std::filesystem::path path;
  bool claimed = false;  // handed out by claim(): found no more, kept until released
};

class TransferFiles {
 public:
  // A page holds a file or two at a time (an import's upload, an export's two bundles); more than
  // this many are what a runaway script leaves, and the oldest go.
  static constexpr std::size_t kMaxHeld = 8;

  // The folder is made under `parent`; empty takes the system's temporary folder (TMPDIR).
  explicit TransferFiles(std::filesystem::path parent = {});
  ~TransferFiles();
  TransferFiles(const TransferFiles&) = delete;
  TransferFiles& operator=(const TransferFiles&) = delete;

  // Takes a fresh path for a file of `kind` named `name`, making the folder when there is none
  // yet. The file itself is not made. Fails with the folder's or the random source's error.
  base::Result<TransferFile> add(TransferKind kind, std::string name);
  // The held file of `kind` with this id, unless it was claimed.
  std::optional<TransferFile> find(TransferKind kind, std::string_view id) const;
  // find(), handing the file out once: a later find or claim of it answers nothing, while the
  // file stays until it is released (a download is read while it is sent, and a second request
  // for it that comes before the first has ended must not get it too).
  std::optional<TransferFile> claim(TransferKind kind, std::string_view id);
  // The held file of `kind` whose path is, as UTF-8 text, byte for byte `path`.
  std::optional<TransferFile> findPath(TransferKind kind, std::string_view path) const;
  // Removes the file with this id and forgets it; an id not held is no error.
  void release(std::string_view id);

 private:
  base::Result<std::filesystem::path> folder();  // called with mu_ held

  mutable std::mutex mu_;
  const std::filesystem::path parent_;
  std::filesystem::path folder_;   // empty until made
  std::deque<TransferFile> held_;  // oldest first
};

}  // namespace brindlemoor::app
