// The page files and the window commands: content types, caching, the content security policy
// with the hashes of the index page's inline scripts, paths that lead nowhere, and commands
// passed to the window (or refused without one).
#include <openssl/evp.h>

#include "base/base64.h"
#include "bridge/page_set.h"
#include "bridge_fixture.h"

namespace brindlemoor::testing {
namespace {

// The CSP source of a script, computed here independently of the server.
std::string hashSource(std::string_view script) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest sets size to the bytes written, 32 for SHA-256, and only those are encoded, not the
  // whole buffer.
  EVP_Digest(script.data(), script.size(), digest, &size, EVP_sha256(), nullptr);
  return "'sha256-" + base::base64Encode(std::string_view(reinterpret_cast<char*>(digest), size)) +
         "'";
}

constexpr std::string_view kBanner = "window.onerror = () => {};";
// The line breaks and spaces belong to the script: a browser hashes the exact text between the
// tags, so trimming it would give a hash that does not match.
constexpr std::string_view kSecond = "\n  console.log('second');\n";
// Of the three scripts, the one with a src needs no hash, since 'self' admits it. The others test
// an upper-case tag and a tag with attributes. This string must stay above kFiles, which is
// initialised from it.
const std::string kIndex =
    std::string("<!doctype html><html><head>") +
    "<script type=\"module\" crossorigin src=\"/assets/app-1a2b.js\"></script>" + "<SCRIPT>" +
    std::string(kBanner) + "</SCRIPT></head><body>" + "<script data-x=\"1\">" +
    std::string(kSecond) + "</script></body></html>";
const bridge::PageFile kFiles[] = {
    {"/assets/app-1a2b.js", "console.log(1)"},
    {"/assets/app-1a2b.css", "body{}"},
    {"/assets/inter-latin.woff2", std::string_view("wOF2\0\1", 6)},
    {"/index.html", kIndex},
    {"/logo.png", "\x89PNG"},
};

class BridgePages : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // The base SetUp has already started a server with the built-in page; this start puts one with
    // the test's own files in its place.
    start(&window, kFiles);
  }
  httplib::Result get(const std::string& path) { return client()->Get(path); }
};

TEST_F(BridgePages, IndexIsNeverCachedAndItsInlineScriptsAreTheOnlyOnesAllowed) {
  for (const char* path : {"/", "/index.html"}) {
    auto res = get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, kIndex);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");
    // The policy is compared whole, so an extra source fails the test as surely as a missing one.
    // The hashes must come in the order of the scripts in the page.
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              "default-src 'none'; script-src 'self' " + hashSource(kBanner) + " " +
                  hashSource(kSecond) +
                  "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
                  "font-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
                  "frame-ancestors 'none'; object-src 'none'");
  }
}

TEST_F(BridgePages, FilesCarryTheirTypeAndHashedAssetsMayBeKept) {
  struct Case {
    const char* path;
    const char* type;
    const char* cache;
  };
  // The font's name carries no hash, yet it may be kept for a year (31536000 seconds) like its
  // neighbours under /assets/, while the logo outside that folder is not stored.
  for (const Case& c :
       {Case{"/assets/app-1a2b.js", "text/javascript; charset=utf-8",
             "public, max-age=31536000, immutable"},
        Case{"/assets/app-1a2b.css", "text/css; charset=utf-8",
             "public, max-age=31536000, immutable"},
        Case{"/assets/inter-latin.woff2", "font/woff2", "public, max-age=31536000, immutable"},
        Case{"/logo.png", "image/png", "no-store"}}) {
    auto res = get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, 200) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path;
    EXPECT_EQ(res->get_header_value("Cache-Control"), c.cache) << c.path;
  }
  auto font = get("/assets/inter-latin.woff2");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->body, std::string_view("wOF2\0\1", 6));  // bytes past a NUL survive
}

TEST_F(BridgePages, FilesAreSentAsStoredWhateverEncodingTheBrowserAccepts) {
  for (const auto& file : kFiles) {
    std::string path(file.path);
    auto res = client()->Get(path, {{"Accept-Encoding", "br, gzip, deflate"}});
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    // An absent header reads as the empty string, so this expects no Content-Encoding at all.
    EXPECT_EQ(res->get_header_value("Content-Encoding"), "") << path;
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(file.bytes.size())) << path;
    EXPECT_EQ(res->body, file.bytes) << path;
  }
}

