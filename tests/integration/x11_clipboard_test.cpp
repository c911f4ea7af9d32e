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
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/logger.h"
#include "clipboard/clipboard.h"
#include "clipboard/dib.h"
#include "clipboard/png.h"
#include "platform/clipboard_backend.h"
#include "platform/linux/x11_display.h"

extern char** environ;

namespace brindlemoor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using clipboard::Clipboard;

// ---- processes ------------------------------------------------------------------------------

fs::path tempFile(const std::string& name) {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("bm-x11-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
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

// ---- the clipboard under test ---------------------------------------------------------------

struct Captures {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> texts;
  std::vector<base::Bytes> images;

  std::size_t count() {
    std::lock_guard lock(mu);
    return texts.size() + images.size();
  }
  // Waits until at least `n` captures have arrived.
  bool waitFor(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, timeout, [&] { return texts.size() + images.size() >= n; });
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
    base::Logger::instance().setTap({});
  }

  void open(platform::ClipboardLimits limits) {
    clipboard.reset();
    auto backend = platform::NewSystemClipboardBackend(limits);
    ASSERT_TRUE(backend.has_value()) << backend.error().message();
    clipboard = std::make_unique<Clipboard>(std::move(*backend));
  }

  void startMonitor() {
    clipboard->StartMonitor(
        cancel.context(),
        [this](const std::string& text) {
          std::lock_guard lock(captures.mu);
          captures.texts.push_back(text);
          captures.cv.notify_all();
        },
        [this](const base::Bytes& png) {
          std::lock_guard lock(captures.mu);
          captures.images.push_back(png);
          captures.cv.notify_all();
        });
  }

  // Lets notifications that might still come arrive before counting.
  void settle() { std::this_thread::sleep_for(400ms); }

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
  settle();

  const base::Bytes png = noisePng(8, 8, 5);
  ASSERT_TRUE(clipboard->WriteImage(png));
  EXPECT_EQ(xclip.paste("image/png"), png);
  EXPECT_EQ(clipboard->ReadClipboardImage().value(), png);
  settle();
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

// An owner of CLIPBOARD that misbehaves: it never answers, or it announces an incremental
// transfer and then sends nothing.
class StalledOwner {
 public:
  enum class Mode { Silent, IncrThenNothing };
  explicit StalledOwner(Mode mode) : mode_(mode) {
    Window before = x_.owner();
    XSetSelectionOwner(x_.display(), x_.clipboard(), x_.window(), CurrentTime);
    XSync(x_.display(), False);
    EXPECT_TRUE(x_.waitForNewOwner(before));
    thread_ = std::thread([this] { run(); });
  }
  ~StalledOwner() {
    stop_ = true;
    thread_.join();
  }
  int requests() const { return requests_; }

 private:
  void run() {
    Display* d = x_.display();
    const Atom incr = x_.atom("INCR");
    while (!stop_) {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != SelectionRequest) continue;
        ++requests_;
        if (mode_ == Mode::Silent) continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        long size = 1'000'000;
        XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.property = r.property;
        reply.time = r.time;
        XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  XClient x_;
  Mode mode_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST_F(X11Clipboard, StalledOwnerTimesOut) {
  open({.replyTimeout = 300ms});
  for (auto mode : {StalledOwner::Mode::Silent, StalledOwner::Mode::IncrThenNothing}) {
    StalledOwner owner(mode);
    const auto start = std::chrono::steady_clock::now();
    auto text = clipboard->ReadClipboardText();
    auto image = clipboard->ReadClipboardImage();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(text.has_value());
    EXPECT_FALSE(image.has_value());
    EXPECT_LT(took, 5s);
    EXPECT_GE(owner.requests(), 2);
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
  std::vector<std::string> logs;
  std::mutex logsMu;
  base::Logger::instance().setTap([&](std::string_view m) {
    std::lock_guard lock(logsMu);
    logs.emplace_back(m);
  });
  startMonitor();
  clipboard->StartEventMonitor(cancel.context(), [] {});
  {
    std::lock_guard lock(logsMu);
    EXPECT_EQ(logs, (std::vector<std::string>{
                        "[clipboard] failed to add listener: the monitor is already running"}));
  }
  cancel.cancel();
  xclip.copy("nobody is watching");
  settle();
  EXPECT_EQ(captures.count(), 0u);
}

}  // namespace
}  // namespace brindlemoor
