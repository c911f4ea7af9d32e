// Bundles for a page in a browser, over the real bridge: an import file uploaded, bounded while
// it is read, kept private and imported as the user's choice; an export downloaded, the very
// bytes the window's export writes, sent once.
#include <filesystem>
#include <regex>

#include "app/bundle_writer.h"
#include "base/fileio.h"
#include "base/paths.h"
#include "bridge_fixture.h"
#include "support/bundle_entry.h"
#include "support/file_mode.h"
#include "support/scoped_env.h"

namespace brindlemoor::testing {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The size comes from the application's constant, but the refusal text expected below spells out
// 16 MiB and does not follow it.
constexpr std::size_t kLimit = app::kMaxImportUploadBytes;

// Points TMPDIR at a folder inside the test's own directory, so whatever the service stores for
// the page can be counted with heldFiles() and cannot mix with files of other programs.
class BridgeTransferTest : public BridgeTest {
 protected:
  void SetUp() override {
    // Made before the base set-up so the folder already exists for whatever that starts.
    // heldFiles() needs it too, since iterating over a missing directory throws.
    fs::create_directory(dir.path() / "tmp");
    BridgeTest::SetUp();
  }

  // The result is false when no answer arrived at all, so callers test it before they look at the
  // status.
  httplib::Result upload(const std::string& body, const httplib::Headers& headers) const {
    return client()->Post("/api/upload", headers, body, "application/octet-stream");
  }
  httplib::Result upload(const std::string& body) const { return upload(body, pageHeaders()); }
  // The same body in chunks, which carry no length to refuse up front.
  httplib::Result uploadInChunks(std::size_t size) const {
    // Captured by reference below, which works because Post does not return until the provider has
    // finished.
    std::size_t sent = 0;
    return client()->Post(
        "/api/upload", pageHeaders(),
        [&sent, size](size_t, httplib::DataSink& sink) {
          // Only done() ends a chunked body; returning true alone would have the provider called
          // again. For 16 MiB and one byte the calls send sixteen pieces of 1 MiB, then one byte,
          // then this end mark.
          if (sent == size) {
            sink.done();
            return true;
          }
          std::string piece(std::min<std::size_t>(size - sent, 1 << 20), 'x');
          sent += piece.size();
          // A failed write ends the upload, as when the server closes the connection early. The
          // caller then gets a result without an answer, which the limit test allows for.
          return sink.write(piece.data(), piece.size());
        },
        "application/octet-stream");
  }
  httplib::Result download(const std::string& id,
                           std::optional<httplib::Headers> headers = std::nullopt) const {
    // Headers left out mean the page's own, token included. A test passes its own set to try a
    // request without the token.
    return client()->Get("/api/download/" + id, headers.value_or(pageHeaders()));
  }
  // The answer of an operation whose result is JSON.
  Json callJson(std::string_view operation, const Json& args) const {
    // ASSERT macros cannot be used in a function that returns a value, so failures are recorded
    // with EXPECT and a missing answer becomes a null Json.
    auto res = call(operation, args.dump());
    EXPECT_TRUE(res) << operation;
    if (!res) return Json();
    EXPECT_EQ(res->status, 200) << operation << ": " << res->body;
    return Json::parse(res->body);
  }
  // Expects the operation to fail with status 500 and returns the "error" field of its JSON body,
  // or an empty string when there is no answer or no such field.
  std::string callError(std::string_view operation, const Json& args) const {
    auto res = call(operation, args.dump());
    EXPECT_TRUE(res && res->status == 500) << operation << ": " << (res ? res->body : "");
    return res ? Json::parse(res->body).value("error", "") : "";
  }
  // The files under TMPDIR: what the program keeps for the page.
  std::vector<fs::path> heldFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "tmp")) {
      // Folders are left out, so an empty list means that no file is held, even if the program's
      // own folder still stands.
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }
  static std::string bundleText(std::vector<app::BundleEntry> entries) {
    app::ExportBundle b;
    b.Version = "1";
    b.Format = app::kPlainBundleFormat;
    // The count is taken before the entries are moved on the next line; afterwards the vector
    // could no longer be relied on for its size.
    b.EntryCount = std::int64_t(entries.size());
    b.Entries = std::move(entries);
    return app::encodeBundle(b);
  }

  // Set while the fixture is constructed, hence before SetUp runs. The inherited dir is ready by
  // then because base classes are initialised first.
  ScopedEnv tmpdir{kTempFolderVariable, (dir.path() / "tmp").string()};
};

