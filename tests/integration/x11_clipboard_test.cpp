// The X11 clipboard backend and monitor against a real X server (run by x11.sh under Xvfb),
// with xclip and small hand-made X clients as the other applications.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/logger.h"
#include "clipboard/change_handler.h"
#include "clipboard/clipboard.h"
#include "clipboard/dib.h"
#include "clipboard/png.h"
#include "platform/clipboard_backend.h"
#include "platform/linux/x11_display.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

extern char** environ;

namespace brindlemoor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using clipboard::ChangeHandlerOptions;
using clipboard::Clipboard;

// ---- processes ------------------------------------------------------------------------------

// A file in this test program's own folder, which goes when the program ends.
fs::path tempFile(const std::string& name) {
  static const testing::TempDir dir;
  return dir / name;
}

void writeFile(const fs::path& path, std::span<const std::uint8_t> data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

base::Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return base::Bytes(std::istreambuf_iterator<char>(in), {});
}

// A child process with stdin and stdout redirected to files.
class Process {
 public:
  Process(std::vector<std::string> args, const fs::path& in, const fs::path& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Exit status, or nullopt when the process is still running after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && !exited_) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        break;
      }
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

// ---- a plain X connection for the tests' own checks ----------------------------------------

class XClient {
 public:
  XClient() {
    // A loaded server can refuse a connection for a moment; retry briefly, then fail the test
    // clearly rather than crash on a null display.
    for (int attempt = 0; attempt < 50 && display_ == nullptr; ++attempt) {
      display_ = XOpenDisplay(nullptr);
      if (display_ == nullptr) std::this_thread::sleep_for(100ms);
    }
    if (display_ == nullptr) throw std::runtime_error("cannot open the test's X display");
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
  }
  ~XClient() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  Display* display() { return display_; }
  Window window() const { return window_; }
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  Atom clipboard() const { return clipboard_; }
  Window owner() { return XGetSelectionOwner(display_, clipboard_); }

  // Waits until CLIPBOARD is owned by someone other than `previous`.
  bool waitForNewOwner(Window previous, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      Window now = owner();
      if (now != None && now != previous) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  Display* display_ = nullptr;
  Atom clipboard_ = None;
  Window window_ = None;
};

// ---- xclip ---------------------------------------------------------------------------------

class Xclip {
 public:
  // Starts an xclip that owns CLIPBOARD with `data` (offered as `target`, or as text) and serves
  // it until another client takes the selection. Returns once it owns the selection.
  void copy(std::span<const std::uint8_t> data, const std::string& target = "") {
    const fs::path in = tempFile("in-" + std::to_string(counter_++));
    writeFile(in, data);
    std::vector<std::string> args = {"xclip", "-quiet", "-selection", "clipboard"};
    if (!target.empty()) args.insert(args.end(), {"-t", target});
    args.insert(args.end(), {"-i", in.string()});
    Window before = x_.owner();
    owners_.push_back(std::make_unique<Process>(args, "/dev/null", "/dev/null"));
    ASSERT_TRUE(x_.waitForNewOwner(before)) << "xclip did not take the clipboard";
  }
  void copy(std::string_view text, const std::string& target = "") {
    copy(base::asBytes(text), target);
  }

  // What `xclip -o` reads from the clipboard (as `target` when given).
  base::Bytes paste(const std::string& target = "") {
    const fs::path out = tempFile("out-" + std::to_string(counter_++));
    std::vector<std::string> args = {"xclip", "-o", "-selection", "clipboard"};
    if (!target.empty()) args.insert(args.end(), {"-t", target});
    Process reader(args, "/dev/null", out);
    auto status = reader.wait(30s);
    EXPECT_TRUE(status.has_value()) << "xclip -o hung";
    EXPECT_EQ(status.value_or(-1), 0);
    return readFile(out);
  }

