// Who may use the bridge: the token, the Host and the Origin of every request, the body cap, and
// never a CORS header. Each refused call would have deleted a row, and the row stays.
#include "bridge_fixture.h"

namespace brindlemoor::testing {
namespace {

struct AccessCase {
  const char* name;
  // Changes the page's own headers into the ones under test; gets the port and the token.
  std::function<void(httplib::Headers&, int port, const std::string& token)> alter;
  int status;
};

void setHeader(httplib::Headers& headers, const std::string& name, const std::string& value) {
  headers.erase(name);
  headers.emplace(name, value);
}

class BridgeAccess : public BridgeTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(BridgeAccess, RefusedCallsRunNothing) {
  const AccessCase& c = GetParam();
  std::string id = save("keep me");
  httplib::Headers headers = pageHeaders();
  c.alter(headers, port, server->token());

  auto res = call("DeleteEntry", "[\"" + id + "\"]", headers);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, c.status) << res->body;
  EXPECT_EQ(entryExists(id), c.status != 200);
  if (c.status == 403) {
    EXPECT_EQ(res->body, R"({"error":"forbidden"})");
  }
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  for (const auto& [name, value] : res->headers) {
    EXPECT_FALSE(name.starts_with("Access-Control-")) << name;
  }
}

std::string tokenWith(const std::string& token, char last) {
  std::string t = token;
  t.back() = t.back() == last ? 'f' : last;
  return t;
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, BridgeAccess,
    ::testing::Values(
        AccessCase{"NoToken", [](auto& h, int, auto&) { h.erase("X-Brindlemoor-Token"); }, 403},
        AccessCase{
            "WrongToken",
            [](auto& h, int, auto& t) { setHeader(h, "X-Brindlemoor-Token", tokenWith(t, '0')); },
            403},
        AccessCase{"TokenUpperCase",
                   [](auto& h, int, auto& t) {
                     std::string upper = t;
                     for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
                     if (upper == t) upper[0] = 'x';  // all digits: make it differ anyway
                     setHeader(h, "X-Brindlemoor-Token", upper);
                   },
                   403},
        AccessCase{
            "TokenPrefix",
            [](auto& h, int, auto& t) { setHeader(h, "X-Brindlemoor-Token", t.substr(0, 63)); },
            403},
        AccessCase{"TokenWithMore",
                   [](auto& h, int, auto& t) { setHeader(h, "X-Brindlemoor-Token", t + "0"); },
                   403},
        AccessCase{"EmptyToken",
                   [](auto& h, int, auto&) { setHeader(h, "X-Brindlemoor-Token", ""); }, 403},
        AccessCase{"TokenTwice", [](auto& h, int, auto& t) { h.emplace("X-Brindlemoor-Token", t); },
                   403},
        AccessCase{"ForeignHost",
                   [](auto& h, int p, auto&) {
                     setHeader(h, "Host", "attacker.example:" + std::to_string(p));
                   },
                   403},
        AccessCase{"HostWithoutPort",
                   [](auto& h, int, auto&) { setHeader(h, "Host", "127.0.0.1"); }, 403},
        AccessCase{"HostOtherPort",
                   [](auto& h, int p, auto&) {
                     setHeader(h, "Host", "127.0.0.1:" + std::to_string(p + 1));
                   },
                   403},
        AccessCase{"ForeignOrigin",
                   [](auto& h, int, auto&) { setHeader(h, "Origin", "http://attacker.example"); },
                   403},
        AccessCase{"NullOrigin", [](auto& h, int, auto&) { setHeader(h, "Origin", "null"); }, 403},
        AccessCase{"OriginOtherPort",
                   [](auto& h, int p, auto&) {
                     setHeader(h, "Origin", "http://127.0.0.1:" + std::to_string(p + 1));
                   },
                   403},
        AccessCase{"HttpsOrigin",
                   [](auto& h, int p, auto&) {
                     setHeader(h, "Origin", "https://127.0.0.1:" + std::to_string(p));
                   },
                   403},
        AccessCase{"PageAsSent", [](auto&, int, auto&) {}, 200},
        AccessCase{"LocalhostHostAndOrigin",
                   [](auto& h, int p, auto&) {
                     setHeader(h, "Host", "localhost:" + std::to_string(p));
                     setHeader(h, "Origin", "http://localhost:" + std::to_string(p));
                   },
                   200},
        AccessCase{"NoOrigin", [](auto& h, int, auto&) { h.erase("Origin"); }, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, TokenIsFreshHexPerLaunchAndInThePageUrl) {
  std::string first = server->token();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(server->pageUrl(), "http://127.0.0.1:" + std::to_string(port) + "/#token=" + first);
  start(&window);
  EXPECT_NE(server->token(), first);
}

TEST_F(BridgeTest, BodyOverSixteenMiBIsRefusedUnread) {
  std::string id = save("keep me");
  // A valid call, padded past the cap with white space JSON would accept.
  std::string body = "[\"" + id + "\"]" + std::string(16 * 1024 * 1024, ' ');
  auto res = call("DeleteEntry", body);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 413);
  EXPECT_TRUE(entryExists(id));

  // The same in chunks, which carry no length to refuse up front.
  size_t sent = 0;
  auto chunked = client()->Post(
      "/api/call/DeleteEntry", pageHeaders(),
      [&](size_t, httplib::DataSink& sink) {
        if (sent > 17 * 1024 * 1024) {
          sink.done();
          return true;
        }
        std::string piece(1024 * 1024, ' ');
        if (sent == 0) piece.replace(0, id.size() + 4, "[\"" + id + "\"]");
        sent += piece.size();
        return sink.write(piece.data(), piece.size());
      },
      "application/json");
  if (chunked) {  // otherwise the server cut the upload short, which also refuses it
    EXPECT_EQ(chunked->status, 413);
  }
  EXPECT_TRUE(entryExists(id));

  // A body just under the cap is read and the call runs.
  std::string fits = "[\"" + id + "\"]";
  fits += std::string(16 * 1024 * 1024 - fits.size(), ' ');
  auto ok = call("DeleteEntry", fits);
  ASSERT_TRUE(ok) << httplib::to_string(ok.error());
  EXPECT_EQ(ok->status, 200) << ok->body;
  EXPECT_FALSE(entryExists(id));
}

// A refused request's body is still read to its end, so the next request on the same connection
// is understood as itself and not as the leftover body.
TEST_F(BridgeTest, ARefusedCallLeavesItsConnectionUsable) {
  std::string id = save("keep me");
  auto reused = client();
  reused->set_keep_alive(true);
  httplib::Headers noToken = pageHeaders();
  noToken.erase("X-Brindlemoor-Token");
  auto refused =
      reused->Post("/api/call/DeleteEntry", noToken, "[\"" + id + "\"]", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  auto next = reused->Post("/api/call/GetAppVersion", pageHeaders(), "[]", "application/json");
  ASSERT_TRUE(next) << httplib::to_string(next.error());
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(next->body, R"("1.2.3")");
  EXPECT_TRUE(entryExists(id));
}

TEST_F(BridgeTest, EveryPathChecksTheHostAndNoPathAnswersPreflights) {
  for (const char* path : {"/", "/index.html", "/nope"}) {
    auto res = client()->Get(path, {{"Host", "attacker.example:" + std::to_string(port)}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << path;
  }
  auto events = client()->Get("/api/events", {{"Host", "attacker.example"}});
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 403);

  // A preflight carries no token, so it is refused before anything else; even with one it is
  // not a method the bridge answers, and no answer carries a CORS header.
  httplib::Headers preflight = {{"Origin", "http://attacker.example"},
                                {"Access-Control-Request-Method", "POST"}};
  for (const auto& headers : {preflight, pageHeaders()}) {
    auto res = client()->Options("/api/call/DeleteEntry", headers);
    ASSERT_TRUE(res);
    EXPECT_TRUE(res->status == 403 || res->status == 405) << res->status;
    for (const auto& [name, value] : res->headers) {
      EXPECT_FALSE(name.starts_with("Access-Control-")) << name;
    }
  }
  auto withToken = client()->Options("/api/call/DeleteEntry", pageHeaders());
  ASSERT_TRUE(withToken);
  EXPECT_EQ(withToken->status, 405);
}

}  // namespace
}  // namespace brindlemoor::testing
