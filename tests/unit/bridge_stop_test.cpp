// Stopping calls over the bridge: a page call superseded by a newer one with the same key, and
// one whose client went away, both on a real server on loopback. The service reads a fake
// vault that holds a list read until its context is cancelled, so that a call is known to be
// running when the test acts.

#include <future>

#include "bridge/supersession.h"
#include "bridge_fixture.h"
#include "support/eventually.h"
#include "support/fake_store.h"

namespace brindlemoor::testing {
namespace {

class StoppableCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    store.onListRead = [this](const base::Context& ctx) {
      if (!hold) return;
      ++entered;
      // Bounded: a call that is never stopped fails the test rather than hanging it.
      if (eventually([&] { return ctx.cancelled(); })) ++stopped;
    };
    auto started = bridge::Server::Start({.service = &service, .events = &hub});
    ASSERT_TRUE(started) << started.error().message();
    server = std::move(*started);
  }
  void TearDown() override { server->Stop(); }

  httplib::Headers headers(const std::string& supersedeKey = "") const {
    httplib::Headers out = {{"X-Brindlemoor-Token", server->token()},
                            {"Origin", "http://127.0.0.1:" + std::to_string(server->port())}};
    if (!supersedeKey.empty()) out.emplace("X-Brindlemoor-Supersede", supersedeKey);
    return out;
  }
  httplib::Result call(const std::string& operation, const std::string& body,
                       const std::string& supersedeKey = "") const {
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(30s);
    return client.Post("/api/call/" + operation, headers(supersedeKey), body, "application/json");
  }

  static constexpr const char* kPage = R"(["", "", "", false, "newest", "", 60])";

  FakeStore store;
  HookWriter writer;
  TempDir dir;
  bridge::EventHub hub;
  app::Service service{store, nullptr, nullptr, nullptr, "1.2.3", writer, dir.path()};
  std::unique_ptr<bridge::Server> server;
  std::atomic<bool> hold{false};
  std::atomic<int> entered{0}, stopped{0};
};

TEST_F(StoppableCalls, ANewerCallWithTheSameKeyStopsTheRunningOne) {
  hold = true;
  auto first =
      std::async(std::launch::async, [&] { return call("GetClipsPage", kPage, "p1:list"); });
  ASSERT_TRUE(eventually([&] { return entered == 1; }));
  hold = false;

  // Another key, no key, and an operation that cannot be stopped leave it running.
  for (auto [operation, body, key] :
       {std::tuple{"CountClips", R"(["", "", "", false])", "p1:count"},
        std::tuple{"GetClipsPage", kPage, ""}, std::tuple{"GetAppVersion", "[]", "p1:list"}}) {
    auto res = call(operation, body, key);
    ASSERT_TRUE(res) << operation;
    EXPECT_EQ(res->status, 200) << operation << ": " << res->body;
  }
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);

  auto second = call("GetClipsPage", kPage, "p1:list");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(second->body, R"({"entries":[],"next":"","change":0})");
  auto superseded = first.get();
  ASSERT_TRUE(superseded);
  EXPECT_EQ(superseded->status, 409);
  EXPECT_EQ(superseded->body, R"({"error":"superseded by a newer call"})");
  EXPECT_EQ(stopped, 1);

  auto tooLong = call("GetClipsPage", kPage, std::string(257, 'k'));
  ASSERT_TRUE(tooLong);
  EXPECT_EQ(tooLong->status, 400);
  EXPECT_EQ(tooLong->body,
            R"({"error":"the X-Brindlemoor-Supersede header is longer than 256 bytes"})");
}

TEST_F(StoppableCalls, ACallWhoseClientWentAwayIsStopped) {
  hold = true;
  httplib::Client leaving("127.0.0.1", server->port());
  leaving.set_read_timeout(30s);
  auto pending = std::async(std::launch::async, [&] {
    return leaving.Post("/api/call/CountClips", headers(), R"(["", "", "", false])",
                        "application/json");
  });
  ASSERT_TRUE(eventually([&] { return entered == 1; }));
  leaving.stop();
  EXPECT_TRUE(eventually([&] { return stopped == 1; }));
  EXPECT_FALSE(pending.get());

  hold = false;
  auto next = call("CountClips", R"(["", "", "", false])");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(next->body, "0");
}

// The order of arrival decides, not the order in which calls reach the registry: a call that
// arrived before the key's latest is superseded at once, even after that one has ended.
TEST(Supersession, TheLaterArrivalWins) {
  bridge::Supersession calls;
  bridge::Supersession::Call fifth, third, seventh, sixth, other;
  {
    bridge::Supersession::Entry a(calls, "k", 5, fifth);
    bridge::Supersession::Entry b(calls, "k", 3, third);
    bridge::Supersession::Entry c(calls, "other", 4, other);
    EXPECT_TRUE(third.superseded);
    EXPECT_TRUE(third.cancel.context().cancelled());
    EXPECT_FALSE(fifth.superseded);
    bridge::Supersession::Entry d(calls, "k", 7, seventh);
    EXPECT_TRUE(fifth.superseded);
    EXPECT_TRUE(fifth.cancel.context().cancelled());
  }
  bridge::Supersession::Entry e(calls, "k", 6, sixth);
  EXPECT_TRUE(sixth.superseded);
  EXPECT_FALSE(seventh.superseded);
  EXPECT_FALSE(other.superseded);
}

}  // namespace
}  // namespace brindlemoor::testing
