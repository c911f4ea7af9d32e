// The event stream: events emitted while a page listens, the sticky event for a page that
// connects late, keep-alive comments, the cap on open streams, and the end of every stream on Stop.
#include "bridge_fixture.h"

namespace brindlemoor::testing {
namespace {

constexpr char kRefresh[] = R"({"name":"clipboard:refresh","payload":null})";
constexpr char kLocked[] =
    R"({"name":"secretModeAvailable","payload":{"available":false,"reason":"keyring_locked"}})";

void emitLocked(bridge::EventHub& hub) {
  hub.Emit(app::kSecretModeEvent,
           nlohmann::ordered_json{{"available", false}, {"reason", "keyring_locked"}});
}

TEST_F(BridgeTest, AManualClipReachesAnOpenStreamAsARefresh) {
  EventReader events(port, pageHeaders());
  ASSERT_EQ(events.waitForStatus(), 200);
  EXPECT_EQ(events.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(events.header("Cache-Control"), "no-store");

  auto created = call("CreateManualEntry", R"(["typed by hand", "", "text"])");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200) << created->body;
  // The vault's change count after the clip was made: its first change.
  EXPECT_EQ(events.waitForEvents(1),
            std::vector<std::string>{R"({"name":"clipboard:refresh","payload":{"change":1}})"});
}

TEST_F(BridgeTest, ALateStreamGetsTheStickyEventOnce) {
  emitLocked(hub);
  hub.Emit("clipboard:refresh");  // not sticky: gone before the page connects

  EventReader late(port, pageHeaders());
  ASSERT_EQ(late.waitForStatus(), 200);
  hub.Emit("clipboard:refresh");
  EXPECT_EQ(late.waitForEvents(2), (std::vector<std::string>{kLocked, kRefresh}));

  EventReader later(port, pageHeaders());
  ASSERT_EQ(later.waitForStatus(), 200);
  EXPECT_EQ(later.waitForEvents(1), std::vector<std::string>{kLocked});
  EXPECT_EQ(late.waitForEvents(2).size(), 2u);  // the first stream did not get it again
}

TEST_F(BridgeTest, AQuietStreamSendsKeepAliveComments) {
  EventReader events(port, pageHeaders());
  ASSERT_EQ(events.waitForStatus(), 200);
  auto comments = events.waitForComments();
  ASSERT_FALSE(comments.empty());
  EXPECT_EQ(comments[0], "keep-alive");
}

TEST_F(BridgeTest, TheStreamNeedsTheTokenToo) {
  httplib::Headers noToken = pageHeaders();
  noToken.erase("X-Brindlemoor-Token");
  EventReader refused(port, noToken);
  EXPECT_EQ(refused.waitForStatus(), 403);
}

TEST_F(BridgeTest, StreamsPastTheCapCloseTheOldestAndCallsStillRun) {
  std::vector<std::unique_ptr<EventReader>> readers;
  for (int i = 0; i < 6; ++i) {
    readers.push_back(std::make_unique<EventReader>(port, pageHeaders()));
    ASSERT_EQ(readers.back()->waitForStatus(), 200);
  }
  EXPECT_TRUE(readers[0]->waitForEnd());
  EXPECT_TRUE(readers[1]->waitForEnd());
  auto res = call("GetAppVersion", "");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  hub.Emit("clipboard:refresh");
  EXPECT_EQ(readers.back()->waitForEvents(1), std::vector<std::string>{kRefresh});
}

TEST_F(BridgeTest, StopEndsOpenStreams) {
  EventReader first(port, pageHeaders());
  EventReader second(port, pageHeaders());
  ASSERT_EQ(first.waitForStatus(), 200);
  ASSERT_EQ(second.waitForStatus(), 200);
  server->Stop();
  EXPECT_TRUE(first.waitForEnd());
  EXPECT_TRUE(second.waitForEnd());
  server->Stop();  // again: nothing left to do
}

TEST(BridgeEventHub, WireFormAndClose) {
  bridge::EventHub hub;
  auto subscription = hub.Subscribe();
  hub.Emit("x:y", nlohmann::ordered_json{{"n", 1}, {"text", "bad \xff byte"}});
  EXPECT_EQ(subscription->Next(0ms), R"({"name":"x:y","payload":{"n":1,"text":"bad )"
                                     "\uFFFD"
                                     R"( byte"}})");
  EXPECT_EQ(subscription->Next(0ms), std::nullopt);

  hub.Close();
  EXPECT_TRUE(subscription->closed());
  EXPECT_TRUE(hub.Subscribe()->closed());
}

}  // namespace
}  // namespace brindlemoor::testing
