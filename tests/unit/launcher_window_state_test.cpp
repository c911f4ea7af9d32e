#include <gtest/gtest.h>

#include "bridge/events.h"
#include "launcher/shell_context.h"
#include "launcher/state.h"
#include "support/recording_window.h"

namespace brindlemoor::launcher {
namespace {

using Commands = std::vector<std::string>;

// shellCtx and windowVisible are process-wide: each case publishes its own context and puts both
// back as they were.
class WindowStateTest : public ::testing::Test {
 protected:
  void TearDown() override {
    shellCtx.store(nullptr);
    windowVisible = true;
  }
  void publish() { shellCtx.store(&context); }

  bridge::EventHub events;
  testing::RecordingWindow window;
  ShellContext context{events, nullptr, &window};
};

TEST_F(WindowStateTest, ToggleActsOnTheFlagNotOnTheWindowsRealState) {
  publish();
  toggleWindow();
  EXPECT_FALSE(windowVisible);
  toggleWindow();
  EXPECT_TRUE(windowVisible);
  EXPECT_EQ(window.commands(), (Commands{"Hide", "Unminimise", "Show"}));

  // Closed by its close button while the flag says shown: the next press hides (the
  // shortcut's bring-to-front showed it first), and only the press after shows it.
  toggleWindow();
  EXPECT_EQ(window.commands().back(), "Hide");
}

TEST_F(WindowStateTest, TrayShowSetsTheFlagSecondLaunchLeavesIt) {
  publish();
  windowVisible = false;
  onSecondLaunch();
  EXPECT_FALSE(windowVisible);
  showFromTray();
  EXPECT_TRUE(windowVisible);
  EXPECT_EQ(window.commands(), (Commands{"Unminimise", "Show", "Unminimise", "Show"}));
}

TEST_F(WindowStateTest, BeforeTheShellExistsShowAndSecondLaunchDoNothing) {
  windowVisible = false;
  showFromTray();
  onSecondLaunch();
  emitRefresh(1);
  EXPECT_FALSE(windowVisible);
  EXPECT_TRUE(window.commands().empty());
}

TEST_F(WindowStateTest, WithoutADisplayDialogsFailClearly) {
  auto saved = context.SaveFileDialog({});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "file dialogs need a display, and none is reachable");
}

}  // namespace
}  // namespace brindlemoor::launcher
