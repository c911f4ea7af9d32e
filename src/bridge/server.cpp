#include "bridge/server.h"

#include <fmt/format.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "app/json.h"
#include "app/service.h"
#include "base/fileio.h"
#include "bridge/call_table.h"
#include "bridge/connection_front.h"
#include "bridge/event_streams.h"
#include "bridge/events.h"
#include "bridge/page_set.h"
#include "bridge/peer_watch.h"
#include "bridge/request_guard.h"
#include "bridge/socket_stream.h"
#include "bridge/supersession.h"
#include "bridge/transfer_routes.h"
#include "platform/memory.h"
#include "platform/sockets.h"
#include "platform/window.h"

namespace brindlemoor::bridge {

namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
// An upload is a request body like any other; it cannot be let through past the bridge's cap.
static_assert(app::kMaxImportUploadBytes <= kMaxBodyBytes);
// A download is read from its file and sent in pieces of this size.
constexpr size_t kDownloadPieceBytes = 256 * 1024;
// Workers for calls and page files; event streams get workers of their own on top, so an open
// stream never takes a worker a call needs.
constexpr size_t kCallWorkers = 8;
constexpr size_t kMaxEventStreams = 4;
// A peer that stops sending or reading for this long is dropped.
constexpr auto kIoTimeout = 5s;
constexpr time_t kKeepAliveSeconds = 5;
constexpr size_t kKeepAliveMaxRequests = 100;
// What the accepting front lets a connection hold before its request reaches a worker. The
// page's requests carry a handful of short headers; a browser's largest come to a few KiB.
constexpr size_t kMaxConnections = 128;
constexpr size_t kMaxHeaderBytes = 32 * 1024;
constexpr size_t kMaxHeaderFields = 100;
// Connections the system queues for the front before it accepts them.
constexpr int kListenBacklog = 128;
// A call marked with a key is stopped by a later call with the same key (see supersession.h).
constexpr char kSupersedeHeader[] = "X-Brindlemoor-Supersede";
constexpr size_t kMaxSupersedeKeyBytes = 256;
// After an answer this large has been sent, the heap's freed memory goes back to the system.
constexpr size_t kLargeAnswerBytes = 1024 * 1024;

// The HTTP library's request handling (parsing, routing to the handlers below, writing the
// response), run on a stream of the bridge's own: the bridge accepts and reads the header block
// itself, and the library's own accept loop and connection threads are not used.
class HttpEngine : public httplib::Server {
 public:
  // Serves one request from `stream`; `connectionClosed` tells whether the connection ends.
  bool serve(httplib::Stream& stream, bool closeConnection, bool& connectionClosed) {
    return process_request(stream, closeConnection, connectionClosed, nullptr);
  }
  // The library takes a server without a listening socket for one that is shutting down, and
  // ends streamed responses at once; it is shown the bridge's own while that is open.
  void listeningOn(platform::Socket listener) { svr_sock_ = static_cast<socket_t>(listener); }
  void stopping() { svr_sock_ = INVALID_SOCKET; }
};

constexpr char kJsonType[] = "application/json; charset=utf-8";
constexpr char kNoStore[] = "no-store";

struct WindowCommand {
  std::string_view name;
  void (platform::WindowControl::*run)();
};
constexpr WindowCommand kWindowCommands[] = {
    {"minimise", &platform::WindowControl::Minimise},
    {"toggle-maximise", &platform::WindowControl::ToggleMaximise},
    {"hide", &platform::WindowControl::Hide},
    {"show", &platform::WindowControl::Show},
    {"begin-drag", &platform::WindowControl::BeginDrag},
};

// What a request path asks for, and the one method (besides HEAD for files) it answers to.
struct Target {
  enum Kind { File, Events, Call, Window, Session, Upload, Download, UnknownApi } kind;
  std::string_view name;  // the operation, window command or download id
};

Target classify(std::string_view path) {
  constexpr std::string_view kCall = "/api/call/", kWindow = "/api/window/";
  if (path == "/api/events") return {Target::Events, {}};
  if (path == kSessionPath) return {Target::Session, {}};
  if (path.starts_with(kCall)) return {Target::Call, path.substr(kCall.size())};
  if (path.starts_with(kWindow)) return {Target::Window, path.substr(kWindow.size())};
  if (path == kUploadPath) return {Target::Upload, {}};
  if (path.starts_with(kDownloadPrefix))
    return {Target::Download, path.substr(kDownloadPrefix.size())};
  if (path == "/api" || path.starts_with("/api/")) return {Target::UnknownApi, {}};
  return {Target::File, {}};
}

bool methodAllowed(const Target& target, std::string_view method) {
  switch (target.kind) {
    case Target::File:
      return method == "GET" || method == "HEAD";
    case Target::Events:
    case Target::Download:
      return method == "GET";
    case Target::Call:
    case Target::Window:
    case Target::Session:
    case Target::Upload:
      return method == "POST";
    case Target::UnknownApi:
      return true;  // answered 404 whatever the method
  }
  return false;
}

const char* allowHeader(const Target& target) {
  switch (target.kind) {
    case Target::File:
      return "GET, HEAD";
    case Target::Events:
    case Target::Download:
      return "GET";
    default:
      return "POST";
  }
}

void reply(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("Cache-Control", kNoStore);
  res.set_content(body, kJsonType);
}

void replyError(httplib::Response& res, int status, std::string_view message) {
  reply(res, status, errorBody(message));
}

// What each worker serves right now, found by the worker's own thread: the HTTP library runs the
// handler on the thread that handed it the connection, and has no way to pass it along.
class WorkerSlots {
 public:
  struct Slot {
    platform::Socket socket = platform::kNoSocket;
    std::uint64_t arrival = 0;
    bool largeAnswer = false;  // an answer of kLargeAnswerBytes or more was given
  };

