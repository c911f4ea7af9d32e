#include "launcher/app.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "app/page_events.h"
#include "app/service.h"
#include "assets/assets.h"
#include "base/fileio.h"
#include "base/logger.h"
#include "base/paths.h"
#include "bridge/server.h"
#include "clipboard/clipboard.h"
#include "config/paths.h"
#include "config/preferences.h"
#include "config/settings.h"
#include "launcher/adapters.h"
#include "launcher/launcher.h"
#include "launcher/logfile.h"
#include "launcher/page_release.h"
#include "launcher/state.h"
#include "launcher/tray_menu.h"
#include "platform/clipboard_backend.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/start_at_login.h"
#include "platform/system_credential_store.h"
#include "processor/capture_pipeline.h"
#include "processor/config.h"
#include "processor/orphan_images.h"
#include "retention/janitor.h"
#include "security/keymanager.h"
#include "shortcut/shortcut.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::launcher {
namespace {

constexpr std::int64_t kMinLength = 2;
constexpr std::int64_t kMaxLength = 5'000'000;
constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 680;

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

std::filesystem::path imagesDirUnder(const std::filesystem::path& dataDir) {
  auto ensured = config::EnsureImagesDir();
  if (ensured) return *ensured;
  base::logf("warning: could not create images dir: {}", ensured.error().message());
  return dataDir / "images";
}

processor::Config pipelineConfig(const std::filesystem::path& imagesDir,
                                 security::MasterKeyManager& keyMgr, const storage::Store& store) {
  processor::Config cfg;
  cfg.MinLength = kMinLength;
  cfg.MaxLength = kMaxLength;
  cfg.ImagesDir = imagesDir;
  cfg.KeyMgr = &keyMgr;
  cfg.OnNewItem = [&store] { emitRefresh(store.ChangeCount()); };
  return cfg;  // the pipeline fills in its defaults: 300 ms debounce, 64 places
}

std::unique_ptr<config::Preferences> loadPreferences() {
  auto made = config::NewPreferences();
  if (made) return std::move(*made);
  base::logf("warning: could not initialize preferences: {}", made.error().message());
  return nullptr;
}

std::unique_ptr<config::SettingsManager> loadSettings() {
  auto made = config::NewSettingsManager();
  if (made) return std::move(*made);
  base::logf("warning: could not initialize settings manager: {}", made.error().message());
  return nullptr;
}

retention::JanitorConfig janitorConfig(const config::SettingsManager* settings,
                                       const storage::Store& store) {
  config::Settings policy = settings ? settings->Get() : config::Settings{};
  retention::JanitorConfig cfg;
  cfg.Interval = retention::kDefaultJanitorInterval;
  cfg.Enabled = policy.AutoCleanEnabled;
  cfg.MaxAgeDays = policy.AutoCleanDays;
  cfg.MinUsageCount = policy.AutoCleanUsage;
  cfg.OnCleanup = [&store] { emitRefresh(store.ChangeCount()); };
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
                  processor::CapturePipeline& pipeline) {
  board.StartMonitor(
      ctx, [&pipeline](const std::string& text) { (void)pipeline.Capture(text, "text", ""); },
      [&pipeline](std::span<const std::uint8_t> png) { (void)pipeline.CaptureImage(png); });
}

// What a later launch handed over asks of this instance.
void onHandOver(const std::vector<std::string>& args) {
  auto line = parseCommandLine(args);
  const InstanceCommand command = line ? line->command : InstanceCommand::Show;
  switch (command) {
    case InstanceCommand::Quit:
      base::log("[system] asked to quit by a later launch");
      platform::requestEnd();
      break;
    case InstanceCommand::Toggle:
      toggleWindow();
      break;
    case InstanceCommand::Show:
      onSecondLaunch();
      break;
  }
}

void trayExited() {
  if (shellCtx.load(std::memory_order_acquire) != nullptr)
    base::log("[system] Tray exited safely without shutting down the core container");
}

}  // namespace

