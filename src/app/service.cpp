#include "app/service.h"

#include "app/day_window.h"
#include "app/page_events.h"
#include "app/types.h"
#include "base/context.h"
#include "base/text.h"
#include "platform/shell.h"
#include "platform/start_at_login.h"
#include "retention/janitor.h"
#include "security/keymanager.h"
#include "storage/store.h"

namespace brindlemoor::app {

Service::Service(storage::Store& store, security::MasterKeyManager* keyMgr,
                 retention::Janitor* janitor, config::SettingsManager* settings,
                 std::string appVersion, clipboard::ClipboardWriter& writer,
                 std::filesystem::path imagesDir, platform::StartAtLogin* startAtLogin)
    : store_(store),
      keyMgr_(keyMgr),
      janitor_(janitor),
      settings_(settings),
      appVersion_(std::move(appVersion)),
      writer_(writer),
      imagesDir_(std::move(imagesDir)),
      startAtLogin_(startAtLogin) {}

base::Result<bool> Service::GetStartAtLogin() {
  if (startAtLogin_ == nullptr) return base::fail("start at login is not available");
  auto enabled = startAtLogin_->Enabled();
  if (!enabled) return base::fail(base::wrap("reading start at login", enabled.error()));
  return *enabled;
}

base::Status Service::SetStartAtLogin(bool enabled) {
  if (startAtLogin_ == nullptr) return base::fail("start at login is not available");
  if (auto set = startAtLogin_->SetEnabled(enabled); !set)
    return base::fail(base::wrap(enabled ? "turning start at login on" : "turning start at login off",
                                 set.error()));
  return {};
}

void Service::SetContext(platform::Shell* shell) { shell_.store(shell, std::memory_order_release); }

void Service::emitRefresh() const {
  if (platform::Shell* s = shell()) s->EmitEvent(kRefreshEvent);
}

base::Status Service::requireID(std::string_view entryID) {
  if (base::trimSpace(entryID).empty()) return base::fail("entryID is required");
  return {};
}

base::Result<base::SecretBytes> Service::masterKey() const {
  if (keyMgr_ == nullptr) return base::fail(security::ErrLocked());
  return keyMgr_->GetUnlockedKey();
}

std::string Service::GetAppVersion() const {
  return appVersion_.empty() ? std::string("1.0.0") : appVersion_;
}

base::Result<std::map<std::string, std::int64_t>> Service::GetVaultStats() {
  return store_.GetVaultStats(base::Context());
}

base::Result<std::vector<storage::Entry>> Service::GetAllEntries(std::string_view typeFilter) {
  return store_.ListEntries(base::Context(), kAllEntriesLimit, base::trimSpace(typeFilter));
}

base::Result<std::vector<storage::Entry>> Service::SearchAllEntries(std::string_view query,
                                                                    std::string_view typeFilter) {
  std::string_view trimmed = base::trimSpace(query);
  if (trimmed.empty()) return GetAllEntries(typeFilter);
  TimeWindow window = allDatesWindow();
  return store_.SearchEntriesByDate(base::Context(), trimmed, window.start, window.end,
                                    base::trimSpace(typeFilter));
}

base::Result<std::vector<storage::Entry>> Service::GetEntriesByDate(std::string_view date,
                                                                    std::string_view typeFilter) {
  auto window = dayWindow(date);
  if (!window) return base::fail(window.error());
  return store_.ListEntriesByDate(base::Context(), window->start, window->end,
                                  base::trimSpace(typeFilter));
}

base::Result<std::vector<storage::Entry>> Service::SearchEntriesByDate(
    std::string_view query, std::string_view date, std::string_view typeFilter) {
  std::string_view trimmed = base::trimSpace(query);
  if (trimmed.empty()) return GetEntriesByDate(date, typeFilter);
  auto window = dayWindow(date);
  if (!window) return base::fail(window.error());
  return store_.SearchEntriesByDate(base::Context(), trimmed, window->start, window->end,
                                    base::trimSpace(typeFilter));
}

base::Result<std::string> Service::UpdateEntryType(std::string_view entryID,
                                                   std::string_view entryType) {
  if (auto ok = requireID(entryID); !ok) return base::fail(ok.error());
  if (!isContentType(entryType)) return base::fail("entryType must be a valid type");
  return store_.UpdateEntryType(base::Context(), entryID, entryType);
}

base::Status Service::UpdateEntryTitle(std::string_view entryID, std::string_view title) {
  if (auto ok = requireID(entryID); !ok) return ok;
  std::string_view trimmed = base::trimSpace(title);
  if (trimmed.size() > kMaxTitleBytes) return base::fail("title is too long");
  return store_.UpdateEntryTitle(base::Context(), entryID, trimmed);
}

base::Status Service::SetPinned(std::string_view entryID, bool pinned) {
  if (auto ok = requireID(entryID); !ok) return ok;
  return store_.SetPinned(base::Context(), entryID, pinned);
}

base::Status Service::DeleteEntry(std::string_view entryID) {
  if (auto ok = requireID(entryID); !ok) return ok;
  return store_.DeleteEntry(base::Context(), entryID);
}

base::Result<std::vector<storage::Tag>> Service::GetAvailableTags() {
  return store_.GetAvailableTags(base::Context());
}

base::Result<std::string> Service::GetEntryContent(std::string_view entryID) {
  if (auto ok = requireID(entryID); !ok) return base::fail(ok.error());
  return store_.PasteTextByID(base::Context(), entryID);
}

base::Status Service::UpdateRetentionPolicy(bool enabled, std::int32_t days, std::int32_t usage) {
  if (settings_ != nullptr) {
    if (auto saved = settings_->UpdateRetention(enabled, days, usage); !saved) {
      return base::fail(base::wrap("failed to save settings", saved.error()));
    }
  }
  if (janitor_ != nullptr) {
    janitor_->UpdateConfig(retention::JanitorConfig{.Interval = std::chrono::nanoseconds(0),
                                                    .Enabled = enabled,
                                                    .MaxAgeDays = days,
                                                    .MinUsageCount = usage,
                                                    .OnCleanup = nullptr});
  }
  return {};
}

config::Settings Service::GetSettings() const {
  if (settings_ != nullptr) return settings_->Get();
  return config::Settings{};
}

}  // namespace brindlemoor::app
