/*
 * Runs the toggle shortcut with a scripted hotkey and fake windows, and checks both the log and
 * the order of the steps. The shortcut's task takes the hotkey from a factory on its own thread,
 * registers it, and then for each press logs, looks up the window, restores it and calls back.
 * Window calls and the callback go into one list, so their order can be compared directly. Because
 * the work happens on another thread, the tests poll for a result before checking it.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>

#include "shortcut/shortcut.h"
#include "support/eventually.h"
#include "support/log_capture.h"

namespace brindlemoor::shortcut {
namespace {

using testing::eventually;
using testing::LogCapture;

// A hotkey whose presses the test makes.
class ScriptedHotkey : public platform::Hotkey {
 public:
  explicit ScriptedHotkey(std::optional<std::string> refusal) : refusal_(std::move(refusal)) {}
  base::Status Register() override {
    if (refusal_) return base::fail(*refusal_);
    return {};
  }
  bool WaitForPress(const base::Context& ctx) override {
    std::unique_lock lock(mu_);
    // Wakes for a press or when the context's token is stopped. The cancellation is checked first,
    // so a stop wins over presses still waiting.
    cv_.wait(lock, ctx.token(), [&] { return presses_ > 0; });
    if (ctx.cancelled()) return false;
    --presses_;
    return true;
  }
  void Unregister() override { unregistered = true; }
  void press() {
    {
      std::lock_guard lock(mu_);
      // Counting presses, rather than setting a flag, keeps two quick presses apart and keeps one
      // made before the task starts to wait.
      ++presses_;
    }
    cv_.notify_all();
  }
  std::atomic<bool> unregistered{false};

 private:
  std::optional<std::string> refusal_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  int presses_ = 0;
};

class FakeWindows : public Windows {
 public:
  std::optional<unsigned long> FindByTitle(const std::string& title) override {
    log("find " + title);
    return present ? std::optional<unsigned long>(42) : std::nullopt;
  }
  void Restore(unsigned long window) override { log("restore " + std::to_string(window)); }
  void log(std::string line) {
    std::lock_guard lock(mu);
    steps.push_back(std::move(line));
  }
  // Returns a copy, so the test can compare the steps while the task's thread may still be adding
  // to them.
  std::vector<std::string> taken() {
    std::lock_guard lock(mu);
    return steps;
  }
  bool present = true;
  std::mutex mu;
  std::vector<std::string> steps;
};

struct Harness {
  explicit Harness(std::optional<std::string> refusal = std::nullopt) {
    // The task takes the hotkey from the factory on its own thread, after this returns.
    auto owned = std::make_shared<std::unique_ptr<platform::Hotkey>>(
        std::make_unique<ScriptedHotkey>(std::move(refusal)));
    // Moving the unique_ptr later hands over ownership but leaves the object where it is, so this
    // pointer stays usable for as long as the task keeps the hotkey.
    hotkey = static_cast<ScriptedHotkey*>(owned->get());
    // The shared_ptr makes the lambda copyable, which a captured unique_ptr would not allow. The
    // hotkey can be taken once; another call would return an empty pointer.
    shortcut = std::make_unique<ToggleShortcut>(
        [owned]() -> base::Result<std::unique_ptr<platform::Hotkey>> { return std::move(*owned); },
        windows, [this] { windows.log("callback"); });
  }
  LogCapture logs;
  FakeWindows windows;
  ScriptedHotkey* hotkey = nullptr;
  // Declared last so that it is destroyed first, while the windows and the log it uses still
  // exist.
  std::unique_ptr<ToggleShortcut> shortcut;
};

TEST(Shortcut, EachPressLogsBringsTheWindowForwardThenCallsBack) {
  Harness h;
  ASSERT_TRUE(eventually([&] { return !h.logs.lines().empty(); }));
  EXPECT_EQ(h.logs.lines(), std::vector<std::string>{"[shortcut] registered Ctrl+Shift+Alt+V"});
  h.hotkey->press();
  h.hotkey->press();
  ASSERT_TRUE(eventually([&] { return h.windows.taken().size() == 6; }));
  EXPECT_EQ(h.windows.taken(),
            (std::vector<std::string>{"find Brindlemoor - Vault Application", "restore 42",
                                      "callback", "find Brindlemoor - Vault Application",
                                      "restore 42", "callback"}));
  // One registration line and one line for each of the two presses; the lookups that succeed log
  // nothing.
  EXPECT_EQ(h.logs.lines().size(), 3u);
  EXPECT_EQ(h.logs.lines().back(), "[shortcut] Ctrl+Shift+Alt+V pressed");
  h.shortcut.reset();
}

TEST(Shortcut, AMissingWindowIsLoggedAndTheCallbackStillRuns) {
  Harness h;
  // Set before the press. The task looks for the window only after taking the press under the
  // hotkey's mutex, so it sees this value.
  h.windows.present = false;
  h.hotkey->press();
  // Two steps are the lookup and the callback, with no restore between them. The callback comes
  // last, so the log is complete by then.
  ASSERT_TRUE(eventually([&] { return h.windows.taken().size() == 2; }));
  EXPECT_EQ(h.windows.taken().back(), "callback");
  EXPECT_EQ(h.logs.lines(),
            (std::vector<std::string>{"[shortcut] registered Ctrl+Shift+Alt+V",
                                      "[shortcut] Ctrl+Shift+Alt+V pressed",
                                      "[shortcut] BringToFront: window not found"}));
}

TEST(Shortcut, ARefusedRegistrationIsLoggedOnceAndNothingElseHappens) {
  Harness h("the key combination is held by another program (BadAccess)");
  ASSERT_TRUE(eventually([&] { return !h.logs.lines().empty(); }));
  h.shortcut.reset();  // the task has ended; stopping it returns at once
  EXPECT_EQ(h.logs.lines(),
            std::vector<std::string>{"[shortcut] failed to register hotkey: the key combination "
                                     "is held by another program (BadAccess)"});
  EXPECT_TRUE(h.windows.taken().empty());
}

}  // namespace
}  // namespace brindlemoor::shortcut
