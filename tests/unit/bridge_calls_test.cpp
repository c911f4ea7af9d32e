// Calls over the bridge: the JSON array of arguments mapped onto real operations of a real
// service, the answers to bad arguments (with nothing run), and the JSON of results.
#include <future>

#include "bridge/call_table.h"
#include "bridge_fixture.h"

namespace brindlemoor::testing {
namespace {

using Json = nlohmann::ordered_json;  // keeps the keys in the order they were sent

// One request and the exact answer it must get. A status other than 200 also makes the test check
// that the saved row was left alone.
struct MappingCase {
  const char* name;
  std::string operation;
  std::string body;  // "$ID" stands for the id of the row each case starts with
  int status;
  std::string answer;  // the whole JSON body expected
};

// The fixture takes only the parameter interface, because BridgeTest already brings the test base
// class. Parameterised and plain bridge tests can so share one setup.
class BridgeMapping : public BridgeTest, public ::testing::WithParamInterface<MappingCase> {};

// Each case saves a row of its own, sends the body with that row's id filled in, and compares
// status, body and headers exactly. The row then serves as the witness that a refused call had no
// effect.
TEST_P(BridgeMapping, AnswersAndRunsNothingOnBadArguments) {
  const MappingCase& c = GetParam();
  std::string id = save("keep me");
  std::string body = c.body;
  // Only the first "$ID" is replaced. TooManyArguments holds a second one, which stays as literal
  // text. That does no harm, since the call is refused for its argument count.
  if (auto at = body.find("$ID"); at != std::string::npos) body.replace(at, 3, id);

  auto res = call(c.operation, body);
  // The result is false when no HTTP response came back at all, so this must be checked before
  // status or body is read.
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, c.status);
  EXPECT_EQ(res->body, c.answer);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  // A refused DeleteEntry must leave the row in place, and a refused SetPinned must leave
  // is_pinned at 0. Successful cases are skipped here because NoValueAnswersNull really does pin
  // the row.
  if (c.status != 200) {
    EXPECT_TRUE(entryExists(id));
    EXPECT_EQ(raw->count("SELECT is_pinned FROM clipboard_entries WHERE id = ?", {id}), 0);
  }
}

// The status tells how far a call got: 404 for a name that is not in the table, 400 for arguments
// that do not fit, 500 for an error from the operation itself. So the page limit 5001, a valid
// 32-bit integer, passes the mapping and is refused by the operation with 500, while the text "60"
// in the same place is refused with 400. The integer cases sit on both sides of the range:
// 2147483647 is accepted, 2147483648 is not. Case names become part of the test names, so they
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Bridge, BridgeMapping,
    ::testing::Values(
        MappingCase{"EmptyBodyIsNoArguments", "GetAppVersion", "", 200, R"("1.2.3")"},
        MappingCase{"EmptyArray", "GetAppVersion", "[]", 200, R"("1.2.3")"},
        MappingCase{"PageHostOfTheWindow", "GetPageHost", "[]", 200, R"("window")"},
        MappingCase{"NoValueAnswersNull", "SetPinned", R"(["$ID", true])", 200, "null"},
        MappingCase{"Int32Extremes", "UpdateRetentionPolicy", R"([true, -2147483648, 2147483647])",
                    200, "null"},
        MappingCase{"OperationError", "DeleteEntry", R"(["  "])", 500,
                    R"({"error":"entryID is required"})"},
        MappingCase{"TooFewArguments", "SetPinned", R"(["$ID"])", 400,
                    R"({"error":"SetPinned takes 2 arguments, got 1"})"},
        MappingCase{"TooManyArguments", "DeleteEntry", R"(["$ID", "$ID"])", 400,
                    R"({"error":"DeleteEntry takes 1 argument, got 2"})"},
        MappingCase{"ArgumentsForNone", "GetAppVersion", R"([1])", 400,
                    R"({"error":"GetAppVersion takes 0 arguments, got 1"})"},
        MappingCase{"TextForBoolean", "SetPinned", R"(["$ID", "true"])", 400,
                    R"({"error":"argument 2 of SetPinned must be a boolean"})"},
        MappingCase{"NumberForBoolean", "SetPinned", R"(["$ID", 1])", 400,
                    R"({"error":"argument 2 of SetPinned must be a boolean"})"},
        MappingCase{"NumberForText", "DeleteEntry", R"([7])", 400,
                    R"({"error":"argument 1 of DeleteEntry must be a string"})"},
        MappingCase{"NullForText", "DeleteEntry", R"([null])", 400,
                    R"({"error":"argument 1 of DeleteEntry must be a string"})"},
        MappingCase{
            "PastInt32", "UpdateRetentionPolicy", R"([true, 2147483648, 0])", 400,
            R"({"error":"argument 2 of UpdateRetentionPolicy must be an integer from -2147483648 to 2147483647"})"},
        MappingCase{
            "BelowInt32", "UpdateRetentionPolicy", R"([true, 0, -2147483649])", 400,
            R"({"error":"argument 3 of UpdateRetentionPolicy must be an integer from -2147483648 to 2147483647"})"},
        MappingCase{
            "FractionForInteger", "UpdateRetentionPolicy", R"([true, 1.5, 0])", 400,
            R"({"error":"argument 2 of UpdateRetentionPolicy must be an integer from -2147483648 to 2147483647"})"},
        MappingCase{
            "TextForInteger", "UpdateRetentionPolicy", R"([true, "7", 0])", 400,
            R"({"error":"argument 2 of UpdateRetentionPolicy must be an integer from -2147483648 to 2147483647"})"},
        MappingCase{"PageLimitOutOfRange", "GetClipsPage",
                    R"(["", "", "", false, "newest", "", 5001])", 500,
                    R"({"error":"limit must be from 1 to 5000"})"},
        MappingCase{"PageCursorNotMade", "GetClipsPage",
                    R"(["", "", "", false, "newest", "$ID", 60])", 500,
                    R"({"error":"invalid page cursor: not a cursor of this program"})"},
        MappingCase{
            "TextForPageLimit", "GetClipsPage", R"(["", "", "", false, "newest", "", "60"])", 400,
            R"({"error":"argument 7 of GetClipsPage must be an integer from -2147483648 to 2147483647"})"},
        MappingCase{"CountTakesNoOrder", "CountClips", R"(["", "", "", false, "newest"])", 400,
                    R"({"error":"CountClips takes 4 arguments, got 5"})"},
        MappingCase{"TextForList", "ExportClips", R"(["text", false])", 400,
                    R"({"error":"argument 1 of ExportClips must be a list of strings"})"},
        MappingCase{"NumberInList", "ExportClips", R"([["text", 3], false])", 400,
                    R"({"error":"argument 1 of ExportClips must be a list of strings"})"},
        MappingCase{"FirstBadArgumentNamed", "SetPinned", R"([1, "x"])", 400,
                    R"({"error":"argument 1 of SetPinned must be a string"})"},
        MappingCase{"ObjectBody", "DeleteEntry", R"({"id": "$ID"})", 400,
                    R"({"error":"the request body must be a JSON array of the arguments"})"},
        MappingCase{"NullBody", "DeleteEntry", "null", 400,
                    R"({"error":"the request body must be a JSON array of the arguments"})"},
        MappingCase{"BrokenJson", "DeleteEntry", R"(["$ID")", 400,
                    R"({"error":"the request body is not valid JSON"})"},
        MappingCase{"BadUtf8InText", "DeleteEntry", "[\"\xff\"]", 400,
                    R"({"error":"the request body is not valid JSON"})"},
        MappingCase{"UnknownOperation", "DropTable", R"(["$ID"])", 404,
                    R"({"error":"unknown operation: DropTable"})"},
        MappingCase{"LauncherOnlyOperation", "SetContext", "[]", 404,
                    R"({"error":"unknown operation: SetContext"})"},
        MappingCase{"NamesAreExact", "deleteEntry", R"(["$ID"])", 404,
                    R"({"error":"unknown operation: deleteEntry"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// A known operation asked for with the wrong method answers 405 and names POST in the Allow
// header, whereas an unknown path answers 404. Even that 404 carries the JSON content type, so the
// page can read each failure the same way.
TEST_F(BridgeTest, CallsAnswerOnlyToPost) {
  auto get = client()->Get("/api/call/GetAppVersion", pageHeaders());
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(get->get_header_value("Allow"), "POST");
  auto put = client()->Put("/api/call/GetAppVersion", pageHeaders(), "[]", "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 405);
  auto unknown = client()->Post("/api/nothing", pageHeaders(), "[]", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(unknown->get_header_value("Content-Type"), "application/json; charset=utf-8");
}

// Every operation the page may call is reachable with arguments of its own types: none answers
// 404 (missing from the table) or 400 (parameters mapped wrongly).
TEST_F(BridgeTest, EveryOperationTakesItsOwnArgumentTypes) {
  std::string id = save("clip");
  // The calls run in this order against one shared row, so DeleteEntry has to stay last: the
  // earlier entries with "$ID" need the row to exist. A new operation needs a line here with
  // arguments of its own types.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"CreateManualEntry", R"(["body", "title", "text"])"},
      {"UpdateEntryContent", R"(["$ID", "new body"])"},
      {"GetAppVersion", "[]"},
      {"GetVaultStats", "[]"},
      {"GetAllEntries", R"([""])"},
      {"SearchAllEntries", R"(["clip", ""])"},
      {"GetEntriesByDate", R"(["2024-03-01", ""])"},
      {"SearchEntriesByDate", R"(["clip", "2024-03-01", ""])"},
      {"GetClipsPage", R"(["clip", "", "", false, "newest", "", 60])"},
      {"CountClips", R"(["clip", "2024-03-01", "text", true])"},
      {"UpdateEntryType", R"(["$ID", "code"])"},
      {"UpdateEntryTitle", R"(["$ID", "a title"])"},
      {"SetPinned", R"(["$ID", true])"},
      {"GetAvailableTags", "[]"},
      {"GetEntryContent", R"(["$ID"])"},
      {"UpdateRetentionPolicy", R"([true, 30, 2])"},
      {"GetSettings", "[]"},
      {"GetPreferences", "[]"},
      {"SetPreferences", R"([{"theme": "dark"}])"},
      {"SelectForPaste", R"(["$ID"])"},
      {"PasteLatest", R"([""])"},
      {"GetImageDataURL", R"(["$ID"])"},
      {"GetStartAtLogin", "[]"},
      {"SetStartAtLogin", R"([false])"},
      {"ExportClips", R"([["text"], false])"},
      {"PickImportFile", "[]"},
      {"PreviewImport", R"(["/nonexistent.clipbundle"])"},
      {"ConfirmImport", R"(["/nonexistent.clipbundle"])"},
      {"GetPageHost", "[]"},
      {"ExportForDownload", R"([["text"], true])"},
      {"DiscardImport", R"(["/nonexistent.clipbundle"])"},
      {"DeleteEntry", R"(["$ID"])"},
  };
  std::vector<std::string> names;
  // The pair is copied, not bound by reference, because the body is changed below and the list is
  // const.
  for (auto [operation, body] : calls) {
    names.push_back(operation);
    if (auto at = body.find("$ID"); at != std::string::npos) body.replace(at, 3, id);
    auto res = call(operation, body);
    ASSERT_TRUE(res) << operation;
    // An answer of 500 passes too, since it shows that the arguments were mapped and the operation
    // itself gave the error. The made-up bundle paths, for instance, need not lead to a successful
    // import.
    EXPECT_TRUE(res->status == 200 || res->status == 500) << operation << ": " << res->body;
  }
  // Comparing the sorted names in full works in both directions: an operation added to the table
  // without a call above fails, and so does a call whose operation left the table. Sorting is
  // needed because the calls follow the order the row requires.
  auto operations = bridge::operationNames();
  std::vector<std::string> table(operations.begin(), operations.end());
  std::sort(names.begin(), names.end());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(table, names);
}

// Pins the key names of the records, and their order, as they appear in the JSON. The steps build
// on each other: the entry created first is the one listed, paged, counted, exported and finally
// read back from the bundle.
TEST_F(BridgeTest, ResultsKeepTheRecordsKeys) {
  // Returns the keys in the order they were sent, which the ordered JSON type preserves. The
  // comparisons below therefore fail on a reordered key as well as on a renamed one.
  auto keysOf = [](const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  };
  using Keys = std::vector<std::string>;

  auto created = call("CreateManualEntry", R"(["hello bridge", "greeting", "text"])");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200) << created->body;
  Json entry = Json::parse(created->body);
  EXPECT_EQ(keysOf(entry), (Keys{"id", "content_preview", "type", "title", "created_at",
                                 "is_pinned", "usage_count", "last_used_at"}));
  EXPECT_EQ(entry["title"], "greeting");
  EXPECT_EQ(entry["is_pinned"], false);

  auto listed = call("GetAllEntries", R"([""])");
  ASSERT_TRUE(listed);
  Json list = Json::parse(listed->body);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], entry["id"]);

  auto page = call("GetClipsPage", R"(["hello", "", "", false, "newest", "", 60])");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200) << page->body;
  Json pageJson = Json::parse(page->body);
  EXPECT_EQ(keysOf(pageJson), (Keys{"entries", "next", "change"}));
  ASSERT_EQ(pageJson["entries"].size(), 1u);
  // A page must carry the same record as the full listing, key for key and value for value.
  EXPECT_EQ(pageJson["entries"][0], list[0]);
  // One entry fits well within the limit of 60, so there is no further page and the cursor is
  // empty.
  EXPECT_EQ(pageJson["next"], "");
  EXPECT_EQ(pageJson["change"], 1);
  auto count = call("CountClips", R"(["hello", "", "", false])");
  ASSERT_TRUE(count);
  // A plain number is a whole JSON body by itself, with no object around it.
  EXPECT_EQ(count->body, "1");

