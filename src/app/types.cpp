/*
 * Answers whether a type name is in one of the fixed sets; an empty name is in none.
 */
#include "app/types.h"

#include <algorithm>

namespace brindlemoor::app {
namespace {

// N is deduced, so sets of different lengths share this search.
template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view type) {
  return std::ranges::find(set, type) != set.end();
}

}  // namespace

bool isContentType(std::string_view type) { return contains(kContentTypes, type); }
bool isManualEntryType(std::string_view type) { return contains(kManualEntryTypes, type); }
bool isExportExcludedType(std::string_view type) { return contains(kExportExcludedTypes, type); }

}  // namespace brindlemoor::app
