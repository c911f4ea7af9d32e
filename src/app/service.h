#pragma once
// The application service: every operation the page calls. Operations test and normalise their
// arguments, call the vault and pass its result on; validation errors come before any vault call.
// The service holds no lock of its own: the vault, the key manager, the settings manager and the
// janitor guard themselves, so operations may run concurrently on the shell's workers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chosen_files.h"
#include "app/page_host.h"
#include "app/records.h"
#include "app/transfer_files.h"
#include "base/bytes.h"
#include "base/context.h"
#include "base/error.h"
#include "config/preferences.h"
#include "config/settings.h"
#include "storage/entry.h"

namespace brindlemoor {
namespace storage {
class Store;
class ExportSnapshot;
}  // namespace storage
namespace security {
class MasterKeyManager;
}
namespace retention {
class Janitor;
}
namespace clipboard {
class ClipboardWriter;
}
namespace platform {
class Shell;
class StartAtLogin;
}  // namespace platform
}  // namespace brindlemoor

namespace brindlemoor::app {

class BundleProgress;

// The most entries an undated, unfiltered list asks the vault for.
inline constexpr int kAllEntriesLimit = 5000;
// The longest title, in bytes of its UTF-8 form after trimming.
inline constexpr size_t kMaxTitleBytes = 80;
// The most entries one page of the clip list may hold.
inline constexpr std::int32_t kMaxPageLimit = 5000;
// The largest import file a page in a browser may upload.
inline constexpr std::size_t kMaxImportUploadBytes = std::size_t{16} << 20;
// The name the export dialog offers, and a page in a browser saves the plain bundle under.
inline constexpr std::string_view kDefaultExportName = "brindlemoor-export.clipbundle";

class Service {
 public:
  // `store`, `writer` and every non-null pointer must outlive the service. `keyMgr`, `janitor`,
  // `settings` and `startAtLogin` may be null. Image files are read only from inside `imagesDir`.
  // `host` is where the page is shown.
  Service(storage::Store& store, security::MasterKeyManager* keyMgr, retention::Janitor* janitor,
          config::SettingsManager* settings, std::string appVersion,
          clipboard::ClipboardWriter& writer, std::filesystem::path imagesDir,
          platform::StartAtLogin* startAtLogin = nullptr, PageHost host = PageHost::Window,
          config::Preferences* preferences = nullptr);

  // Operations of the clip list and its editing.
  base::Result<storage::Entry> CreateManualEntry(std::string_view content, std::string_view title,
                                                 std::string_view entryType);
  base::Status UpdateEntryContent(std::string_view entryID, std::string_view content);
  // Publishes the shell once it exists (it must outlive the service); events and dialogs need
  // it. Not called by the page.
  void SetContext(platform::Shell* shell);
  std::string GetAppVersion() const;
  // Where the page is shown, which decides how it exports and imports: through the native
  // dialogs in the window, by download and upload in a browser.
  PageHost GetPageHost() const;
  base::Result<std::map<std::string, std::int64_t>> GetVaultStats();
  base::Result<std::vector<storage::Entry>> GetAllEntries(std::string_view typeFilter);
  base::Result<std::vector<storage::Entry>> SearchAllEntries(std::string_view query,
                                                             std::string_view typeFilter);
  base::Result<std::vector<storage::Entry>> GetEntriesByDate(std::string_view date,
                                                             std::string_view typeFilter);
  base::Result<std::vector<storage::Entry>> SearchEntriesByDate(std::string_view query,
                                                                std::string_view date,
                                                                std::string_view typeFilter);
  // A page of the clip list: the rows that the four list operations above give for `query`,
  // `date` ("" for all dates) and `typeFilter`, kept to pinned entries when `pinnedOnly`, pinned
  // first and then in `sortOrder` ("newest", "mostUsed" or "leastUsed"; anything else is
  // "newest"). `after` is "" for the first page, otherwise the `Next` of the page before;
  // `limit` is 1 to 5000. The change count is read before the rows. Stops, failing, when `ctx`
  // is cancelled.
  base::Result<ClipsPage> GetClipsPage(const base::Context& ctx, std::string_view query,
                                       std::string_view date, std::string_view typeFilter,
                                       bool pinnedOnly, std::string_view sortOrder,
                                       std::string_view after, std::int32_t limit);
  // How many rows the whole list of GetClipsPage holds for the same arguments.
  base::Result<std::int64_t> CountClips(const base::Context& ctx, std::string_view query,
                                        std::string_view date, std::string_view typeFilter,
                                        bool pinnedOnly);
  // Returns the entry's id afterwards: it changes when the entry becomes secret or stops being one.
  base::Result<std::string> UpdateEntryType(std::string_view entryID, std::string_view entryType);
  base::Status UpdateEntryTitle(std::string_view entryID, std::string_view title);
  base::Status SetPinned(std::string_view entryID, bool pinned);
  base::Status DeleteEntry(std::string_view entryID);
  base::Result<std::vector<storage::Tag>> GetAvailableTags();
  base::Result<std::string> GetEntryContent(std::string_view entryID);
  base::Status UpdateRetentionPolicy(bool enabled, std::int32_t days, std::int32_t usage);
  config::Settings GetSettings() const;

