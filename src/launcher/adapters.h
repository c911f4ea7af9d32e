/*
 * Each store adapter keeps only a reference to a store it does not own and passes calls straight
 * through, so results and errors come back as the store gave them. The store must therefore
 * outlive its adapters; App ensures this by declaring the vault ahead of the parts that use it.
 */
#pragma once
// Small adapters that let the vault store serve the capture pipeline, its orphan-file sweep and
// the janitor, and a clipboard writer for runs without a clipboard.

#include <string>

#include "clipboard/writer.h"
#include "processor/orphan_images.h"
#include "processor/repository.h"
#include "retention/deleter.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::launcher {

class StoreRepository final : public processor::Repository {
 public:
  explicit StoreRepository(storage::sqlite::Store& store) : store_(store) {}
  base::Status Save(const base::Context& ctx, const processor::EntryInput& item,
                    std::string_view hash, const base::Time& createdAt) override {
    // The three fields are passed by position, so their order here must follow that of NewEntry.
    return store_.Save(ctx, storage::NewEntry{item.Content, item.Type, item.Title}, hash,
                       createdAt);
  }

 private:
  storage::sqlite::Store& store_;
};

// The sweep builds one on its own thread, so its query can reach the store while capture is saving
// to it.
class StoreImageIndex final : public processor::ImageFileIndex {
 public:
  explicit StoreImageIndex(storage::sqlite::Store& store) : store_(store) {}
  base::Result<std::vector<std::string>> FilesNotInUse(
      const base::Context& ctx, const std::map<std::string, std::string>& pathHashByName) override {
    return store_.ImageFilesNotInUse(ctx, pathHashByName);
  }

 private:
  storage::sqlite::Store& store_;
};

class StoreDeleter final : public retention::ExpiredDeleter {
 public:
  explicit StoreDeleter(storage::sqlite::Store& store) : store_(store) {}
  base::Result<std::int64_t> DeleteExpired(const base::Context& ctx,
                                           const base::Time& now) override {
    return store_.DeleteExpired(ctx, now);
  }
  base::Result<std::int64_t> DeleteByRetentionPolicy(const base::Context& ctx, int maxAgeDays,
                                                     int minUsage) override {
    // Both limits are plain ints: swapping them would still compile but would change which entries
    // are deleted.
    return store_.DeleteByRetentionPolicy(ctx, maxAgeDays, minUsage);
  }

 private:
  storage::sqlite::Store& store_;
};

// Stands in for the clipboard when none could be reached: every write fails with the reason.
class UnavailableClipboard final : public clipboard::ClipboardWriter {
 public:
  // Start-up makes one even when the clipboard opened, then with an empty reason;
  // ShellParts::writer() picks it only without a board.
  explicit UnavailableClipboard(std::string reason) : reason_(std::move(reason)) {}
  base::Status WriteText(std::string_view) override { return fail(); }
  base::Status WriteImage(std::span<const std::uint8_t>) override { return fail(); }

 private:
  base::Status fail() const { return base::fail("clipboard unavailable: " + reason_); }
  std::string reason_;
};

}  // namespace brindlemoor::launcher