// The limit holds whether the body announces its length or arrives in chunks: a body of exactly
// the limit is stored as sent, one byte more is refused and nothing of it is kept.
TEST_F(BridgeTransferTest, TheUploadLimitHoldsWhileTheBodyIsRead) {
  struct Case {
    const char* name;
    std::size_t size;
    bool chunked;
  };
  for (const Case& c : {Case{"at the limit, with a length", kLimit, false},
                        Case{"past it, with a length", kLimit + 1, false},
                        Case{"at the limit, in chunks", kLimit, true},
                        Case{"past it, in chunks", kLimit + 1, true}}) {
    SCOPED_TRACE(c.name);
    // Accepted uploads are not imported here and may still be held, so a refused case compares
    // with the count just before it instead of with zero.
    const std::size_t before = heldFiles().size();
    auto res = c.chunked ? uploadInChunks(c.size) : upload(std::string(c.size, 'x'));
    if (c.size > kLimit) {
      // A refused body in chunks may also be cut short, which refuses it as well.
      if (res || !c.chunked) {
        // A body with a length must get a proper answer; only a chunked one may end without any.
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 413);
        EXPECT_EQ(res->body, R"({"error":"the import file is larger than 16 MiB"})");
      }
      EXPECT_EQ(heldFiles().size(), before);
      continue;
    }
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    ASSERT_EQ(res->status, 200) << res->body;
    // The answer is a JSON string with the stored file's path in UTF-8, the same string the import
    // operations take.
    const fs::path stored = base::pathFromUtf8(Json::parse(res->body).get<std::string>());
    EXPECT_EQ(base::readFile(stored).value_or(""), std::string(c.size, 'x'));
  }
}

// An upload and a download are the owner's alone, in a folder of the program's own under TMPDIR.
TEST_F(BridgeTransferTest, TheFilesAndTheirFolderAreTheOwnersOnly) {
  save("a clip");
  auto uploaded = upload(bundleText({}));
  ASSERT_TRUE(uploaded && uploaded->status == 200);
  const fs::path upload = base::pathFromUtf8(Json::parse(uploaded->body).get<std::string>());
  // An empty list of kinds does not mean an empty export: the text clip saved above still yields a
  // file.
  Json exported = callJson("ExportForDownload", {Json::array(), false});
  // The checks below need the file's path, so the download is taken from the service directly
  // instead of being fetched over HTTP.
  auto download = service->TakeDownload(exported["files"][0]["id"].get<std::string>());
  ASSERT_TRUE(download);

  // The upload lies exactly one folder below TMPDIR, and the download must share that folder, so
  // one mode check covers the folder of both.
  EXPECT_EQ(upload.parent_path().parent_path(), dir.path() / "tmp");
  EXPECT_EQ(download->path.parent_path(), upload.parent_path());
  EXPECT_EQ(fileMode(upload.parent_path()), 0700u);
  EXPECT_EQ(fileMode(upload), 0600u);
  EXPECT_EQ(fileMode(download->path), 0600u);
}

// The uploaded path stands for a choice in a file dialog: a preview leaves it usable, the import
// uses it up together with its file.
TEST_F(BridgeTransferTest, AnUploadIsImportedAsTheUsersChoiceAndThenRemoved) {
  auto res = upload(bundleText({bundleEntry("a", "text", "from the browser")}));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const std::string path = Json::parse(res->body).get<std::string>();

  EXPECT_EQ(callJson("PreviewImport", {path})["entry_count"], 1);
  // The first path lies in the upload folder but was never handed out, the second lies elsewhere.
  // Being in the right folder is therefore not enough to be accepted.
  for (const std::string& other :
       {base::pathToUtf8(base::pathFromUtf8(path).parent_path() / std::string(32, '0')),
        std::string("/etc/passwd")}) {
    EXPECT_EQ(callError("PreviewImport", {other}), "import file was not chosen by the user");
  }
  EXPECT_EQ(callJson("ConfirmImport", {path})["imported"], 1);
  EXPECT_EQ(entryCount(), 1);
  EXPECT_TRUE(heldFiles().empty());
  // The permission ends with the import, so the same path now gets the answer of a path nobody
  // chose.
  EXPECT_EQ(callError("ConfirmImport", {path}), "import file was not chosen by the user");
}

// Covers the three ways an upload ends without an import: the user cancels, the preview fails, or
// the import fails without a preview before it.
TEST_F(BridgeTransferTest, AnUploadGoesOnCancelAndOnError) {
  struct Case {
    const char* name;
    std::string body;
    const char* operation;
    int status;
  };
  for (const Case& c :
       {Case{"cancelled", bundleText({bundleEntry("a", "text", "x")}), "DiscardImport", 200},
        Case{"not a bundle", "{", "PreviewImport", 500},
        Case{"not a bundle, imported", "[]", "ConfirmImport", 500}}) {
    SCOPED_TRACE(c.name);
    auto res = upload(c.body);
    // Even the broken bodies are stored with status 200, because the content is judged only by the
    // operation that follows.
    ASSERT_TRUE(res && res->status == 200);
    const std::string path = Json::parse(res->body).get<std::string>();
    auto stepped = call(c.operation, Json::array({path}).dump());
    ASSERT_TRUE(stepped);
    EXPECT_EQ(stepped->status, c.status) << stepped->body;
    EXPECT_TRUE(heldFiles().empty());
  }
  EXPECT_EQ(entryCount(), 0);
}

