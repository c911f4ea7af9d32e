// The bridge's accepting front: a request reaches a worker only once its header block is whole,
// within its size, field count and time, so connections that never finish their headers hold
// no worker; at most so many connections are open at once; kept-alive connections go on.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bridge/header_block.h"
#include "bridge_fixture.h"

namespace brindlemoor::testing {
namespace {

using bridge::HeaderBlock;

TEST(HeaderBlock, IsJudgedByItsEndItsSizeAndItsFieldCount) {
  const bridge::HeaderLimits limits{.maxBytes = 64, .maxFields = 3};
  struct Case {
    std::string received;
    HeaderBlock expected;
  };
  const std::string line = "GET / HTTP/1.1\r\n";  // 16 bytes
  const Case cases[] = {
      {"", HeaderBlock::Incomplete},
      {"GET / HT", HeaderBlock::Incomplete},
      {line + "A: 1\r\n", HeaderBlock::Incomplete},
      {line + "A: 1\r\n\r", HeaderBlock::Incomplete},
      {line + "A: 1\r\n\r\n", HeaderBlock::Complete},
      {line + "\r\n", HeaderBlock::Complete},
      {line + "A: 1\r\n\r\nbody bytes past the block count for nothing", HeaderBlock::Complete},
      // Lines ended by LF alone never end the block: the library behind the bridge takes CRLF.
      {"GET / HTTP/1.1\nA: 1\n\n", HeaderBlock::Incomplete},
      // Three fields are the most; a fourth is refused, even before the block ends.
      {line + "A: 1\r\nB: 2\r\nC: 3\r\n\r\n", HeaderBlock::Complete},
      {line + "A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", HeaderBlock::TooLarge},
      {line + "A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n", HeaderBlock::TooLarge},
      // 64 bytes are the most, the final empty line included.
      {line + "A: " + std::string(41, 'x') + "\r\n\r\n", HeaderBlock::Complete},
      {line + "A: " + std::string(42, 'x') + "\r\n\r\n", HeaderBlock::TooLarge},
      {line + "A: " + std::string(45, 'x'), HeaderBlock::TooLarge},
      {line + "A: " + std::string(44, 'x'), HeaderBlock::Incomplete},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bridge::judgeHeaderBlock(c.received, limits), c.expected) << c.received;
  }
}

// A client that speaks raw bytes: only such a client can stop in the middle of its headers.
class RawClient {
 public:
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Sends what the server takes; false when it no longer takes any.
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // Everything the server sends until it closes the connection, or until `bound` passes.
  std::string readUntilClosed(std::chrono::milliseconds bound = 10s) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      out.append(buffer, size_t(n));
    }
    return out;
  }
  bool closed() const { return closed_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

class BridgeFrontTest : public BridgeTest {
 protected:
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
  // The page's call, as raw bytes: `extraFields` more header fields, and closing the connection
  // after it when asked.
  std::string versionCall(std::size_t extraFields = 0, bool close = true) const {
    std::string request = "POST /api/call/GetAppVersion HTTP/1.1\r\n" + host() +
                          "X-Brindlemoor-Token: " + server->token() + "\r\nContent-Length: 2\r\n";
    for (std::size_t i = 0; i < extraFields; ++i)
      request += "X-Pad-" + std::to_string(i) + ": 1\r\n";
    if (close) request += "Connection: close\r\n";
    return request + "\r\n[]";
  }
  void expectCallsAnswered() {
    for (int i = 0; i < 3; ++i) {
      auto res = call("GetAppVersion", "[]");
      ASSERT_TRUE(res) << httplib::to_string(res.error());
      EXPECT_EQ(res->body, R"("1.2.3")");
    }
  }
};

// More connections than the bridge has workers, each stopped within its request line or its
// headers: the page's calls are answered all the same.
TEST_F(BridgeFrontTest, ConnectionsThatNeverFinishTheirHeadersHoldNoWorker) {
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (int i = 0; i < 30; ++i) {
    stalled.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(stalled.back()->connected());
    const std::string partial[] = {"", "GET / HT", "GET / HTTP/1.1\r\n" + host() + "X-A: "};
    ASSERT_TRUE(stalled.back()->send(partial[i % 3]));
  }
  expectCallsAnswered();
}

TEST_F(BridgeFrontTest, HeaderBlocksPastTheirLimitsAreRefusedWith431) {
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      // Host, the token, Content-Length, Connection and 96 more: 100 fields.
      {"a hundred fields", versionCall(96), "HTTP/1.1 200 "},
      {"a hundred and one fields", versionCall(97), "HTTP/1.1 431 "},
      {"a 1 MB field",
       "GET / HTTP/1.1\r\n" + host() + "X-Big: " + std::string(1 << 20, 'b') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"10,000 fields",
       [&] {
         std::string many = "GET / HTTP/1.1\r\n" + host();
         for (int i = 0; i < 10000; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
         return many + "\r\n";
       }(),
       "HTTP/1.1 431 "},
  };
  for (const Case& c : cases) {
    RawClient client(port);
    ASSERT_TRUE(client.connected()) << c.name;
    // The server stops taking bytes once it has refused the block; what it took is enough.
    client.send(c.request);
    std::string answer = client.readUntilClosed();
    EXPECT_TRUE(answer.starts_with(c.status)) << c.name << ": " << answer.substr(0, 80);
    EXPECT_TRUE(client.closed()) << c.name;
  }
  expectCallsAnswered();
}

TEST_F(BridgeFrontTest, AHeaderBlockLateInFullIsAnswered408AndAnIdleConnectionJustEnds) {
  headerTimeout = 300ms;
  start(&window);
  RawClient started(port), idle(port);
  ASSERT_TRUE(started.connected() && idle.connected());
  ASSERT_TRUE(started.send("GET / HTTP/1.1\r\n" + host()));
  std::string answer = started.readUntilClosed();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 ")) << answer;
  EXPECT_NE(answer.find(R"({"error":"the request headers did not arrive in time"})"),
            std::string::npos);
  EXPECT_TRUE(started.closed());
  EXPECT_EQ(idle.readUntilClosed(), "");
  EXPECT_TRUE(idle.closed());

  // A kept-alive connection has the same time for its next request, counted from its last.
  RawClient kept(port);
  ASSERT_TRUE(kept.send(versionCall(0, false)));
  answer = kept.readUntilClosed();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
  EXPECT_TRUE(kept.closed());
}

TEST_F(BridgeFrontTest, PastTheConnectionCapTheLongestWaitingGivesWay) {
  std::vector<std::unique_ptr<RawClient>> silent;
  for (int i = 0; i < 130; ++i) {
    silent.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(silent.back()->connected());
  }
  expectCallsAnswered();
  // The first ones made room for the later ones and the calls.
  EXPECT_EQ(silent.front()->readUntilClosed(2s), "");
  EXPECT_TRUE(silent.front()->closed());
}

// Requests sent back to back on one connection: what the front read past the first one goes to
// the worker and back with the connection, and the second request is answered too.
TEST_F(BridgeFrontTest, RequestsSentTogetherOnOneConnectionAreEachAnswered) {
  RawClient client(port);
  ASSERT_TRUE(client.send(versionCall(0, false) + versionCall(0, true)));
  std::string answers = client.readUntilClosed();
  std::size_t count = 0;
  for (std::size_t at = answers.find("HTTP/1.1 200 "); at != std::string::npos;
       at = answers.find("HTTP/1.1 200 ", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u) << answers;
  EXPECT_TRUE(client.closed());
}

// Stopping does not wait on peers: neither on connections still sending their headers nor on a
// request whose body stopped halfway, which a worker is reading.
TEST_F(BridgeFrontTest, StopEndsEveryConnection) {
  RawClient headers(port), body(port);
  ASSERT_TRUE(headers.send("GET / HTTP/1.1\r\n"));
  ASSERT_TRUE(body.send("POST /api/call/GetAppVersion HTTP/1.1\r\n" + host() +
                        "X-Brindlemoor-Token: " + server->token() +
                        "\r\nContent-Length: 100\r\n\r\n[]"));
  std::this_thread::sleep_for(200ms);  // the body's request reaches its worker
  server->Stop();
  EXPECT_EQ(headers.readUntilClosed(), "");
  EXPECT_TRUE(headers.closed());
  body.readUntilClosed();
  EXPECT_TRUE(body.closed());
}

}  // namespace
}  // namespace brindlemoor::testing
