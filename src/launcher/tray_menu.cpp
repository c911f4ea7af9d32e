/*
 * Builds the tray's menu and serves its clicks. A click only queues a number through post(); the
 * event task takes the numbers out in order and does the slow work of listing and copying, so the
 * tray's own thread is not held up. Between clicks the same task renews the recent clips once per
 * refresh period.
 */
#include "launcher/tray_menu.h"

#include "base/context.h"
#include "clipboard/writer.h"
#include "crypto/envelope.h"
#include "storage/store.h"

namespace brindlemoor::launcher {
namespace {

constexpr std::size_t kLabelLimit = 30;
// 27 bytes and three dots make the limit of 30.
constexpr std::size_t kLabelCut = 27;
// Negative, so these never meet a slot number, 0 to 4, in the shared queue.
constexpr int kShowEvent = -1;
constexpr int kQuitEvent = -2;

}  // namespace

std::string trayLabel(std::string_view text) {
  if (text.size() <= kLabelLimit) return std::string(text);
  std::size_t cut = kLabelCut;
  // Continuation bytes are 10xxxxxx: step back to the first byte of the character that the cut
  // would split, and leave that character out whole.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // If a three-byte character fills bytes 26 to 28, the cut moves from 27 to 26 and the label has
  // 29 bytes.
  return std::string(text.substr(0, cut)) + "...";
}

TrayMenu::TrayMenu(TrayMenuOptions options) : options_(std::move(options)) {}

TrayMenu::~TrayMenu() {
  {
    // Waits for a running callback, so the menu must not be destroyed from inside one: the mutex
    // is not recursive.
    std::lock_guard lock(lifeline_->mu);
    lifeline_->alive = false;
  }
  // No callback runs from here on, so none can start the task any more.
  task_.request_stop();
  if (task_.joinable()) task_.join();
}

std::function<void()> TrayMenu::guarded(std::function<void()> callback) {
  // The lambda shares ownership of the lifeline, so the lock and flag can still be read after the
  // menu is gone.
  return [lifeline = lifeline_, callback = std::move(callback)] {
    std::lock_guard lock(lifeline->mu);
    if (lifeline->alive) callback();
  };
}

void TrayMenu::Start() {
  options_.tray->Run(guarded([this] { onTrayReady(); }), guarded([this] {
                       if (options_.onExit) options_.onExit();
                     }));
}

void TrayMenu::onTrayReady() {
  platform::Tray& tray = *options_.tray;
  (void)tray.SetIcon(options_.icon);  // without an icon the host shows its own placeholder
  tray.SetTooltip("Brindlemoor Clipboard Manager");
  show_ = tray.AddItem("Show Brindlemoor", "Restore the window");
  tray.AddSeparator();
  tray.AddItem("Recent Clips:", "")->Disable();
  for (int i = 0; i < kRecentSlots; ++i) {
    slots_[i] = tray.AddItem("", "");
    slots_[i]->Hide();
    slots_[i]->OnClick(guarded([this, i] { post(i); }));
  }
  tray.AddSeparator();
  quit_ = tray.AddItem("Quit", "Exit the application");
  show_->OnClick(guarded([this] { post(kShowEvent); }));
  quit_->OnClick(guarded([this] { post(kQuitEvent); }));
  // Last, because the task's first refresh() uses the slots made above. A click that comes earlier
  // waits in the queue.
  task_ = std::jthread([this](std::stop_token stop) { eventTask(std::move(stop)); });
}

void TrayMenu::post(int event) {
  {
    std::lock_guard lock(mu_);
    events_.push_back(event);
  }
  wake_.notify_one();
}

void TrayMenu::eventTask(std::stop_token stop) {
  refresh();
  // With a period of 30 s and a refresh that ends at 65 s, the next tick is at 90 s. The period
  // must be above zero, or the catch-up loop would not end.
  auto nextTick = std::chrono::steady_clock::now() + options_.refreshPeriod;
  while (!stop.stop_requested()) {
    int event = 0;
    {
      std::unique_lock lock(mu_);
      if (!wake_.wait_until(lock, stop, nextTick, [this] { return !events_.empty(); })) {
        if (stop.stop_requested()) return;
        // The store is read without the lock, so post() need not wait for it.
        lock.unlock();
        refresh();
        // Ticks keep their rhythm and never pile up behind a slow refresh.
        while (nextTick <= std::chrono::steady_clock::now()) nextTick += options_.refreshPeriod;
        continue;
      }
      event = events_.front();
      events_.pop_front();
    }
    if (event == kShowEvent) {
      if (options_.onShow) options_.onShow();
    } else if (event == kQuitEvent) {
      // The tray is told to quit once, however often the item is clicked; the task itself goes on
      // until its stop is requested.
      if (!quitDone_) options_.tray->Quit();
      quitDone_ = true;
    } else {
      copyAndPaste(event);
    }
  }
}

void TrayMenu::refresh() {
  if (options_.store == nullptr) return;
  auto entries = options_.store->ListEntries(base::Context(), kRecentSlots, "");
  if (!entries) return;
  const int shown = std::min<int>(static_cast<int>(entries->size()), kRecentSlots);
  for (int i = 0; i < shown; ++i) {
    const auto& entry = (*entries)[i];
    const std::string& label = entry.Title.empty() ? entry.ContentPreview : entry.Title;
    slots_[i]->SetTitle(trayLabel(label));
    slots_[i]->SetTooltip(entry.ContentPreview);
    slots_[i]->Show();
  }
  // With three entries, slots 3 and 4 are hidden, so no clip from an earlier listing stays on
  // show.
  for (int i = shown; i < kRecentSlots; ++i) slots_[i]->Hide();
}

void TrayMenu::copyAndPaste(int slot) {
  if (options_.store == nullptr) return;
  const base::Context ctx;
  auto entries = options_.store->ListEntries(ctx, kRecentSlots, "");
  // The list may have shrunk since the slot was drawn; a click past its end does nothing.
  if (!entries || slot < 0 || slot >= static_cast<int>(entries->size())) return;
  const std::string id = (*entries)[slot].ID;
  auto text = options_.store->PasteTextByID(ctx, id);
  if (!text) return;
  if (options_.clipboard != nullptr) (void)options_.clipboard->WriteText(*text);
  crypto::ZeroBytes(*text);  // a secret's plaintext lives no longer than the copy
  (void)options_.store->RecordUsage(ctx, id);
}

}  // namespace brindlemoor::launcher
