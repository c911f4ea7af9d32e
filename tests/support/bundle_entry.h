#pragma once
// A bundle entry as an exported file holds it: preview equal to the content, a fixed export time.

#include <string>

#include "app/records.h"

namespace brindlemoor::testing {

inline app::BundleEntry bundleEntry(std::string id, std::string type, std::string content,
                                    std::string hash = "") {
  app::BundleEntry e;
  e.ID = std::move(id);
  e.Type = std::move(type);
  e.Content = std::move(content);
  e.ContentPreview = e.Content;
  e.Hash = std::move(hash);
  e.CreatedAt = "2025-03-07T14:05:09Z";
  return e;
}

}  // namespace brindlemoor::testing