  // The calling thread's slot while the scope lives.
  class Scope {
   public:
    Scope(WorkerSlots& slots, platform::Socket socket, std::uint64_t arrival) : slots_(slots) {
      std::lock_guard lock(slots_.mu_);
      slot_ = &slots_.slots_[std::this_thread::get_id()];
      *slot_ = Slot{socket, arrival, false};
    }
    ~Scope() {
      std::lock_guard lock(slots_.mu_);
      slots_.slots_.erase(std::this_thread::get_id());
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    const Slot& slot() const { return *slot_; }

   private:
    WorkerSlots& slots_;
    Slot* slot_;
  };

  // The calling thread's slot; only the thread itself touches it, so no lock is held on it.
  Slot* mine() {
    std::lock_guard lock(mu_);
    auto found = slots_.find(std::this_thread::get_id());
    return found == slots_.end() ? nullptr : &found->second;
  }

 private:
  std::mutex mu_;
  std::map<std::thread::id, Slot> slots_;  // map nodes keep their address
};

class LoopbackServer final : public Server {
 public:
  LoopbackServer(const ServerOptions& options, std::string token)
      : codes_(options.codeClock),
        service_(*options.service),
        window_(options.window),
        keepAlive_(options.eventKeepAlive),
        headerTimeout_(options.headerTimeout),
        pages_(options.pageFiles.empty() ? builtInPageFiles() : options.pageFiles),
        streams_(*options.events, kMaxEventStreams),
        token_(std::move(token)),
        port_(options.port) {}

  ~LoopbackServer() override { Stop(); }

  base::Status Listen();

  int port() const override { return port_; }
  const std::string& token() const override { return token_; }
  std::string pageUrl() const override { return origin() + "/#token=" + token_; }
  base::Result<std::string> openingUrl() override {
    auto code = codes_.Mint();
    if (!code) return base::fail(code.error());
    return origin() + "/#code=" + *code;
  }
  void Stop() override;