// What the shell's start-up callback starts. The callback holds `mu` while it starts them, so
// the destructor never runs half-way through a start, and nothing starts once it has run.
class ShellTasks {
 public:
  ~ShellTasks() {
    std::lock_guard lock(mu);
    stopped = true;
    shortcut.reset();
    trayMenu.reset();
    tray.reset();
    sweep = {};  // the background context is cancelled by now: the sweep ends between files
  }

  std::mutex mu;
  bool stopped = false;

  // The show/hide hotkey of the window. Called with `mu` held.
  void startShortcut(platform::DesktopShell& desktop) {
    windows = std::make_unique<DesktopWindows>(desktop);
    shortcut = shortcut::RegisterToggleShortcut(*windows, toggleWindow);
  }

  // The tray icon and its menu of recent clips. Called with `mu` held.
  void startTray(platform::DesktopShell& desktop, storage::Store& store,
                 clipboard::ClipboardWriter& writer) {
    tray = platform::NewTray(desktop);
    trayMenu = std::make_unique<TrayMenu>(TrayMenuOptions{
        .tray = tray.get(),
        .store = &store,
        .clipboard = &writer,
        .icon = assets::trayIcon(),
        .onShow = showFromTray,
        .onExit = trayExited,
    });
    trayMenu->Start();
  }

  // Image files that a killed run wrote without storing their entries are removed in the
  // background, after everything the user sees has started. Files written since this process
  // started are left alone, so nothing that capture writes now can be taken for one.
  void startOrphanSweep(const base::Context& ctx, std::filesystem::path imagesDir,
                        storage::sqlite::Store& store, std::filesystem::file_time_type startedAt) {
    sweep = std::jthread([ctx, imagesDir = std::move(imagesDir), &store, startedAt] {
      StoreImageIndex index(store);
      processor::sweepOrphanImages(ctx, imagesDir, index, startedAt);
    });
  }

 private:
  std::unique_ptr<DesktopWindows> windows;
  std::unique_ptr<shortcut::ToggleShortcut> shortcut;
  std::unique_ptr<platform::Tray> tray;
  std::unique_ptr<TrayMenu> trayMenu;
  std::jthread sweep;
};

void StoreCloser::operator()(storage::sqlite::Store* store) const {
  if (auto closed = store->Close(); !closed)
    base::logf("[storage] close: {}", closed.error().message());
  delete store;
}

Vault::~Vault() = default;
BackgroundWork::~BackgroundWork() = default;
ShellParts::~ShellParts() = default;
App::Parts::Parts() = default;
App::Parts::~Parts() = default;

clipboard::ClipboardWriter& ShellParts::writer() const {
  if (board) return *board;
  return *noBoard;
}

App::App(std::string version, const RunOptions& options)
    : version_(std::move(version)),
      serveOnly_(options.ServeOnly),
      port_(options.Port),
      startHidden_(options.StartHidden),
      args_(options.Args),
      // File systems with coarse clocks stamp a file up to two seconds early.
      startedAt_(std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2)) {
  parts_.emplace();
}

App::~App() {
  // The dialogs' loop ends first: a call waiting on an open dialog is answered "cancelled" and
  // so cannot hold up the bridge's stop.
  desktopHost_.stop();
  shutdown();
}

void App::shutdown() {
  std::call_once(ended_, [this] { parts_.reset(); });
}

base::Status App::openVault() {
  auto dataDir = config::EnsureDataDir();
  if (!dataDir) return base::fail(dataDir.error());
  openLog(*dataDir);
  restrictDataDir(*dataDir);

  Vault& vault = parts_->vault.emplace();
  vault.dataDir = *dataDir;
  auto opened = storage::sqlite::Store::Open(base::pathToUtf8(*dataDir / "Brindlemoor.db"));
  if (!opened) return base::fail(opened.error());
  vault.credentials = platform::NewSystemCredentialStore();
  vault.keyMgr = std::make_unique<security::MasterKeyManager>(vault.credentials.get());
  vault.store.reset(opened->release());
  vault.keyringLocked = loadMasterKey(*vault.keyMgr);
  vault.store->WithKeyManager(vault.keyMgr.get());
  vault.imagesDir = imagesDirUnder(*dataDir);
  vault.store->WithImagesDir(vault.imagesDir);
  return {};
}

