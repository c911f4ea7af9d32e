// The single-use page codes: a code opens the page once, within its 30 seconds, and is traded
// for the token only through the exchange, which holds it to the Host and Origin checks and
// reads it from its header alone. Every refusal says why and carries no token.
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>

#include "bridge/opening_codes.h"
#include "bridge_fixture.h"

namespace brindlemoor::testing {
namespace {

using Clock = std::chrono::steady_clock;

// These texts are compared whole, both as Redeem returns them and inside the JSON body of the
// exchange, so rewording one in the program fails tests at both levels.
constexpr char kNotMade[] = "the page code is not one this program made";
constexpr char kSpent[] = "the page code was used already";
constexpr char kExpired[] = "the page code has expired: it works for 30 seconds";

// A clock that the test moves on by hand.
struct ManualClock {
  // Starts at the real time and then stands still until advance is called. It is atomic so that
  // another thread may read it through reader() while the test moves it.
  std::atomic<Clock::rep> ticks{Clock::now().time_since_epoch().count()};
  bridge::OpeningCodes::Clock reader() {
    // The function keeps a pointer to this clock, not a copy of the time, so later advances show
    // through it. The clock must therefore stay where it is for as long as the function is called.
    return [this] { return Clock::time_point(Clock::duration(ticks.load())); };
  }
  void advance(Clock::duration by) { ticks += by.count(); }
};

std::string errorOf(const base::Status& status) {
  // Success becomes the empty string, so one EXPECT_EQ covers both outcomes and prints the refusal
  // when a redeem unexpectedly fails.
  return status ? std::string() : status.error().message();
}

TEST(OpeningCodes, ACodeWorksOnceAndOnlyWithinItsThirtySeconds) {
  ManualClock clock;
  bridge::OpeningCodes codes(clock.reader());
  // Both codes are minted at the same instant, so one clock tests both sides of the limit: early
  // is redeemed at 29.999 seconds and late at exactly 30.
  const std::string early = codes.Mint().value();
  const std::string late = codes.Mint().value();
  EXPECT_TRUE(std::regex_match(early, std::regex("[0-9a-f]{64}"))) << early;
  EXPECT_NE(early, late);

  clock.advance(std::chrono::seconds(30) - std::chrono::milliseconds(1));
  EXPECT_EQ(errorOf(codes.Redeem(early)), "");
  EXPECT_EQ(errorOf(codes.Redeem(early)), kSpent);
  // Both codes are now exactly 30 seconds old, which already counts as expired: the lifetime does
  // not include its last instant.
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(errorOf(codes.Redeem(late)), kExpired);
  EXPECT_EQ(errorOf(codes.Redeem(late)), kExpired) << "a late code stays refused as late";

  // Near misses of a code that is still good are not it, and do not spend it.
  const std::string fresh = codes.Mint().value();
  std::string changed = fresh;
  // A final '0' becomes '1' and any other digit becomes '0', so the result always differs from the
  // code but keeps its length and its hex alphabet.
  changed.back() = changed.back() == '0' ? '1' : '0';
  for (const std::string& wrong : {changed, fresh.substr(0, 63), fresh + "0", std::string(),
                                   std::string(64, '0')}) {
    EXPECT_EQ(errorOf(codes.Redeem(wrong)), kNotMade) << wrong;
  }
  // This redeem succeeds only if none of the wrong guesses above used the code up.
  EXPECT_EQ(errorOf(codes.Redeem(fresh)), "");
}

TEST(OpeningCodes, OnlyTheLatestCodesAreKept) {
  ManualClock clock;
  bridge::OpeningCodes codes(clock.reader());
  const std::string oldest = codes.Mint().value();
  std::string newest;
  // With the oldest code this makes kKeptCodes + 1 mints, one more than are kept, so the oldest
  // drops out. The clock has not moved, so age plays no part, and a dropped code is refused as one
  // never made.
  for (std::size_t i = 0; i < bridge::kKeptCodes; ++i) newest = codes.Mint().value();
  EXPECT_EQ(errorOf(codes.Redeem(oldest)), kNotMade);
  EXPECT_EQ(errorOf(codes.Redeem(newest)), "");
}

class PageCodeTest : public BridgeTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp, because the server is already running when that returns: mint()
    // uses it with no further start.
    codeClock = clock.reader();
    BridgeTest::SetUp();
  }

