#include "detector/detector.h"

#include "base/text.h"
#include "detector/predicates.h"

namespace brindlemoor::detector {

std::string InferType(std::string_view text) {
  const std::string_view t = base::trimSpace(text);
  if (t.empty()) return "text";
  // The first predicate that holds decides; a one-time code wins over everything, and valid
  // JSON over the SQL, URL, command and code tests.
  if (isMFA(t)) return "mfa";
  if (isJSON(t)) return "json";
  if (isSQL(t)) return "sql";
  if (isURL(t)) return "url";
  if (isCmd(t)) return "cmd";
  if (isCode(t)) return "code";
  return "text";
}

}  // namespace brindlemoor::detector
