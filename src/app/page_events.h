#pragma once
// The events the program sends to the page, each name in one constant. The page's copy of these
// names is generated from kPageEvents (see bridge/contract.h), so the two cannot drift apart.

#include <array>
#include <string_view>

namespace brindlemoor::app {

// A capture, a clip made by hand, an import or an auto-clean pass changed the list. Its payload
// carries the vault's change count after the change (app::refreshPayload).
inline constexpr std::string_view kRefreshEvent = "clipboard:refresh";
// Progress of a long export or import: {"operation", "done", "total"}.
inline constexpr std::string_view kBundleProgressEvent = "bundle:progress";
// Sent once at start when secrets cannot be used: {"available": false, "reason": ...}. Sticky: a
// page that subscribes later still receives it.
inline constexpr std::string_view kSecretModeEvent = "secretModeAvailable";

// How far the one-time build of the vault's speed indexes has come: {"building": bool,
// "percent": 0..100}. Sticky, so that a page opened during the build shows it.
inline constexpr std::string_view kIndexingEvent = "vault:indexing";

struct PageEvent {
  std::string_view key;   // the page's name for it: EVENTS.<key>
  std::string_view name;  // the name on the wire
};

inline constexpr std::array kPageEvents = {
    PageEvent{"refresh", kRefreshEvent},
    PageEvent{"bundleProgress", kBundleProgressEvent},
    PageEvent{"secretModeAvailable", kSecretModeEvent},
    PageEvent{"indexing", kIndexingEvent},
};

}  // namespace brindlemoor::app
