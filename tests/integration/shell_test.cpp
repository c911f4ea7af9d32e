// The whole program with its window on a real X server (shell.sh runs this under Xvfb and a
// private D-Bus session): the window's title and size, closing, a second launch, the global
// shortcut, a shortcut held by another client, and a picture of the window that is not blank.
// The program is started as a user starts it; the test looks at it only through X and its log.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/png.h"
#include "platform/linux/x11_display.h"  // X headers, Xutil among them
#include "support/eventually.h"

extern char** environ;

namespace brindlemoor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kTitle = "Brindlemoor - Vault Application";

// A whole program starting under Xvfb is slower than a thread, and each poll asks the X server or
// reads a file.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds bound = 60s) {
  return testing::eventually(condition, bound, 50ms);
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program under test with its own data folder; ended with SIGTERM when the object goes.
class Program {
 public:
  explicit Program(fs::path dataRoot) : dataRoot_(std::move(dataRoot)) {}
  ~Program() { stop(); }

  // Starts the program; returns its pid.
  pid_t start(std::vector<std::string> args = {}) {
    const char* bin = std::getenv("BRINDLEMOOR_BIN");
    EXPECT_NE(bin, nullptr) << "BRINDLEMOOR_BIN is not set";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("LOCALAPPDATA=" + dataRoot_.string());
    std::vector<char*> argv{const_cast<char*>(bin)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dataRoot_ / ("stdout-" + std::to_string(++runs_))).string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, bin, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ < 0) pid_ = pid;
    return pid;
  }

  // Waits for `pid` to end (bounded); its exit status, or -1.
  static int wait(pid_t pid, std::chrono::seconds bound = 60s) {
    int status = 0;
    const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, bound);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int stop() {
    if (pid_ < 0) return -1;
    kill(pid_, SIGTERM);
    int status = wait(pid_);
    pid_ = -1;
    return status;
  }

  std::string log() const {
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dataRoot_ / "Brindlemoor" / "logs", ec))
      all += slurp(entry.path());
    return all;
  }
  bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
  std::size_t logCount(const std::string& text) const {
    const std::string all = log();
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

 private:
  fs::path dataRoot_;
  pid_t pid_ = -1;
  int runs_ = 0;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = platform::x11::openDisplay();
    ASSERT_TRUE(opened) << opened.error().message();
    display_ = std::move(*opened);
    root_ = fs::temp_directory_path() / ("bm-shell-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    program_.reset();
    fs::remove_all(root_);
  }

  Display* d() { return display_.get(); }

  // The program's top-level window by its exact title (children of the root, or of a frame).
  Window findWindow() {
    const Atom netName = XInternAtom(d(), "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d(), "UTF8_STRING", False);
    std::function<Window(Window, int)> search = [&](Window parent, int depth) -> Window {
      Window rootReturn = 0, parentReturn = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(d(), parent, &rootReturn, &parentReturn, &children, &count)) return 0;
      Window found = 0;
      for (unsigned i = 0; i < count && found == 0; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d(), children[i], netName, 0, 256, False, utf8, &type, &format, &n,
                               &after, &data) == Success &&
            data != nullptr) {
          if (std::string(reinterpret_cast<char*>(data), n) == kTitle) found = children[i];
          XFree(data);
        }
        if (found == 0 && depth > 1) found = search(children[i], depth - 1);
      }
      if (children != nullptr) XFree(children);
      return found;
    };
    return search(DefaultRootWindow(d()), 2);
  }

  bool mapped(Window w) {
    XWindowAttributes attrs{};
    return XGetWindowAttributes(d(), w, &attrs) != 0 && attrs.map_state == IsViewable;
  }

  // Sends what a window manager sends when the user clicks the close button.
  void closeWindow(Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d(), w, False, NoEventMask, &event);
    XFlush(d());
  }

  void pressShortcut() {
    ASSERT_EQ(std::system("xdotool key ctrl+shift+alt+v"), 0);
  }

  Program& program() {
    if (!program_) program_ = std::make_unique<Program>(root_);
    return *program_;
  }

  // Starts the program and waits for its window; the window's id.
  Window startWithWindow() {
    program().start();
    Window w = 0;
    EXPECT_TRUE(eventually([&] { return (w = findWindow()) != 0 && mapped(w); }))
        << "no window titled \"" << kTitle << "\"; log:\n"
        << program().log();
    return w;
  }

  platform::x11::DisplayPtr display_;
  fs::path root_;
  std::unique_ptr<Program> program_;
};

