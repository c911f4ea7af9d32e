#include "bridge/connection_front.h"

#include <algorithm>
#include <cstring>

namespace brindlemoor::bridge {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kReadChunk = 16 * 1024;
// Connections accepted per turn of the loop, so that the waiting ones are read between bursts.
constexpr int kAcceptsPerTurn = 64;

std::string refusal(int status, const char* reason, const char* message) {
  const std::string body = std::string("{\"error\":\"") + message + "\"}";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json; charset=utf-8\r\nCache-Control: no-store\r\n"
         "Connection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string& tooLarge() {
  static const std::string answer =
      refusal(431, "Request Header Fields Too Large", "the request headers are too large");
  return answer;
}

const std::string& tooSlow() {
  static const std::string answer =
      refusal(408, "Request Timeout", "the request headers did not arrive in time");
  return answer;
}

}  // namespace

ConnectionFront::ConnectionFront(platform::Socket listener, FrontLimits limits, Handoff handoff)
    : listener_(listener), limits_(limits), handoff_(std::move(handoff)) {}

ConnectionFront::~ConnectionFront() { Stop(); }

base::Status ConnectionFront::Start() {
  auto waker = platform::MakeSocketWaker();
  if (!waker) return base::fail(base::wrap("bridge: the accepting front", waker.error()));
  waker_ = std::move(*waker);
  thread_ = std::thread([this] { run(); });
  return {};
}

void ConnectionFront::run() {
  std::vector<platform::SocketWait> waits;
  for (;;) {
    bool acceptable;
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      // Past the cap a new connection takes the place of one waiting here; with none waiting,
      // every place is at a worker and new ones stay queued in the system until one is free.
      acceptable = open_ < limits_.maxConnections || !waiting_.empty();
    }
    takeReturned();

    const auto now = Clock::now();
    std::erase_if(waiting_, [&](Waiting& waiting) {
      if (waiting.deadline > now) return false;
      // A kept-alive connection that sent nothing more just ends; a started request is told why.
      closeWaiting(waiting, waiting.connection.received.empty() ? nullptr : tooSlow().c_str());
      return true;
    });

    waits.clear();
    waits.push_back({.socket = waker_->socket(), .read = true});
    if (acceptable) waits.push_back({.socket = listener_, .read = true});
    const std::size_t firstWaiting = waits.size();
    auto timeout = -1ms;
    for (const Waiting& waiting : waiting_) {
      waits.push_back({.socket = waiting.connection.socket, .read = true});
      auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting.deadline - now);
      if (timeout < 0ms || left < timeout) timeout = std::max(left, 0ms);
    }
    if (platform::WaitForSockets(waits, timeout) < 0) {
      std::this_thread::sleep_for(10ms);  // not expected; keeps a failing wait from spinning
      continue;
    }
    if (waits[0].ready) waker_->Drain();

    std::vector<Waiting> stillWaiting;
    stillWaiting.reserve(waiting_.size());
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
      if (!waits[firstWaiting + i].ready || readFrom(waiting_[i])) {
        stillWaiting.push_back(std::move(waiting_[i]));
      }
    }
    waiting_.swap(stillWaiting);
    if (acceptable && waits[1].ready) acceptAll();
  }
}

void ConnectionFront::acceptAll() {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    const platform::Socket socket = platform::AcceptPending(listener_);
    if (socket == platform::kNoSocket) return;
    bool full;
    {
      std::lock_guard lock(mu_);
      full = open_ >= limits_.maxConnections;
      if (!full) ++open_;
    }
    if (full) {
      auto oldest = std::min_element(
          waiting_.begin(), waiting_.end(),
          [](const Waiting& a, const Waiting& b) { return a.deadline < b.deadline; });
      if (oldest == waiting_.end()) {
        platform::CloseSocket(socket);
        return;
      }
      closeWaiting(*oldest, nullptr);
      waiting_.erase(oldest);
      std::lock_guard lock(mu_);
      ++open_;
    }
    waiting_.push_back({Connection{.socket = socket, .received = {}, .requestsServed = 0},
                        Clock::now() + limits_.headerTimeout});
  }
}

bool ConnectionFront::readFrom(Waiting& waiting) {
  char buffer[kReadChunk];
  std::string& received = waiting.connection.received;
  // One byte past the size limit is enough to know a block is too large: no more is kept.
  while (received.size() <= limits_.header.maxBytes) {
    const std::size_t room = std::min(sizeof buffer, limits_.header.maxBytes + 1 - received.size());
    const std::ptrdiff_t n = platform::Receive(waiting.connection.socket, buffer, room);
    if (n == platform::kWouldBlock) break;
    if (n <= 0) {
      closeWaiting(waiting, nullptr);
      return false;
    }
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return judge(waiting);
}

bool ConnectionFront::judge(Waiting& waiting) {
  switch (judgeHeaderBlock(waiting.connection.received, limits_.header)) {
    case HeaderBlock::Incomplete:
      return true;
    case HeaderBlock::TooLarge:
      closeWaiting(waiting, tooLarge().c_str());
      return false;
    case HeaderBlock::Complete:
      break;
  }
  {
    std::lock_guard lock(mu_);
    atWorkers_.insert(waiting.connection.socket);
  }
  waiting.connection.arrival = ++arrivals_;
  handoff_(std::move(waiting.connection));
  return false;
}

void ConnectionFront::takeReturned() {
  std::vector<Connection> returned;
  {
    std::lock_guard lock(mu_);
    returned.swap(returned_);
  }
  for (Connection& connection : returned) {
    // What the last request left unread may already be the whole next one.
    Waiting waiting{std::move(connection), Clock::now() + limits_.headerTimeout};
    if (judge(waiting)) waiting_.push_back(std::move(waiting));
  }
}

void ConnectionFront::closeWaiting(Waiting& waiting, const char* answer) {
  // One try, without waiting: a client that does not read its answer does not get it.
  if (answer) (void)platform::Send(waiting.connection.socket, answer, std::strlen(answer));
  release(waiting.connection.socket);
  waiting.connection.socket = platform::kNoSocket;
}

void ConnectionFront::release(platform::Socket socket) {
  {
    std::lock_guard lock(mu_);
    // Forgotten before it is closed: its number may be handed to a new connection at once.
    atWorkers_.erase(socket);
    --open_;
  }
  platform::CloseSocket(socket);
}

void ConnectionFront::Return(Connection connection) {
  {
    std::lock_guard lock(mu_);
    if (!stopping_) {
      atWorkers_.erase(connection.socket);
      returned_.push_back(std::move(connection));
      waker_->Wake();
      return;
    }
  }
  release(connection.socket);
}

void ConnectionFront::Close(Connection connection) {
  release(connection.socket);
  std::lock_guard lock(mu_);
  if (!stopping_ && waker_) waker_->Wake();  // a place is free: accepting may go on
}

void ConnectionFront::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  if (waker_) waker_->Wake();
  if (thread_.joinable()) thread_.join();
  for (Waiting& waiting : waiting_) closeWaiting(waiting, nullptr);
  waiting_.clear();
  std::vector<Connection> returned;
  {
    std::lock_guard lock(mu_);
    returned.swap(returned_);
    for (platform::Socket socket : atWorkers_) platform::ShutdownSocket(socket);
  }
  for (Connection& connection : returned) release(connection.socket);
  platform::CloseSocket(listener_);
}

}  // namespace brindlemoor::bridge