TEST_F(BridgePages, PathsOutsideTheEmbeddedSetFindNothing) {
  for (const char* path :
       {"/missing.js", "/../index.html", "/assets/../index.html", "/%2e%2e/index.html",
        "/assets/%2e%2e/index.html", "//index.html", "/index.html/", "/INDEX.HTML", "/assets/",
        "/etc/passwd", "/..%2f..%2fetc%2fpasswd", "/index.html%00.js"}) {
    auto res = get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
  // A path near the request line's limit goes through the routing's pattern match whole.
  auto longPath = get("/" + std::string(8000, 'a'));
  ASSERT_TRUE(longPath);
  EXPECT_EQ(longPath->status, 404);

  // The path exists, so the wrong method gets 405 and the list of allowed ones, not 404.
  auto post = client()->Post("/index.html", "", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
}

TEST_F(BridgeTest, ThePageBuiltIntoTheProgramIsServedWithItsScriptAllowed) {
  auto res = client()->Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  auto hashes = bridge::inlineScriptHashes(res->body);
  // Without this check a page with no inline script would pass, as the loop below would have
  // nothing to compare.
  ASSERT_FALSE(hashes.empty());
  std::string policy = res->get_header_value("Content-Security-Policy");
  for (const std::string& hash : hashes) EXPECT_NE(policy.find(hash), std::string::npos) << hash;
}

TEST(BridgeContentTypes, ByExtension) {
  // The extension is matched without regard to case.
  EXPECT_EQ(bridge::contentTypeFor("/a/b.MJS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(bridge::contentTypeFor("/favicon.ico"), "image/x-icon");
  EXPECT_EQ(bridge::contentTypeFor("/x.svg"), "image/svg+xml");
  EXPECT_EQ(bridge::contentTypeFor("/x.woff"), "font/woff");
  EXPECT_EQ(bridge::contentTypeFor("/x.json"), "application/json; charset=utf-8");
  // Only the last extension counts, so this is typed by .map and not by .js.
  EXPECT_EQ(bridge::contentTypeFor("/x.js.map"), "application/json; charset=utf-8");
  EXPECT_EQ(bridge::contentTypeFor("/robots.txt"), "text/plain; charset=utf-8");
  // The dot belongs to a folder, not to the file name, so the file has no extension and gets the
  // fallback type.
  EXPECT_EQ(bridge::contentTypeFor("/a.b/noext"), "application/octet-stream");
  EXPECT_EQ(bridge::contentTypeFor("/x.exe"), "application/octet-stream");
}

TEST_F(BridgeTest, WindowCommandsReachTheWindow) {
  for (const char* command : {"minimise", "toggle-maximise", "hide", "show", "begin-drag"}) {
    auto res = client()->Post(std::string("/api/window/") + command, pageHeaders(), "", "");
    ASSERT_TRUE(res) << command;
    EXPECT_EQ(res->status, 204) << command;
  }
  // The window records one command for each request, in the order sent, under its own method
  // names: begin-drag arrives as BeginDrag.
  EXPECT_EQ(window.commands(),
            (std::vector<std::string>{"Minimise", "ToggleMaximise", "Hide", "Show", "BeginDrag"}));

  // "Hide" is the window's own name for a command that works as "hide", so its 404 shows that the
  // match minds case.
  for (const char* command : {"quit", "close", "unminimise", "Hide"}) {
    auto res = client()->Post(std::string("/api/window/") + command, pageHeaders(), "", "");
    ASSERT_TRUE(res) << command;
    EXPECT_EQ(res->status, 404) << command;
  }
  // The command itself is valid, so the 403 comes from the missing token.
  httplib::Headers noToken = pageHeaders();
  noToken.erase("X-Brindlemoor-Token");
  auto refused = client()->Post("/api/window/hide", noToken, "", "");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  // Still the five from the first loop: neither the unknown commands nor the refused one reached
  // the window.
  EXPECT_EQ(window.commands().size(), 5u);
}

TEST_F(BridgeTest, WithoutAWindowCommandsAnswer409) {
  // Replaces the server with one that has no window. The fixture's window object still exists, so
  // the last check can show that nothing was passed to it.
  start(nullptr);
  auto res = client()->Post("/api/window/hide", pageHeaders(), "", "");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 409);
  EXPECT_EQ(res->body, R"({"error":"no window: the program runs without one"})");
  EXPECT_TRUE(window.commands().empty());
}

}  // namespace
}  // namespace brindlemoor::testing