 private:
  void configure();
  // Runs one request of `connection` on a worker, then hands the connection back to the front.
  void serveConnection(Connection connection);
  void handle(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader* reader);
  // Reads the body up to `limit` bytes; `keep` false discards it as it arrives (a refused request
  // is still read to its end, so the connection stays in step and the client sees the answer).
  // Fails with the status to answer: 413 past the limit, 400 for a body that could not be read.
  std::expected<std::string, int> readBody(const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader* reader, bool keep,
                                           size_t limit = kMaxBodyBytes);
  void serveFile(const httplib::Request& req, httplib::Response& res);
  void serveEvents(httplib::Response& res);
  void serveCall(const httplib::Request& req, std::string_view operation, const std::string& body,
                 httplib::Response& res);
  // Runs a stoppable call: stopped by a later call with its supersede key, and when its client
  // closes the connection.
  CallReply runStoppable(const httplib::Request& req, const BoundCall& call,
                         const WorkerSlots::Slot* slot);
  void serveWindow(std::string_view command, httplib::Response& res);
  void serveUpload(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader* reader);
  void serveDownload(std::string_view id, httplib::Response& res);
  void serveSession(const httplib::Request& req, httplib::Response& res);
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  OpeningCodes codes_;
  app::Service& service_;
  platform::WindowControl* window_;
  const std::chrono::milliseconds keepAlive_;
  const std::chrono::milliseconds headerTimeout_;
  const PageSet pages_;
  EventStreams streams_;
  const std::string token_;
  int port_ = 0;  // the port asked for (0: any free one) until bound, then the bound one
  std::optional<RequestGuard> guard_;  // set once the port is known, before any request
  HttpEngine http_;
  std::unique_ptr<httplib::ThreadPool> workers_;
  std::unique_ptr<ConnectionFront> front_;
  Supersession supersession_;
  PeerWatch peerWatch_;
  WorkerSlots slots_;
  std::once_flag stopped_;
};

void LoopbackServer::configure() {
  http_.set_payload_max_length(kMaxBodyBytes);
  http_.set_keep_alive_timeout(kKeepAliveSeconds);
  http_.set_keep_alive_max_count(kKeepAliveMaxRequests);
  http_.set_default_headers({
      {"Content-Security-Policy", pages_.contentSecurityPolicy()},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  });

  // Every request of every method goes through handle(), which does its own routing: the checks
  // come first whatever the path, and a path on the wrong method answers 405 rather than 404.
  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    handle(req, res, nullptr);
  };
  auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) { handle(req, res, &reader); };
  http_.Get(".*", plain);
  http_.Options(".*", plain);
  http_.Post(".*", withBody);
  http_.Put(".*", withBody);
  http_.Patch(".*", withBody);
  http_.Delete(".*", withBody);

  http_.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
        std::string message = "internal error";
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          message += std::string(": ") + e.what();
        } catch (...) {
        }
        replyError(res, 500, message);
      });
}

base::Status LoopbackServer::Listen() {
  configure();
  // A fixed port must be free; without one any free port is taken.
  auto listener = platform::ListenOnLoopback(kListenBacklog, port_);
  if (!listener) {
    return base::fail(base::wrap(port_ > 0
                                     ? fmt::format("bridge: cannot listen on 127.0.0.1:{}", port_)
                                     : "bridge: cannot listen",
                                 listener.error()));
  }
  port_ = platform::LocalPort(*listener);
  if (port_ <= 0) {
    platform::CloseSocket(*listener);
    return base::fail("bridge: cannot read the port it listens on");
  }
  guard_.emplace(port_, token_);
  http_.listeningOn(*listener);
  if (auto watching = peerWatch_.Start(); !watching) {
    platform::CloseSocket(*listener);
    return watching;
  }
  workers_ = std::make_unique<httplib::ThreadPool>(kCallWorkers + kMaxEventStreams);
  const FrontLimits limits{.maxConnections = kMaxConnections,
                           .headerTimeout = headerTimeout_,
                           .header = {.maxBytes = kMaxHeaderBytes, .maxFields = kMaxHeaderFields}};
  front_ = std::make_unique<ConnectionFront>(*listener, limits, [this](Connection connection) {
    workers_->enqueue([this, connection = std::move(connection)]() mutable {
      serveConnection(std::move(connection));
    });
  });
  return front_->Start();
}

void LoopbackServer::serveConnection(Connection connection) {
  SocketStream stream(connection.socket, port_, std::move(connection.received), kIoTimeout);
  ++connection.requestsServed;
  const bool lastRequest = connection.requestsServed >= kKeepAliveMaxRequests;
  bool closed = false;
  bool largeAnswer = false;
  bool served = false;
  {
    WorkerSlots::Scope scope(slots_, connection.socket, connection.arrival);
    served = http_.serve(stream, lastRequest, closed);
    largeAnswer = scope.slot().largeAnswer;
  }
  // The answer is sent and freed by now.
  if (largeAnswer) platform::ReleaseFreedMemory();
  connection.received = stream.takeUnread();
  if (served && !closed && !lastRequest) {
    front_->Return(std::move(connection));
  } else {
    front_->Close(std::move(connection));
  }
}

void LoopbackServer::Stop() {
  std::call_once(stopped_, [this] {
    streams_.CloseAll();
    http_.stopping();
    // The front stops first, so no new request reaches a worker, and shuts the connections at
    // workers, so that none of them waits on a peer; the workers then finish what they run.
    if (front_) front_->Stop();
    if (workers_) workers_->shutdown();
    peerWatch_.Stop();
  });
}

