#include "launcher/launcher.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/service.h"
#include "assets/assets.h"
#include "base/context.h"
#include "base/fileio.h"
#include "base/logger.h"
#include "base/paths.h"
#include "bridge/events.h"
#include "bridge/server.h"
#include "clipboard/clipboard.h"
#include "config/paths.h"
#include "config/settings.h"
#include "launcher/adapters.h"
#include "launcher/desktop_host.h"
#include "launcher/logfile.h"
#include "launcher/shell_context.h"
#include "launcher/state.h"
#include "launcher/tray_menu.h"
#include "platform/clipboard_backend.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/system_credential_store.h"
#include "processor/config.h"
#include "processor/orphan_images.h"
#include "processor/service.h"
#include "retention/janitor.h"
#include "security/keymanager.h"
#include "shortcut/shortcut.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::launcher {
namespace {

constexpr std::int64_t kMinLength = 2;
constexpr std::int64_t kMaxLength = 5'000'000;
constexpr const char* kSingleInstanceId = "Brindlemoor-4696-857A-F24B7570F2B2";
constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 680;

int fatal(const base::Error& err) {
  base::log(err.message());
  return 1;
}

// A request to end that comes during start-up: nothing runs yet that needs a clean stop (the
// vault's writes are transactions), and a keyring or vault that hangs must not hold it up.
void endDuringStartup(std::string_view signalName) {
  base::logf("[system] {} during start-up; ending", signalName);
}

// The data folder of an older installation may be open to other users.
void restrictDataDir(const std::filesystem::path& dataDir) {
  if (auto restricted = base::restrictToOwner(dataDir); !restricted) {
    base::logf("warning: data folder not restricted to its owner: {}",
               restricted.error().message());
  }
}

// Logs to the dated file from now on; without a logs folder the data folder takes the file.
void openLog(const std::filesystem::path& dataDir) {
  auto logsDir = config::EnsureLogsDir();
  std::filesystem::path logs = logsDir ? *logsDir : dataDir;
  if (auto attached = attachLogFile(logs)) {
    base::logf("Brindlemoor starting, logsDir={}, log={}", base::pathToUtf8(logs),
               base::pathToUtf8(*attached));
  } else {
    base::logf("warning: could not open log file {}: {}", base::pathToUtf8(logFilePath(logs)),
               attached.error().message());
  }
}

// Loads the master key; true when the keyring reported itself locked. Either way start-up goes
// on, with the manager holding no key on failure.
bool loadMasterKey(security::MasterKeyManager& keyMgr) {
  auto loaded = keyMgr.EnsureFromKeyring();
  if (loaded) return false;
  if (base::is(loaded.error(), security::ErrLocked())) {
    base::logf("warning: keyring locked, secret mode disabled: {}", loaded.error().message());
    return true;
  }
  base::logf("warning: keyring not available, secret mode locked: {}", loaded.error().message());
  return false;
}

processor::Config pipelineConfig(const std::filesystem::path& imagesDir,
                                 security::MasterKeyManager& keyMgr) {
  processor::Config cfg;
  cfg.MinLength = kMinLength;
  cfg.MaxLength = kMaxLength;
  cfg.ImagesDir = imagesDir;
  cfg.KeyMgr = &keyMgr;
  cfg.OnNewItem = emitRefresh;
  return cfg;  // the pipeline fills in its defaults: 300 ms debounce, 64 places
}

retention::JanitorConfig janitorConfig(const config::SettingsManager* settings) {
  config::Settings policy = settings ? settings->Get() : config::Settings{};
  retention::JanitorConfig cfg;
  cfg.Interval = retention::kDefaultJanitorInterval;
  cfg.Enabled = policy.AutoCleanEnabled;
  cfg.MaxAgeDays = policy.AutoCleanDays;
  cfg.MinUsageCount = policy.AutoCleanUsage;
  cfg.OnCleanup = emitRefresh;
  return cfg;
}

// The system clipboard, or nothing (with the reason logged) when none can be reached.
std::unique_ptr<clipboard::Clipboard> openClipboard(std::string& unavailableReason) {
  auto backend = platform::NewSystemClipboardBackend();
  if (!backend) {
    unavailableReason = backend.error().message();
    base::logf("[clipboard] capture off: {}", unavailableReason);
    return nullptr;
  }
  return std::make_unique<clipboard::Clipboard>(std::move(*backend));
}

// Feeds what the clipboard monitor sees to the capture pipeline until `ctx` is cancelled.
void startCapture(clipboard::Clipboard& board, const base::Context& ctx,
                  processor::Service& pipeline) {
  board.StartMonitor(
      ctx, [&pipeline](const std::string& text) { (void)pipeline.Capture(text, "text", ""); },
      [&pipeline](std::span<const std::uint8_t> png) { (void)pipeline.CaptureImage(png); });
}

// What the shell's start-up callback starts; stopped at the end with the background work.
// The start-up callback holds `mu` while it starts them, so stop() never runs half-way through,
// and starts nothing once stop() has run.
struct ShellTasks {
  std::mutex mu;
  bool stopped = false;
  std::unique_ptr<DesktopWindows> windows;
  std::unique_ptr<shortcut::ToggleShortcut> shortcut;
  std::unique_ptr<platform::Tray> tray;
  std::unique_ptr<TrayMenu> trayMenu;

