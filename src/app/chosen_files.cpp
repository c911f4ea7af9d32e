/*
 * Keeps chosen paths in a set, where insert and lookup take one mutex and so cannot overlap.
 */
#include "app/chosen_files.h"

namespace brindlemoor::app {

void ChosenFiles::remember(std::string path) {
  std::lock_guard lock(mu_);
  paths_.insert(std::move(path));
}

bool ChosenFiles::contains(std::string_view path) const {
  std::lock_guard lock(mu_);
  return paths_.contains(path);
}

}  // namespace brindlemoor::app
