#pragma once
// The bridge's routes for the files that travel to and from a page in a browser, which has no
// native file dialogs. The page's copy of them is generated from here (see page_contract.h).

#include <string_view>

namespace brindlemoor::bridge {

// POST, the body being an import file of at most app::kMaxImportUploadBytes: answers the path
// the program stored it under (a JSON string) for PreviewImport and ConfirmImport.
inline constexpr std::string_view kUploadPath = "/api/upload";
// GET <prefix><id>: a file that ExportForDownload made, sent as an attachment and then removed.
inline constexpr std::string_view kDownloadPrefix = "/api/download/";

}  // namespace brindlemoor::bridge
