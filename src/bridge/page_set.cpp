/*
 * Serves the embedded page files from memory, each with its content type and cache rule, and
 * derives the page's content security policy. The constructor indexes the files by path and scans
 * the index page for inline scripts, whose hashes go into the policy. That happens once, so the
 * policy matches the embedded index page for the life of the set. Lookups afterwards only read.
 */
#include "bridge/page_set.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/base64.h"
#include "hashing/sha256.h"

namespace brindlemoor::bridge {

namespace {

constexpr std::string_view kIndexPath = "/index.html";
// Vite names everything under /assets/ after a hash of its content, so a changed file gets a new
// name and these may be kept for good; every other file is fetched afresh.
constexpr std::string_view kAssetsPrefix = "/assets/";
constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";
constexpr std::string_view kNoStore = "no-store";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The cast matters: std::tolower is undefined for negative values, which a plain char holds for
// non-ASCII bytes where char is signed.
char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// The position of `needle` (lower case) in `text` from `from`, ignoring case; npos when absent.
size_t findNoCase(std::string_view text, std::string_view needle, size_t from) {
  // Clamping `from` keeps the start iterator within the text when a caller searches from past its
  // end.
  auto it = std::search(text.begin() + std::min(from, text.size()), text.end(), needle.begin(),
                        needle.end(), [](char a, char b) { return lower(a) == b; });
  return it == text.end() ? std::string_view::npos : size_t(it - text.begin());
}

// True when the attributes of an opening tag name a src attribute.
bool hasSrcAttribute(std::string_view attributes) {
  for (size_t at = findNoCase(attributes, "src", 0); at != std::string_view::npos;
       at = findNoCase(attributes, "src", at + 1)) {
    // Both ends of the name are checked: in `data-src` a hyphen precedes the match, and in
    // `srcset` an `s` follows it, so neither counts.
    bool startsName = at == 0 || isSpace(attributes[at - 1]);
    size_t after = at + 3;
    while (after < attributes.size() && isSpace(attributes[after])) ++after;
    bool endsName = after == attributes.size() || attributes[after] == '=' ||
                    attributes[after] == '>' || attributes[after] == '/';
    if (startsName && endsName) return true;
  }
  return false;
}

std::string sha256Source(std::string_view script) {
  return "'sha256-" + base::base64Encode(hashing::SHA256Bytes(script)) + "'";
}

// With no hashes, script-src is 'self' alone and the browser runs no inline script. Whatever the
// policy does not list falls back to default-src 'none', so a page that needs a new kind of
// resource needs a new directive here.
std::string policyFor(const std::vector<std::string>& scriptHashes) {
  std::string scripts = "'self'";
  for (const std::string& hash : scriptHashes) scripts += " " + hash;
  return "default-src 'none'; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; "
         "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; "
         "object-src 'none'";
}

}  // namespace

std::string_view contentTypeFor(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
  };
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: `/v1.2/readme` has its dot at 3 and its
  // last slash at 5, so it has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension;
  for (char c : path.substr(dot)) extension += lower(c);
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

// Walks the script elements in document order and stops at the first one left unterminated. For
// `<script>x</script>` the tag ends at 7 and the closing tag starts at 9, so the single byte `x`
// is hashed.
std::vector<std::string> inlineScriptHashes(std::string_view html) {
  std::vector<std::string> hashes;
  size_t at = 0;
  while ((at = findNoCase(html, "<script", at)) != std::string_view::npos) {
    size_t nameEnd = at + 7;
    if (nameEnd < html.size() && !isSpace(html[nameEnd]) && html[nameEnd] != '>') {
      at = nameEnd;  // <scripts…> or similar: not a script tag
      continue;
    }
    size_t tagEnd = html.find('>', nameEnd);
    if (tagEnd == std::string_view::npos) break;
    size_t close = findNoCase(html, "</script", tagEnd + 1);
    if (close == std::string_view::npos) break;
    // A script with a src attribute is loaded from its address, which 'self' covers, so its body
    // needs no hash.
    if (!hasSrcAttribute(html.substr(nameEnd, tagEnd - nameEnd))) {
      // The hash covers the exact bytes between the tags, whitespace included, because the browser
      // hashes the same text; trimming it would block the script.
      hashes.push_back(sha256Source(html.substr(tagEnd + 1, close - tagEnd - 1)));
    }
    at = close + 8;
  }
  return hashes;
}

PageSet::PageSet(std::span<const PageFile> files) {
  for (const PageFile& file : files) files_.emplace(file.path, file.bytes);
  auto index = files_.find(kIndexPath);
  // Without an index page the policy simply carries no script hashes.
  policy_ = policyFor(index == files_.end() ? std::vector<std::string>{}
                                            : inlineScriptHashes(index->second));
}

std::optional<PageSet::Found> PageSet::find(std::string_view requestPath) const {
  // Only the bare root is mapped to the index page; other paths must match an embedded file
  // exactly.
  std::string_view path = requestPath == "/" ? kIndexPath : requestPath;
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  bool immutable = path.starts_with(kAssetsPrefix);
  return Found{it->second, contentTypeFor(path), immutable ? kImmutable : kNoStore};
}

}  // namespace brindlemoor::bridge
