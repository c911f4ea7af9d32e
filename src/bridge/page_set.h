#pragma once
// The page files the bridge serves, with the headers each one is served with: its content type,
// how long it may be cached, and the content security policy that lets exactly the inline
// scripts of the index page run.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/page_files.h"

namespace brindlemoor::bridge {

class PageSet {
 public:
  explicit PageSet(std::span<const PageFile> files);

  struct Found {
    std::string_view bytes;
    std::string_view contentType;
    std::string_view cacheControl;
  };
  // The file at a request path ("/" is the index page). Only exact names of embedded files
  // match: there is no file system behind the set, so no path can reach outside it.
  std::optional<Found> find(std::string_view requestPath) const;

  // The policy sent with every response; its script-src lists the hash of each inline script
  // of the index page.
  const std::string& contentSecurityPolicy() const { return policy_; }

 private:
  std::unordered_map<std::string_view, std::string_view> files_;
  std::string policy_;
};

// The content type for a file name, by its extension ("application/octet-stream" when unknown).
std::string_view contentTypeFor(std::string_view path);

// The CSP source of each inline <script> block of an HTML page ("'sha256-<base64>'"), in order;
// scripts with a src attribute are left out.
std::vector<std::string> inlineScriptHashes(std::string_view html);

}  // namespace brindlemoor::bridge
