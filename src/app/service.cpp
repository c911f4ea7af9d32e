/*
 * Turns the page's calls about clips, preferences, start at login and retention into calls on the
 * store and on helpers that may be absent. A blank query falls back from searching to listing, and
 * a date becomes a start and an end through dayWindow before the store sees it. GetClipsPage and
 * CountClips build their query in one shared helper, so a page and its count describe the same
 * list. Those two take the caller's context; the other list and edit operations pass a default
 * one, so their callers have nothing to cancel them with.
 */
#include "app/service.h"

#include <fmt/format.h>

#include "app/day_window.h"
#include "app/json.h"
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

// Only the version text and the images path are moved in and owned; the rest are references and
// raw pointers to objects that live elsewhere. shell_ starts null, so emitRefresh does nothing
// until SetContext has run.
Service::Service(storage::Store& store, security::MasterKeyManager* keyMgr,
                 retention::Janitor* janitor, config::SettingsManager* settings,
                 std::string appVersion, clipboard::ClipboardWriter& writer,
                 std::filesystem::path imagesDir, platform::StartAtLogin* startAtLogin,
                 PageHost host, config::Preferences* preferences)
    : store_(store),
      keyMgr_(keyMgr),
      janitor_(janitor),
      settings_(settings),
      appVersion_(std::move(appVersion)),
      writer_(writer),
      imagesDir_(std::move(imagesDir)),
      startAtLogin_(startAtLogin),
      host_(host),
      preferences_(preferences) {}

PageHost Service::GetPageHost() const { return host_; }

// A missing preferences object is an error here, unlike in GetSettings, which answers with default
// settings when it has no manager.
base::Result<config::PreferenceValues> Service::GetPreferences() const {
  if (preferences_ == nullptr) return base::fail("preferences are not available");
  return preferences_->All();
}

base::Status Service::SetPreferences(const config::PreferenceValues& changes) {
  if (preferences_ == nullptr) return base::fail("preferences are not available");
  return preferences_->Update(changes);
}

// Nothing is cached here: each call asks startAtLogin_ again, and a failure is wrapped with what
// was being attempted.
base::Result<bool> Service::GetStartAtLogin() {
  if (startAtLogin_ == nullptr) return base::fail("start at login is not available");
  auto enabled = startAtLogin_->Enabled();
  if (!enabled) return base::fail(base::wrap("reading start at login", enabled.error()));
  return *enabled;
}

base::Status Service::SetStartAtLogin(bool enabled) {
  if (startAtLogin_ == nullptr) return base::fail("start at login is not available");
  if (auto set = startAtLogin_->SetEnabled(enabled); !set)
    return base::fail(base::wrap(
        enabled ? "turning start at login on" : "turning start at login off", set.error()));
  return {};
}

// The release store pairs with the acquire load in shell(): a worker that sees the pointer also
// sees everything written to the shell before this call.
void Service::SetContext(platform::Shell* shell) { shell_.store(shell, std::memory_order_release); }

// The pointer is loaded once into a local, so the null test and the call use the same shell. The
// change count is read at the moment of sending, so an event carries the store's count as of then.
void Service::emitRefresh() const {
  if (platform::Shell* s = shell())
    s->EmitEvent(kRefreshEvent, refreshPayload(store_.ChangeCount()));
}