 private:
  XClient x_;
  std::vector<std::unique_ptr<Process>> owners_;
  int counter_ = 0;
};

// ---- an owner that does what xclip cannot ------------------------------------------------

// The other application of tests/tools/x11_test_owner.cpp, built beside this binary: it owns
// CLIPBOARD with the given targets ("NAME=TEXT" or "NAME=@FILE") at the given pace and reports
// what it does ("request TARGET", "piece N", ...), one line each.
class TestOwner {
 public:
  explicit TestOwner(std::vector<std::string> args) {
    static const fs::path tool =
        fs::read_symlink("/proc/self/exe").parent_path() / "x11_test_owner";
    static int counter = 0;
    out_ = tempFile("owner-" + std::to_string(counter++));
    args.insert(args.begin(), tool.string());
    process_ = std::make_unique<Process>(args, "/dev/null", out_);
    EXPECT_TRUE(waitForLines("owning")) << "the test owner did not take the clipboard";
  }
  // The number of lines of its output that start with `prefix`.
  int lines(std::string_view prefix) const {
    std::ifstream in(out_);
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line.starts_with(prefix) ? 1 : 0;
    return count;
  }
  // Waits until at least `n` lines start with `prefix`.
  bool waitForLines(std::string_view prefix, int n = 1, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (lines(prefix) < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

 private:
  fs::path out_;
  std::unique_ptr<Process> process_;
};

// ---- the clipboard under test ---------------------------------------------------------------

struct Captures {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> texts;
  std::vector<base::Bytes> images;
  std::size_t notifications = 0;  // change notifications the monitor has finished handling

  std::size_t count() {
    std::lock_guard lock(mu);
    return texts.size() + images.size();
  }
  // Waits until at least `n` captures have arrived.
  bool waitFor(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, timeout, [&] { return texts.size() + images.size() >= n; });
  }
  // Waits until the monitor has handled at least `n` change notifications in all.
  bool waitForNotifications(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, timeout, [&] { return notifications >= n; });
  }
};

base::Bytes noisePng(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  clipboard::RgbaImage image{width, height, base::Bytes(std::size_t{4} * width * height)};
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    // Half noise, half gradient: a few megabytes of PNG, well past one X request.
    const std::uint32_t r = rng();
    image.pixels[i] = static_cast<std::uint8_t>(r);
    image.pixels[i + 1] = static_cast<std::uint8_t>(i / 4 % width);
    image.pixels[i + 2] = static_cast<std::uint8_t>(r >> 8 & 0xF0);
    image.pixels[i + 3] = 255;
  }
  return clipboard::EncodePng(image).value();
}

std::string bigText(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string text(size, ' ');
  for (char& c : text) c = static_cast<char>('!' + rng() % 90);
  text.replace(0, 12, "h\xC3\xA9llo w\xC3\xB6rld");
  return text;
}

class X11Clipboard : public ::testing::Test {
 protected:
  void SetUp() override { open({}); }
  void TearDown() override {
    cancel.cancel();
    clipboard.reset();
  }

  void open(platform::ClipboardLimits limits) {
    clipboard.reset();
    auto backend = platform::NewSystemClipboardBackend(limits);
    ASSERT_TRUE(backend.has_value()) << backend.error().message();
    clipboard = std::make_unique<Clipboard>(std::move(*backend));
  }

  // What StartMonitor does, with a count of the notifications handled, so that a test can wait
  // for the monitor to have seen a change (such as the echo of its own write) instead of
  // sleeping and hoping it has.
  void startMonitor(std::chrono::milliseconds copyTimeout = ChangeHandlerOptions{}.copyTimeout) {
    auto handler = std::make_shared<clipboard::ClipboardChangeHandler>(
        *clipboard,
        [this](const std::string& text) {
          std::lock_guard lock(captures.mu);
          captures.texts.push_back(text);
          captures.cv.notify_all();
        },
        [this](const base::Bytes& png) {
          std::lock_guard lock(captures.mu);
          captures.images.push_back(png);
          captures.cv.notify_all();
        },
        ChangeHandlerOptions{.stop = cancel.context().token(), .copyTimeout = copyTimeout});
    clipboard->StartEventMonitor(cancel.context(), [this, handler] {
      (*handler)();
      std::lock_guard lock(captures.mu);
      ++captures.notifications;
      captures.cv.notify_all();
    });
  }

