/*
 * Builds ordered JSON values from the service's result structs, field by field, so the order of
 * the statements here is the order of the keys the page sees. Lists go through one template that
 * calls the matching overload for each item. Bundles go through a pair of templates that take
 * either a constant or an expiring object, so that one body serves both the copying and the moving
 * form. After the moving form has run, the source bundle's texts are in a moved-from state.
 */
#include "app/json.h"

#include <utility>

namespace brindlemoor::app {
namespace {

template <class T>
Json arrayOf(const std::vector<T>& items) {
  // Starting from an explicit array makes an empty vector give [] where a default-constructed
  // value would give null.
  Json out = Json::array();
  for (const T& item : items) out.push_back(toJson(item));
  return out;
}

// Each forward applies to the one member named after it, so an expiring entry gives up its texts
// one at a time and the members not yet read stay intact. An emptiness test must therefore come
// before the line that moves that same member.
template <class E>
Json entryJson(E&& e) {
  Json out = Json::object();
  if (!e.ID.empty()) out["id"] = std::forward<E>(e).ID;
  out["type"] = std::forward<E>(e).Type;
  out["title"] = std::forward<E>(e).Title;
  out["content"] = std::forward<E>(e).Content;
  out["content_preview"] = std::forward<E>(e).ContentPreview;
  if (!e.Hash.empty()) out["hash"] = std::forward<E>(e).Hash;
  out["is_pinned"] = e.IsPinned;
  out["created_at"] = std::forward<E>(e).CreatedAt;
  out["usage_count"] = e.UsageCount;
  return out;
}

template <class B>
Json bundleJson(B&& b) {
  Json out = Json::object();
  out["version"] = std::forward<B>(b).Version;
  out["format"] = std::forward<B>(b).Format;
  out["app_version"] = std::forward<B>(b).AppVersion;
  out["exported_at"] = std::forward<B>(b).ExportedAt;
  if (!b.Warning.empty()) out["warning"] = std::forward<B>(b).Warning;
  // The count is the bundle's own field, not the size of Entries, so the two differ if the caller
  // lets them.
  out["entry_count"] = b.EntryCount;
  Json entries = Json::array();
  for (auto& entry : b.Entries) {
    // The loop variable is an lvalue even when the bundle is expiring, so the move has to be
    // spelled out for each entry. For a constant bundle this branch is not compiled and the
    // entries are copied.
    if constexpr (std::is_rvalue_reference_v<B&&>) {
      entries.push_back(entryJson(std::move(entry)));
    } else {
      entries.push_back(entryJson(entry));
    }
  }
  out["entries"] = std::move(entries);
  return out;
}

}  // namespace

Json toJson(const storage::Entry& entry) {
  return Json{{"id", entry.ID},
              {"content_preview", entry.ContentPreview},
              {"type", entry.Type},
              {"title", entry.Title},
              {"created_at", entry.CreatedAt},
              {"is_pinned", entry.IsPinned},
              {"usage_count", entry.UsageCount},
              {"last_used_at", entry.LastUsedAt}};
}

Json toJson(const std::vector<storage::Entry>& entries) { return arrayOf(entries); }

Json toJson(const ClipsPage& page) {
  return Json{{"entries", toJson(page.Entries)}, {"next", page.Next}, {"change", page.Change}};
}

Json toJson(const storage::Tag& tag) {
  return Json{{"id", tag.ID},       {"name", tag.Name},        {"label", tag.Label},
              {"color", tag.Color}, {"bg_color", tag.BGColor}, {"icon", tag.Icon}};
}

Json toJson(const std::vector<storage::Tag>& tags) { return arrayOf(tags); }

Json toJson(const config::Settings& settings) {
  return Json{{"autoCleanEnabled", settings.AutoCleanEnabled},
              {"autoCleanDays", settings.AutoCleanDays},
              {"autoCleanUsage", settings.AutoCleanUsage}};
}

Json toJson(const ExportResult& result) {
  return Json{{"exported", result.Exported},
              {"secrets_count", result.SecretsCount},
              {"bundle_path", result.BundlePath},
              {"secrets_path", result.SecretsPath}};
}

Json toJson(const ImportResult& result) {
  // Built beforehand as an array so that an import without errors still carries "errors": [].
  Json errors = Json::array();
  for (const std::string& e : result.Errors) errors.push_back(e);
  return Json{{"imported", result.Imported},
              {"skipped", result.Skipped},
              {"failed", result.Failed},
              {"errors", std::move(errors)}};
}

Json toJson(const ExportDownload& download) {
  Json files = Json::array();
  for (const DownloadFile& file : download.Files) {
    files.push_back(Json{{"id", file.ID}, {"name", file.Name}});
  }
  return Json{{"exported", download.Exported},
              {"secrets_count", download.SecretsCount},
              {"files", std::move(files)}};
}

Json toJson(PageHost host) { return host == PageHost::Browser ? "browser" : "window"; }

Json toJson(const BundleEntry& entry) { return entryJson(entry); }
Json toJson(const ExportBundle& bundle) { return bundleJson(bundle); }
Json toJson(ExportBundle&& bundle) { return bundleJson(std::move(bundle)); }

Json refreshPayload(std::int64_t change) { return Json{{"change", change}}; }

Json toJson(const std::map<std::string, std::int64_t>& stats) {
  Json out = Json::object();
  // The map iterates in sorted key order and the ordered object keeps it: {"b": 2, "a": 1} comes
  // out as a, then b.
  for (const auto& [key, count] : stats) out[key] = count;
  return out;
}

}  // namespace brindlemoor::app
