#include "launcher/launcher.h"

#include <filesystem>

#include "base/context.h"
#include "base/logger.h"
#include "config/paths.h"
#include "config/settings.h"
#include "launcher/logfile.h"
#include "platform/process.h"
#include "platform/system_credential_store.h"
#include "security/keymanager.h"

namespace brindlemoor::launcher {
namespace {

int fatal(const base::Error& err) {
  base::log(err.message());
  return 1;
}

}  // namespace

int Run(const std::string& version) {
  (void)version;
  platform::prepareProcess();
  platform::createSystemMutex();

  auto dataDir = config::EnsureDataDir();
  if (!dataDir) return fatal(dataDir.error());

  auto logsDir = config::EnsureLogsDir();
  std::filesystem::path logs = logsDir ? *logsDir : *dataDir;
  std::filesystem::path logPath = logFilePath(logs);
  if (auto attached = attachLogFile(logs)) {
    base::logf("Brindlemoor starting, logsDir={}, log={}", logs.string(), attached->string());
  } else {
    base::logf("warning: could not open log file {}: {}", logPath.string(),
               attached.error().message());
  }

  // The master key: a locked keyring and an unavailable one are told apart for the page; either
  // way start-up goes on with the manager holding no key.
  auto credentialStore = platform::NewSystemCredentialStore();
  security::MasterKeyManager keyMgr(credentialStore.get());
  bool keyringLocked = false;
  if (auto loaded = keyMgr.EnsureFromKeyring(); !loaded) {
    if (base::is(loaded.error(), security::ErrLocked())) {
      keyringLocked = true;
      base::logf("warning: keyring locked, secret mode disabled: {}", loaded.error().message());
    } else {
      base::logf("warning: keyring not available, secret mode locked: {}",
                 loaded.error().message());
    }
  }
  (void)keyringLocked;

  auto imagesDir = config::EnsureImagesDir();
  if (!imagesDir) {
    base::logf("warning: could not create images dir: {}", imagesDir.error().message());
  }

  base::CancelSource background;

  std::unique_ptr<config::SettingsManager> settings;
  if (auto made = config::NewSettingsManager()) {
    settings = std::move(*made);
  } else {
    base::logf("warning: could not initialize settings manager: {}", made.error().message());
  }

  platform::waitForTerminationSignal();

  // Background work stops before the vault closes.
  background.cancel();
  return 0;
}

}  // namespace brindlemoor::launcher
