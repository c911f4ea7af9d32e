#include "processor/capture_pipeline.h"

#include <fmt/format.h>

#include "base/bytes.h"
#include "base/logger.h"
#include "detector/detector.h"
#include "hashing/sha256.h"
#include "processor/image_file.h"

namespace brindlemoor::processor {
namespace {

// A capture that is refused or fails is lost, and the clipboard monitor that made it has no one
// to tell: the log keeps one line of it, with its size but never its content.
base::Status logIfLost(std::string_view kind, std::size_t bytes, base::Status status) {
  if (!status) {
    base::logf("[processor] {} capture not saved len={}: {}", kind, bytes,
               status.error().message());
  }
  return status;
}

}  // namespace

CapturePipeline::CapturePipeline(Repository& repo, Config cfg, Clock clock)
    : repo_(repo),
      cfg_(applyFallbacks(std::move(cfg))),
      clock_(std::move(clock)),
      queue_(static_cast<std::size_t>(cfg_.QueueSize)) {}

CapturePipeline::~CapturePipeline() {
  onCancel_.reset();
  stop_.request_stop();
  if (worker_.joinable()) worker_.join();
}

void CapturePipeline::Start(const base::Context& ctx) {
  std::lock_guard lock(startMu_);
  if (worker_.joinable()) return;
  workerCtx_ = ctx;
  // Runs at once when the context is already cancelled.
  onCancel_.emplace(ctx.token(), [this] { stop_.request_stop(); });
  worker_ = std::thread([this] { runWorker(); });
}

base::Status CapturePipeline::Capture(std::string content, std::string type, std::string title) {
  const std::size_t bytes = content.size();
  return logIfLost("text", bytes,
                   captureText(std::move(content), std::move(type), std::move(title)));
}

base::Status CapturePipeline::CaptureImage(std::span<const std::uint8_t> png) {
  return logIfLost("image", png.size(), captureImage(png));
}

base::Status CapturePipeline::captureText(std::string content, std::string type,
                                          std::string title) {
  const auto length = static_cast<std::int64_t>(content.size());
  if (length < cfg_.MinLength) return base::fail("content shorter than minimum length");
  if (cfg_.MaxLength > 0 && length > cfg_.MaxLength) {
    return base::fail("content exceeds maximum length");
  }
  if (type.empty() || type == "text") type = detector::InferType(content);

  const std::string hash = hashing::SHA256String(content);
  if (!accept(text_, hash, clock_())) return {};
  return enqueue({std::move(content), std::move(type), std::move(title)});
}

base::Status CapturePipeline::captureImage(std::span<const std::uint8_t> png) {
  if (png.empty()) return {};
  if (cfg_.ImagesDir.empty()) return base::fail("images directory not configured");

  const std::string hash = hashing::SHA256String(base::asText(png));
  const base::Time now = clock_();
  // The repeat state moves even when the file write below fails.
  if (!accept(image_, hash, now)) return {};

  auto path = writeImageFile(cfg_.ImagesDir, imageFileName(hash, now), png, cfg_.KeyMgr);
  if (!path) return base::fail(path.error());
  return enqueue({std::move(*path), "image", ""});
}

bool CapturePipeline::accept(RepeatState& state, const std::string& hash,
                             const base::Time& now) const {
  std::lock_guard lock(state.mu);
  // The window counts from the last accepted capture; a dropped repeat does not move it.
  if (hash == state.lastHash && now.instant - state.lastAt < cfg_.Debounce) return false;
  state.lastHash = hash;
  state.lastAt = now.instant;
  return true;
}

base::Status CapturePipeline::enqueue(EntryInput item) {
  if (!queue_.push(std::move(item), stop_.get_token())) {
    return base::fail("capture pipeline has stopped");
  }
  return {};
}

void CapturePipeline::runWorker() {
  while (auto item = queue_.pop(stop_.get_token())) saveItem(*item);
}

void CapturePipeline::saveItem(const EntryInput& item) {
  // The creation time is when the worker takes the item; an image's stored hash is that of its
  // file path.
  const base::Time now = clock_();
  const std::string hash = hashing::SHA256String(item.Content);
  base::Logger& logger = base::Logger::instance();
  if (auto saved = repo_.Save(workerCtx_, item, hash, now); !saved) {
    // The item is lost: the line goes to standard output as always, and to the log file, which
    // is all a program started from the desktop leaves to look at.
    const std::string line = fmt::format("[processor] error saving item type={}: {}", item.Type,
                                         saved.error().message());
    logger.printToStdout(line);
    logger.logToFile(line);
    return;
  }
  logger.printToStdout(
      fmt::format("[processor] saved item type={} len={}", item.Type, item.Content.size()));
  if (cfg_.OnNewItem) cfg_.OnNewItem();
}

}  // namespace brindlemoor::processor