// The transfers are bridge calls like the others: the token and the method are checked before
// anything is read, stored or sent.
TEST_F(BridgeTransferTest, TransfersNeedTheTokenAndTheirMethod) {
  save("a clip");
  auto exported = callJson("ExportForDownload", {Json::array({"text"}), false});
  const std::string id = exported["files"][0]["id"];
  httplib::Headers noToken = pageHeaders();
  // All other page headers stay, so the missing token alone explains the 403 answers.
  noToken.erase("X-Brindlemoor-Token");

  auto refusedUpload = upload(bundleText({}), noToken);
  ASSERT_TRUE(refusedUpload);
  EXPECT_EQ(refusedUpload->status, 403);
  auto refusedDownload = download(id, noToken);
  ASSERT_TRUE(refusedDownload);
  EXPECT_EQ(refusedDownload->status, 403);
  EXPECT_EQ(refusedDownload->body, R"({"error":"forbidden"})");

  auto getUpload = client()->Get("/api/upload", pageHeaders());
  ASSERT_TRUE(getUpload);
  EXPECT_EQ(getUpload->status, 405);
  // Uses the real id with a valid token, so only the method is wrong. The download at the end
  // shows that this attempt did not use the export up.
  auto postDownload = client()->Post("/api/download/" + id, pageHeaders(), "", "text/plain");
  ASSERT_TRUE(postDownload);
  EXPECT_EQ(postDownload->status, 405);
  EXPECT_EQ(heldFiles().size(), 1u);  // only the export: nothing uploaded, nothing sent

  auto unknown = download(std::string(32, '0'));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  auto sent = download(id);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, 200);
}

// The export dialog's "exported_at" is the second it ran; everything else must match byte for
// byte.
std::string withoutExportTime(const std::string& bundle) {
  // Only the value is blanked, so a bundle without the key would still differ. The pattern expects
  // one space after the colon, as the bundles are written.
  static const std::regex kExportedAt(R"re("exported_at": "[^"]*")re");
  return std::regex_replace(bundle, kExportedAt, R"("exported_at": "")");
}

TEST_F(BridgeTransferTest, ADownloadIsTheBundleTheWindowWritesSentOnce) {
  save("SELECT 1", "sql");
  save("plain words");
  save("hunter2", "secret");
  const fs::path windowFile = dir.path() / "window.clipbundle";
  shell.answerDialogsWith(windowFile.string());
  // The same clips are exported twice, first through the answered file dialog and then for the
  // page. The secret is not among the listed kinds; the true flag adds it, in a file of its own.
  auto window = callJson("ExportClips", {Json::array({"text", "sql"}), true});
  ASSERT_EQ(window["secrets_count"], 1);

  Json exported = callJson("ExportForDownload", {Json::array({"text", "sql"}), true});
  // Two counts the sql and the text clip; the secret is reported only in secrets_count.
  EXPECT_EQ(exported["exported"], 2);
  EXPECT_EQ(exported["secrets_count"], 1);
  ASSERT_EQ(exported["files"].size(), 2u);
  const struct {
    const char* name;
    fs::path windowFile;
  } expected[] = {
      {"brindlemoor-export.clipbundle", windowFile},
      {"brindlemoor-export.secrets.clipbundle", window["secrets_path"].get<std::string>()}};
  // Files are paired by position, so the plain bundle must come first and the secrets second.
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].name);
    const Json& file = exported["files"][i];
    EXPECT_EQ(file["name"], expected[i].name);
    auto res = download(file["id"]);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Disposition"),
              std::string("attachment; filename=\"") + expected[i].name + "\"");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    const std::string written = base::readFile(expected[i].windowFile).value_or("");
    // An unreadable window file gives an empty string; stopping here makes that failure plain
    // before the comparison.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(withoutExportTime(res->body), withoutExportTime(written));

    auto again = download(file["id"]);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 404);
  }
  EXPECT_TRUE(heldFiles().empty());
}

TEST_F(BridgeTransferTest, WhatThePageLeftGoesWithTheService) {
  save("a clip");
  ASSERT_TRUE(upload(bundleText({})));
  callJson("ExportForDownload", {Json::array(), false});
  EXPECT_EQ(heldFiles().size(), 2u);
  // The server stops first, so no request can reach the service while it is being destroyed.
  server->Stop();
  service.reset();
  // Stricter than an empty heldFiles(): the program's own folder must be gone as well.
  EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
}

}  // namespace
}  // namespace brindlemoor::testing
