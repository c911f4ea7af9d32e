#pragma once
// The capture pipeline: a synchronous front that checks, de-duplicates and types what the
// clipboard monitor hands over, and one background worker that saves the queued items in order.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/error.h"
#include "base/timefmt.h"
#include "processor/bounded_queue.h"
#include "processor/config.h"
#include "processor/entry_input.h"
#include "processor/repository.h"

namespace brindlemoor::processor {

class CapturePipeline {
 public:
  // The wall clock, in UTC; replaceable so tests can step through the debounce window.
  using Clock = std::function<base::Time()>;

  // `repo` and the key manager in `cfg` must outlive the pipeline. The fallbacks of
  // applyFallbacks are applied to `cfg`.
  CapturePipeline(Repository& repo, Config cfg, Clock clock = base::nowUtc);
  // Stops the worker and waits for it; items still queued are not saved.
  ~CapturePipeline();
  CapturePipeline(const CapturePipeline&) = delete;
  CapturePipeline& operator=(const CapturePipeline&) = delete;

  // Starts the worker, which saves queued items until `ctx` is cancelled, and returns at once.
  // A second call does nothing.
  void Start(const base::Context& ctx);

  // Queues a text. Fails with "content shorter than minimum length" or "content exceeds maximum
  // length"; a repeat of the last accepted text within the debounce window is dropped without an
  // error. An empty `type` or "text" is replaced by the inferred content type. Waits while the
  // queue is full; fails with "capture pipeline has stopped" when the worker's context is
  // cancelled and the queue is full. Safe to call from several threads.
  base::Status Capture(std::string content, std::string type, std::string title);

  // Writes a PNG image to the images directory (encrypted when the master key is available) and
  // queues its path with the type "image". An empty image is ignored; no images directory fails
  // with "images directory not configured"; file errors are returned and nothing is queued.
  // Repeats within the debounce window are dropped without an error; the queue behaves as for
  // Capture. Safe to call from several threads.
  base::Status CaptureImage(std::span<const std::uint8_t> png);

  // Nothing is lost without a trace: a capture that Capture or CaptureImage refuses or fails to
  // queue leaves one line in the log with its kind, size and error (never its content), and a
  // save that fails leaves one in the log file beside the worker's line on standard output.

 private:
  base::Status captureText(std::string content, std::string type, std::string title);
  base::Status captureImage(std::span<const std::uint8_t> png);
  // The repeat test and update for texts and images: false when `hash` repeats the last accepted
  // one within the debounce window; otherwise records it as the last accepted and returns true.
  struct RepeatState {
    std::mutex mu;
    std::string lastHash;  // empty until the first acceptance
    base::Instant lastAt{};
  };
  bool accept(RepeatState& state, const std::string& hash, const base::Time& now) const;

  base::Status enqueue(EntryInput item);
  void runWorker();
  void saveItem(const EntryInput& item);

  Repository& repo_;
  const Config cfg_;
  const Clock clock_;
  RepeatState text_;
  RepeatState image_;
  BoundedQueue<EntryInput> queue_;

  std::mutex startMu_;
  base::Context workerCtx_;
  std::stop_source stop_;  // requested when the worker's context is cancelled or on destruction
  std::optional<std::stop_callback<std::function<void()>>> onCancel_;
  std::thread worker_;
};

}  // namespace brindlemoor::processor
