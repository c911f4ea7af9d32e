#include "bridge/page_contract.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>
#include <string_view>

#include "app/page_events.h"
#include "app/service.h"
#include "bridge/call_table.h"
#include "bridge/request_guard.h"
#include "bridge/server.h"
#include "bridge/transfer_routes.h"

namespace brindlemoor::bridge {
namespace {

// Records the contract declares itself: those of the paged list and its refresh event, which
// the page reads as the program writes them (app::toJson, app::refreshPayload). Every other
// record the operations name is the page's own, in lib/records.ts.
struct DeclaredRecord {
  std::string_view name;
  std::string_view declaration;
  std::string_view uses;  // a record of the page's that the declaration names
};
constexpr DeclaredRecord kDeclaredRecords[] = {
    {"ClipsPage",
     "/** One page of the clip list (GetClipsPage); `next` is empty after the last page. */\n"
     "export interface ClipsPage {\n"
     "  entries: Entry[];\n"
     "  next: string;\n"
     "  change: number;\n"
     "}\n",
     "Entry"},
    {"RefreshPayload",
     "/** The payload of EVENTS.refresh: the vault's change count after the change. */\n"
     "export interface RefreshPayload {\n"
     "  change: number;\n"
     "}\n",
     ""},
    {"SessionGrant",
     "/** The answer of BRIDGE.sessionPath: the token that a page code was traded for. */\n"
     "export interface SessionGrant {\n"
     "  token: string;\n"
     "}\n",
     ""},
};

bool declaredHere(std::string_view type) {
  for (const DeclaredRecord& record : kDeclaredRecords) {
    if (record.name == type) return true;
  }
  return false;
}

// The record types the operations and the declarations above name, less those declared here.
std::string recordImports(const std::vector<OperationShape>& shapes) {
  std::set<std::string_view> records;
  auto add = [&](std::string_view type) {
    if (type.ends_with("[]")) type.remove_suffix(2);
    if (type.starts_with("Partial<") && type.ends_with(">")) {
      type = type.substr(8, type.size() - 9);  // some of the record's fields
    }
    if (!type.empty() && type.front() >= 'A' && type.front() <= 'Z' && !declaredHere(type)) {
      records.insert(type);
    }
  };
  for (const OperationShape& shape : shapes) {
    add(shape.result);
    for (const auto& param : shape.params) add(param.type);
  }
  for (const DeclaredRecord& record : kDeclaredRecords) add(record.uses);
  return fmt::format("import type {{ {} }} from '../lib/records';\n", fmt::join(records, ", "));
}

std::string declaredRecords() {
  std::string out;
  for (const DeclaredRecord& record : kDeclaredRecords)
    out += fmt::format("\n{}", record.declaration);
  return out;
}

std::string serviceInterface(const std::vector<OperationShape>& shapes) {
  std::string out = "export interface Service {\n";
  for (const OperationShape& shape : shapes) {
    std::vector<std::string> params;
    for (const auto& param : shape.params)
      params.push_back(fmt::format("{}: {}", param.name, param.type));
    out +=
        fmt::format("  {}({}): Promise<{}>;\n", shape.name, fmt::join(params, ", "), shape.result);
  }
  return out + "}\n";
}

std::string operationList(const std::vector<OperationShape>& shapes) {
  std::string out = "export const OPERATIONS = [\n";
  for (const OperationShape& shape : shapes) out += fmt::format("  '{}',\n", shape.name);
  return out + "] as const satisfies readonly (keyof Service)[];\n";
}

// The requests outside the operations that the page makes itself: the header of the token, and
// the trade of a single-use page code for it.
std::string bridgeNames() {
  return fmt::format(
      "export const BRIDGE = {{\n"
      "  tokenHeader: '{}',\n"
      "  codeHeader: '{}',\n"
      "  sessionPath: '{}',\n"
      "}} as const;\n",
      kTokenHeader, kCodeHeader, kSessionPath);
}

std::string eventNames() {
  std::string out = "export const EVENTS = {\n";
  for (const app::PageEvent& event : app::kPageEvents)
    out += fmt::format("  {}: '{}',\n", event.key, event.name);
  return out + "} as const;\n";
}

std::string transferRoutes() {
  return fmt::format(
      "export const TRANSFERS = {{\n"
      "  upload: '{}',\n"
      "  download: '{}',\n"
      "  maxUploadBytes: {},\n"
      "}} as const;\n",
      kUploadPath, kDownloadPrefix, app::kMaxImportUploadBytes);
}

}  // namespace

std::string pageContractTypeScript() {
  const std::vector<OperationShape> shapes = operationShapes();
  return fmt::format(
      "// Written by scripts/update-contract.sh from the program's call table and page events:\n"
      "// do not edit. A unit test of the program fails while this file is out of date.\n"
      "{}\n"
      "/** The operations of the back end that the page calls, each resolving with its result. */\n"
      "{}\n"
      "/** The names of every operation, for building the client. */\n"
      "{}\n"
      "/** The events the program sends to the page. */\n"
      "{}\n"
      "/** The bridge's token header, and where the page trades a page code for the token. */\n"
      "{}\n"
      "/**\n"
      " * How bundles travel for a page in a browser (GetPageHost() === 'browser'): an\n"
      " * import file of at most `maxUploadBytes` is POSTed to `upload`, which answers its\n"
      " * path; a download is fetched once from `download` + its id. Both carry the token\n"
      " * as every call does.\n"
      " */\n"
      "{}{}",
      recordImports(shapes), serviceInterface(shapes), operationList(shapes), eventNames(),
      bridgeNames(), transferRoutes(), declaredRecords());
}

}  // namespace brindlemoor::bridge