  auto tags = call("GetAvailableTags", "[]");
  ASSERT_TRUE(tags);
  Json tagList = Json::parse(tags->body);
  // The first element is read next, so an empty list has to stop the test here.
  ASSERT_FALSE(tagList.empty());
  EXPECT_EQ(keysOf(tagList[0]), (Keys{"id", "name", "label", "color", "bg_color", "icon"}));

  // An empty body counts as no arguments, just as "[]" does above.
  auto settings = call("GetSettings", "");
  ASSERT_TRUE(settings);
  EXPECT_EQ(keysOf(Json::parse(settings->body)),
            (Keys{"autoCleanEnabled", "autoCleanDays", "autoCleanUsage"}));

  auto stats = call("GetVaultStats", "");
  ASSERT_TRUE(stats);
  EXPECT_TRUE(Json::parse(stats->body).is_object());

  // The dialog answer is set before the export because it decides where the bundle is written. The
  // same answer serves PickImportFile further down, which is why the picked path equals the
  // exported one.
  shell.answerDialogsWith((dir.path() / "out.clipbundle").string());
  auto exported = call("ExportClips", R"([["text"], false])");
  ASSERT_TRUE(exported);
  ASSERT_EQ(exported->status, 200) << exported->body;
  Json result = Json::parse(exported->body);
  EXPECT_EQ(keysOf(result), (Keys{"exported", "secrets_count", "bundle_path", "secrets_path"}));
  EXPECT_EQ(result["exported"], 1);

