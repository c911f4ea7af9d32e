#include "launcher/launcher.h"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>

#include "base/logger.h"
#include "launcher/app.h"
#include "platform/process.h"

namespace brindlemoor::launcher {
namespace {

int fatal(const base::Error& err) {
  base::log(err.message());
  return 1;
}

// A request to end that comes during start-up: nothing runs yet that needs a clean stop (the
// vault's writes are transactions), and a keyring or vault that hangs must not hold it up.
void endDuringStartup(std::string_view signalName) {
  base::logf("[system] {} during start-up; ending", signalName);
}

}  // namespace

int Run(const std::string& version, const RunOptions& options) {
  if (options.Command == InstanceCommand::Quit) return quitRunningInstance(options.Args);
  platform::prepareProcess();
  // Until the window's loop, or the wait for the end, takes over.
  std::jthread startupSignals = platform::endOnTerminationSignal(endDuringStartup);
  platform::createSystemMutex();

  auto app = std::make_unique<App>(version, options);
  // The window's web processes start first and come up while the vault opens. Serving the page
  // for a browser, the dialogs' loop starts once the vault is open.
  if (!options.ServeOnly) app->startDesktop();
  if (auto opened = app->openVault(); !opened) return fatal(opened.error());
  if (options.ServeOnly) app->startDesktop();
  app->startBackgroundWork();
  app->startShell();
  if (!app->claimInstance()) return 0;
  if (auto served = app->serve(); !served) return fatal(served.error());
  // From here a request to end stops the program cleanly, through the end of run() (one that
  // came in between is waiting for it).
  startupSignals = {};
  if (auto ran = app->run(); !ran) return fatal(ran.error());

  const bool displayLost = app->displayLost();
  app.reset();
  // After the display went away its connection stays locked by the parked dialogs' thread, and
  // the exit handlers of the graphics libraries would wait on it for ever: everything of ours
  // is stopped and the vault closed, so the process ends without them.
  if (displayLost) std::_Exit(0);
  return 0;
}

}  // namespace brindlemoor::launcher