  // Paste and image actions.
  base::Status SelectForPaste(std::string_view entryID);
  base::Status PasteLatest(std::string_view typeFilter);
  base::Result<std::string> GetImageDataURL(std::string_view entryID);

  // The user's preferences (preferences.json): every known key with its value or default, and
  // setting some of them at once; see config::Preferences for the rules.
  base::Result<config::PreferenceValues> GetPreferences() const;
  base::Status SetPreferences(const config::PreferenceValues& changes);

  // Whether the program starts at login, as the system says now; and switching it.
  base::Result<bool> GetStartAtLogin();
  base::Status SetStartAtLogin(bool enabled);

  // Bundles. PreviewImport and ConfirmImport read only a file that PickImportFile returned
  // earlier in this process, or an upload that ReceiveImportUpload stored and that is still
  // held; any other path fails with "import file was not chosen by the user" and is not opened.
  // An upload is removed once ConfirmImport has read it and when PreviewImport fails on it.
  base::Result<ExportResult> ExportClips(const std::vector<std::string>& types,
                                         bool includeSecrets);
  base::Result<std::string> PickImportFile();
  base::Result<ExportBundle> PreviewImport(std::string_view path);
  base::Result<ImportResult> ConfirmImport(std::string_view path);

  // Bundles for a page in a browser. ExportForDownload exports exactly as ExportClips does, to
  // private files instead of a path from the save dialog ("writing bundle: %w" when they cannot
  // be made); the page then fetches each one once. DiscardImport removes an upload the user
  // did not import; any other path is left alone.
  base::Result<ExportDownload> ExportForDownload(const std::vector<std::string>& types,
                                                 bool includeSecrets);
  base::Status DiscardImport(std::string_view path);

  // The bridge's side of those transfers; not called by the page as operations. An upload of at
  // most kMaxImportUploadBytes is stored as a private file whose path the page then previews
  // and imports. A download is taken by its id, once (a second request for it finds nothing),
  // and, once sent, finished: that removes it.
  base::Result<std::string> ReceiveImportUpload(std::string_view bytes);
  std::optional<TransferFile> TakeDownload(std::string_view id);
  void FinishDownload(std::string_view id);

 private:
  platform::Shell* shell() const { return shell_.load(std::memory_order_acquire); }
  void emitRefresh() const;
  // Fails with "entryID is required" for a blank ID.
  static base::Status requireId(std::string_view entryID);
  // A copy of the master key, or ErrLocked when there is no key manager or it holds no key.
  base::Result<base::SecretBytes> masterKey() const;
  // The bytes of an image entry's file: plain PNG, or an .enc payload decrypted in memory.
  base::Result<base::SecretBytes> readImageBytes(const std::string& path);
  // Where an export writes: `plain` gives the plain bundle's path once the rows are chosen (""
  // when the user cancelled; its error fails the export as it is), `secrets` the secrets
  // bundle's path for the plain one's, once the secrets can be read.
  struct ExportTarget {
    std::function<base::Result<std::string>()> plain;
    std::function<base::Result<std::string>(const std::string& plainPath)> secrets;
  };
  base::Result<ExportResult> exportTo(const std::vector<std::string>& types, bool includeSecrets,
                                      const ExportTarget& target);
  // Writes the secrets bundle to the target's path; failures are only logged.
  void exportSecrets(storage::ExportSnapshot& rows, const std::vector<std::size_t>& secretRows,
                     const std::string& exportTime, const ExportTarget& target,
                     BundleProgress& progress, ExportResult& result);
  // "no file selected" for a blank path, then the refusal of a path the user did not choose.
  base::Status requireChosenImportFile(std::string_view path) const;
  // Removes the upload at `path`, when it is one.
  void releaseUpload(std::string_view path);
  class ImportWriter;
  // Imports one bundle entry through `writer`, updating the counts of `result`.
  void importEntry(BundleEntry& entry, ImportWriter& writer, ImportResult& result);

  storage::Store& store_;
  security::MasterKeyManager* keyMgr_;
  retention::Janitor* janitor_;
  config::SettingsManager* settings_;
  std::string appVersion_;
  clipboard::ClipboardWriter& writer_;
  std::filesystem::path imagesDir_;
  platform::StartAtLogin* startAtLogin_;
  const PageHost host_;
  config::Preferences* preferences_;
  std::atomic<platform::Shell*> shell_{nullptr};
  ChosenFiles chosenImports_;
  TransferFiles transfers_;
};

}  // namespace brindlemoor::app
