// The page and the program share one contract: the page's operation list, its Service types and
// its event names are generated from the call table (webui/src/generated/contract.ts). This
// fails while the file in the tree differs from what the table gives today.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge/page_contract.h"

namespace brindlemoor::testing {
namespace {

const std::filesystem::path kContractFile =
    std::filesystem::path(BRINDLEMOOR_SOURCE_DIR) / "webui/src/generated/contract.ts";

std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PageContract, ThePagesCopyIsTheCallTables) {
  const std::string generated = bridge::pageContractTypeScript();
  // scripts/update-contract.sh sets this to write the file instead of checking it.
  if (std::getenv("BRINDLEMOOR_UPDATE_CONTRACT") != nullptr) {
    std::ofstream(kContractFile, std::ios::binary | std::ios::trunc) << generated;
  }
  EXPECT_EQ(readWhole(kContractFile), generated)
      << kContractFile << " is out of date: run scripts/update-contract.sh";
}

TEST(PageContract, NamesEveryParameterWithItsType) {
  const std::string text = bridge::pageContractTypeScript();
  for (const char* line : {
           "  SearchEntriesByDate(query: string, date: string, typeFilter: string): "
           "Promise<Entry[]>;\n",
           "  SetPinned(id: string, pinned: boolean): Promise<void>;\n",
           "  UpdateRetentionPolicy(enabled: boolean, days: number, minUsage: number): "
           "Promise<void>;\n",
           "  ExportClips(types: string[], includeSecrets: boolean): Promise<ExportResult>;\n",
           "  refresh: 'clipboard:refresh',\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace brindlemoor::testing