// Trimming serves the test alone: callers hand the ID on as they got it, surrounding spaces
// included.
base::Status Service::requireId(std::string_view entryID) {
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

// The row cap goes with this undated list only; the dated and the searching operations below pass
// none.
base::Result<std::vector<storage::Entry>> Service::GetAllEntries(std::string_view typeFilter) {
  return store_.ListEntries(base::Context(), kAllEntriesLimit, base::trimSpace(typeFilter));
}

// The store's search needs a start and an end, so a search without a date gets the window that
// spans all dates. A query of spaces alone counts as no query and gives the capped list.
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
  // A date that dayWindow rejects ends the call here with its error, before the store is asked.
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

namespace {

// The list of GetClipsPage and CountClips: what the list operations read for the same
// arguments (the query and the filter trimmed as they trim them), or the date's error.
base::Result<storage::ListQuery> listQuery(std::string_view query, std::string_view date,
                                           std::string_view typeFilter, bool pinnedOnly) {
  // Exactly one of window and cap is set. For example, query " foo " with no date searches for
  // "foo" over all dates without a cap, while a query of spaces with no date sets no window and a
  // cap of 5000.
  storage::ListQuery list;
  list.search = base::trimSpace(query);
  list.type = base::trimSpace(typeFilter);
  list.pinnedOnly = pinnedOnly;
  // The date is not trimmed, so a date of spaces is not "all dates": it goes to dayWindow like any
  // other text.
  if (!date.empty()) {
    auto window = dayWindow(date);
    if (!window) return base::fail(window.error());
    list.window = storage::ListQuery::Window{window->start, window->end};
  } else if (!list.search.empty()) {
    TimeWindow window = allDatesWindow();
    list.window = storage::ListQuery::Window{window.start, window.end};
  } else {
    list.cap = kAllEntriesLimit;
  }
  return list;
}

}  // namespace

base::Result<ClipsPage> Service::GetClipsPage(const base::Context& ctx, std::string_view query,
                                              std::string_view date, std::string_view typeFilter,
                                              bool pinnedOnly, std::string_view sortOrder,
                                              std::string_view after, std::int32_t limit) {
  // Both ends are allowed: 1 and 5000 pass, 0 and 5001 fail before anything is read.
  if (limit < 1 || limit > kMaxPageLimit) {
    return base::fail(fmt::format("limit must be from 1 to {}", kMaxPageLimit));
  }
  auto list = listQuery(query, date, typeFilter, pinnedOnly);
  if (!list) return base::fail(list.error());
  // The order names are matched exactly, so "MostUsed" sorts as newest. The list is moved into the
  // request and must not be used after this.
  storage::PageRequest request{.list = std::move(*list),
                               .order = sortOrder == "mostUsed"    ? storage::ListOrder::kMostUsed
                                        : sortOrder == "leastUsed" ? storage::ListOrder::kLeastUsed
                                                                   : storage::ListOrder::kNewest,
                               .after = std::string(after),
                               .limit = limit};
  // Read first: a change committed while the rows are read may be in them or not, and the page
  // asks again when its event arrives.
  const std::int64_t change = store_.ChangeCount();
  // The count must stay ahead of this call. If it was 41 and a commit makes it 42 during the read,
  // the page reports 41 and the change still looks new; a count taken afterwards would claim 42
  // for rows that may lack it.
  auto page = store_.ListPage(ctx, request);
  if (!page) return base::fail(page.error());
  return ClipsPage{std::move(page->entries), std::move(page->next), change};
}

base::Result<std::int64_t> Service::CountClips(const base::Context& ctx, std::string_view query,
                                               std::string_view date, std::string_view typeFilter,
                                               bool pinnedOnly) {
  // Sort order, cursor and page limit have no part in the count; anything that changes which rows
  // belong to the list must go into listQuery, or page and count will disagree.
  auto list = listQuery(query, date, typeFilter, pinnedOnly);
  if (!list) return base::fail(list.error());
  return store_.CountList(ctx, *list);
}

base::Result<std::string> Service::UpdateEntryType(std::string_view entryID,
                                                   std::string_view entryType) {
  if (auto ok = requireId(entryID); !ok) return base::fail(ok.error());
  // The match is exact and nothing is trimmed, so "Text" and "text " are both refused.
  if (!isContentType(entryType)) return base::fail("entryType must be a valid type");
  return store_.UpdateEntryType(base::Context(), entryID, entryType);
}

base::Status Service::UpdateEntryTitle(std::string_view entryID, std::string_view title) {
  if (auto ok = requireId(entryID); !ok) return ok;
  std::string_view trimmed = base::trimSpace(title);
  // The limit counts bytes, not characters: 26 characters of three bytes each make 78 and pass, 27
  // make 81 and fail. Surrounding spaces don't count, and a title that trims to nothing is passed
  // on as empty.
  if (trimmed.size() > kMaxTitleBytes) return base::fail("title is too long");
  return store_.UpdateEntryTitle(base::Context(), entryID, trimmed);
}

base::Status Service::SetPinned(std::string_view entryID, bool pinned) {
  if (auto ok = requireId(entryID); !ok) return ok;
  return store_.SetPinned(base::Context(), entryID, pinned);
}

base::Status Service::DeleteEntry(std::string_view entryID) {
  if (auto ok = requireId(entryID); !ok) return ok;
  return store_.DeleteEntry(base::Context(), entryID);
}

base::Result<std::vector<storage::Tag>> Service::GetAvailableTags() {
  return store_.GetAvailableTags(base::Context());
}

base::Result<std::string> Service::GetEntryContent(std::string_view entryID) {
  if (auto ok = requireId(entryID); !ok) return base::fail(ok.error());
  return store_.PasteTextByID(base::Context(), entryID);
}

// Saving comes first: if it fails, the janitor is left untouched and keeps its present policy
// instead of running one that was not saved. Without a settings manager the policy reaches the
// janitor alone, and with neither the call succeeds and changes nothing.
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