void LoopbackServer::handle(const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader* reader) {
  Target target = classify(req.path);
  const RequestGuard::Level level = target.kind == Target::File      ? RequestGuard::Level::Host
                                    : target.kind == Target::Session ? RequestGuard::Level::Origin
                                                                     : RequestGuard::Level::Token;
  auto refuse = [&](int status, std::string_view message) {
    if (reader) (void)readBody(req, res, reader, false);
    replyError(res, status, message);
  };
  if (!guard_->admits(req, level)) return refuse(403, "forbidden");
  if (!methodAllowed(target, req.method)) {
    res.set_header("Allow", allowHeader(target));
    return refuse(405, "method not allowed");
  }
  switch (target.kind) {
    case Target::File:
      return serveFile(req, res);
    case Target::Events:
      return serveEvents(res);
    case Target::UnknownApi:
      return refuse(404, "not found");
    case Target::Upload:
      return serveUpload(req, res, reader);
    case Target::Download:
      return serveDownload(target.name, res);
    case Target::Call:
    case Target::Window:
    case Target::Session:
      break;
  }
  auto body = readBody(req, res, reader, target.kind == Target::Call);
  if (!body) {
    return replyError(res, body.error(),
                      body.error() == 413 ? "the request body is larger than 16 MiB"
                                          : "the request body could not be read");
  }
  if (target.kind == Target::Call) return serveCall(req, target.name, *body, res);
  if (target.kind == Target::Session) return serveSession(req, res);
  serveWindow(target.name, res);
}

std::expected<std::string, int> LoopbackServer::readBody(const httplib::Request& req,
                                                         httplib::Response& res,
                                                         const httplib::ContentReader* reader,
                                                         bool keep, size_t limit) {
  // A request with neither a length nor chunks has no body (reading one would wait for the
  // peer to close).
  bool hasBody = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
  if (!reader || !hasBody) return std::string();
  std::string body;
  bool tooLarge = false;
  size_t received = 0;
  bool read = (*reader)([&](const char* data, size_t size) {
    received += size;
    if (received > limit) {
      tooLarge = true;
      return false;
    }
    if (keep) body.append(data, size);
    return true;
  });
  // The library answers a declared length past the payload limit with 413 itself, after
  // reading and dropping the body.
  if (tooLarge || res.status == 413) return std::unexpected(413);
  if (!read) return std::unexpected(400);
  return body;
}

void LoopbackServer::serveFile(const httplib::Request& req, httplib::Response& res) {
  auto file = pages_.find(req.path);
  if (!file) return replyError(res, 404, "not found");
  res.status = 200;
  res.set_header("Cache-Control", std::string(file->cacheControl));
  std::string type(file->contentType);
  if (file->bytes.empty()) return res.set_content(std::string(), type);
  // Sent as stored. Given the whole body at once, the library would compress a script or a
  // style sheet for a browser that accepts it, at its slowest setting: seconds of CPU for the
  // page's script, to save bytes that only cross this machine's loopback. A body given with its
  // length is sent as it is.
  std::string_view bytes = file->bytes;
  res.set_content_provider(bytes.size(), std::move(type),
                           [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(bytes.data() + offset,
                                               std::min(length, bytes.size() - offset));
                           });
}

void LoopbackServer::serveEvents(httplib::Response& res) {
  auto subscription = streams_.Open();
  if (!subscription) return replyError(res, 503, "the bridge is stopping");
  res.status = 200;
  res.set_header("Cache-Control", kNoStore);
  res.set_chunked_content_provider(
      "text/event-stream",
      [subscription, keepAlive = keepAlive_](size_t, httplib::DataSink& sink) {
        if (auto event = subscription->Next(keepAlive)) {
          std::string message = "data: " + *event + "\n\n";
          return sink.write(message.data(), message.size());
        }
        if (subscription->closed()) {
          sink.done();
          return true;
        }
        static constexpr std::string_view kComment = ": keep-alive\n\n";
        return sink.write(kComment.data(), kComment.size());
      },
      [this, subscription](bool) { streams_.Release(subscription); });
}

void LoopbackServer::serveCall(const httplib::Request& req, std::string_view operation,
                               const std::string& body, httplib::Response& res) {
  auto bound = bindCall(operation, body);
  WorkerSlots::Slot* slot = slots_.mine();
  CallReply answer = !bound             ? bound.error()
                     : bound->stoppable ? runStoppable(req, *bound, slot)
                                        : runCall(*bound, service_);
  if (slot != nullptr && answer.body.size() >= kLargeAnswerBytes) slot->largeAnswer = true;
  reply(res, answer.status, answer.body);
}

