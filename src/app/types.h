#pragma once
// The content-type sets the service tests names against. All comparisons are exact and
// case-sensitive, with no trimming.

#include <array>
#include <string_view>

namespace brindlemoor::app {

// The nine content types the vault accepts.
inline constexpr std::array<std::string_view, 9> kContentTypes = {
    "text", "secret", "image", "code", "sql", "json", "url", "cmd", "mfa"};

// Types a hand-made entry may take: every content type except "image".
inline constexpr std::array<std::string_view, 8> kManualEntryTypes = {
    "text", "secret", "code", "sql", "json", "url", "cmd", "mfa"};

// Types that bundles never carry.
inline constexpr std::array<std::string_view, 2> kExportExcludedTypes = {"image", "mfa"};

// Types exported when a request names no exportable type, in this order.
inline constexpr std::array<std::string_view, 6> kDefaultExportTypes = {"text", "code", "sql",
                                                                        "json", "url",  "cmd"};

bool isContentType(std::string_view type);
bool isManualEntryType(std::string_view type);
bool isExportExcludedType(std::string_view type);

}  // namespace brindlemoor::app
