#pragma once
// The import files the user chose in this process's open dialog. Import reads only these: any
// caller that holds the page's token can name a path, but only the user can choose one, so a
// script slipped into the page cannot make the service read some other file on the disk.

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace brindlemoor::app {

class ChosenFiles {
 public:
  // Remembers `path` exactly as the dialog returned it, for the life of the process.
  void remember(std::string path);
  // True when `path` is, byte for byte, a path remembered before. Safe on any thread.
  bool contains(std::string_view path) const;

 private:
  mutable std::mutex mu_;
  std::set<std::string, std::less<>> paths_;
};

}  // namespace brindlemoor::app