  // The show/hide hotkey of the window. Called with `mu` held.
  void startShortcut(platform::DesktopShell& desktop) {
    windows = std::make_unique<DesktopWindows>(desktop);
    shortcut = shortcut::RegisterToggleShortcut(*windows, toggleWindow);
  }

  // The tray icon and its menu of recent clips. Called with `mu` held.
  void startTray(platform::DesktopShell& desktop, clipboard::ClipboardWriter& writer) {
    tray = platform::NewTray(desktop);
    trayMenu = std::make_unique<TrayMenu>(TrayMenuOptions{
        .tray = tray.get(),
        .store = globalStore.load(std::memory_order_acquire),
        .clipboard = &writer,
        .icon = assets::trayIcon(),
        .onShow = showFromTray,
        .onExit =
            [] {
              if (shellCtx.load(std::memory_order_acquire) != nullptr)
                base::log("[system] Tray exited safely without shutting down the core container");
            },
    });
    trayMenu->Start();
  }

  void stop() {
    std::lock_guard lock(mu);
    stopped = true;
    shortcut.reset();
    trayMenu.reset();
    tray.reset();
  }
};

}  // namespace

int Run(const std::string& version, const RunOptions& options) {
  platform::prepareProcess();
  // Until the window's loop, or the wait for the end, takes over.
  std::jthread startupSignals = platform::endOnTerminationSignal(endDuringStartup);
  platform::createSystemMutex();

  auto dataDir = config::EnsureDataDir();
  if (!dataDir) return fatal(dataDir.error());
  openLog(*dataDir);
  restrictDataDir(*dataDir);

  auto opened = storage::sqlite::Store::Open(base::pathToUtf8(*dataDir / "Brindlemoor.db"));
  if (!opened) return fatal(opened.error());
  std::unique_ptr<storage::sqlite::Store> store = std::move(*opened);
  globalStore.store(store.get(), std::memory_order_release);

  auto credentialStore = platform::NewSystemCredentialStore();
  security::MasterKeyManager keyMgr(credentialStore.get());
  const bool keyringLocked = loadMasterKey(keyMgr);
  store->WithKeyManager(&keyMgr);

  std::filesystem::path imagesDir;
  if (auto ensured = config::EnsureImagesDir()) {
    imagesDir = *ensured;
  } else {
    base::logf("warning: could not create images dir: {}", ensured.error().message());
    imagesDir = *dataDir / "images";
  }
  store->WithImagesDir(imagesDir);

  base::CancelSource background;
  StoreRepository repository(*store);
  auto pipeline =
      std::make_unique<processor::Service>(repository, pipelineConfig(imagesDir, keyMgr));
  pipeline->Start(background.context());

  std::unique_ptr<config::SettingsManager> settings;
  if (auto made = config::NewSettingsManager()) {
    settings = std::move(*made);
  } else {
    base::logf("warning: could not initialize settings manager: {}", made.error().message());
  }

  StoreDeleter deleter(*store);
  auto janitor =
      retention::StartJanitor(background.context(), deleter, janitorConfig(settings.get()));

  // Xlib's error handlers are process-wide and each new one passes on what it does not own:
  // the toolkit installs its own when it starts, so it starts before the clipboard's connection
  // (whose handlers must see that connection's errors first).
  std::function<void()> shutdownOnDisplayLost;  // set once everything it stops exists
  DesktopHost desktopHost;
  if (options.ServeOnly) {
    desktopHost.startForDialogs();
  } else {
    desktopHost.startForWindow([&] {
      if (shutdownOnDisplayLost) shutdownOnDisplayLost();
    });
  }
  platform::DesktopShell* desktop = desktopHost.shell();

  std::string clipboardUnavailable;
  auto board = openClipboard(clipboardUnavailable);
  UnavailableClipboard noClipboard(clipboardUnavailable);
  clipboard::ClipboardWriter& writer =
      board ? static_cast<clipboard::ClipboardWriter&>(*board) : noClipboard;
  auto service = std::make_unique<app::Service>(*store, &keyMgr, janitor.get(), settings.get(),
                                                version, writer, imagesDir);

  bridge::EventHub events;
  std::unique_ptr<bridge::Server> server;
  ShellTasks tasks;

  // Background work stops first (shell tasks, monitor, janitor, pipeline worker); the vault
  // closes last. Also the way out when the display goes away under the window.
  std::once_flag stopped;
  auto shutdown = [&] {
    std::call_once(stopped, [&] {
      if (server) server->Stop();
      events.Close();
      background.cancel();
      tasks.stop();
      board.reset();
      service.reset();
      janitor.reset();
      pipeline.reset();
      if (auto closed = store->Close(); !closed)
        base::logf("[storage] close: {}", closed.error().message());
    });
  };

  shutdownOnDisplayLost = shutdown;

  // One instance per data directory: a later launch hands over to the running one and ends.
  auto claim = platform::ClaimInstance(kSingleInstanceId, base::pathToUtf8(*dataDir), options.Args);
  if (!claim) {
    base::logf("warning: single-instance lock unavailable: {}", claim.error().message());
  } else if (!claim->lock) {
    base::log("[system] Brindlemoor is already running; handed the launch over to it");
    shutdown();
    return 0;
  }

  const bool hasWindow = !options.ServeOnly && desktop != nullptr;
  if (!options.ServeOnly && desktop == nullptr)
    base::logf("[system] no window: {}; serving the page only", desktopHost.unavailable());

  platform::WindowControl* window = hasWindow ? desktop : nullptr;
  auto started = bridge::Server::Start({service.get(), &events, window});
  if (!started) return fatal(started.error());
  server = std::move(*started);
  // From here a request to end stops the program cleanly, through the shutdown below (one that
  // came in between is waiting for it). The page line tells a user the program is ready.
  startupSignals = {};
  if (!hasWindow) base::Logger::instance().printToStdout("Brindlemoor page: " + server->pageUrl());

  // Image files that a killed run wrote without storing their entries are removed before
  // capture starts, so that no file of this run can be taken for one. Only the instance that
  // holds the lock does it: another one may be capturing into the same folder.
  const bool ownsDataDir = claim && claim->lock;
  StoreImageIndex imageIndex(*store);

  ShellContext shellContext(events, desktop, window);
  auto startupCallback = [&] {
    // All of it under the tasks' lock: a shutdown waits for it to end (the sweep ends early once
    // the background work is cancelled), and after a shutdown nothing starts any more.
    std::lock_guard lock(tasks.mu);
    if (tasks.stopped) return;
    shellCtx.store(&shellContext, std::memory_order_release);
    service->SetContext(&shellContext);
    if (keyringLocked) {
      shellContext.EmitEvent(
          bridge::kSecretModeEvent,
          nlohmann::ordered_json{{"available", false}, {"reason", "keyring_locked"}});
    }
    if (ownsDataDir) processor::sweepOrphanImages(background.context(), imagesDir, imageIndex);
    if (hasWindow) tasks.startShortcut(*desktop);
    if (board) startCapture(*board, background.context(), *pipeline);
    if (hasWindow) tasks.startTray(*desktop, writer);
  };
  if (claim && claim->lock) {
    claim->lock->Listen([](std::vector<std::string>, std::string) { onSecondLaunch(); });
  }

  if (hasWindow) {
    auto watcher = platform::watchTerminationSignals([desktop] { desktop->Quit(); });
    platform::WindowSettings settings{shortcut::kWindowTitle, kWindowWidth, kWindowHeight,
                                      server->pageUrl(),
                                      "http://127.0.0.1:" + std::to_string(server->port())};
    auto ran = desktop->Run(&settings, startupCallback);
    if (!ran) return fatal(ran.error());
  } else {
    std::jthread starter(startupCallback);
    starter.join();
    platform::waitForTerminationSignal();
  }

  if (claim && claim->lock) claim->lock.reset();
  // The dialogs' loop ends first: a call waiting on an open dialog is answered "cancelled" and
  // so cannot hold up the bridge's stop.
  desktopHost.stop();
  shutdown();
  // After the display went away its connection stays locked by the parked dialogs' thread, and
  // the exit handlers of the graphics libraries would wait on it for ever: everything of ours
  // is stopped and the vault closed, so the process ends without them.
  if (desktopHost.displayLost()) std::_Exit(0);
  return 0;
}

}  // namespace brindlemoor::launcher
