#pragma once
// The service operations the page calls by name. One table maps each name to a binder that turns
// the request's JSON array of arguments into the operation's own parameter types, so arguments
// of the wrong count or type are refused before anything runs.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.h"
#include "base/context.h"
#include "base/error.h"

namespace brindlemoor::app {
class Service;
}

namespace brindlemoor::bridge {

// What a call answers: an HTTP status and a JSON body.
struct CallReply {
  int status = 200;
  std::string body;
};

// An operation with its arguments decoded and checked, ready to run on a service. A stoppable
// operation takes the context it is run with and stops, failing, once that is cancelled; the
// others run to their end whatever becomes of the context.
struct BoundCall {
  std::string_view operation;
  bool stoppable = false;
  std::function<base::Result<app::Json>(app::Service&, const base::Context&)> run;
};

// Finds the operation and decodes the request body, a JSON array of the arguments in order (an
// empty body means no arguments). Fails with the reply to send instead: 404 for an unknown
// operation; 400 for a body that is not a JSON array, a wrong number of arguments or an argument
// of the wrong type, with a message naming what was wrong.
std::expected<BoundCall, CallReply> bindCall(std::string_view operation, std::string_view body);

// Runs a bound call with `ctx`: 200 with the result's JSON (null for an operation without a
// value); 500 with {"error": <message>} for the operation's error, or for an exception it let
// escape.
CallReply runCall(const BoundCall& call, app::Service& service,
                  const base::Context& ctx = base::Context());

// {"error": <message>}, the body of every refusal.
std::string errorBody(std::string_view message);

// The JSON text of a value sent back; bad UTF-8 in a text becomes U+FFFD rather than an
// exception halfway through a reply.
std::string valueBody(const app::Json& value);

// The names of every operation in the table, in table order.
std::vector<std::string_view> operationNames();

// An operation as the page sees it: its parameters' names and types and its result's type, in
// TypeScript (the record types are the page's own, e.g. "Entry[]").
struct OperationShape {
  struct Param {
    std::string_view name;
    std::string_view type;
  };
  std::string_view name;
  std::vector<Param> params;
  std::string_view result;  // "void" for an operation without a value
};

// Every operation of the table, in table order.
std::vector<OperationShape> operationShapes();

}  // namespace brindlemoor::bridge
