/*
 * Answers the page's calls by name, with the decoding, the invocation and the page's type names
 * all derived from the signatures of the service's methods. Each table entry pairs a shape for the
 * page with a binder made from a method pointer. bindCall looks the entry up, parses the body and
 * lets the binder decode the arguments into a BoundCall that owns them; runCall then invokes the
 * method and turns its result, error or exception into a reply. The table is built once and not
 * changed afterwards, so string views taken from it stay valid.
 */
#include "bridge/call_table.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "app/service.h"
#include "config/settings.h"
#include "storage/store.h"

namespace brindlemoor::bridge {

namespace {

using InJson = nlohmann::json;

// Everything sent back goes through here; bad UTF-8 in a stored text becomes U+FFFD instead of
// an exception halfway through a reply.
std::string dump(const app::Json& json) {
  // The -1 keeps the JSON on one line, and false writes non-ASCII text as it is rather than as
  // escapes. The library's default error handler would throw on bad UTF-8.
  return json.dump(-1, ' ', false, app::Json::error_handler_t::replace);
}

// ---- Arguments: one decoder per parameter type the service takes ---------------------------

template <class T>
struct Param;

// Stored is an owning string although the method takes a view: the parsed JSON is gone by the time
// the call runs, so a view into it would dangle.
template <>
struct Param<std::string_view> {
  using Stored = std::string;
  static constexpr std::string_view kKind = "a string";
  static constexpr std::string_view kPageType = "string";
  static std::optional<Stored> decode(const InJson& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get_ref<const std::string&>();
  }
};

template <>
struct Param<bool> {
  using Stored = bool;
  static constexpr std::string_view kKind = "a boolean";
  static constexpr std::string_view kPageType = "boolean";
  // Nothing is converted: 0, 1, "true" and null are all refused.
  static std::optional<Stored> decode(const InJson& v) {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
  }
};

template <>
struct Param<std::int32_t> {
  using Stored = std::int32_t;
  static constexpr std::string_view kKind = "an integer from -2147483648 to 2147483647";
  static constexpr std::string_view kPageType = "number";
  static std::optional<Stored> decode(const InJson& v) {
    using Limits = std::numeric_limits<std::int32_t>;
    // Unsigned values must be tested first, because is_number_integer is true for them too. Read
    // as signed, 18446744073709551615 would turn into -1 and pass the range check; here it is
    // above 2147483647 and is refused.
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > std::uint64_t(Limits::max())) return std::nullopt;
      return std::int32_t(n);
    }
    // Negative numbers arrive here. A number written with a fraction, even 3.0, is stored as
    // floating point and falls through to the refusal.
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if (n < Limits::min() || n > Limits::max()) return std::nullopt;
      return std::int32_t(n);
    }
    return std::nullopt;  // fractions, texts and the rest
  }
};

template <>
struct Param<const std::vector<std::string>&> {
  using Stored = std::vector<std::string>;
  static constexpr std::string_view kKind = "a list of strings";
  static constexpr std::string_view kPageType = "string[]";
  static std::optional<Stored> decode(const InJson& v) {
    if (!v.is_array()) return std::nullopt;
    Stored out;
    out.reserve(v.size());
    for (const InJson& item : v) {
      // One item that is not a string refuses the whole list, so the method never sees a shortened
      // one. An empty list is accepted.
      if (!item.is_string()) return std::nullopt;
      out.push_back(item.get<std::string>());
    }
    return out;
  }
};

template <>
struct Param<const config::PreferenceValues&> {
  using Stored = config::PreferenceValues;
  static constexpr std::string_view kKind = "an object";
  static constexpr std::string_view kPageType = "Partial<Preferences>";
  static std::optional<Stored> decode(const InJson& v) {
    // Only the outer kind is checked here; the keys and their values pass on to the service as
    // they came.
    if (!v.is_object()) return std::nullopt;
    return Stored(v);
  }
};

// ---- Results: what each kind of return value becomes ---------------------------------------

app::Json valueJson(std::string text) { return app::Json(std::move(text)); }
app::Json valueJson(bool value) { return app::Json(value); }
app::Json valueJson(std::int64_t value) { return app::Json(value); }
app::Json valueJson(app::Json value) { return value; }  // preferences, already JSON
// Takes the types without an exact overload above, such as a list of entries. For the types named
// there, overload resolution prefers the plain function to this template.
template <class T>
app::Json valueJson(T&& value) {
  return app::toJson(std::forward<T>(value));
}

