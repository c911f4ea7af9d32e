#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "launcher/tray_menu.h"
#include "support/app_doubles.h"
#include "support/eventually.h"
#include "support/fake_store.h"
#include "support/fake_tray.h"

namespace brindlemoor::launcher {
namespace {

using testing::eventually;
using testing::FakeStore;
using testing::FakeTray;
using testing::RecordingWriter;

storage::Entry entry(std::string id, std::string title, std::string preview) {
  storage::Entry e;
  e.ID = std::move(id);
  e.Title = std::move(title);
  e.ContentPreview = std::move(preview);
  return e;
}

TEST(TrayLabel, CutsAtThirtyBytesWithoutSplittingACharacter) {
  struct Case {
    std::string text, label;
  };
  const std::string thirty(30, 'a');
  const Case cases[] = {
      {"", ""},
      {thirty, thirty},
      {thirty + "b", std::string(27, 'a') + "..."},
      // "é" is two bytes: byte 27 would split the one starting at byte 26.
      {std::string(26, 'a') + "\xC3\xA9" + "bbbb", std::string(26, 'a') + "..."},
      {std::string(27, 'a') + "\xC3\xA9" + "bbbb", std::string(27, 'a') + "..."},
      // A four-byte emoji straddling the cut is left out whole.
      {std::string(25, 'a') + "\xF0\x9F\x98\x80" + "bbbb", std::string(25, 'a') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(trayLabel(c.text), c.label) << c.text;
}

class TrayMenuTest : public ::testing::Test {
 protected:
  std::unique_ptr<TrayMenu> start(storage::Store* withStore) {
    TrayMenuOptions options;
    options.tray = &tray;
    options.store = withStore;
    options.clipboard = &writer;
    options.icon = std::span<const std::uint8_t>(icon, sizeof icon);
    options.onShow = [this] { ++shows; };
    options.onExit = [this] { ++exits; };
    options.refreshPeriod = std::chrono::hours(1);  // refreshes come from the tests
    auto menu = std::make_unique<TrayMenu>(std::move(options));
    menu->Start();
    return menu;
  }
  // The menu once its first refresh has ended. The menu's thread handles a click only after that
  // refresh, so a handled click on Show marks its end. (That the vault was listed does not: the
  // refresh then writes the slots one call at a time, and a menu read in between is half written.)
  std::vector<std::string> settledMenu() {
    const int before = shows;
    tray.item(0).click();
    EXPECT_TRUE(eventually([&] { return shows > before; }));
    return tray.menu();
  }

  const std::uint8_t icon[4] = {0, 0, 1, 0};
  FakeTray tray;
  FakeStore store;
  RecordingWriter writer;
  std::atomic<int> shows{0}, exits{0};
};

TEST_F(TrayMenuTest, EmptyVaultShowsOnlyTheFixedItems) {
  auto menu = start(&store);
  EXPECT_EQ(settledMenu(), (std::vector<std::string>{
                               "Show Brindlemoor|Restore the window|on|shown",
                               "---",
                               "Recent Clips:||off|shown",
                               "||on|hidden",
                               "||on|hidden",
                               "||on|hidden",
                               "||on|hidden",
                               "||on|hidden",
                               "---",
                               "Quit|Exit the application|on|shown",
                           }));
  EXPECT_EQ(tray.tooltip, "Brindlemoor Clipboard Manager");
  EXPECT_EQ(tray.iconBytes, sizeof icon);
  EXPECT_EQ(store.calls().front(), (FakeStore::Call{"ListEntries", {"5", ""}}));
}

TEST_F(TrayMenuTest, SlotsShowTitleOrPreviewAndHideTheRest) {
  const std::string longTitle(31, 't');
  store.listResult = {entry("a", "", "first preview"), entry("b", longTitle, "second preview")};
  auto menu = start(&store);
  auto shown = settledMenu();
  EXPECT_EQ(shown[3], "first preview|first preview|on|shown");
  EXPECT_EQ(shown[4], std::string(27, 't') + "...|second preview|on|shown");
  EXPECT_EQ(shown[5], "||on|hidden");

  // A third clip appears with the next refresh, not before; a failed listing changes nothing.
  store.listResult.push_back(entry("c", "third", "third preview"));
  EXPECT_EQ(tray.menu()[5], "||on|hidden");
  menu->refresh();
  EXPECT_EQ(tray.menu()[5], "third|third preview|on|shown");
  store.failOn("ListEntries", "database is locked");
  menu->refresh();
  EXPECT_EQ(tray.menu()[5], "third|third preview|on|shown");
}

TEST_F(TrayMenuTest, SlotClickCopiesTheEntryThereNowAndCountsTheUse) {
  store.rows = {testing::makeRow("s", "secret", "the plaintext"),
                testing::makeRow("i", "image", "/data/images/x.png")};
  store.listResult = {entry("s", "", "\u2022\u2022\u2022"), entry("i", "", "[Image]")};
  auto menu = start(&store);
  settledMenu();

  tray.item(3).click();
  tray.item(4).click();
  ASSERT_TRUE(eventually([&] { return writer.texts.size() == 2; }));
  EXPECT_EQ(writer.texts, (std::vector<std::string>{"the plaintext", "/data/images/x.png"}));
  EXPECT_TRUE(eventually([&] { return store.find("i")->UsageCount == 1; }));
  EXPECT_EQ(store.find("s")->UsageCount, 1);

  // The entry at the position now is used: after the vault changed, slot 2 has nothing.
  store.listResult.pop_back();
  tray.item(4).click();
  tray.item(3).click();
  ASSERT_TRUE(eventually([&] { return writer.texts.size() == 3; }));
  EXPECT_EQ(writer.texts.back(), "the plaintext");
}

TEST_F(TrayMenuTest, ShowAndQuitReachTheProgramQuitOnlyOnce) {
  auto menu = start(&store);
  tray.item(0).click();
  EXPECT_TRUE(eventually([&] { return shows == 1; }));
  tray.item(9).click();
  tray.item(9).click();
  EXPECT_TRUE(eventually([&] { return exits == 1; }));
  tray.item(0).click();
  EXPECT_TRUE(eventually([&] { return shows == 2; }));
  EXPECT_EQ(tray.quits, 1);
}

// The tray builds the menu from a thread of its own, while the program may be ending already.
TEST_F(TrayMenuTest, AMenuEndedWhileTheTrayBuildsItWaitsForTheBuild) {
  tray.deferReady = true;
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  tray.whileSettingIcon = [&] {
    entered.set_value();
    released.wait();
  };
  auto menu = start(&store);
  std::thread builder(tray.readyCallback);
  entered.get_future().wait();

  std::promise<std::size_t> itemsWhenEnded;
  auto ended = itemsWhenEnded.get_future();
  std::thread ender([&] {
    menu.reset();
    itemsWhenEnded.set_value(tray.menu().size());
  });
  // An end that does not wait would be over long before this; one that waits ends only after
  // the build is released.
  ended.wait_for(std::chrono::milliseconds(200));
  release.set_value();
  ender.join();
  builder.join();
  EXPECT_EQ(ended.get(), 10u) << "the menu ended while its build was still running";
}

TEST_F(TrayMenuTest, CallsFromTheTrayAfterTheMenuEndedDoNothing) {
  auto menu = start(&store);
  settledMenu();
  const auto showClick = tray.item(0).click;
  const auto slotClick = tray.item(3).click;
  menu.reset();
  // None of these may reach the freed menu (the sanitizer layer sees it if one does).
  showClick();
  slotClick();
  tray.exitCallback();
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(exits, 0);

  FakeTray lateTray;
  lateTray.deferReady = true;
  TrayMenuOptions options;
  options.tray = &lateTray;
  auto unbuilt = std::make_unique<TrayMenu>(std::move(options));
  unbuilt->Start();
  unbuilt.reset();
  lateTray.readyCallback();  // the icon came after the menu ended
  EXPECT_TRUE(lateTray.menu().empty());
}

TEST_F(TrayMenuTest, WithoutAStoreNothingIsListedOrCopied) {
  auto menu = start(nullptr);
  ASSERT_TRUE(eventually([&] { return tray.items.size() == 10; }));
  menu->copyAndPaste(0);
  EXPECT_TRUE(writer.texts.empty());
  EXPECT_EQ(tray.menu()[3], "||on|hidden");
}

}  // namespace
}  // namespace brindlemoor::launcher
