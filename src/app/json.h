#pragma once
// The JSON forms of everything the service returns to the page, with the exact keys in their
// order. The page bridge turns results into JSON only through these functions.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/page_host.h"
#include "app/records.h"
#include "config/settings.h"
#include "storage/entry.h"

namespace brindlemoor::app {

using Json = nlohmann::ordered_json;

Json toJson(const storage::Entry& entry);
Json toJson(const std::vector<storage::Entry>& entries);  // [] when empty
Json toJson(const ClipsPage& page);
Json toJson(const storage::Tag& tag);
Json toJson(const std::vector<storage::Tag>& tags);  // [] when empty
Json toJson(const config::Settings& settings);
Json toJson(const ExportResult& result);
Json toJson(const ImportResult& result);
Json toJson(const ExportDownload& download);
Json toJson(PageHost host);  // "window" or "browser"
// The bundle as the page previews it: the file's keys, "warning", "id" and "hash" left out when
// empty. The rvalue form moves the contents instead of copying them.
Json toJson(const BundleEntry& entry);
Json toJson(const ExportBundle& bundle);
Json toJson(ExportBundle&& bundle);
Json toJson(const std::map<std::string, std::int64_t>& stats);

// The payload of "clipboard:refresh": {"change": <the vault's change count after the change>}.
Json refreshPayload(std::int64_t change);

}  // namespace brindlemoor::app