// Success without a value becomes JSON null, so the page still gets a body it can parse. An error
// is passed on for runCall to turn into a 500.
base::Result<app::Json> resultJson(base::Status status) {
  if (!status) return base::fail(std::move(status.error()));
  return app::Json(nullptr);
}
// More specialised than the plain T overload below, so a Result is unwrapped here and its error
// kept apart from its value.
template <class T>
base::Result<app::Json> resultJson(base::Result<T> result) {
  if (!result) return base::fail(std::move(result.error()));
  return valueJson(std::move(*result));
}
// For methods that return their value directly; such a call can only fail by throwing.
template <class T>
base::Result<app::Json> resultJson(T value) {
  return valueJson(std::move(value));
}

// ---- The page's name for each kind of result (its record types live in webui/src/lib/records.ts)

// A result's value type: what a Result<T> holds, or the type itself.
template <class T>
struct ValueOf {
  using type = T;
};
template <class T>
struct ValueOf<base::Result<T>> {
  using type = T;
};

// The general template has no body, so adding an operation whose result type lacks a
// specialization breaks the build instead of giving the page a wrong name.
template <class T>
constexpr std::string_view pageTypeOf();  // only the kinds below have a name on the page
template <>
constexpr std::string_view pageTypeOf<void>() {
  return "void";
}
template <>
constexpr std::string_view pageTypeOf<bool>() {
  return "boolean";
}
template <>
constexpr std::string_view pageTypeOf<std::string>() {
  return "string";
}
template <>
constexpr std::string_view pageTypeOf<std::int64_t>() {
  return "number";
}
template <>
constexpr std::string_view pageTypeOf<app::ClipsPage>() {
  return "ClipsPage";
}
template <>
constexpr std::string_view pageTypeOf<storage::Entry>() {
  return "Entry";
}
template <>
constexpr std::string_view pageTypeOf<std::vector<storage::Entry>>() {
  return "Entry[]";
}
template <>
constexpr std::string_view pageTypeOf<std::vector<storage::Tag>>() {
  return "Tag[]";
}
// The C++ type alone picks the name: a second operation returning such a map would also be shown
// to the page as VaultStats.
template <>
constexpr std::string_view pageTypeOf<std::map<std::string, std::int64_t>>() {
  return "VaultStats";
}
template <>
constexpr std::string_view pageTypeOf<config::Settings>() {
  return "Settings";
}
// The one result that is JSON as it stands.
template <>
constexpr std::string_view pageTypeOf<config::PreferenceValues>() {
  return "Preferences";
}
template <>
constexpr std::string_view pageTypeOf<app::ExportResult>() {
  return "ExportResult";
}
template <>
constexpr std::string_view pageTypeOf<app::ExportBundle>() {
  return "ExportBundle";
}
template <>
constexpr std::string_view pageTypeOf<app::ImportResult>() {
  return "ImportResult";
}
template <>
constexpr std::string_view pageTypeOf<app::ExportDownload>() {
  return "ExportDownload";
}
template <>
constexpr std::string_view pageTypeOf<app::PageHost>() {
  return "PageHost";
}

// Drops the Result wrapper first, so a method returning a list of entries and one returning a
// Result of it both give "Entry[]".
template <class R>
constexpr std::string_view resultPageType() {
  return pageTypeOf<typename ValueOf<R>::type>();
}

// ---- Binding: the one helper every table entry goes through --------------------------------

using Binder =
    std::function<std::expected<BoundCall, std::string>(std::string_view name, const InJson& args)>;

// The parameters the page passes; `Stoppable` when the method takes the call's context first.
template <bool Stoppable, class... P>
struct ParamList {
  // The context of a stoppable method is not counted, since the page does not pass it.
  static constexpr size_t kCount = sizeof...(P);
  static std::vector<std::string_view> pageTypes() { return {Param<P>::kPageType...}; }
};
// These overloads are declared without bodies because they are used only inside decltype, where
// deduction splits a method pointer into its parts. A method whose first parameter is the context
// matches the third one as the more specialised, which sets Stoppable and leaves the context out
// of P.
template <class R, class... P>
ParamList<false, P...> paramsOf(R (app::Service::*)(P...));
template <class R, class... P>
ParamList<false, P...> paramsOf(R (app::Service::*)(P...) const);
template <class R, class... P>
ParamList<true, P...> paramsOf(R (app::Service::*)(const base::Context&, P...));
// Two forms are enough here: with only the result wanted, a leading context simply falls into P.
template <class R, class... P>
R resultOf(R (app::Service::*)(P...));
template <class R, class... P>
R resultOf(R (app::Service::*)(P...) const);