  // Gives a change that must NOT be handed on the time to show up if it wrongly were. Only for
  // checks that nothing happens: on a slow machine it can let a fault pass unseen, never fail a
  // sound program.
  void settle() { std::this_thread::sleep_for(400ms); }

  testing::LogCapture logs;
  std::unique_ptr<Clipboard> clipboard;
  base::CancelSource cancel;
  Captures captures;
  Xclip xclip;
};

TEST_F(X11Clipboard, TextCopiedByAnotherClientIsHandedOnOnce) {
  xclip.copy("already there");
  startMonitor();
  settle();
  EXPECT_EQ(captures.count(), 0u) << "content present at start is not captured";

  xclip.copy("hello from xclip");
  ASSERT_TRUE(captures.waitFor(1));
  settle();
  std::lock_guard lock(captures.mu);
  EXPECT_EQ(captures.texts, (std::vector<std::string>{"hello from xclip"}));
  EXPECT_TRUE(captures.images.empty());
}

TEST_F(X11Clipboard, PngCopiedByAnotherClientReachesTheImageHandler) {
  startMonitor();
  const base::Bytes png = noisePng(40, 30, 1);
  xclip.copy(png, "image/png");
  ASSERT_TRUE(captures.waitFor(1));
  settle();
  std::lock_guard lock(captures.mu);
  ASSERT_EQ(captures.images.size(), 1u);
  EXPECT_EQ(captures.images[0], png);
  EXPECT_TRUE(captures.texts.empty());
}

TEST_F(X11Clipboard, BmpImageIsConvertedToPng) {
  // A 2x1 24-bit BMP file: file header, info header, one padded row.
  base::Bytes bmp = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  //
                     40,  0,   0,  0, 2, 0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0};
  bmp.resize(54);
  bmp.insert(bmp.end(), {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0});
  xclip.copy(bmp, "image/bmp");
  auto png = clipboard->ReadClipboardImage();
  ASSERT_TRUE(png.has_value()) << png.error().message();
  auto image = clipboard::DecodePng(*png);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->pixels, (base::Bytes{0x30, 0x20, 0x10, 255, 0x60, 0x50, 0x40, 255}));
}

TEST_F(X11Clipboard, LargeTextCrossesBothWays) {
  startMonitor();
  const std::string in = bigText(4'000'000, 7);
  xclip.copy(in);
  ASSERT_TRUE(captures.waitFor(1, 30s));
  {
    std::lock_guard lock(captures.mu);
    ASSERT_EQ(captures.texts.size(), 1u);
    EXPECT_TRUE(captures.texts[0] == in) << "text changed on the way in";
  }

  const std::string out = bigText(4'000'000, 8);
  ASSERT_TRUE(clipboard->WriteText(out));
  const base::Bytes pasted = xclip.paste();
  EXPECT_TRUE(base::asText(pasted) == out) << "text changed on the way out: " << pasted.size();
  settle();
  EXPECT_EQ(captures.count(), 1u) << "our own write came back";
}

TEST_F(X11Clipboard, LargeImageCrossesBothWays) {
  startMonitor();
  const base::Bytes in = noisePng(2000, 2000, 3);
  ASSERT_GT(in.size(), 1'000'000u);
  xclip.copy(in, "image/png");
  ASSERT_TRUE(captures.waitFor(1, 30s));
  {
    std::lock_guard lock(captures.mu);
    ASSERT_EQ(captures.images.size(), 1u);
    EXPECT_TRUE(captures.images[0] == in) << "image changed on the way in";
  }

  const base::Bytes out = noisePng(2000, 2000, 4);
  ASSERT_TRUE(clipboard->WriteImage(out));
  EXPECT_TRUE(xclip.paste("image/png") == out) << "image changed on the way out";
  settle();
  EXPECT_EQ(captures.count(), 1u) << "our own write came back";
}

