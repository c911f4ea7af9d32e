#pragma once
// The page's side of its contract with the bridge, written out as TypeScript from the call table
// and the list of page events: the Service interface with every operation the page may call
// (parameter names and types, result type), the list of their names, the names of the events
// the program sends, the token's header and the trade of a page code for the token (see
// server.h), and the routes and limit of the downloads and uploads of a page in a browser.
// webui/src/generated/contract.ts holds this text; a unit test fails
// while the two differ, and scripts/update-contract.sh writes the file again.

#include <string>

namespace brindlemoor::bridge {

std::string pageContractTypeScript();

}  // namespace brindlemoor::bridge
