#pragma once
// A tray that keeps its menu in memory: items with their title, tooltip and state, in order, and
// a way to click them. Everything runs on the caller's thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace brindlemoor::testing {

class FakeTray : public platform::Tray {
 public:
  struct Item : platform::TrayItem {
    std::string title, tooltip;
    bool separator = false, enabled = true, visible = true;
    std::function<void()> click;
    mutable std::mutex* mu = nullptr;
    void SetTitle(const std::string& t) override { lock(), title = t; }
    void SetTooltip(const std::string& t) override { lock(), tooltip = t; }
    void Disable() override { lock(), enabled = false; }
    void Show() override { lock(), visible = true; }
    void Hide() override { lock(), visible = false; }
    void OnClick(std::function<void()> handler) override { click = std::move(handler); }

   private:
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(*mu); }
  };

  void Run(std::function<void()> onReady, std::function<void()> onExit) override {
    exitCallback = std::move(onExit);
    running = true;
    if (deferReady) {
      readyCallback = std::move(onReady);
    } else {
      onReady();
    }
  }
  base::Status SetIcon(std::span<const std::uint8_t> ico) override {
    if (whileSettingIcon) whileSettingIcon();
    iconBytes = ico.size();
    return {};
  }
  void SetTooltip(const std::string& t) override { tooltip = t; }
  std::shared_ptr<platform::TrayItem> AddItem(const std::string& title,
                                              const std::string& tip) override {
    auto item = std::make_shared<Item>();
    item->mu = &mu_;
    item->title = title;
    item->tooltip = tip;
    std::lock_guard lock(mu_);
    items.push_back(item);
    return item;
  }
  void AddSeparator() override {
    auto item = std::make_shared<Item>();
    item->mu = &mu_;
    item->separator = true;
    std::lock_guard lock(mu_);
    items.push_back(item);
  }
  void Quit() override {
    ++quits;
    running = false;
    if (exitCallback) exitCallback();
  }

  // The menu as "title|tooltip|enabled|visible" lines, separators as "---".
  std::vector<std::string> menu() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& item : items) {
      out.push_back(item->separator ? "---"
                                    : item->title + "|" + item->tooltip + "|" +
                                          (item->enabled ? "on" : "off") + "|" +
                                          (item->visible ? "shown" : "hidden"));
    }
    return out;
  }
  Item& item(std::size_t index) { return *items.at(index); }

  // With deferReady, Run keeps its callbacks for the test to call when it likes, as a tray
  // whose icon comes later does, on a thread of its own.
  bool deferReady = false;
  std::function<void()> readyCallback, exitCallback;
  std::function<void()> whileSettingIcon;  // runs inside SetIcon

  std::vector<std::shared_ptr<Item>> items;
  std::string tooltip;
  std::size_t iconBytes = 0;
  bool running = false;
  int quits = 0;

 private:
  mutable std::mutex mu_;
};

}  // namespace brindlemoor::testing