CallReply LoopbackServer::runStoppable(const httplib::Request& req, const BoundCall& call,
                                       const WorkerSlots::Slot* slot) {
  const std::string key = req.get_header_value(kSupersedeHeader);
  if (key.size() > kMaxSupersedeKeyBytes) {
    return {400, errorBody(fmt::format("the {} header is longer than {} bytes", kSupersedeHeader,
                                       kMaxSupersedeKeyBytes))};
  }
  Supersession::Call running;
  std::optional<Supersession::Entry> entry;
  if (!key.empty()) entry.emplace(supersession_, key, slot ? slot->arrival : 0, running);
  std::optional<PeerWatch::Ticket> watching;
  if (slot != nullptr) watching.emplace(peerWatch_, slot->socket, running.cancel);
  CallReply answer;
  if (!running.superseded) answer = runCall(call, service_, running.cancel.context());
  if (running.superseded) return {409, errorBody("superseded by a newer call")};
  return answer;
}

void LoopbackServer::serveUpload(const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader* reader) {
  auto body = readBody(req, res, reader, true, app::kMaxImportUploadBytes);
  if (!body) {
    return replyError(res, body.error(),
                      body.error() == 413 ? "the import file is larger than " +
                                                base::byteSizeText(app::kMaxImportUploadBytes)
                                          : "the import file could not be read");
  }
  if (WorkerSlots::Slot* slot = slots_.mine(); slot != nullptr && body->size() >= kLargeAnswerBytes)
    slot->largeAnswer = true;  // the body's memory goes back once the answer is sent
  auto stored = service_.ReceiveImportUpload(*body);
  if (!stored) return replyError(res, 500, stored.error().message());
  reply(res, 200, valueBody(*stored));
}

// The file is sent as it is read, in pieces, and removed once the answer has ended, whether the
// page took all of it or went away: a download is fetched once.
void LoopbackServer::serveDownload(std::string_view id, httplib::Response& res) {
  auto file = service_.TakeDownload(id);
  if (!file) return replyError(res, 404, "no such download");
  std::error_code ec;
  const auto size = std::filesystem::file_size(file->path, ec);
  auto in = std::make_shared<std::ifstream>(file->path, std::ios::binary);
  if (ec || !*in) {
    service_.FinishDownload(file->id);
    return replyError(res, 500, "the download could not be read");
  }
  res.status = 200;
  res.set_header("Cache-Control", kNoStore);
  // The names are the program's own ("brindlemoor-export.clipbundle"): nothing to escape.
  res.set_header("Content-Disposition", "attachment; filename=\"" + file->name + "\"");
  res.set_content_provider(
      size_t(size), "application/octet-stream",
      [in](size_t, size_t length, httplib::DataSink& sink) {
        std::string piece(std::min(length, kDownloadPieceBytes), '\0');
        in->read(piece.data(), std::streamsize(piece.size()));
        const auto got = size_t(in->gcount());
        return got > 0 && sink.write(piece.data(), got);
      },
      [this, in, id = file->id](bool) {
        in->close();
        service_.FinishDownload(id);
      });
}

void LoopbackServer::serveWindow(std::string_view command, httplib::Response& res) {
  const WindowCommand* found = nullptr;
  for (const WindowCommand& c : kWindowCommands) {
    if (c.name == command) found = &c;
  }
  if (!found) return replyError(res, 404, "unknown window command: " + std::string(command));
  if (!window_) return replyError(res, 409, "no window: the program runs without one");
  (window_->*found->run)();
  res.status = 204;
  res.set_header("Cache-Control", kNoStore);
}

// The code is read from its header only, never from the address, which servers and browsers
// keep in their records.
void LoopbackServer::serveSession(const httplib::Request& req, httplib::Response& res) {
  if (req.get_header_value_count(kCodeHeader) != 1) {
    return replyError(res, 400, fmt::format("a page code is needed, in one {} header", kCodeHeader));
  }
  if (auto redeemed = codes_.Redeem(req.get_header_value(kCodeHeader)); !redeemed) {
    return replyError(res, 403, redeemed.error().message());
  }
  reply(res, 200, nlohmann::json{{"token", token_}}.dump());
}

}  // namespace

base::Result<std::unique_ptr<Server>> Server::Start(const ServerOptions& options) {
  if (!options.service || !options.events) {
    return base::fail("bridge: a service and an event hub are required");
  }
  auto token = newSecret("the bridge token");
  if (!token) return base::fail(token.error());
  auto server = std::make_unique<LoopbackServer>(options, std::move(*token));
  if (auto listening = server->Listen(); !listening) return base::fail(listening.error());
  return std::unique_ptr<Server>(std::move(server));
}

}  // namespace brindlemoor::bridge
