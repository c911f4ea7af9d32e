#pragma once
// The running program: every long-lived part that start-up makes, owned by one App.
//
// Start-up is a short sequence of named steps (see Run in launcher.cpp), each making one group of
// parts into the App. Shutdown is not written out anywhere: the parts live in one struct, and C++
// destroys a struct's members in the reverse of their declaration. So the declaration order of
// Parts below, read from the bottom up, is the shutdown order: the bridge stops taking calls, the
// background context is cancelled, the shell's tasks and the clipboard monitor stop, the janitor
// and the capture pipeline stop, the events to the page end, and the vault closes last.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "bridge/events.h"
#include "launcher/desktop_host.h"
#include "launcher/shell_context.h"
#include "platform/desktop.h"

namespace brindlemoor {
namespace app {
class Service;
}
namespace bridge {
class Server;
}
namespace clipboard {
class Clipboard;
class ClipboardWriter;
}  // namespace clipboard
namespace config {
class Preferences;
class SettingsManager;
}
namespace platform {
class CredentialStore;
class InstanceLock;
class StartAtLogin;
}  // namespace platform
namespace processor {
class CapturePipeline;
}
namespace retention {
class Janitor;
}
namespace security {
class MasterKeyManager;
}
namespace storage::sqlite {
class Store;
class IndexBuildWatch;
}
}  // namespace brindlemoor

namespace brindlemoor::launcher {

class StoreRepository;
class StoreDeleter;
class UnavailableClipboard;
class ShellTasks;

struct RunOptions;

// The name of the single-instance lock (with the data folder, one instance per folder).
inline constexpr const char* kSingleInstanceId = "Brindlemoor-4696-857A-F24B7570F2B2";

// --quit: hands the command to the instance running on the data folder and returns 0. With none
// running it says so and returns 0, having made nothing; 1 when the lock cannot be checked.
int quitRunningInstance(const std::vector<std::string>& args);

// Closes the vault when its owner lets it go; a failed close is logged.
struct StoreCloser {
  void operator()(storage::sqlite::Store* store) const;
};

// Cancels a context source when destroyed: placed among the parts so that the background work is
// told to stop before the parts declared above it are torn down.
class CancelWhenDestroyed {
 public:
  explicit CancelWhenDestroyed(base::CancelSource& source) : source_(source) {}
  ~CancelWhenDestroyed() { source_.cancel(); }
  CancelWhenDestroyed(const CancelWhenDestroyed&) = delete;
  CancelWhenDestroyed& operator=(const CancelWhenDestroyed&) = delete;

 private:
  base::CancelSource& source_;
};

// The data folder, its images folder, the vault and the master key it encrypts secrets with.
struct Vault {
  std::filesystem::path dataDir;
  std::filesystem::path imagesDir;
  std::unique_ptr<platform::CredentialStore> credentials;
  std::unique_ptr<security::MasterKeyManager> keyMgr;
  std::unique_ptr<storage::sqlite::Store, StoreCloser> store;  // uses keyMgr: goes before it
  bool keyringLocked = false;  // the keyring said it was locked; the page is told at start
  ~Vault();
};

// The capture pipeline's worker and the janitor's timer, with what they need.
struct BackgroundWork {
  std::unique_ptr<StoreRepository> repository;
  std::unique_ptr<processor::CapturePipeline> pipeline;
  std::unique_ptr<config::SettingsManager> settings;  // null when it could not be made
  std::unique_ptr<config::Preferences> preferences;   // null when it could not be made
  std::unique_ptr<StoreDeleter> deleter;
  std::unique_ptr<retention::Janitor> janitor;
  // Passes the progress of the vault's index build to the page.
  std::unique_ptr<storage::sqlite::IndexBuildWatch> indexWatch;
  ~BackgroundWork();
};

// The system clipboard (or a stand-in that explains why there is none), the service the page
// calls, and the tasks the shell's start-up callback starts: hotkey, capture, tray, image sweep.
struct ShellParts {
  std::unique_ptr<clipboard::Clipboard> board;  // null without a clipboard
  std::unique_ptr<UnavailableClipboard> noBoard;
  std::unique_ptr<platform::StartAtLogin> startAtLogin;
  std::unique_ptr<app::Service> service;
  std::unique_ptr<ShellTasks> tasks;
  clipboard::ClipboardWriter& writer() const;
  ~ShellParts();
};

class App {
 public:
  App(std::string version, const RunOptions& options);
  // Stops the desktop's loop, then everything else in the order of Parts.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- Start-up's steps, in the order Run takes them ----

  // The data folder (owner-only), the day's log file, the vault, the master key from the
  // keyring and the images folder. Fails when the data folder or the vault cannot be opened.
  base::Status openVault();
  // The desktop shell's loop: the window's, or (serving the page for a browser) the file
  // dialogs' alone. Comes before the clipboard's display connection, whose error handlers must
  // see that connection's errors first. With the window it also makes the window, hidden, and
  // starts its page's web processes, so it comes first of all: they start while the vault opens.
  void startDesktop();
  // The capture pipeline's worker, the settings and the janitor, whose first pass runs at once.
  void startBackgroundWork();
  // The clipboard and the service the page calls.
  void startShell();
  // One instance per data folder: false when another instance took this launch over, which was
  // then handed its command line. Without a lock the program runs on, with a warning.
  bool claimInstance();
  // The page bridge on a loopback port; prints the page line when there is no window.
  base::Status serve();
  // Runs the window's loop, or waits for a request to end; the shell's start-up callback starts
  // the hotkey, capture, the tray and the image sweep. Returns when the program should end.
  base::Status run();

  // Ends everything made so far, in the order of Parts. Idempotent; also the way out when the
  // display goes away under the window.
  void shutdown();
  // After the display went away, the process must end without the graphics libraries' exit
  // handlers (see launcher.cpp).
  bool displayLost() const { return desktopHost_.displayLost(); }

 private:
  // Everything start-up makes, filled in step by step. Declared in the order the parts must
  // outlive each other; destroyed from the bottom up (see the top of this file).
  struct Parts {
    std::optional<Vault> vault;
    // Events to the page; the pipeline and the janitor emit through it until they stop.
    bridge::EventHub events;
    std::optional<ShellContext> shellContext;
    base::CancelSource background;
    std::optional<BackgroundWork> work;
    std::optional<ShellParts> shell;
    CancelWhenDestroyed stopBackground{background};
    std::unique_ptr<bridge::Server> server;
    std::unique_ptr<platform::InstanceLock> instanceLock;
    Parts();
    ~Parts();
  };

  void onStartup();
  bool hasWindow() const;
  // A quick look whether this launch will hand over to a running instance.
  bool anotherInstanceRuns() const;
  // The window's settings but its page's address (known once the bridge serves).
  platform::WindowSettings windowSettings() const;

  const std::string version_;
  const bool serveOnly_;
  const int port_;
  const bool startHidden_;
  const std::vector<std::string> args_;
  // Image files written since then are this run's: the orphan sweep leaves them alone.
  const std::filesystem::file_time_type startedAt_;
  std::atomic<bool> running_{false};  // set once run() starts the loop
  // Outlives the parts: with the window its loop runs on the main thread, and losing the display
  // calls shutdown() from inside that loop.
  DesktopHost desktopHost_;
  std::once_flag ended_;
  std::optional<Parts> parts_;  // made by the constructor, gone after shutdown()
};

}  // namespace brindlemoor::launcher
