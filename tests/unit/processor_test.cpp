/*
 * Drives the capture pipeline from the caller's side, against a repository that records saves in
 * memory and a clock that moves only by hand. A capture is checked for length and repeats, then
 * waits in a bounded queue until the worker, which runs from Start until its context is cancelled,
 * saves it. An image is first written to a folder, and the path of its file is what gets saved.
 * Saves happen on the worker's thread, so tests wait on the repository before comparing, or hold
 * it to fill the queue. Each pipeline is destroyed before the repository, clock and keys it was
 * given.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "base/fileio.h"
#include "base/logger.h"
#include "base/timefmt.h"
#include "crypto/envelope.h"
#include "crypto/file.h"
#include "hashing/sha256.h"
#include "processor/image_file.h"
#include "processor/capture_pipeline.h"
#include "security/keymanager.h"
#include "support/eventually.h"
#include "support/file_mode.h"
#include "support/log_capture.h"

namespace brindlemoor::processor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brindlemoor::testing::eventually;
using brindlemoor::testing::fileMode;

constexpr auto kWait = 10s;  // generous bound for a worker to catch up; never a speed target

// Records every save. Chosen calls fail, and the worker can be held inside Save to let the queue
// fill up behind it.
class RecordingRepository : public Repository {
 public:
  struct Saved {
    EntryInput item;
    std::string hash;
    base::Time createdAt;
  };

  // The call is counted before the wait, so waitForCalls can see a worker that is held in here.
  // The wait gives up the mutex, which lets the test thread get in to call release. A failing call
  // still counts but records nothing, so saved_ can be shorter than calls_.
  base::Status Save(const base::Context&, const EntryInput& item, std::string_view hash,
                    const base::Time& createdAt) override {
    std::unique_lock lock(mu_);
    const int call = ++calls_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !held_; });
    if (failing_.contains(call)) return base::fail("disk is full");
    saved_.push_back({item, std::string(hash), createdAt});
    cv_.notify_all();
    return {};
  }

  // Calls are numbered from 1, because Save increments the counter before it looks the number up.
  void failCall(int call) {
    std::lock_guard lock(mu_);
    failing_.insert(call);
  }
  // Save ignores its context, so cancelling does not free a held worker. Call release before the
  // pipeline is destroyed, or its destructor waits for a worker that cannot end.
  void hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mu_);
    held_ = false;
    cv_.notify_all();
  }
  // True means that the nth Save has begun; it may still be held, or go on to fail.
  bool waitForCalls(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kWait, [&] { return calls_ >= n; });
  }
  // The saves so far, once there are at least `n` of them (or the wait timed out).
  std::vector<Saved> waitForSaved(size_t n) {
    std::unique_lock lock(mu_);
    // A timeout is not reported: the list is just shorter than asked for, so tests that index into
    // it assert its size first.
    cv_.wait_for(lock, kWait, [&] { return saved_.size() >= n; });
    return saved_;
  }
  // Returns a copy made under the lock, so the caller can walk it while the worker goes on
  // appending.
  std::vector<Saved> saved() {
    std::lock_guard lock(mu_);
    return saved_;
  }
  std::vector<std::string> savedContents() {
    std::vector<std::string> contents;
    // The lock is taken inside saved(); holding mu_ here as well would lock a non-recursive mutex
    // twice.
    for (const auto& s : saved()) contents.push_back(s.item.Content);
    return contents;
  }

 private:
  std::mutex mu_;
  // Shared by the waits for a release, for a call and for a save, so each change wakes all
  // waiters: notify_one could pick one whose condition is still false and leave the right one
  // asleep.
  std::condition_variable cv_;
  int calls_ = 0;
  bool held_ = false;
  std::set<int> failing_;
  std::vector<Saved> saved_;
};

// A wall clock that moves only when told to; starts at 2025-03-07 14:05:09 UTC.
class FakeClock {
 public:
  static base::Instant start() {
    return std::chrono::sys_days{std::chrono::year{2025} / 3 / 7} + 14h + 5min + 9s;
  }
  base::Time now() const { return base::utcTime(base::Instant(std::chrono::nanoseconds(ns_))); }
  void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }
  // The returned function keeps a pointer to this clock, so the clock must outlive each pipeline
  // that uses it.
  CapturePipeline::Clock fn() {
    return [this] { return now(); };
  }

 private:
  // Atomic because the test thread advances the time while the worker may be reading it.
  std::atomic<std::int64_t> ns_{start().time_since_epoch().count()};
};

// The configuration start-up builds: 2 bytes to 5,000,000 bytes, 300 ms, 64 places.
Config startupConfig() {
  Config cfg;
  cfg.MinLength = 2;
  cfg.MaxLength = 5'000'000;
  cfg.Debounce = 300ms;
  cfg.QueueSize = 64;
  return cfg;
}

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("processor-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Runs after the test body, when a pipeline local to that body is already gone and can write no
  // more files.
  void TearDown() override { fs::remove_all(dir_); }

  RecordingRepository repo_;
  FakeClock clock_;
  base::CancelSource cancel_;
  fs::path dir_;
};

TEST(ProcessorConfig, AppliesFallbacks) {
  struct Case {
    std::chrono::nanoseconds debounce;
    int queue;
    std::chrono::nanoseconds wantDebounce;
    int wantQueue;
  };
  // Zero and negative values are replaced, but 1 ns and a queue of 1 are kept: the fallback is no
  // lower limit for small positive values.
  for (const Case& c : {Case{0ns, 0, 300ms, 64}, Case{-5s, -1, 300ms, 64}, Case{1ns, 1, 1ns, 1},
                        Case{2s, 500, 2s, 500}}) {
    Config cfg;
    cfg.Debounce = c.debounce;
    cfg.QueueSize = c.queue;
    Config got = applyFallbacks(cfg);
    EXPECT_EQ(got.Debounce, c.wantDebounce);
    EXPECT_EQ(got.QueueSize, c.wantQueue);
  }
}

TEST_F(PipelineTest, LengthLimitsCountBytes) {
  struct Case {
    std::string content;
    std::string wantError;  // empty: accepted
  };
  // Both limits are inclusive: 2 and 5,000,000 bytes pass, 1 and 5,000,001 do not. The contents
  // all differ, so none is dropped as a repeat although the clock stands still.
  const std::vector<Case> cases = {
      {"", "content shorter than minimum length"},
      {"x", "content shorter than minimum length"},
      {"xy", ""},
      {"\xc3\xa9", ""},  // é: one character, two bytes
      {std::string(5'000'000, 'a'), ""},
      {std::string(5'000'001, 'b'), "content exceeds maximum length"},
  };
  CapturePipeline pipeline(repo_, startupConfig(), clock_.fn());
  pipeline.Start(cancel_.context());
  std::vector<std::string> accepted;
  for (const Case& c : cases) {
    auto got = pipeline.Capture(c.content, "text", "");
    if (c.wantError.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().message();
      accepted.push_back(c.content);
    } else {
      ASSERT_FALSE(got.has_value()) << c.content.size();
      EXPECT_EQ(got.error().message(), c.wantError);
    }
  }
  repo_.waitForSaved(accepted.size());
  EXPECT_EQ(repo_.savedContents(), accepted);
}

TEST_F(PipelineTest, NoUpperLimitWhenMaxLengthIsZero) {
  Config cfg = startupConfig();
  cfg.MaxLength = 0;
  CapturePipeline pipeline(repo_, cfg, clock_.fn());
  pipeline.Start(cancel_.context());
  // One byte above the usual maximum, so this passes only because zero switches the upper check
  // off.
  ASSERT_TRUE(pipeline.Capture(std::string(5'000'001, 'b'), "", ""));
  ASSERT_EQ(repo_.waitForSaved(1).size(), 1u);
  EXPECT_EQ(repo_.saved()[0].item.Content.size(), 5'000'001u);
}

TEST_F(PipelineTest, DebounceCountsFromTheLastAcceptedCapture) {
  CapturePipeline pipeline(repo_, startupConfig(), clock_.fn());
  pipeline.Start(cancel_.context());
  // A dropped repeat also returns success, so only the list of saves at the end tells dropped from
  // accepted.
  auto capture = [&](const std::string& text) { ASSERT_TRUE(pipeline.Capture(text, "text", "")); };

  capture("same text");  // accepted
  clock_.advance(299ms);
  capture("same text");  // dropped: 299 ms after the accepted one
  clock_.advance(1ms);
  // Had the drop at 299 ms restarted the window, this capture would be 1 ms into it and be lost
  // too.
  capture("same text");  // accepted: 300 ms is outside the window

  clock_.advance(1s);
  // The ticks come at 0, 200, 400, 600 and 800 ms. The one at 200 is dropped, 400 is clear of the
  // window from 0, 600 is only 200 ms after 400, and 800 passes again.
  for (int i = 0; i < 5; ++i) {  // every 200 ms: the first, third and fifth pass
    capture("tick");
    clock_.advance(200ms);
  }

  clock_.advance(1s);
  // The clock stands still from here on, so the second "AA" gets through because of "BB" and not
  // because time has passed.
  capture("AA");  // a different text in between lets the same text through at once
  capture("BB");
  capture("AA");
  capture("end");

  const std::vector<std::string> want = {"same text", "same text", "tick", "tick", "tick",
                                         "AA",        "BB",        "AA",   "end"};
  repo_.waitForSaved(want.size());
  EXPECT_EQ(repo_.savedContents(), want);
}

TEST_F(PipelineTest, TypesTitlesHashesAndCreationTime) {
  struct Case {
    std::string content;
    std::string type;
    std::string title;
    std::string wantType;
  };
  const std::vector<Case> cases = {
      {"123456", "secret", "bank", "secret"},  // only "text" and empty are inferred
      {"654321", "", "", "mfa"},
      {"123 456", "text", "", "mfa"},
      {"{\"a\": 1}", "code", "", "code"},
      {"  \t ", "text", "", "text"},          // white space only: kept as is
      {"  git status\n", "text", "", "cmd"},  // never trimmed
  };
  CapturePipeline pipeline(repo_, startupConfig(), clock_.fn());
  // Captured before Start, so the items wait in the queue; six fit easily into its 64 places, and
  // no call blocks.
  for (const Case& c : cases) ASSERT_TRUE(pipeline.Capture(c.content, c.type, c.title));

  // The creation time is when the worker takes the item, not when it was captured.
  clock_.advance(5s);
  pipeline.Start(cancel_.context());
  auto saved = repo_.waitForSaved(cases.size());
  ASSERT_EQ(saved.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(saved[i].item, (EntryInput{cases[i].content, cases[i].wantType, cases[i].title}));
    EXPECT_EQ(saved[i].hash, hashing::SHA256String(cases[i].content));
    // Start came after the clock moved, so a time taken at capture would show up here as 5 seconds
    // too early.
    EXPECT_EQ(saved[i].createdAt.instant, FakeClock::start() + 5s);
    EXPECT_EQ(saved[i].createdAt.zone, "UTC");
  }
}

TEST_F(PipelineTest, WorkerPrintsToStandardOutputAndGoesOnAfterAFailedSave) {
  std::vector<std::string> logged;
  // The logger is shared by the whole process and this tap refers to a local vector, so it is
  // taken out again before the test returns.
  base::Logger::instance().setTap([&](std::string_view m) { logged.emplace_back(m); });
  std::promise<void> secondSaved;
  std::atomic<int> newItems = 0;
  Config cfg = startupConfig();
  cfg.OnNewItem = [&] {
    // A promise may be fulfilled only once, and a second set_value would throw, hence the check
    // for the first item.
    if (++newItems == 1) secondSaved.set_value();
  };
  // Call 1 is "hello world"; the save of "123456" after it shows that the worker outlives an
  // error.
  repo_.failCall(1);

  ::testing::internal::CaptureStdout();
  {
    // The inner scope ends the worker before the captured output is read, so both of its lines are
    // complete by then.
    CapturePipeline pipeline(repo_, cfg, clock_.fn());
    pipeline.Start(cancel_.context());
    ASSERT_TRUE(pipeline.Capture("hello world", "text", ""));
    ASSERT_TRUE(pipeline.Capture("123456", "text", ""));
    EXPECT_EQ(secondSaved.get_future().wait_for(kWait), std::future_status::ready);
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  base::Logger::instance().setTap({});

  EXPECT_EQ(out,
            "[processor] error saving item type=text: disk is full\n"
            "[processor] saved item type=mfa len=6\n");
  EXPECT_EQ(newItems, 1);
  EXPECT_EQ(repo_.savedContents(), std::vector<std::string>{"123456"});
  // The lost item is in the log file too (a desktop start has no standard output to read).
  EXPECT_EQ(logged,
            std::vector<std::string>{"[processor] error saving item type=text: disk is full"});
}

TEST_F(PipelineTest, EveryRefusedCaptureLeavesOneLogLineWithoutItsContent) {
  testing::LogCapture log;
  Config cfg = startupConfig();
  // With a single place and no worker yet, "queued" fills the queue. Its repeat still returns at
  // once, because a dropped capture needs no place.
  cfg.QueueSize = 1;
  CapturePipeline pipeline(repo_, cfg, clock_.fn());
  EXPECT_FALSE(pipeline.Capture("x", "text", ""));
  EXPECT_FALSE(pipeline.Capture(std::string(5'000'001, 'b'), "text", ""));
  EXPECT_FALSE(pipeline.CaptureImage(base::asBytes(std::string("\x89PNG"))));  // no images folder
  // Accepted, and a repeat dropped on purpose: neither is a loss to report.
  EXPECT_TRUE(pipeline.Capture("queued", "text", ""));
  EXPECT_TRUE(pipeline.Capture("queued", "text", ""));
  // Cancelled before Start, so the worker never takes "queued" out, and the next capture meets a
  // full queue that nobody will empty.
  cancel_.cancel();
  pipeline.Start(cancel_.context());
  EXPECT_FALSE(pipeline.Capture("no room", "text", ""));  // queue full, worker stopped

  // The lines carry the length in bytes and the reason, never the text, which may be private.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "[processor] text capture not saved len=1: content shorter than minimum length",
                "[processor] text capture not saved len=5000001: content exceeds maximum length",
                "[processor] image capture not saved len=4: images directory not configured",
                "[processor] text capture not saved len=7: capture pipeline has stopped",
            }));
}

TEST_F(PipelineTest, OnNewItemOncePerSavedItemUnderConcurrentCaptures) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  std::atomic<int> newItems = 0;
  Config cfg = startupConfig();
  cfg.QueueSize = 4;  // producers block often
  cfg.OnNewItem = [&] { ++newItems; };
  CapturePipeline pipeline(repo_, cfg, clock_.fn());
  pipeline.Start(cancel_.context());

  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      // The clock never moves, so each item needs a text of its own; equal texts in a row would be
      // dropped as repeats.
      for (int i = 0; i < kPerThread; ++i) {
        EXPECT_TRUE(
            pipeline.Capture("thread " + std::to_string(t) + " item " + std::to_string(i), "text", ""));
      }
    });
  }
  for (auto& p : producers) p.join();

  auto saved = repo_.waitForSaved(kThreads * kPerThread);
  ASSERT_EQ(saved.size(), static_cast<size_t>(kThreads * kPerThread));
  // Each thread's items arrive once each, in the order it captured them.
  std::vector<int> next(kThreads, 0);
  for (const auto& s : saved) {
    // In "thread 2 item 17" the digit after the seven characters of "thread " is at index 7. This
    // reads one digit, so kThreads must not go above 10.
    int t = s.item.Content[7] - '0';
    EXPECT_EQ(s.item.Content, "thread " + std::to_string(t) + " item " + std::to_string(next[t]));
    ++next[t];
  }
  // The last call comes just after the last save.
  EXPECT_TRUE(eventually([&] { return newItems >= kThreads * kPerThread; }));
  // The wait above accepts more calls than expected; this comparison catches a surplus one.
  EXPECT_EQ(newItems, kThreads * kPerThread);
}

TEST_F(PipelineTest, AFullQueueBlocksTheCallerUntilTheWorkerCatchesUp) {
  Config cfg = startupConfig();
  cfg.QueueSize = 1;
  CapturePipeline pipeline(repo_, cfg, clock_.fn());
  repo_.hold();
  pipeline.Start(cancel_.context());
  ASSERT_TRUE(pipeline.Capture("first", "text", ""));
  // Once Save has been entered, "first" is out of the queue, so "second" finds the only place free
  // and "third" is the one that has to wait.
  ASSERT_TRUE(repo_.waitForCalls(1));              // the worker holds "first"
  ASSERT_TRUE(pipeline.Capture("second", "text", ""));  // fills the queue
  // The async policy forces a thread of its own. A deferred call would not run until get(), and
  // wait_for would report deferred instead of timeout.
  auto third = std::async(std::launch::async, [&] { return pipeline.Capture("third", "text", ""); });
  // A slow machine cannot make this fail, since "third" has no way to return before the release.
  EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);
  repo_.release();
  EXPECT_TRUE(third.get().has_value());
  repo_.waitForSaved(3);
  EXPECT_EQ(repo_.savedContents(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(PipelineTest, CancellationLeavesQueuedItemsUnsavedAndReleasesBlockedCallers) {
  Config cfg = startupConfig();
  cfg.QueueSize = 1;
  {
    CapturePipeline pipeline(repo_, cfg, clock_.fn());
    repo_.hold();
    pipeline.Start(cancel_.context());
    ASSERT_TRUE(pipeline.Capture("first", "text", ""));
    ASSERT_TRUE(repo_.waitForCalls(1));
    ASSERT_TRUE(pipeline.Capture("second", "text", ""));
    auto third = std::async(std::launch::async, [&] { return pipeline.Capture("third", "text", ""); });
    EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);

    // Cancelled while the worker is still held, so no place can come free: "third" returns because
    // of the cancellation alone.
    cancel_.cancel();
    auto got = third.get();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "capture pipeline has stopped");
    // Lets the save of "first", already under way, finish normally. The worker then has to notice
    // the cancellation before it takes "second".
    repo_.release();
  }  // the worker has ended once the pipeline is gone
  EXPECT_EQ(repo_.savedContents(), std::vector<std::string>{"first"});
}

TEST_F(PipelineTest, AWorkerStartedWithACancelledContextSavesNothing) {
  Config cfg = startupConfig();
  cfg.QueueSize = 2;
  {
    CapturePipeline pipeline(repo_, cfg, clock_.fn());
    ASSERT_TRUE(pipeline.Capture("first", "text", ""));
    cancel_.cancel();
    pipeline.Start(cancel_.context());
    // Captures are still taken while there is room; a full queue then fails at once.
    EXPECT_TRUE(pipeline.Capture("second", "text", ""));
    auto third = pipeline.Capture("third", "text", "");
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error().message(), "capture pipeline has stopped");
  }
  // Both accepted captures had returned success, which means queued and not stored.
  EXPECT_TRUE(repo_.saved().empty());
}

class ImageCaptureTest : public PipelineTest {
 protected:
  Config imageConfig(security::MasterKeyManager* keyMgr) {
    Config cfg = startupConfig();
    cfg.ImagesDir = dir_;
    // Only the pointer is handed over, so the key manager must outlive the pipeline; null stands
    // for having none.
    cfg.KeyMgr = keyMgr;
    return cfg;
  }
  // Directory order is unspecified, so tests compare this list directly only when one file is
  // expected, and otherwise look at its size or emptiness.
  std::vector<fs::path> files() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_)) found.push_back(e.path());
    return found;
  }

  // The explicit length keeps the zero bytes in the data; built from the literal alone, the string
  // would end at the first of them.
  const std::string png_ = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR picture", 25);
  // Must stay declared after png_, since members are initialized in the order of their
  // declaration.
  const std::string hash16_ = hashing::SHA256String(png_).substr(0, 16);
  static base::SecretBytes masterKey() { return base::SecretBytes(32, 0x42); }
};

TEST_F(ImageCaptureTest, EncryptedFileWhenTheMasterKeyIsAvailable) {
  security::MasterKeyManager keys;
  const base::SecretBytes key = masterKey();
  keys.SetUnlockedKey(key);
  CapturePipeline pipeline(repo_, imageConfig(&keys), clock_.fn());
  pipeline.Start(cancel_.context());
  ASSERT_TRUE(pipeline.CaptureImage(base::asBytes(png_)));

  // The name is the first 16 characters of the picture's hash, then the clock's UTC time, so
  // 14:05:09 on 7 March 2025 gives 20250307140509; .enc is added when the file is encrypted.
  const fs::path want = dir_ / (hash16_ + "-20250307140509.png.enc");
  auto saved = repo_.waitForSaved(1);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].item, (EntryInput{want.string(), "image", ""}));
  EXPECT_EQ(saved[0].hash, hashing::SHA256String(want.string()));  // the path's hash
  EXPECT_EQ(files(), std::vector<fs::path>{want});
  EXPECT_EQ(fileMode(want), 0600u);
  auto payload = crypto::ReadEncryptedPayloadFile(want);
  ASSERT_TRUE(payload) << payload.error().message();
  // Opened with the test's own copy of the key, which shows that the file can be read back with
  // the master key and what the file holds.
  auto plain = crypto::DecryptWithEnvelope(key, *payload);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(base::asText(*plain), png_);
}

TEST_F(ImageCaptureTest, PlainPngWhenNoKeyIsAvailable) {
  security::MasterKeyManager locked;  // holds no key
  // A locked manager and no manager at all must behave alike. The cast gives both elements one
  // type, without which the list could not be deduced.
  for (security::MasterKeyManager* keyMgr :
       {&locked, static_cast<security::MasterKeyManager*>(nullptr)}) {
    // The clock stands still, so both rounds produce the same file name; a new repository and an
    // emptied folder keep the first round from satisfying the checks of the second.
    RecordingRepository repo;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    CapturePipeline pipeline(repo, imageConfig(keyMgr), clock_.fn());
    pipeline.Start(cancel_.context());
    ASSERT_TRUE(pipeline.CaptureImage(base::asBytes(png_)));

    const fs::path want = dir_ / (hash16_ + "-20250307140509.png");
    auto saved = repo.waitForSaved(1);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].item, (EntryInput{want.string(), "image", ""}));
    EXPECT_EQ(files(), std::vector<fs::path>{want});
    EXPECT_EQ(fileMode(want), 0644u);
    EXPECT_EQ(base::readFile(want).value_or(""), png_);
  }
}

TEST_F(ImageCaptureTest, FileNamesRepeatsAndSeconds) {
  CapturePipeline pipeline(repo_, imageConfig(nullptr), clock_.fn());
  pipeline.Start(cancel_.context());
  const auto png = base::asBytes(png_);
  ASSERT_TRUE(pipeline.CaptureImage(png));  // 14:05:09.000
  clock_.advance(100ms);
  ASSERT_TRUE(pipeline.CaptureImage(png));  // dropped: inside the window
  clock_.advance(300ms);
  ASSERT_TRUE(pipeline.CaptureImage(png));  // 14:05:09.400: same second, same file replaced
  // The steps add up to 100 + 300 + 600 = 1000 ms, just enough to change the second in the file
  // name.
  clock_.advance(600ms);
  ASSERT_TRUE(pipeline.CaptureImage(png));  // 14:05:10.000: a new name, so a new hash
  // Texts keep their own repeat state: the same bytes as text pass.
  ASSERT_TRUE(pipeline.Capture(png_, "text", ""));

  const std::string first = (dir_ / (hash16_ + "-20250307140509.png")).string();
  const std::string second = (dir_ / (hash16_ + "-20250307140510.png")).string();
  auto saved = repo_.waitForSaved(4);
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[0].item.Content, first);
  EXPECT_EQ(saved[1].item.Content, first);
  EXPECT_EQ(saved[2].item.Content, second);
  EXPECT_EQ(saved[3].item.Content, png_);
  EXPECT_EQ(saved[0].hash, saved[1].hash);
  EXPECT_NE(saved[1].hash, saved[2].hash);
  // Three accepted images leave two files, because the first two share a name and the later write
  // replaced the earlier.
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(ImageCaptureTest, FileNameIsInUtcWhateverTheLocalZone) {
  const char* oldTz = std::getenv("TZ");
  // Copied into a string, because setenv below may invalidate the pointer that getenv returned.
  const std::string saved = oldTz ? oldTz : "";
  for (const char* zone : {"Asia/Tokyo", "America/Los_Angeles"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    // The same instant reads 23:05:09 in Tokyo and 06:05:09 in Los Angeles, so a name built from
    // local time would differ from the expected one in either zone.
    const base::Time local = base::localTime(FakeClock::start());
    EXPECT_EQ(imageFileName(hashing::SHA256String("x"), local),
              hashing::SHA256String("x").substr(0, 16) + "-20250307140509.png")
        << zone;
  }
  // The zone belongs to the whole process and would leak into later tests. A variable that was not
  // set is removed again rather than left empty.
  if (oldTz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST_F(ImageCaptureTest, EmptyImagesAndMissingDirectories) {
  {
    Config cfg = imageConfig(nullptr);
    cfg.ImagesDir.clear();
    // Never started: both calls below return before they would need the worker.
    CapturePipeline pipeline(repo_, cfg, clock_.fn());
    auto got = pipeline.CaptureImage(base::asBytes(png_));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "images directory not configured");
    EXPECT_TRUE(pipeline.CaptureImage({}).has_value());  // empty: nothing to do, even without a dir
  }
  {
    CapturePipeline pipeline(repo_, imageConfig(nullptr), clock_.fn());
    pipeline.Start(cancel_.context());
    EXPECT_TRUE(pipeline.CaptureImage({}).has_value());
    // The queue keeps its order, so anything queued by the empty image would have been saved ahead
    // of "end" and shown up in the list.
    ASSERT_TRUE(pipeline.Capture("end", "text", ""));
    repo_.waitForSaved(1);
    EXPECT_EQ(repo_.savedContents(), std::vector<std::string>{"end"});  // nothing queued before
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(ImageCaptureTest, AFailedWriteIsReturnedAndQueuesNothing) {
  security::MasterKeyManager unlocked;
  unlocked.SetUnlockedKey(masterKey());
  security::MasterKeyManager locked;
  // One round takes the encrypted way of writing and the other the plain one; both must report the
  // missing folder.
  for (security::MasterKeyManager* keyMgr : {&unlocked, &locked}) {
    RecordingRepository repo;
    Config cfg = imageConfig(keyMgr);
    // The pipeline does not create the images folder, so a missing one is an error for the caller.
    cfg.ImagesDir = dir_ / "missing";
    CapturePipeline pipeline(repo, cfg, clock_.fn());
    pipeline.Start(cancel_.context());
    testing::LogCapture log;
    auto got = pipeline.CaptureImage(base::asBytes(png_));
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().message().find("no such file or directory"), std::string::npos)
        << got.error().message();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[processor] image capture not saved len=25: " +
                                                    got.error().message()});
    // The repeat state moved all the same: the same image within the window is dropped.
    EXPECT_TRUE(pipeline.CaptureImage(base::asBytes(png_)).has_value());
    // The image's repeat state does not touch texts, so this goes through and marks the end of
    // whatever was queued.
    ASSERT_TRUE(pipeline.Capture("end", "text", ""));
    repo.waitForSaved(1);
    EXPECT_EQ(repo.savedContents(), std::vector<std::string>{"end"});
  }
  // Subfolders would be listed too, so this also shows that "missing" was not created along the
  // way.
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace brindlemoor::processor