TEST_F(X11Clipboard, OwnWritesServeEveryFormAndAreNotCaptured) {
  startMonitor();
  const std::string text = "h\xC3\xA9llo \xE2\x98\x83 \xF0\x9F\x98\x80";  // é, snowman, emoji
  ASSERT_TRUE(clipboard->WriteText(text));
  EXPECT_EQ(base::asText(xclip.paste()), text);
  EXPECT_EQ(base::asText(xclip.paste("STRING")), "h\xE9llo ? ?");
  EXPECT_EQ(base::asText(xclip.paste("TEXT")), text);
  const std::string targets(base::asText(xclip.paste("TARGETS")));
  for (const char* t : {"TARGETS", "UTF8_STRING", "STRING"}) {
    EXPECT_NE(targets.find(t), std::string::npos) << targets;
  }
  // The program reads its own content like any other client would.
  EXPECT_EQ(clipboard->ReadClipboardText().value(), text);
  // Each write's echo is handled (and skipped) before the next write sets the flag again.
  ASSERT_TRUE(captures.waitForNotifications(1)) << "the echo of the text write never came";

  const base::Bytes png = noisePng(8, 8, 5);
  ASSERT_TRUE(clipboard->WriteImage(png));
  EXPECT_EQ(xclip.paste("image/png"), png);
  EXPECT_EQ(clipboard->ReadClipboardImage().value(), png);
  ASSERT_TRUE(captures.waitForNotifications(2)) << "the echo of the image write never came";
  EXPECT_EQ(captures.count(), 0u);

  // The skip is used up: the next change from elsewhere is captured.
  xclip.copy("from elsewhere");
  ASSERT_TRUE(captures.waitFor(1));
  std::lock_guard lock(captures.mu);
  EXPECT_EQ(captures.texts, (std::vector<std::string>{"from elsewhere"}));
}

TEST_F(X11Clipboard, Latin1StringIsReadAsUtf8) {
  xclip.copy("caf\xE9", "STRING");
  EXPECT_EQ(clipboard->ReadClipboardText().value(), "caf\xC3\xA9");
  EXPECT_TRUE(clipboard->ReadClipboardImage().value().empty());
}

TEST_F(X11Clipboard, TextOfferedOnlyUnderMimeNamesIsRead) {
  for (const char* target : {"text/plain;charset=utf-8", "text/plain"}) {
    const std::string text = std::string("caf\xC3\xA9 as ") + target;
    xclip.copy(text, target);
    auto read = clipboard->ReadClipboardText();
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, text);
  }
}

TEST_F(X11Clipboard, ContentOverTheLimitIsDropped) {
  open({.maxTextBytes = 1000, .maxImageBytes = 2000, .replyTimeout = 2s});
  xclip.copy(bigText(1500, 1));
  auto small = clipboard->ReadClipboardText();
  ASSERT_FALSE(small.has_value());
  EXPECT_EQ(small.error().message(), "clipboard content exceeds 1000 bytes");
  EXPECT_TRUE(base::is(small.error(), platform::ErrContentTooLarge()));

  xclip.copy(bigText(3'000'000, 2));  // announced through INCR
  auto large = clipboard->ReadClipboardText();
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().message(), "clipboard content exceeds 1000 bytes");
  EXPECT_TRUE(base::is(large.error(), platform::ErrContentTooLarge()));

  xclip.copy(noisePng(100, 100, 1), "image/png");
  auto image = clipboard->ReadClipboardImage();
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().message(), "clipboard content exceeds 2000 bytes");

  xclip.copy("short again");
  EXPECT_EQ(clipboard->ReadClipboardText().value(), "short again");

  // An owner that announces the size (as ours does) is refused on the announcement alone.
  auto writerBackend = platform::NewSystemClipboardBackend();
  ASSERT_TRUE(writerBackend.has_value());
  Clipboard writer(std::move(*writerBackend));
  ASSERT_TRUE(writer.WriteText(bigText(2'000'000, 3)));
  auto announced = clipboard->ReadClipboardText();
  ASSERT_FALSE(announced.has_value());
  EXPECT_EQ(announced.error().message(), "clipboard content exceeds 1000 bytes");
  ASSERT_TRUE(writer.WriteText("small from us"));
  EXPECT_EQ(clipboard->ReadClipboardText().value(), "small from us");
}

