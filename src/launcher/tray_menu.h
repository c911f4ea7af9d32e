#pragma once
// The tray's menu: "Show Brindlemoor", the five latest clips (a click copies one to the
// clipboard) and "Quit", which removes only the tray. The menu's logic lives here, over the
// platform's tray, so it runs the same with any tray and with a test double.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "platform/tray.h"

namespace brindlemoor {
namespace storage {
class Store;
}
namespace clipboard {
class ClipboardWriter;
}
}  // namespace brindlemoor

namespace brindlemoor::launcher {

inline constexpr int kRecentSlots = 5;
inline constexpr std::chrono::seconds kTrayRefreshPeriod{30};

// A slot's label: the text itself up to 30 bytes, else its first 27 bytes and "...", cut back to
// the start of a character so the label stays valid UTF-8.
std::string trayLabel(std::string_view text);

struct TrayMenuOptions {
  platform::Tray* tray = nullptr;
  storage::Store* store = nullptr;  // nothing is listed or copied without one
  clipboard::ClipboardWriter* clipboard = nullptr;
  std::span<const std::uint8_t> icon;  // the ICO file's bytes
  std::function<void()> onShow;        // "Show Brindlemoor" clicked
  std::function<void()> onExit;        // the tray has gone
  std::chrono::milliseconds refreshPeriod = kTrayRefreshPeriod;
};

class TrayMenu {
 public:
  explicit TrayMenu(TrayMenuOptions options);
  ~TrayMenu();
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  // Runs the tray: once the icon exists, the menu is built and its event task starts.
  void Start();

  // Called once the icon exists: icon, tooltip, the menu's items, then the event task.
  void onTrayReady();
  // Lists the five latest entries into the slots; a failed listing leaves the menu as it is.
  void refresh();
  // Copies the entry now at position `slot` of the latest five to the clipboard.
  void copyAndPaste(int slot);

 private:
  // What the tray's callbacks reach the menu through. The tray may call one from its own
  // thread at any time, also while the menu is being destroyed or after it is gone: a callback
  // runs only while the menu lives, and the destructor waits for one that is running.
  struct Lifeline {
    std::mutex mu;
    bool alive = true;
  };
  std::function<void()> guarded(std::function<void()> callback);

  void post(int event);
  void eventTask(std::stop_token stop);

  std::shared_ptr<Lifeline> lifeline_ = std::make_shared<Lifeline>();
  TrayMenuOptions options_;
  std::shared_ptr<platform::TrayItem> show_;
  std::shared_ptr<platform::TrayItem> quit_;
  std::array<std::shared_ptr<platform::TrayItem>, kRecentSlots> slots_;
  bool quitDone_ = false;  // event task only

  std::mutex mu_;
  std::condition_variable_any wake_;
  std::deque<int> events_;
  std::jthread task_;
};

}  // namespace brindlemoor::launcher