// The ParamList argument carries no data; it is there so that P and Stoppable can be deduced from
// it.
template <class Method, bool Stoppable, class... P>
Binder binder(Method method, ParamList<Stoppable, P...>) {
  return
      [method](std::string_view name, const InJson& args) -> std::expected<BoundCall, std::string> {
        constexpr size_t arity = sizeof...(P);
        // Missing arguments are not filled in: DeleteEntry with an empty array answers
        // "DeleteEntry takes 1 argument, got 0". This check also makes the indexing of args below
        // stay in range.
        if (args.size() != arity) {
          return std::unexpected(fmt::format("{} takes {} argument{}, got {}", name, arity,
                                             arity == 1 ? "" : "s", args.size()));
        }
        // Optionals let the tuple start out empty and be filled one argument at a time, without
        // asking for a default value of each type.
        std::tuple<std::optional<typename Param<P>::Stored>...> values;
        std::string error;
        // The index comes in as a type, because both the decoder and the tuple slot have to be
        // chosen at compile time.
        auto decodeAt = [&]<size_t I>(std::integral_constant<size_t, I>) {
          using Decoder = Param<std::tuple_element_t<I, std::tuple<P...>>>;
          std::get<I>(values) = Decoder::decode(args[I]);
          if (!std::get<I>(values)) {
            error = fmt::format("argument {} of {} must be {}", I + 1, name, Decoder::kKind);
          }
          return error.empty();
        };
        // The && fold runs from left to right and stops at the first false, so the message names
        // the first bad argument, counted from 1. With no parameters the fold is empty and error
        // stays empty.
        [&]<size_t... I>(std::index_sequence<I...>) {
          (void)(decodeAt(std::integral_constant<size_t, I>{}) && ...);
        }
        (std::index_sequence_for<P...>{});
        if (!error.empty()) return std::unexpected(std::move(error));
        // The decoded values move into the closure, which lets the call run after the request body
        // and its JSON are gone.
        auto run = [method, values = std::move(values)](app::Service& service,
                                                        const base::Context& ctx) {
          // The values are passed as const references to the stored ones, so running the call does
          // not use them up. Each optional holds a value by now, since a failed decode has already
          // returned.
          return std::apply(
              [&](const auto&... value) {
                // Has to be decided at compile time: the branch not taken would pass the wrong
                // number of arguments and not compile.
                if constexpr (Stoppable) {
                  return resultJson(std::invoke(method, service, ctx, *value...));
                } else {
                  return resultJson(std::invoke(method, service, *value...));
                }
              },
              values);
        };
        // name is kept as a view, so the caller must pass text that outlives the BoundCall.
        return BoundCall{name, Stoppable, std::move(run)};
      };
}

struct Operation {
  OperationShape shape;
  Binder bind;
};

// One table entry. The parameters' names are the page's: their count is checked against the
// method's own when the table is compiled.
template <auto Method, size_t N>
Operation operation(std::string_view name, const std::string_view (&paramNames)[N]) {
  using Params = decltype(paramsOf(Method));
  static_assert(N == Params::kCount, "one name for each parameter of the operation");
  OperationShape shape{name, {}, resultPageType<decltype(resultOf(Method))>()};
  const std::vector<std::string_view> types = Params::pageTypes();
  // The array of names is a temporary of the call, but the views copied from it point at string
  // literals, which last as long as the program.
  for (size_t i = 0; i < N; ++i) shape.params.push_back({paramNames[i], types[i]});
  return {std::move(shape), binder(Method, Params{})};
}
// A separate overload for methods without parameters, since the array reference above cannot bind
// to an empty list of names.
template <auto Method>
Operation operation(std::string_view name) {
  static_assert(decltype(paramsOf(Method))::kCount == 0, "name the operation's parameters");
  return {OperationShape{name, {}, resultPageType<decltype(resultOf(Method))>()},
          binder(Method, decltype(paramsOf(Method)){})};
}