TEST_F(X11Clipboard, StalledOwnerTimesOut) {
  open({.replyTimeout = 300ms});
  // One never answers; the other announces an incremental transfer and then sends nothing.
  for (const char* pace : {"silent", "stall"}) {
    SCOPED_TRACE(pace);
    TestOwner owner({"--pace", pace, "UTF8_STRING=never sent", "image/png=never sent"});
    const auto start = std::chrono::steady_clock::now();
    auto text = clipboard->ReadClipboardText();
    auto image = clipboard->ReadClipboardImage();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(text.has_value());
    ASSERT_FALSE(image.has_value());
    EXPECT_TRUE(base::is(text.error(), platform::ErrOwnerTooSlow())) << text.error().message();
    EXPECT_TRUE(base::is(image.error(), platform::ErrOwnerTooSlow())) << image.error().message();
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(owner.waitForLines("request ", 2));
  }
  // The reader is not left in a stuck state (and xclip gets the usual time to answer).
  open({});
  xclip.copy("after the stall");
  EXPECT_EQ(clipboard->ReadClipboardText().value(), "after the stall");
}

TEST_F(X11Clipboard, StalledRequestorDoesNotHoldUpOthers) {
  open({.replyTimeout = 1s});
  const std::string text = bigText(1'000'000, 9);
  ASSERT_TRUE(clipboard->WriteText(text));

  // A requestor that receives the INCR announcement and never takes a piece.
  XClient stalled;
  const Atom property = stalled.atom("STALLED_TARGET");
  XConvertSelection(stalled.display(), stalled.clipboard(), stalled.atom("UTF8_STRING"), property,
                    stalled.window(), CurrentTime);
  XFlush(stalled.display());
  bool announced = false;
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!announced && std::chrono::steady_clock::now() < end) {
    while (XPending(stalled.display()) > 0) {
      XEvent e;
      XNextEvent(stalled.display(), &e);
      if (e.type == SelectionNotify && e.xselection.property == property) announced = true;
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(announced);

  // Others are served meanwhile, and after the stalled one is dropped.
  EXPECT_TRUE(base::asText(xclip.paste()) == text);
  std::this_thread::sleep_for(1300ms);  // past the stalled transfer's timeout
  EXPECT_TRUE(base::asText(xclip.paste()) == text);
  EXPECT_TRUE(clipboard->WriteText("still working"));
  EXPECT_EQ(base::asText(xclip.paste()), "still working");
}

TEST_F(X11Clipboard, CancellingStopsTheMonitorAndOnlyOneRuns) {
  startMonitor();
  clipboard->StartEventMonitor(cancel.context(), [] {});
  EXPECT_EQ(logs.lines(),
            (std::vector<std::string>{
                "[clipboard] failed to add listener: the monitor is already running"}));
  cancel.cancel();
  xclip.copy("nobody is watching");
  settle();
  EXPECT_EQ(captures.count(), 0u);
}

TEST_F(X11Clipboard, WriteThatTimesOutNeverHappensLater) {
  open({.replyTimeout = 300ms});
  startMonitor();
  // Our own content, big enough that answering a few requests for it fills the owner thread's
  // connection while the server listens to one client only.
  ASSERT_TRUE(clipboard->WriteText(bigText(200'000, 13)));
  ASSERT_TRUE(captures.waitForNotifications(1)) << "the echo of the first write never came";
  {
    XClient grabber;
    XGrabServer(grabber.display());
    for (int i = 0; i < 8; ++i) {
      const std::string property = "GRAB_" + std::to_string(i);
      XConvertSelection(grabber.display(), grabber.clipboard(), grabber.atom("UTF8_STRING"),
                        grabber.atom(property.c_str()), grabber.window(), CurrentTime);
    }
    XSync(grabber.display(), False);
    // The owner thread is stuck answering them, so neither write can be taken up in time.
    for (const char* text : {"first of the failed writes", "second of the failed writes"}) {
      auto written = clipboard->WriteText(text);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message(), "clipboard owner thread is not responding");
    }
    XUngrabServer(grabber.display());
    XSync(grabber.display(), False);
  }
  // Requests are taken up in order, so a failed write that were still waiting would take the
  // clipboard before this one does; its change would then be captured (the skip is this one's).
  ASSERT_TRUE(clipboard->WriteText("written after the stall"));
  EXPECT_EQ(base::asText(xclip.paste()), "written after the stall");
  // Changes are handled in order: once this copy is in, every earlier change has been seen.
  xclip.copy("from elsewhere");
  ASSERT_TRUE(captures.waitFor(1, 15s));
  std::lock_guard lock(captures.mu);
  EXPECT_EQ(captures.texts, (std::vector<std::string>{"from elsewhere"}));
}

// A file holding `text`, for owners that offer more than a command line takes.
std::string textFile(const std::string& name, const std::string& text) {
  const fs::path path = tempFile(name);
  writeFile(path, base::asBytes(text));
  return path.string();
}

TEST_F(X11Clipboard, SlowOwnerHoldsCaptureBackOnlyUntilTheCopysDeadline) {
  startMonitor();
  const std::string big = textFile("dribbled", bigText(1'000'000, 11));
  // Each answers within the reply timeout, and each would take minutes: 1 MB in pieces of 512
  // bytes a quarter of a second apart, or answers 1.8 s apart (three of them pass the copy's 5 s).
  const std::vector<std::vector<std::string>> owners = {
      {"--pace", "dribble", "--delay-ms", "250", "--piece-bytes", "512", "UTF8_STRING=@" + big},
      {"--pace", "slow", "--delay-ms", "1800", "UTF8_STRING=answered slowly"},
  };
  const std::string skipped = "[clipboard] skipped a copy: clipboard owner ";
  for (std::size_t i = 0; i < owners.size(); ++i) {
    SCOPED_TRACE(owners[i][1]);
    {
      TestOwner owner(owners[i]);
      ASSERT_TRUE(logs.waitFor(skipped, i + 1, 15s)) << "the copy was not given up";
      if (owners[i][1] == "dribble") {
        EXPECT_GE(owner.lines("piece "), 2) << "it kept sending";
      }
    }
    // Capture goes on with the next copy.
    const std::string next = "after slow owner " + std::to_string(i);
    xclip.copy(next);
    ASSERT_TRUE(captures.waitFor(i + 1, 15s));
    std::lock_guard lock(captures.mu);
    EXPECT_EQ(captures.texts.back(), next);
  }
  EXPECT_EQ(logs.count("[clipboard] skipped a copy"), owners.size()) << "one line per copy";
  EXPECT_EQ(captures.count(), owners.size());
}

TEST_F(X11Clipboard, StoppingEndsATransferInProgress) {
  // The copy's own deadline is far off: only the stop can end the read in time.
  startMonitor(120s);
  const std::string big = textFile("dribbled-at-stop", bigText(1'000'000, 12));
  TestOwner owner(
      {"--pace", "dribble", "--delay-ms", "250", "--piece-bytes", "512", "UTF8_STRING=@" + big});
  ASSERT_TRUE(owner.waitForLines("piece ", 2, 15s)) << "the transfer never got going";
  auto stopped = std::async(std::launch::async, [this] {
    cancel.cancel();
    clipboard.reset();
  });
  EXPECT_EQ(stopped.wait_for(15s), std::future_status::ready)
      << "the monitor waited for the transfer (minutes) to end";
  stopped.wait();
  EXPECT_EQ(logs.count("[clipboard] skipped a copy"), 0u) << "a stop is no slow owner";
  EXPECT_EQ(captures.count(), 0u);
}

TEST_F(X11Clipboard, ConcealedCopiesAreSkippedUnread) {
  startMonitor();
  const std::string picture = tempFile("concealed.png").string();
  writeFile(picture, noisePng(8, 8, 14));
  struct Case {
    std::vector<std::string> targets;
    bool concealed;
  };
  const Case cases[] = {
      {{"UTF8_STRING=hunter2 from a password manager", "x-kde-passwordManagerHint=secret"}, true},
      {{"image/png=@" + picture, "x-kde-passwordManagerHint=secret"}, true},
      {{"UTF8_STRING=a note with another hint", "x-kde-passwordManagerHint=public"}, false},
  };
  const std::string line = "[clipboard] skipped a copy its source marked as concealed";
  std::size_t skipped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targets[0]);
    TestOwner owner(c.targets);
    if (c.concealed) {
      ASSERT_TRUE(logs.waitFor(line, ++skipped, 10s));
      EXPECT_EQ(owner.lines("request x-kde-passwordManagerHint"), 1);
      EXPECT_EQ(owner.lines("request UTF8_STRING") + owner.lines("request image/png"), 0)
          << "the content itself was asked for";
    } else {
      ASSERT_TRUE(captures.waitFor(1));
    }
  }
  // The monitor goes on; once this copy is in, every earlier change has been handled.
  xclip.copy("after the concealed copies");
  ASSERT_TRUE(captures.waitFor(2));
  {
    std::lock_guard lock(captures.mu);
    EXPECT_EQ(captures.texts,
              (std::vector<std::string>{"a note with another hint", "after the concealed copies"}));
    EXPECT_TRUE(captures.images.empty());
  }
  EXPECT_EQ(logs.count(line), 2u);
  for (const std::string& logged : logs.lines()) {
    EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
    EXPECT_FALSE(logged.starts_with("[clipboard] captured image")) << logged;
  }
}

TEST_F(X11Clipboard, ACopyReplacedWhileItIsReadIsNeverMixedWithTheNext) {
  // A first copy hands the clipboard to a second one just before it answers the target list of
  // one of the reads of its change (the image's first, the text's second). The second copy
  // answers any target with its own bytes, as xclip does, so a read that went on would take them
  // under the first copy's target: a picture's bytes as a text, a text's as a picture.
  startMonitor();
  const std::string picture = tempFile("handed-over.png").string();
  const base::Bytes png = noisePng(8, 8, 21);
  writeFile(picture, png);
  const std::vector<std::vector<std::string>> owners = {
      {"--hand-over-at", "2", "--then", "image/png=@" + picture, "UTF8_STRING=replaced"},
      {"--hand-over-at", "1", "--then", "UTF8_STRING=the text that came second",
       "image/png=@" + picture},
  };
  for (std::size_t i = 0; i < owners.size(); ++i) {
    SCOPED_TRACE(owners[i].back());
    TestOwner owner(owners[i]);
    ASSERT_TRUE(owner.waitForLines("handed over")) << "the first copy was never read";
    // Each copy is one change: both are handled once the second copy is in.
    ASSERT_TRUE(captures.waitFor(i + 1));
    ASSERT_TRUE(captures.waitForNotifications(2 * (i + 1)));
  }
  std::lock_guard lock(captures.mu);
  EXPECT_EQ(captures.images, std::vector<base::Bytes>{png});
  EXPECT_EQ(captures.texts, std::vector<std::string>{"the text that came second"});
  for (const std::string& logged : logs.lines()) {
    EXPECT_FALSE(logged.starts_with("[clipboard] could not read")) << logged;
  }
}

}  // namespace
}  // namespace brindlemoor