  std::string mint() {
    auto url = server->openingUrl();
    EXPECT_TRUE(url) << url.error().message();
    const std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/#code=";
    // The code follows the #, a part of the address that browsers do not send to the server. The
    // checks are EXPECT because ASSERT returns without a value, which a function returning a
    // string cannot do.
    EXPECT_TRUE(url->starts_with(prefix)) << *url;
    return url->substr(prefix.size());
  }
  // The page's exchange as a browser sends it: its own Origin, the code in its header.
  httplib::Headers exchangeHeaders(const std::string& code) const {
    return {{"X-Brindlemoor-Code", code}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
  }
  httplib::Result exchange(const httplib::Headers& headers, const std::string& path = "/api/session") {
    // The body is empty because the code travels in the headers. The path is a parameter so that a
    // case can add a query to it.
    return client()->Post(path, headers, "", "text/plain");
  }

  ManualClock clock;
};

TEST_F(PageCodeTest, EachOpeningGetsACodeThatIsTradedOnceForTheToken) {
  const std::string code = mint();
  EXPECT_EQ(code.find(server->token()), std::string::npos);
  EXPECT_NE(mint(), code) << "a fresh code for every opening";

  auto traded = exchange(exchangeHeaders(code));
  ASSERT_TRUE(traded) << httplib::to_string(traded.error());
  EXPECT_EQ(traded->status, 200) << traded->body;
  EXPECT_EQ(traded->get_header_value("Cache-Control"), "no-store");
  const std::string token = nlohmann::json::parse(traded->body).at("token").get<std::string>();
  EXPECT_EQ(token, server->token());
  // Using the token on a real call shows that it works, beyond being equal to the server's. The
  // explicit this-> is needed because the new local variable already hides the method of the same
  // name in its own initialiser.
  auto call = this->call("GetAppVersion", "[]",
                         {{"X-Brindlemoor-Token", token},
                          {"Origin", "http://127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);

  auto again = exchange(exchangeHeaders(code));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);
  EXPECT_EQ(again->body, nlohmann::json({{"error", kSpent}}).dump());
}

struct RefusedExchange {
  const char* name;
  // Turns the page's exchange into the one under test.
  std::function<void(httplib::Headers&, std::string& path, const std::string& code, int port)>
      alter;
  int status;
  std::string error;
  bool codeStillWorks;  // the refusal came before the code was looked at
};

class PageCodeRefusals : public PageCodeTest,
                         public ::testing::WithParamInterface<RefusedExchange> {};

TEST_P(PageCodeRefusals, GiveNoTokenAndSayWhy) {
  const RefusedExchange& c = GetParam();
  const std::string code = mint();
  httplib::Headers headers = exchangeHeaders(code);
  std::string path = "/api/session";
  // The case starts from a complete, proper exchange and changes one thing in it, so the refusal
  // can be put down to that change.
  c.alter(headers, path, code, port);

  auto refused = exchange(headers, path);
  ASSERT_TRUE(refused) << httplib::to_string(refused.error());
  EXPECT_EQ(refused->status, c.status) << refused->body;
  EXPECT_EQ(refused->body, nlohmann::json({{"error", c.error}}).dump());
  EXPECT_EQ(refused->body.find(server->token()), std::string::npos);

  // The unaltered exchange then shows whether the refusal used the code up. In WrongCode a
  // different code was presented, so the minted one still trades here with 200.
  auto proper = exchange(exchangeHeaders(code));
  ASSERT_TRUE(proper);
  EXPECT_EQ(proper->status, c.codeStillWorks ? 200 : 403) << proper->body;
}

void replace(httplib::Headers& headers, const std::string& name, const std::string& value) {
  // Headers is a multimap, so emplace alone would add a second value beside the old one. CodeTwice
  // relies on just that.
  headers.erase(name);
  headers.emplace(name, value);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, PageCodeRefusals,
    ::testing::Values(
        RefusedExchange{"WrongCode",
                        [](auto& h, auto&, auto&, int) {
                          // The value has the length and alphabet of a real code, so it is refused
                          // as unknown with 403, while a missing header gets 400.
                          replace(h, "X-Brindlemoor-Code", std::string(64, 'a'));
                        },
                        403, kNotMade, true},
        RefusedExchange{"NoCode", [](auto& h, auto&, auto&, int) { h.erase("X-Brindlemoor-Code"); },
                        400, "a page code is needed, in one X-Brindlemoor-Code header", true},
        RefusedExchange{"CodeTwice",
                        [](auto& h, auto&, const std::string& code, int) {
                          h.emplace("X-Brindlemoor-Code", code);
                        },
                        400, "a page code is needed, in one X-Brindlemoor-Code header", true},
        // The address is no place for it: servers and browsers keep addresses.
        RefusedExchange{"CodeInTheAddress",
                        [](auto& h, std::string& path, const std::string& code, int) {
                          h.erase("X-Brindlemoor-Code");
                          // The code is good and now stands only in the query, so the 400 shows
                          // that the query is not read for it.
                          path += "?code=" + code;
                        },
                        400, "a page code is needed, in one X-Brindlemoor-Code header", true},
        RefusedExchange{"ForeignOrigin",
                        [](auto& h, auto&, auto&, int) {
                          replace(h, "Origin", "http://attacker.example");
                        },
                        403, "forbidden", true},
        RefusedExchange{"NullOrigin",
                        [](auto& h, auto&, auto&, int) { replace(h, "Origin", "null"); }, 403,
                        "forbidden", true},
        RefusedExchange{"ForeignHost",
                        [](auto& h, auto&, auto&, int p) {
                          // The port stays right, so the host name alone causes the refusal.
                          replace(h, "Host", "attacker.example:" + std::to_string(p));
                        },
                        403, "forbidden", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageCodeTest, ACodeTradedLateOrAskedForWithGetIsRefused) {
  const std::string code = mint();
  auto got = client()->Get("/api/session", exchangeHeaders(code));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 405);
  EXPECT_EQ(got->get_header_value("Allow"), "POST");

  // Brings the code to exactly its lifetime, the first instant at which it is refused as expired.
  clock.advance(bridge::kCodeLifetime);
  auto late = exchange(exchangeHeaders(code));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 403);
  EXPECT_EQ(late->body, nlohmann::json({{"error", kExpired}}).dump());
}

}  // namespace
}  // namespace brindlemoor::testing