// Every operation of the service the page may call; SetContext is the launcher's alone.
const std::vector<Operation>& operations() {
  using app::Service;
  // Built on the first call, with the language guarding against two threads doing so at once. The
  // compiler checks how many names an entry gives but not their order, so they must be listed in
  // the order of the method's parameters.
  static const std::vector<Operation> table = {
      operation<&Service::CreateManualEntry>("CreateManualEntry", {"content", "title", "type"}),
      operation<&Service::UpdateEntryContent>("UpdateEntryContent", {"id", "content"}),
      operation<&Service::GetAppVersion>("GetAppVersion"),
      operation<&Service::GetVaultStats>("GetVaultStats"),
      operation<&Service::GetAllEntries>("GetAllEntries", {"typeFilter"}),
      operation<&Service::SearchAllEntries>("SearchAllEntries", {"query", "typeFilter"}),
      operation<&Service::GetEntriesByDate>("GetEntriesByDate", {"date", "typeFilter"}),
      operation<&Service::SearchEntriesByDate>("SearchEntriesByDate",
                                               {"query", "date", "typeFilter"}),
      operation<&Service::GetClipsPage>(
          "GetClipsPage",
          {"query", "date", "typeFilter", "pinnedOnly", "sortOrder", "after", "limit"}),
      operation<&Service::CountClips>("CountClips", {"query", "date", "typeFilter", "pinnedOnly"}),
      operation<&Service::UpdateEntryType>("UpdateEntryType", {"id", "type"}),
      operation<&Service::UpdateEntryTitle>("UpdateEntryTitle", {"id", "title"}),
      operation<&Service::SetPinned>("SetPinned", {"id", "pinned"}),
      operation<&Service::DeleteEntry>("DeleteEntry", {"id"}),
      operation<&Service::GetAvailableTags>("GetAvailableTags"),
      operation<&Service::GetEntryContent>("GetEntryContent", {"id"}),
      operation<&Service::UpdateRetentionPolicy>("UpdateRetentionPolicy",
                                                 {"enabled", "days", "minUsage"}),
      operation<&Service::GetSettings>("GetSettings"),
      operation<&Service::GetPreferences>("GetPreferences"),
      operation<&Service::SetPreferences>("SetPreferences", {"changes"}),
      operation<&Service::SelectForPaste>("SelectForPaste", {"id"}),
      operation<&Service::PasteLatest>("PasteLatest", {"typeFilter"}),
      operation<&Service::GetImageDataURL>("GetImageDataURL", {"id"}),
      operation<&Service::GetStartAtLogin>("GetStartAtLogin"),
      operation<&Service::SetStartAtLogin>("SetStartAtLogin", {"enabled"}),
      operation<&Service::ExportClips>("ExportClips", {"types", "includeSecrets"}),
      operation<&Service::PickImportFile>("PickImportFile"),
      operation<&Service::PreviewImport>("PreviewImport", {"path"}),
      operation<&Service::ConfirmImport>("ConfirmImport", {"path"}),
      operation<&Service::GetPageHost>("GetPageHost"),
      operation<&Service::ExportForDownload>("ExportForDownload", {"types", "includeSecrets"}),
      operation<&Service::DiscardImport>("DiscardImport", {"path"}),
  };
  return table;
}

}  // namespace

std::string valueBody(const app::Json& value) { return dump(value); }

std::string errorBody(std::string_view message) {
  app::Json body;
  // Building the body as JSON escapes quotes and line breaks in the message, which may quote text
  // from the request.
  body["error"] = message;
  return dump(body);
}

std::expected<BoundCall, CallReply> bindCall(std::string_view operationName,
                                             std::string_view body) {
  const auto& table = operations();
  auto found = std::find_if(table.begin(), table.end(),
                            [&](const Operation& op) { return op.shape.name == operationName; });
  if (found == table.end()) {
    return std::unexpected(
        CallReply{404, errorBody(fmt::format("unknown operation: {}", operationName))});
  }
  // The final false makes bad JSON come back as a discarded value instead of an exception. An
  // empty body is handled apart because parsing it would also count as bad JSON.
  InJson args = body.empty() ? InJson::array() : InJson::parse(body, nullptr, false);
  if (args.is_discarded()) {
    return std::unexpected(CallReply{400, errorBody("the request body is not valid JSON")});
  }
  if (!args.is_array()) {
    return std::unexpected(
        CallReply{400, errorBody("the request body must be a JSON array of the arguments")});
  }
  // Passes the table's own name rather than operationName: the BoundCall keeps a view of it, and
  // the caller's text may not live as long.
  auto bound = found->bind(found->shape.name, args);
  if (!bound) return std::unexpected(CallReply{400, errorBody(bound.error())});
  return std::move(*bound);
}

CallReply runCall(const BoundCall& call, app::Service& service, const base::Context& ctx) {
  // Starts as a failure only to have a value outside the try block; a run that returns replaces
  // it.
  base::Result<app::Json> result = base::fail("");
  try {
    result = call.run(service, ctx);
  } catch (const std::exception& e) {
    // An exception ends here as a 500 with the operation's name, so it does not reach the code
    // that sends the reply.
    return {500, errorBody(fmt::format("{} failed unexpectedly: {}", call.operation, e.what()))};
  } catch (...) {
    return {500, errorBody(fmt::format("{} failed unexpectedly", call.operation))};
  }
  if (!result) return {500, errorBody(result.error().message())};
  return {200, dump(*result)};
}

std::vector<std::string_view> operationNames() {
  std::vector<std::string_view> names;
  for (const Operation& op : operations()) names.push_back(op.shape.name);
  return names;
}

// Returns copies of the shapes, though the names and types inside are still views of text that
// lasts as long as the program.
std::vector<OperationShape> operationShapes() {
  std::vector<OperationShape> shapes;
  for (const Operation& op : operations()) shapes.push_back(op.shape);
  return shapes;
}

}  // namespace brindlemoor::bridge