  // The download form answers with an id and a name for each file, where ExportClips answers with
  // paths on disk.
  auto download = call("ExportForDownload", R"([["text"], false])");
  ASSERT_TRUE(download);
  ASSERT_EQ(download->status, 200) << download->body;
  Json downloadJson = Json::parse(download->body);
  EXPECT_EQ(keysOf(downloadJson), (Keys{"exported", "secrets_count", "files"}));
  ASSERT_EQ(downloadJson["files"].size(), 1u);
  EXPECT_EQ(keysOf(downloadJson["files"][0]), (Keys{"id", "name"}));

  auto picked = call("PickImportFile", "[]");
  ASSERT_TRUE(picked);
  ASSERT_EQ(Json::parse(picked->body), result["bundle_path"]);
  // Building the array through the JSON library escapes the path, which matters for backslashes in
  // Windows paths. Plain string joining, as used for ids elsewhere, would break on them.
  Json path = Json::array({result["bundle_path"]});
  auto preview = call("PreviewImport", path.dump());
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->status, 200) << preview->body;
  Json bundle = Json::parse(preview->body);
  EXPECT_EQ(keysOf(bundle),
            (Keys{"version", "format", "app_version", "exported_at", "entry_count", "entries"}));
  ASSERT_EQ(bundle["entries"].size(), 1u);
  // The full text comes back, so the bundle has carried the entry's content through writing and
  // reading.
  EXPECT_EQ(bundle["entries"][0]["content"], "hello bridge");
}