void App::startDesktop() {
  if (serveOnly_) {
    desktopHost_.startForDialogs();
  } else {
    // Losing the display ends the program, once it runs: during start-up the steps still use
    // the parts, and the loop that meets the loss has not started yet.
    desktopHost_.startForWindow([this] {
      if (running_) shutdown();
    });
  }
  platform::DesktopShell* desktop = desktopHost_.shell();
  parts_->shellContext.emplace(parts_->events, desktop, hasWindow() ? desktop : nullptr);
  // The page's web processes take the longest to come up: they start now, beside the rest of
  // start-up, and run() opens the page in them. A launch that will hand over to the running
  // instance (--toggle on a desktop shortcut, say) needs no page.
  if (hasWindow() && !anotherInstanceRuns()) desktop->PrepareWindow(windowSettings());
}

void App::startBackgroundWork() {
  Vault& vault = *parts_->vault;
  BackgroundWork& work = parts_->work.emplace();
  work.repository = std::make_unique<StoreRepository>(*vault.store);
  work.pipeline = std::make_unique<processor::CapturePipeline>(
      *work.repository, pipelineConfig(vault.imagesDir, *vault.keyMgr, *vault.store));
  work.pipeline->Start(parts_->background.context());
  work.settings = loadSettings();
  work.preferences = loadPreferences();
  work.deleter = std::make_unique<StoreDeleter>(*vault.store);
  work.janitor = retention::StartJanitor(parts_->background.context(), *work.deleter,
                                         janitorConfig(work.settings.get(), *vault.store));
  work.indexWatch = vault.store->WatchIndexBuild(
      [&events = parts_->events](const storage::sqlite::IndexBuildState& state) {
        events.Emit(app::kIndexingEvent, nlohmann::ordered_json{{"building", state.building},
                                                                {"percent", state.percent}});
      });
}

void App::startShell() {
  Vault& vault = *parts_->vault;
  BackgroundWork& work = *parts_->work;
  ShellParts& shell = parts_->shell.emplace();
  std::string unavailable;
  shell.board = openClipboard(unavailable);
  shell.noBoard = std::make_unique<UnavailableClipboard>(unavailable);
  shell.startAtLogin = platform::NewStartAtLogin();
  shell.service = std::make_unique<app::Service>(
      *vault.store, vault.keyMgr.get(), work.janitor.get(), work.settings.get(), version_,
      shell.writer(), vault.imagesDir, shell.startAtLogin.get(),
      hasWindow() ? app::PageHost::Window : app::PageHost::Browser, work.preferences.get());
  shell.tasks = std::make_unique<ShellTasks>();
}

bool App::claimInstance() {
  auto claim =
      platform::ClaimInstance(kSingleInstanceId, base::pathToUtf8(parts_->vault->dataDir), args_);
  if (!claim) {
    base::logf("warning: single-instance lock unavailable: {}", claim.error().message());
    return true;
  }
  if (!claim->lock) {
    if (claim->handedOver) {
      base::log("[system] Brindlemoor is already running; handed the launch over to it");
    } else {
      base::logf("[system] Brindlemoor is already running; the launch was not handed over: {}",
                 claim->handedOver.error().message());
    }
    return false;
  }
  if (!claim->reachable) {
    base::logf("warning: later launches cannot reach this instance: {}",
               claim->reachable.error().message());
  }
  parts_->instanceLock = std::move(claim->lock);
  return true;
}

platform::WindowSettings App::windowSettings() const {
  return {.Title = shortcut::kWindowTitle,
          .Width = kWindowWidth,
          .Height = kWindowHeight,
          .Url = {},
          .Origin = {},
          .OpeningUrl = {},
          .StartHidden = startHidden_,
          .ReleasePageAfter = releasePageAfter()};
}

bool App::anotherInstanceRuns() const {
  auto dataDir = config::DataDir();
  return dataDir && platform::InstanceRunning(kSingleInstanceId, base::pathToUtf8(*dataDir));
}

