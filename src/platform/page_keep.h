#pragma once
// What a window keeps of its page while the page is released (the web view and its processes
// gone while the window stays hidden), and how the page gets it back when the window is shown:
//   - the page's own state: the JSON text that the page's window.brindlemoorPageState() returns,
//     handed back in the page address's fragment as "&state=<encodeURIComponent(json)>";
//   - the page's local storage (the theme choice, say), which a private web context loses with
//     the context: put back by a script that runs before the page's own.
// Portable text work only; the window code of each platform runs the scripts.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::platform {

struct KeptPage {
  std::string state;  // a JSON text; empty when the page kept nothing
  std::vector<std::pair<std::string, std::string>> storage;  // local storage, key and value
  // The page's background as CSS gives it ("rgb(13, 17, 23)"): the window shows it from the
  // moment it is shown again until the new page has loaded. Empty when unknown.
  std::string background;
};

// Larger states and storages are not kept: a page address carries the state, and neither is
// ever near these sizes.
inline constexpr std::size_t kMaxKeptState = 256 * 1024;
inline constexpr std::size_t kMaxKeptStorage = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxKeptBackground = 64;

// The script run in the page before it is released. Its value is a JSON text
// {"state": <the page's JSON text, or null>, "storage": {<key>: <value>, ...},
//  "background": <the body's computed background colour>}; a page without
// brindlemoorPageState, or whose function fails or returns no text, keeps no state.
std::string_view keepPageScript();

// What that JSON text holds. A state that is not a JSON text, anything malformed and anything
// over the limits above is left out.
KeptPage parseKeptPage(std::string_view answer);

// JavaScript's encodeURIComponent over UTF-8 bytes: every byte but A-Z a-z 0-9 - _ . ! ~ * ' ( )
// becomes %XX (upper-case hex).
std::string encodeUriComponent(std::string_view text);

// The page's address with the kept state added to its fragment ("&state=..." after the
// fragment's token, or "#state=..." when the address has no fragment); `pageUrl` itself when
// nothing was kept.
std::string reopenUrl(std::string_view pageUrl, const KeptPage& kept);

// A script to run at the start of the new page's document that puts the kept local storage
// back (keys the new page already holds stay as they are); empty when there is none.
std::string restoreStorageScript(const KeptPage& kept);

}  // namespace brindlemoor::platform
