/*
 * Keeps a mutex-guarded queue of file records and the private folder their paths point into.
 * Lookups return copies, so a caller's record stays readable after the queue drops it, though the
 * file may be gone by then. Failed deletions are logged and not returned, so a record is forgotten
 * even when its file could not be removed.
 */
#include "app/transfer_files.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

#include "base/bytes.h"
#include "base/fileio.h"
#include "base/logger.h"
#include "base/paths.h"
#include "crypto/aesgcm.h"
#include "hashing/sha256.h"

namespace brindlemoor::app {
namespace {

// 128 random bits: a name nobody can guess or make ahead of the program.
constexpr std::size_t kNameBytes = 16;

// The 16 bytes become 32 hexadecimal digits; if the random source fails there is no fallback name.
base::Result<std::string> randomName() {
  auto bytes = crypto::randomBytes(kNameBytes);
  if (!bytes) return base::fail(bytes.error());
  return hashing::hexString(base::asText(*bytes));
}

// "<what>: <reason>", the reason in lower case as the program's messages are.
base::Error systemError(std::string_view what, const std::error_code& ec) {
  std::string reason = ec.message();
  // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return base::Error(std::string(what) + ": " + reason);
}

// A path with no file is no error to std::filesystem::remove, which matters because add hands out
// paths before any file exists.
void removeFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) base::logf("[transfer] could not remove {}: {}", base::pathToUtf8(path), ec.message());
}

}  // namespace

TransferFiles::TransferFiles(std::filesystem::path parent) : parent_(std::move(parent)) {}

TransferFiles::~TransferFiles() {
  std::lock_guard lock(mu_);
  if (folder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  if (ec) base::logf("[transfer] could not remove {}: {}", base::pathToUtf8(folder_), ec.message());
}

// folder_ is set only once the directory has been made, so after a failure the next call tries
// again under a new name.
base::Result<std::filesystem::path> TransferFiles::folder() {
  if (!folder_.empty()) return folder_;
  std::error_code ec;
  std::filesystem::path parent =
      parent_.empty() ? std::filesystem::temp_directory_path(ec) : parent_;
  if (ec) return base::fail(systemError("finding the temporary folder", ec));
  auto name = randomName();
  if (!name) return base::fail(name.error());
  std::filesystem::path made = parent / ("brindlemoor-" + *name);
  if (auto created = base::makeNewDir(made, 0700); !created) return base::fail(created.error());
  folder_ = std::move(made);
  return folder_;
}

base::Result<TransferFile> TransferFiles::add(TransferKind kind, std::string name) {
  auto id = randomName();
  if (!id) return base::fail(id.error());
  std::lock_guard lock(mu_);
  auto dir = folder();
  if (!dir) return base::fail(dir.error());
  TransferFile file{kind, *id, std::move(name), *dir / *id};
  held_.push_back(file);
  // With eight held, a ninth add drops the front record and its file; the new record sits at the
  // back and stays.
  while (held_.size() > kMaxHeld) {
    removeFile(held_.front().path);
    held_.pop_front();
  }
  return file;
}

std::optional<TransferFile> TransferFiles::find(TransferKind kind, std::string_view id) const {
  std::lock_guard lock(mu_);
  auto found = std::ranges::find_if(
      held_, [&](const TransferFile& f) { return f.kind == kind && f.id == id && !f.claimed; });
  if (found == held_.end()) return std::nullopt;
  return *found;
}

// Testing and marking happen under one lock, so of two simultaneous requests only one gets the
// file.
std::optional<TransferFile> TransferFiles::claim(TransferKind kind, std::string_view id) {
  std::lock_guard lock(mu_);
  auto found = std::ranges::find_if(
      held_, [&](const TransferFile& f) { return f.kind == kind && f.id == id && !f.claimed; });
  if (found == held_.end()) return std::nullopt;
  found->claimed = true;
  return *found;
}

std::optional<TransferFile> TransferFiles::findPath(TransferKind kind,
                                                    std::string_view path) const {
  std::lock_guard lock(mu_);
  // Unlike find, this also matches claimed records. It compares text only and never touches the
  // disk.
  auto found = std::ranges::find_if(held_, [&](const TransferFile& f) {
    return f.kind == kind && base::pathToUtf8(f.path) == path;
  });
  if (found == held_.end()) return std::nullopt;
  return *found;
}

void TransferFiles::release(std::string_view id) {
  std::lock_guard lock(mu_);
  // Kind and claimed are ignored: the random id alone picks the record.
  auto found = std::ranges::find_if(held_, [&](const TransferFile& f) { return f.id == id; });
  if (found == held_.end()) return;
  removeFile(found->path);
  held_.erase(found);
}

}  // namespace brindlemoor::app