bool App::hasWindow() const { return !serveOnly_ && desktopHost_.shell() != nullptr; }

base::Status App::serve() {
  if (!serveOnly_ && desktopHost_.shell() == nullptr)
    base::logf("[system] no window: {}; serving the page only", desktopHost_.unavailable());
  auto started = bridge::Server::Start({.service = parts_->shell->service.get(),
                                        .events = &parts_->events,
                                        .window = parts_->shellContext->window(),
                                        .port = port_});
  if (!started) return base::fail(started.error());
  parts_->server = std::move(*started);
  return {};
}

// The shell's start-up callback: publishes the shell's context, then starts what the user sees
// first (hotkey, capture, tray) and the image sweep behind them.
void App::onStartup() {
  Parts& parts = *parts_;
  ShellParts& shell = *parts.shell;
  // All of it under the tasks' lock: a shutdown waits for it to end, and after a shutdown
  // nothing starts any more.
  std::lock_guard lock(shell.tasks->mu);
  if (shell.tasks->stopped) return;
  ShellContext& context = *parts.shellContext;
  shellCtx.store(&context, std::memory_order_release);
  shell.service->SetContext(&context);
  if (parts.vault->keyringLocked) {
    context.EmitEvent(app::kSecretModeEvent,
                      nlohmann::ordered_json{{"available", false}, {"reason", "keyring_locked"}});
  }
  platform::DesktopShell* desktop = desktopHost_.shell();
  if (hasWindow()) shell.tasks->startShortcut(*desktop);
  if (shell.board) startCapture(*shell.board, parts.background.context(), *parts.work->pipeline);
  if (hasWindow()) shell.tasks->startTray(*desktop, *parts.vault->store, shell.writer());
  // Only the instance that holds the lock sweeps: another one may be capturing into the folder.
  if (parts.instanceLock) {
    shell.tasks->startOrphanSweep(parts.background.context(), parts.vault->imagesDir,
                                  *parts.vault->store, startedAt_);
  }
}

base::Status App::run() {
  running_ = true;
  // The page line tells a user (and the tests) that the program is ready.
  if (!hasWindow())
    base::Logger::instance().printToStdout("Brindlemoor page: " + parts_->server->pageUrl());
  if (parts_->instanceLock) {
    parts_->instanceLock->Listen(
        [](std::vector<std::string> args, std::string) { onHandOver(args); });
  }
  if (!hasWindow()) {
    std::jthread starter([this] { onStartup(); });
    starter.join();
    platform::waitForTerminationSignal();
    return {};
  }
  platform::DesktopShell* desktop = desktopHost_.shell();
  auto watcher = platform::watchTerminationSignals([desktop] { desktop->Quit(); });
  platform::WindowSettings settings = windowSettings();
  settings.Url = parts_->server->pageUrl();
  settings.OpeningUrl = [server = parts_->server.get()] {
    auto url = server->openingUrl();
    if (!url) base::logf("[window] cannot open the page: {}", url.error().message());
    return url;
  };
  settings.Origin = "http://127.0.0.1:" + std::to_string(parts_->server->port());
  windowVisible.store(!startHidden_);
  return desktop->Run(&settings, [this] { onStartup(); });
}

int quitRunningInstance(const std::vector<std::string>& args) {
  // A data folder that does not exist has no instance running on it, and is not made here.
  auto dataDir = config::DataDir();
  std::error_code ec;
  if (dataDir && std::filesystem::is_directory(*dataDir, ec)) {
    auto claim = platform::ClaimInstance(kSingleInstanceId, base::pathToUtf8(*dataDir), args);
    if (!claim) {
      std::fprintf(stderr, "brindlemoor: cannot reach a running instance: %s\n",
                   claim.error().message().c_str());
      return 1;
    }
    if (!claim->lock) {
      if (claim->handedOver) return 0;  // handed over: the running instance ends
      std::fprintf(stderr, "brindlemoor: cannot reach the running instance: %s\n",
                   claim->handedOver.error().message().c_str());
      return 1;
    }
  }
  std::puts("brindlemoor: no instance was running");
  return 0;
}

}  // namespace brindlemoor::launcher