TEST_F(ShellTest, WindowClosesToHiddenAndComesBackOnASecondLaunch) {
  Window w = startWithWindow();
  ASSERT_NE(w, 0u);
  XWindowAttributes attrs{};
  ASSERT_TRUE(XGetWindowAttributes(d(), w, &attrs));
  EXPECT_EQ(attrs.width, 960);
  EXPECT_EQ(attrs.height, 680);
  EXPECT_EQ(attrs.depth, 32) << "the window has no alpha channel";

  closeWindow(w);
  ASSERT_TRUE(eventually([&] { return !mapped(w); })) << "closing did not hide the window";
  EXPECT_EQ(findWindow(), w) << "closing must hide the window, not destroy it";

  pid_t second = program().start();
  EXPECT_EQ(Program::wait(second), 0) << "a second launch must hand over and exit 0";
  EXPECT_TRUE(eventually([&] { return mapped(w); })) << "the second launch did not show the window";
  EXPECT_TRUE(program().logHas("[system] Brindlemoor is already running"));
  EXPECT_EQ(program().stop(), 0);
}

TEST_F(ShellTest, ShortcutTogglesByTheFlagAndBringsTheWindowForward) {
  Window w = startWithWindow();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return program().logHas("[shortcut] registered Ctrl+Shift+Alt+V"); }));

  // Shown, flag true: the press hides it.
  pressShortcut();
  ASSERT_TRUE(eventually([&] { return !mapped(w); })) << program().log();
  // Hidden, flag false: the press shows it.
  pressShortcut();
  ASSERT_TRUE(eventually([&] { return mapped(w); })) << program().log();

  // Closed while the flag says shown: the press shows it (bring to front) and hides it
  // (toggle); the press after that leaves it shown.
  closeWindow(w);
  ASSERT_TRUE(eventually([&] { return !mapped(w); }));
  pressShortcut();
  ASSERT_TRUE(eventually([&] { return program().logCount("[shortcut] Ctrl+Shift+Alt+V pressed") == 3; }));
  EXPECT_TRUE(eventually([&] { return !mapped(w); }));
  pressShortcut();
  EXPECT_TRUE(eventually([&] { return mapped(w); }));
  EXPECT_EQ(program().logCount("[shortcut] Ctrl+Shift+Alt+V pressed"), 4u);
  EXPECT_EQ(program().stop(), 0);
}

TEST_F(ShellTest, AShortcutHeldByAnotherClientIsLoggedAndTheWindowStillWorks) {
  // Another client holds the combination (with Num Lock off and Caps Lock off).
  const KeyCode v = XKeysymToKeycode(d(), XStringToKeysym("v"));
  XGrabKey(d(), v, ControlMask | ShiftMask | Mod1Mask, DefaultRootWindow(d()), False,
           GrabModeAsync, GrabModeAsync);
  XSync(d(), False);
  Window w = startWithWindow();
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(eventually([&] { return program().logHas("[shortcut] failed to register hotkey: "); }))
      << program().log();
  EXPECT_FALSE(program().logHas("[shortcut] registered"));
  EXPECT_EQ(program().stop(), 0);
  XUngrabKey(d(), v, ControlMask | ShiftMask | Mod1Mask, DefaultRootWindow(d()));
}

TEST_F(ShellTest, TheWindowShowsThePage) {
  Window w = startWithWindow();
  ASSERT_NE(w, 0u);
  // The page paints within a while; a blank window has one colour only.
  XWindowAttributes attrs{};
  ASSERT_TRUE(XGetWindowAttributes(d(), w, &attrs));
  std::set<unsigned long> colours;
  XImage* image = nullptr;
  eventually([&] {
    if (image != nullptr) XDestroyImage(image);
    image = XGetImage(d(), w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    colours.clear();
    for (int y = 0; image != nullptr && y < attrs.height; y += 4) {
      for (int x = 0; x < attrs.width; x += 4) colours.insert(XGetPixel(image, x, y) & 0xFFFFFF);
    }
    return colours.size() >= 8;
  });
  ASSERT_NE(image, nullptr);
  EXPECT_GE(colours.size(), 8u) << "the window looks blank";
  // Keep the picture for people to look at.
  if (const char* out = std::getenv("BRINDLEMOOR_SCREENSHOT")) {
    clipboard::RgbaImage rgba{static_cast<std::uint32_t>(attrs.width),
                              static_cast<std::uint32_t>(attrs.height), {}};
    for (int y = 0; y < attrs.height; ++y) {
      for (int x = 0; x < attrs.width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        rgba.pixels.insert(rgba.pixels.end(),
                           {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                            static_cast<std::uint8_t>(p), 255});
      }
    }
    if (auto png = clipboard::EncodePng(rgba)) {
      std::ofstream(out, std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
  }
  XDestroyImage(image);
  EXPECT_EQ(program().stop(), 0);
}

}  // namespace
}  // namespace brindlemoor