// A clipboard writer that throws stands for any handler that lets an exception escape.
TEST_F(BridgeTest, AnEscapingExceptionAnswers500AndTheServerLivesOn) {
  std::string id = save("paste me");
  // The text of a standard exception is appended to the message after a colon.
  writer.onText = [](std::string_view) { throw std::runtime_error("clipboard went away"); };
  auto res = call("SelectForPaste", "[\"" + id + "\"]");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, R"({"error":"SelectForPaste failed unexpectedly: clipboard went away"})");

  // A thrown int is not a std::exception and has no text to show, so the answer stops after the
  // general message. A handler catching only std::exception would miss this case.
  writer.onText = [](std::string_view) { throw 42; };
  auto odd = call("SelectForPaste", "[\"" + id + "\"]");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->status, 500);
  EXPECT_EQ(odd->body, R"({"error":"SelectForPaste failed unexpectedly"})");

  // The server must still answer after both exceptions.
  auto after = call("GetAppVersion", "");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// Holds one paste inside the clipboard writer, then shows that calls and events still get through.
// Two promises steer it: one reports that the paste has arrived in the writer, the other lets it
// go on.
TEST_F(BridgeTest, ASlowCallBlocksNeitherOtherCallsNorTheEventStream) {
  std::string id = save("slow paste");
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // The writer runs on another thread than the test. The shared future is captured by copy, so the
  // lambda owns its handle, while the promise is captured by reference and has to outlive the
  // call. A promise can be set only once, so this writer serves exactly one paste.
  writer.onText = [&entered, released](std::string_view) {
    entered.set_value();
    released.wait();
  };
  EventReader events(port, pageHeaders());
  // The stream must be open before the event is emitted below, so that the reader is there to
  // receive it.
  ASSERT_EQ(events.waitForStatus(), 200);

  // The async launch policy forces a separate thread. A deferred call would not start until its
  // result was asked for, and the wait below would run out.
  auto slow =
      std::async(std::launch::async, [&] { return call("SelectForPaste", "[\"" + id + "\"]"); });
  // Waiting for the writer to be entered makes sure the paste is truly held before the other calls
  // are tried.
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

  // While the paste is held, other calls run and events still flow.
  for (int i = 0; i < 3; ++i) {
    auto quick = call("GetAppVersion", "");
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->status, 200);
  }
  hub.Emit("clipboard:refresh");
  EXPECT_EQ(events.waitForEvents(1).size(), 1u);
  // A wait of zero seconds only asks for the state: timeout means the paste is still held, so the
  // calls and the event above did not simply come after it.
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);

  release.set_value();
  // Once released, the held call has to finish normally, with its text written exactly once.
  auto done = slow.get();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 200) << done->body;
  EXPECT_EQ(writer.texts(), std::vector<std::string>{"slow paste"});
}

}  // namespace
}  // namespace brindlemoor::testing
