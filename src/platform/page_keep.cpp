/*
 * Carries a page's state, localStorage and background colour over to a later opening of the page.
 * The script from keepPageScript() yields JSON text when evaluated in the page, and
 * parseKeptPage() turns it into a KeptPage, dropping parts that are malformed or over their
 * limits. From that, reopenUrl() puts the state into the URL fragment and restoreStorageScript()
 * builds a script that refills localStorage.
 */
#include "platform/page_keep.h"

#include <nlohmann/json.hpp>

namespace brindlemoor::platform {
namespace {

// Each part has its own try block, so one that throws does not cost the others: state and
// background stay null, and storage holds what was copied so far.
constexpr std::string_view kKeepPageScript = R"js((() => {
  let state = null;
  try {
    if (typeof window.brindlemoorPageState === 'function') {
      const text = window.brindlemoorPageState();
      if (typeof text === 'string') state = text;
    }
  } catch (e) {}
  const storage = {};
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      storage[key] = localStorage.getItem(key);
    }
  } catch (e) {}
  let background = null;
  try {
    background = getComputedStyle(document.body).backgroundColor;
  } catch (e) {}
  return JSON.stringify({ state, storage, background });
})())js";

bool unreserved(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string_view keepPageScript() { return kKeepPageScript; }

KeptPage parseKeptPage(std::string_view answer) {
  KeptPage kept;
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // result is an empty KeptPage.
  const auto parsed = nlohmann::json::parse(answer, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return kept;
  if (auto state = parsed.find("state"); state != parsed.end() && state->is_string()) {
    const auto& text = state->get_ref<const std::string&>();
    // The state is JSON text inside a JSON string, hence the second check; an empty string is not
    // valid JSON and is left out.
    if (text.size() <= kMaxKeptState && nlohmann::json::accept(text)) kept.state = text;
  }
  if (auto storage = parsed.find("storage"); storage != parsed.end() && storage->is_object()) {
    std::size_t total = 0;
    for (const auto& [key, value] : storage->items()) {
      if (!value.is_string()) continue;
      total += key.size() + value.get_ref<const std::string&>().size();
      kept.storage.emplace_back(key, value.get<std::string>());
    }
    // Keys and values count together, in bytes, and exceeding the limit drops every entry, not
    // just the later ones.
    if (total > kMaxKeptStorage) kept.storage.clear();
  }
  if (auto background = parsed.find("background");
      background != parsed.end() && background->is_string() &&
      background->get_ref<const std::string&>().size() <= kMaxKeptBackground) {
    kept.background = background->get<std::string>();
  }
  return kept;
}

std::string encodeUriComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside kHex. The
    // bytes C3 A9 become %C3%A9.
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string reopenUrl(std::string_view pageUrl, const KeptPage& kept) {
  std::string url(pageUrl);
  if (kept.state.empty()) return url;
  // With state {"a":1}, p.html becomes p.html#state=%7B%22a%22%3A1%7D, while p.html#x is extended
  // with &state= instead. Encoding keeps a '&' or '#' inside the state from acting as a separator.
  url += url.find('#') == std::string::npos ? "#state=" : "&state=";
  url += encodeUriComponent(kept.state);
  return url;
}

std::string restoreStorageScript(const KeptPage& kept) {
  if (kept.storage.empty()) return {};
  nlohmann::json items = nlohmann::json::object();
  for (const auto& [key, value] : kept.storage) items[key] = value;
  // A JSON text is a JavaScript expression; bytes that are not UTF-8 become U+FFFD rather than
  // failing the whole script.
  const std::string literal = items.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Only keys absent from localStorage are set, so values already there win. If setItem throws,
  // for instance on a full quota, the remaining keys stay unset.
  return "(() => { const kept = " + literal +
         "; try { for (const [key, value] of Object.entries(kept)) {"
         " if (localStorage.getItem(key) === null) localStorage.setItem(key, value); } }"
         " catch (e) {} })();";
}

}  // namespace brindlemoor::platform
