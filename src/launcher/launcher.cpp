#include "launcher/launcher.h"

#include <filesystem>
#include <memory>

#include "app/service.h"
#include "base/context.h"
#include "base/logger.h"
#include "clipboard/clipboard.h"
#include "config/paths.h"
#include "config/settings.h"
#include "launcher/adapters.h"
#include "launcher/logfile.h"
#include "launcher/state.h"
#include "platform/clipboard_backend.h"
#include "platform/process.h"
#include "platform/system_credential_store.h"
#include "processor/config.h"
#include "processor/service.h"
#include "retention/janitor.h"
#include "security/keymanager.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::launcher {
namespace {

constexpr std::int64_t kMinLength = 2;
constexpr std::int64_t kMaxLength = 5'000'000;

int fatal(const base::Error& err) {
  base::log(err.message());
  return 1;
}

// Logs to the dated file from now on; without a logs folder the data folder takes the file.
void openLog(const std::filesystem::path& dataDir) {
  auto logsDir = config::EnsureLogsDir();
  std::filesystem::path logs = logsDir ? *logsDir : dataDir;
  if (auto attached = attachLogFile(logs)) {
    base::logf("Brindlemoor starting, logsDir={}, log={}", logs.string(), attached->string());
  } else {
    base::logf("warning: could not open log file {}: {}", logFilePath(logs).string(),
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
  cfg.ImagesDir = imagesDir.string();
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

// Starts the clipboard monitor feeding the pipeline. Without a reachable clipboard the program
// runs on without capture and says so once.
std::unique_ptr<clipboard::Clipboard> startCapture(const base::Context& ctx,
                                                   processor::Service& pipeline,
                                                   std::string& unavailableReason) {
  auto backend = platform::NewSystemClipboardBackend();
  if (!backend) {
    unavailableReason = backend.error().message();
    base::logf("[clipboard] capture off: {}", unavailableReason);
    return nullptr;
  }
  auto board = std::make_unique<clipboard::Clipboard>(std::move(*backend));
  board->StartMonitor(
      ctx, [&pipeline](const std::string& text) { (void)pipeline.Capture(text, "text", ""); },
      [&pipeline](std::span<const std::uint8_t> png) { (void)pipeline.CaptureImage(png); });
  return board;
}

}  // namespace

int Run(const std::string& version) {
  platform::prepareProcess();
  platform::createSystemMutex();

  auto dataDir = config::EnsureDataDir();
  if (!dataDir) return fatal(dataDir.error());
  openLog(*dataDir);

  auto opened = storage::sqlite::Store::Open((*dataDir / "Brindlemoor.db").string());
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

  // Until the window shell exists, start-up runs the monitor step of its start-up callback.
  std::string clipboardUnavailable;
  auto board = startCapture(background.context(), *pipeline, clipboardUnavailable);
  UnavailableClipboard noClipboard(clipboardUnavailable);
  clipboard::ClipboardWriter& writer =
      board ? static_cast<clipboard::ClipboardWriter&>(*board) : noClipboard;
  auto service = std::make_unique<app::Service>(*store, &keyMgr, janitor.get(), settings.get(),
                                                version, writer, imagesDir);
  (void)keyringLocked;  // told to the page by the shell's start-up callback

  platform::waitForTerminationSignal();

  // Background work stops first (monitor, janitor, pipeline worker); the vault closes last.
  background.cancel();
  board.reset();
  service.reset();
  janitor.reset();
  pipeline.reset();
  if (auto closed = store->Close(); !closed)
    base::logf("[storage] close: {}", closed.error().message());
  return 0;
}

}  // namespace brindlemoor::launcher
